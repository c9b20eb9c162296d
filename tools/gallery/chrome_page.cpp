// Window chrome: the three window buttons with the window focused and
// unfocused, maximized (restore glyphs), and a live set for this window
// that shows every glyph under the pointer; the hairline and edge resizing.

#include <string>
#include <vector>

#include <fmt/format.h>

#include "kit/tessel/chrome/window_chrome.hpp"
#include "kit/tessel/ui/input_queries.hpp"
#include "tools/gallery/gallery_pages.hpp"

namespace mln::gallery {

using namespace tessel;

void draw_chrome_page(Region& region, const PageEnv& env) {
  const Theme& t = env.theme;
  const WindowControlLabels labels = window_control_labels(env.language);
  ChildSpec page;
  page.max_rect = region.max_rect().shrink(20);
  page.layout = Layout::top_down();
  region.child(page, [&](Region& r) {
    r.painter().text(r.cursor(), Align2::left_top(), "Window chrome", FontId{20, {"tessel-emphasis"}}, t.text);
    r.add_space(34);
    struct Variant {
      const char* caption;
      bool focused;
      bool maximized;
    };
    const Variant variants[] = {
        {"focused", true, false},
        {"unfocused", false, false},
        {"maximized", true, true},
    };
    for (const Variant& v : variants) {
      gallery_row(r, 40, [&](Region& line) {
        gallery_caption(line, t, v.caption);
        const Rect bar = Rect::from_min_size(line.cursor() + Vec2{0, 4}, {220, 32});
        line.painter().rect_filled(bar, CornerRadius::same(8), t.surface);
        line.add_space(150);
        window_controls(line, t, v.maximized, v.focused, labels);
      });
      r.add_space(8);
    }
    // The window's own state: glyphs show under the pointer, and the buttons
    // act on this (borderless) window.
    gallery_row(r, 40, [&](Region& line) {
      gallery_caption(line, t, "hover me");
      const Rect bar = Rect::from_min_size(line.cursor() + Vec2{0, 4}, {220, 32});
      line.painter().rect_filled(bar, CornerRadius::same(8), t.surface);
      line.add_space(150);
      const bool maximized = viewport_window_flags(line.ctx()).maximized;
      window_controls(line, t, maximized, line.ctx().input().window_focused(), labels);
    });
    r.add_space(12);
    gallery_row(r, 30, [&](Region& line) {
      gallery_caption(line, t, "titles");
      const std::vector<std::string> titles{"File", "Edit", "Playback", "Analysis", "View", "Help"};
      const float w = menu_bar_titles_width(line, titles);
      auto [rect, _] = line.allocate_exact_size({300, 20}, Sense::hover());
      line.painter().text({rect.left(), rect.center().y}, Align2::left_center(),
                          fmt::format("six headings take {:.0f} px", w), FontId::monospace(11.0f), t.text);
    });
  });
  paint_root_hairline(region.ctx());
  handle_window_edge_resize(region.ctx());
}

}  // namespace mln::gallery
