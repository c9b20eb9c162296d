#pragma once
// A menu bar of six headings hosted in the harness. File holds three rows
// and the Recent sub-menu; View holds a row and the Theme and Accent
// sub-menus; the others one row each. Every pass records the ids, rects and
// results a test reads.

#include <array>
#include <map>
#include <string>
#include <vector>

#include "kit/tessel/menu/menu_bar.hpp"
#include "kit/tessel/ui/harness.hpp"

namespace tessel::test {

inline constexpr std::array<const char*, 6> heading_titles{"File", "Edit", "Playback", "Analysis", "View", "Help"};

struct BarHost {
  Harness h;
  bool show_bar = true;
  std::array<bool, 6> enabled{true, true, true, true, true, true};
  std::optional<Theme> submenu_theme;  // drawn around View's sub-menu rows

  // Recorded each pass.
  std::array<Response, 6> headings{};
  std::array<bool, 6> shown{};
  std::map<std::string, Response> submenus;   // sub-menu rows by label
  std::map<std::string, int> chosen;          // times each row returned true
  std::map<std::string, Theme> row_themes;    // the theme a row was drawn in
  Id bar;

  explicit BarHost(HarnessSpec spec = {}) : h(spec) {}

  void row(Region& r, const std::string& label) {
    row_themes[label] = current_theme(r);
    if (menu_item_clicked(r, menu_row_new(label))) ++chosen[label];
  }

  void submenu(Region& r, const std::string& label, const std::vector<std::string>& items) {
    auto body = [&, items](Region& inner) {
      for (const std::string& item : items) row(inner, item);
    };
    MenuButtonResult res;
    if (submenu_theme && label == "Theme") {
      themed_menu_scope(r, *submenu_theme, [&](Region& scoped) { res = menu_button(scoped, label, body); });
    } else {
      res = menu_button(r, label, body);
    }
    submenus[label] = res.response;
  }

  void body_of(std::size_t i, Region& r) {
    switch (i) {
      case 0:
        row(r, "Open audio");
        submenu(r, "Recent", {"one.wav", "two.wav"});
        row(r, "Save");
        row(r, "Quit");
        break;
      case 4:
        row(r, "Zoom");
        submenu(r, "Theme", {"Dark", "Light"});
        submenu(r, "Accent", {"Blue", "Green"});
        break;
      default:
        row(r, std::string(heading_titles[i]) + " row");
        row(r, std::string(heading_titles[i]) + " other");
        break;
    }
  }

  FrameOutput frame() {
    return h.run_panel([&](Region& panel) {
      if (!show_bar) return;
      std::vector<MenuHeadingFn> fns;
      for (std::size_t i = 0; i < 6; ++i) {
        fns.push_back([this, i](Region& r) {
          auto draw = [&](Region& target) {
            const auto res = menu_button(target, heading_titles[i], [this, i](Region& body) { body_of(i, body); });
            headings[i] = res.response;
            shown[i] = res.shown;
          };
          // Each heading in a child of its own, so that disabling one keeps its id.
          ChildSpec s;
          s.id_salt = heading_titles[i];
          s.disabled = !enabled[i];
          r.child(s, draw);
        });
      }
      bar = menu_bar_pass(panel, fns);
    });
  }

  // Frames until nothing is measured any more (new popups take a sizing frame).
  void settle(int frames = 2) {
    for (int i = 0; i < frames; ++i) frame();
  }

  // The widget a label was drawn with in the last frame (accessibility records).
  Id id_of(const std::string& label) const {
    for (const AccessNode& n : h.last().access_nodes) {
      if (n.label == label) return n.id;
    }
    return Id();
  }
  Id focused() { return h.ctx().focused(); }
  Id popup(std::size_t i) const { return headings[i].id.with("popup"); }
  bool open(std::size_t i) { return h.ctx().is_popup_open(popup(i)); }
  Vec2 centre(std::size_t i) const { return headings[i].rect.center(); }
};

}  // namespace tessel::test
