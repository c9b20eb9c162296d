#pragma once
// The window's own title bar: the brand (emblem, product name, document
// title), the menu strip and the three window buttons in one 44 px top
// panel that also drags and maximises the borderless window. Also the
// application emblem, which the about dialog shows too.

#include <functional>
#include <string_view>

#include <vector>

#include "app/state/actions/app_action.hpp"
#include "app/state/frame_view.hpp"
#include "app/state/shell_ui_state.hpp"
#include "kit/tessel/chrome/window_chrome.hpp"
#include "kit/tessel/theme/theme.hpp"
#include "kit/tessel/ui/region.hpp"

namespace mln::app {

inline constexpr float title_bar_height = 44.0f;
// Below this room beside the menus the brand shows no document title.
inline constexpr float brand_title_min_room = 36.0f;

struct BrandInput {
  std::string_view title;  // the document's; empty: none
  bool unsaved = false;
  float menu_width = 0.0f;  // what the menu strip needs
};

// The menu strip, run in the room the brand leaves.
using MenuStrip = std::function<void(tessel::Region&)>;

// True when the window's close button was clicked this pass.
bool show_title_bar(tessel::Region& ui, const tessel::MenuBarColours& chrome, bool custom_chrome,
                    const tessel::WindowControlLabels& labels, const BrandInput& brand, const MenuStrip& menu_strip,
                    bool& emblem_clicked);

// The title bar for the shell: the document's title and unsaved mark, the
// kit's chrome colours and window texts; the emblem opens the about dialog
// in this pass, the close button pushes Quit (which asks first when there
// are unsaved edits).
void draw_title_bar(tessel::Region& ui, const FrameView& view, ShellUiState& state, std::vector<AppAction>& actions,
                    float menu_width, const MenuStrip& menu_strip);

// True when the emblem was clicked (the product name does nothing).
bool paint_header_brand(tessel::Region& ui, std::string_view title, bool unsaved, float menu_width);
tessel::Response paint_app_emblem(tessel::Region& ui);
void draw_app_emblem(const tessel::Painter& painter, tessel::Rect rect, const tessel::Theme& theme, bool dark);

}  // namespace mln::app
