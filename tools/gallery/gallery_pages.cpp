#include "tools/gallery/gallery_pages.hpp"

namespace mln::gallery {

const std::vector<Page>& gallery_pages() {
  static const std::vector<Page> pages = {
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
  };
  return pages;
}

}  // namespace mln::gallery
