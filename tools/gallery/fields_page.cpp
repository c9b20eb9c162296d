// Fields: the search field in its states and settings rows at both widths.

#include <string>

#include "kit/tessel/components/search_field.hpp"
#include "kit/tessel/components/settings_row.hpp"
#include "kit/tessel/components/toggle_row.hpp"
#include "tools/gallery/gallery_pages.hpp"

namespace mln::gallery {

using namespace tessel;

void draw_fields_page(Region& region, const PageEnv& env) {
  const Theme& t = env.theme;
  ChildSpec page;
  page.max_rect = region.max_rect().shrink(20);
  page.layout = Layout::top_down();
  region.child(page, [&](Region& r) {
    r.painter().text(r.cursor(), Align2::left_top(), "Fields and rows", FontId{20, {"tessel-emphasis"}}, t.text);
    r.add_space(30);
    // Static because the fields hold pointers to these strings across frames, so typed text stays.
    // `empty` serves three fields, the first search and both in the sizes row: text typed into one
    // appears in all three.
    static std::string empty, query = "walking bass", hinted, narrow = "x", off = "read only";
    gallery_row(r, 40, [&](Region& line) {
      gallery_caption(line, t, "search");
      search_field(line, {.width = 220, .id_salt = 1, .text = &empty, .placeholder = "Search shortcuts",
                          .clear_label = "Clear"});
      search_field(line, {.width = 220, .id_salt = 2, .text = &query, .placeholder = "Search",
                          .clear_label = "Clear"});
      search_field(line, {.width = 220, .id_salt = 3, .text = &hinted, .placeholder = "Filter",
                          .clear_label = "Clear", .key_hint = "Ctrl+F"});
    });
    gallery_row(r, 40, [&](Region& line) {
      gallery_caption(line, t, "sizes");
      search_field(line, {.width = 160, .id_salt = 4, .text = &empty, .placeholder = "Small",
                          .clear_label = "Clear", .size = ControlSize::Small});
      search_field(line, {.width = 160, .id_salt = 5, .text = &empty, .placeholder = "Large",
                          .clear_label = "Clear", .size = ControlSize::Large});
      // At 60 px with text already in it, this field shows how text and clear button share very
      // little room.
      search_field(line, {.width = 60, .id_salt = 6, .text = &narrow, .placeholder = "",
                          .clear_label = "Clear"});
      // The disabled field has a string of its own, so typing elsewhere cannot change what it
      // shows.
      line.child(disabled_spec(), [&](Region& d) {
        search_field(d, {.width = 160, .id_salt = 7, .text = &off, .placeholder = "Disabled",
                         .clear_label = "Clear"});
      });
    });
    r.add_space(20);
    // Both columns are stacked, not side by side: each child starts at the cursor left by the one
    // before, plus 16 px of space.
    for (const float width : {620.0f, 360.0f}) {
      ChildSpec col;
      col.max_rect = Rect::from_min_size(r.cursor(), {width, 200});
      col.layout = Layout::top_down();
      r.child(col, [&](Region& c) {
        // One variable for the whole loop, since a static in a lambda is not made anew per pass.
        // All four toggles, two per width, therefore switch together, and the state lasts between
        // frames.
        static bool on = true;
        settings_row(c, icon::Search, "Follow playhead", "Keep the playhead in view while playing",
                     [&](Region& k) { toggle_row({"", &on, ControlSize::Auto, 1}, k); });
        settings_row(c, icon::Home, "Metronome", "", [&](Region& k) { toggle_row({"", &on, ControlSize::Auto, 1}, k); });
      });
      r.add_space(16);
    }
  });
}

}  // namespace mln::gallery
