#pragma once
// The kit gallery's pages. Each page draws one set of kit pieces into the
// window's central region; later kit pieces add pages of their own here.

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

#include "kit/tessel/i18n/catalog.hpp"
#include "kit/tessel/theme/theme.hpp"

namespace mln::gallery {

struct PageEnv {
  tessel::Theme theme;
  tessel::Language language = tessel::Language::En;
};

struct Page {
  std::string_view name;
  bool per_language = false;  // shown in each gallery language by --all
  std::function<void(tessel::Region&, const PageEnv&)> draw;
  bool borderless = false;  // the window opens without decorations
};

const std::vector<Page>& gallery_pages();

// Shared layout helpers of the kit pages.
void gallery_row(tessel::Region& region, float height, const std::function<void(tessel::Region&)>& f);
void gallery_caption(tessel::Region& r, const tessel::Theme& t, std::string_view text);
tessel::ChildSpec disabled_spec();

void draw_palette_page(tessel::Region& region, const PageEnv& env);
void draw_text_page(tessel::Region& region, const PageEnv& env);
void draw_icons_page(tessel::Region& region, const PageEnv& env);
void draw_icons_large_page(tessel::Region& region, const PageEnv& env);
void draw_button_page(tessel::Region& region, const PageEnv& env);
void draw_controls_page(tessel::Region& region, const PageEnv& env);
void draw_fields_page(tessel::Region& region, const PageEnv& env);
void draw_strips_page(tessel::Region& region, const PageEnv& env);
void draw_inputs_page(tessel::Region& region, const PageEnv& env);
void draw_layout_page(tessel::Region& region, const PageEnv& env);
void draw_menu_page(tessel::Region& region, const PageEnv& env);
void draw_chrome_page(tessel::Region& region, const PageEnv& env);
void draw_update_page(tessel::Region& region, const PageEnv& env, std::size_t phase);  // 0 Idle .. 9 Incomplete

}  // namespace mln::gallery
