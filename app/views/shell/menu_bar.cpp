#include "app/views/shell/menu_bar.hpp"

#include <array>
#include <cmath>

#include "app/state/text_catalog.hpp"
#include "app/views/shell/menus.hpp"
#include "kit/tessel/chrome/window_chrome.hpp"
#include "kit/tessel/menu/menu_bar.hpp"
#include "kit/tessel/ui/areas.hpp"

namespace mln::app {
namespace {

constexpr std::array<std::string_view, 6> title_keys{"menu.file",     "menu.edit", "menu.playback",
                                                     "menu.analysis", "menu.view", "menu.help"};

struct Heading {
  const char* salt;
  void (*button)(tessel::Region&, MenuContext&);
};
constexpr std::array<Heading, 6> headings_in_order{{{"mr-menu-file", file_menu_button},
                                                    {"mr-menu-edit", edit_menu_button},
                                                    {"mr-menu-playback", playback_menu_button},
                                                    {"mr-menu-analysis", analysis_menu_button},
                                                    {"mr-menu-view", view_menu_button},
                                                    {"mr-menu-help", help_menu_button}}};

constexpr float title_bar_height = 44.0f;
constexpr float window_buttons_width = 55.0f;

// The bar row until the window's own title bar takes the strip in: the
// panel, its fill and bottom line, and the strip at the bar's margins.
template <class Strip>
void show_title_row(tessel::Region& root, const tessel::MenuBarColours& colours, Strip&& strip) {
  tessel::Context& ctx = root.ctx();
  tessel::PanelSpec panel;
  panel.id = tessel::Id::from_text("tolvane-window-titlebar");
  panel.side = tessel::PanelSide::Top;
  panel.size = title_bar_height;
  panel.fill = colours.panel_fill;
  tessel::show_panel(ctx, panel, [&](tessel::Region& bar) {
    const tessel::Rect r = bar.max_rect();
    tessel::ChildSpec inner;
    inner.max_rect = tessel::Rect{{r.min.x + 14.0f, r.min.y + 9.0f},
                                  {std::max(r.min.x + 14.0f, r.max.x - 12.0f - window_buttons_width), r.max.y - 9.0f}};
    inner.layout = tessel::Layout::left_to_right();
    inner.clip = true;
    bar.child(inner, strip);
    bar.painter().line_segment({r.min.x, r.max.y - 0.5f}, {r.max.x, r.max.y - 0.5f}, {1.0f, colours.border});
  });
}

}  // namespace

std::array<std::string, 6> menu_titles(const tessel::Catalog& catalog) {
  std::array<std::string, 6> titles;
  for (std::size_t i = 0; i < title_keys.size(); ++i) titles[i] = tessel::translate(catalog, title_keys[i]);
  return titles;
}

float menu_strip_width(tessel::Region& ui, const tessel::Catalog& catalog) {
  const std::array<std::string, 6> titles = menu_titles(catalog);
  return tessel::menu_bar_titles_width(ui, titles) + 28.0f;
}

void draw_menu_bar(tessel::Region& ui, const FrameView& view, ShellUiState& state, std::vector<AppAction>& actions) {
  const tessel::Catalog catalog = app_catalog(view.locale);
  const float strip_width = menu_strip_width(ui, catalog);
  const tessel::MenuBarColours colours = tessel::menu_bar_style_metrics(ui.ctx());
  (void)strip_width;  // the brand lays itself out around the strip
  show_title_row(ui, colours, [&](tessel::Region& row) { header_menu_strip(row, view, state, actions); });
}

void header_menu_strip(tessel::Region& ui, const FrameView& view, ShellUiState& state,
                       std::vector<AppAction>& actions) {
  MenuContext menu{view,
                   state,
                   app_catalog(view.locale),
                   tessel::Modifiers{.ctrl = true},
                   tessel::Modifiers{.ctrl = true, .shift = true},
                   actions};
  menu_bar_contents(ui, menu);
}

void menu_bar_contents(tessel::Region& bar, MenuContext& menu) {
  // Two words of capture keep each function free of a heap block.
  auto heading = [&menu](std::size_t i) {
    return [&menu, i](tessel::Region& r) {
      // A child of its own, so a heading's id never depends on its neighbours.
      tessel::ChildSpec spec;
      spec.id_salt = headings_in_order[i].salt;
      r.child(spec, [&](tessel::Region& h) { headings_in_order[i].button(h, menu); });
    };
  };
  const std::array<tessel::MenuHeadingFn, 6> headings{heading(0), heading(1), heading(2),
                                                      heading(3), heading(4), heading(5)};
  tessel::menu_bar_pass(bar, headings);
}

bool show_menu_item(tessel::Region& ui, const tessel::MenuRow& row) { return tessel::menu_item_clicked(ui, row); }

}  // namespace mln::app
