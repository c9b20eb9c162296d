/*
 * Builds the table of gallery pages on first request and hands out that same table from then on.
 * Each entry pairs a name with a draw function, and some add language variants, a borderless
 * window or a check of the written picture. The gallery program finds pages by name or walks the
 * table in order, and opens on the first entry when none is named. Picture reads single pixels for
 * the checks.
 */
#include "tools/gallery/gallery_pages.hpp"

namespace mln::gallery {

namespace {

// One page per update phase: "update-idle" to "update-incomplete".
void add_update_pages(std::vector<Page>& pages) {
  // The position in this list is the phase number passed to `draw_update_page`, so the order must
  // not change on its own.
  static constexpr std::string_view names[] = {"update-idle",  "update-checking", "update-up-to-date", "update-available",
                                               "update-downloading", "update-ready", "update-preparing",
                                               "update-done", "update-error", "update-incomplete"};
  for (std::size_t i = 0; i < std::size(names); ++i) {
    // Only entry 3, "update-available", is shown in several languages. `i` is captured by value
    // because the page is drawn long after the loop has ended.
    pages.push_back({names[i], i == 3, [i](tessel::Region& r, const PageEnv& env) { draw_update_page(r, env, i); }});
  }
}

std::vector<Page> all_pages() {
  std::vector<Page> pages = {
      {"palette", false, draw_palette_page},
      {"text", true, draw_text_page},
      {"icons", false, draw_icons_page},
      {"icons-40", false, draw_icons_large_page},
      {"buttons", false, draw_button_page},
      {"controls", false, draw_controls_page},
      {"fields", false, draw_fields_page},
      {"inputs", false, draw_inputs_page},
      {"layout", false, draw_layout_page},
      {"strips", false, draw_strips_page},
      {"menus", false, draw_menu_page},
      {"chrome", false, draw_chrome_page, true},
      {"modal", false, draw_modal_page},
      {"decision-close", true, draw_decision_close_page},
      {"decision-open", false, draw_decision_open_page},
      {"decision-new", false, draw_decision_new_page},
      {"decision-switch", false, draw_decision_switch_page},
      {"decision-custom", false, draw_decision_custom_page},
      {"about", false, draw_about_page},
      {"status-pills", false, draw_status_pills_page, false, check_status_pills_page},
      {"shortcuts", false, draw_shortcuts_page},
      {"shortcuts-empty", false, draw_shortcuts_empty_page},
      {"toasts", false, draw_toasts_page},
      {"callouts", false, draw_callouts_page},
  };
  add_update_pages(pages);
  return pages;
}

}  // namespace

tessel::Color32 Picture::at(int x, int y) const {
  // Callers may pass any coordinates: a check on a picture that is too small gets an empty colour
  // instead of reading past the buffer.
  if (!rgba || x < 0 || y < 0 || x >= width || y >= height) return {};
  // Four bytes per pixel, row by row: in a picture 1000 wide, (331, 162) starts at byte (162 *
  // 1000 + 331) * 4 = 649324. The casts come first so that the product is not computed in int.
  const unsigned char* p = rgba + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4u;
  return {p[0], p[1], p[2], p[3]};
}

const std::vector<Page>& gallery_pages() {
  // Callers keep pointers to single pages, so the vector must not change once it is built.
  static const std::vector<Page> pages = all_pages();
  return pages;
}

}  // namespace mln::gallery
