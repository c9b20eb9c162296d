#include "app/views/shell/draw_shell.hpp"

#include "kit/tessel/chrome/window_chrome.hpp"
#include "kit/tessel/i18n/window_language.hpp"
#include "kit/tessel/theme/theme.hpp"
#include "kit/tessel/ui/areas.hpp"

namespace mln::app {

std::vector<AppAction> draw_shell(tessel::Context& ctx, const FrameView& view, ShellUiState& state) {
  (void)state;
  std::vector<AppAction> actions;
  const tessel::Theme theme = tessel::context_theme(ctx);
  // Before any view draws, so every text of this pass is in the new language.
  tessel::sync_ui_language(ctx, kit_language(view.locale));

  // The workbench's frame: the theme's background with its margins.
  tessel::show_central_panel(ctx, tessel::Id::from_text("mr-workbench"), theme.background, [&](tessel::Region&) {});

  tessel::paint_root_hairline(ctx);
  tessel::handle_window_edge_resize(ctx);
  return actions;
}

}  // namespace mln::app
