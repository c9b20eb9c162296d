#pragma once
// The kit gallery's pages. Each page draws one set of kit pieces into the
// window's central region; later kit pieces add pages of their own here.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/tessel/i18n/catalog.hpp"
#include "kit/tessel/theme/theme.hpp"

namespace mln::gallery {

struct PageEnv {
  tessel::Theme theme;
  tessel::Language language = tessel::Language::En;
};

// A shot as written: 8-bit RGBA, row by row from the top.
struct Picture {
  const unsigned char* rgba = nullptr;
  int width = 0;
  int height = 0;
  tessel::Color32 at(int x, int y) const;  // transparent outside the picture
};

struct Page {
  std::string_view name;
  bool per_language = false;  // shown in each gallery language by --all
  std::function<void(tessel::Region&, const PageEnv&)> draw;
  bool borderless = false;  // the window opens without decorations
  // Checks of the written picture by --all: empty when it is right, else why not.
  std::function<std::string(const Picture&, const PageEnv&)> check{};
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
void draw_modal_page(tessel::Region& region, const PageEnv& env);
void draw_decision_close_page(tessel::Region& region, const PageEnv& env);
void draw_decision_open_page(tessel::Region& region, const PageEnv& env);
void draw_decision_new_page(tessel::Region& region, const PageEnv& env);
void draw_decision_switch_page(tessel::Region& region, const PageEnv& env);
void draw_decision_custom_page(tessel::Region& region, const PageEnv& env);
void draw_about_page(tessel::Region& region, const PageEnv& env);
void draw_status_pills_page(tessel::Region& region, const PageEnv& env);
std::string check_status_pills_page(const Picture& picture, const PageEnv& env);
void draw_shortcuts_page(tessel::Region& region, const PageEnv& env);
void draw_shortcuts_empty_page(tessel::Region& region, const PageEnv& env);
void draw_toasts_page(tessel::Region& region, const PageEnv& env);
void draw_callouts_page(tessel::Region& region, const PageEnv& env);

}  // namespace mln::gallery
