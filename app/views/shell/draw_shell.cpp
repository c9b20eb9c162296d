#include "app/views/shell/draw_shell.hpp"

#include "app/views/shell/menu_bar.hpp"
#include "app/views/shell/modal_host.hpp"
#include "app/views/shell/status_bar.hpp"
#include "app/views/shell/toast_stack.hpp"
#include "app/views/workbench/workbench.hpp"
#include "kit/tessel/chrome/window_chrome.hpp"
#include "kit/tessel/i18n/window_language.hpp"
#include "kit/tessel/theme/theme.hpp"
#include "kit/tessel/ui/areas.hpp"

namespace mln::app {

std::vector<AppAction> draw_shell(tessel::Context& ctx, const FrameView& view, ShellUiState& state) {
  std::vector<AppAction> actions;
  const tessel::Theme theme = tessel::context_theme(ctx);
  // Before any view draws, so every text of this pass is in the new language.
  tessel::sync_ui_language(ctx, view.locale);

  const tessel::Id root_id = tessel::Id::from_text("mr-shell");
  tessel::Region root(ctx, root_id, tessel::LayerId{tessel::Order::Background, root_id}, ctx.screen_rect(),
                      tessel::RegionKind::Generic);
  draw_menu_bar(root, view, state, actions);
  draw_status_bar(root, view);

  // The workbench's frame: the theme's background, 12 px margins left and
  // right, 8 px top and bottom.
  tessel::show_central_panel(ctx, tessel::Id::from_text("mr-workbench"), theme.background, [&](tessel::Region& panel) {
    const tessel::Rect outer = panel.max_rect();
    tessel::ChildSpec inner;
    inner.max_rect = tessel::Rect{{outer.min.x + 12.0f, outer.min.y + 8.0f}, {outer.max.x - 12.0f, outer.max.y - 8.0f}};
    panel.child(inner, [&](tessel::Region& bench) { show_workbench(bench, view, actions, state, theme); });
  });

  tessel::paint_root_hairline(ctx);
  tessel::handle_window_edge_resize(ctx);
  show_modals(ctx, view, state, actions);
  draw_toasts(ctx, view, actions);
  return actions;
}

}  // namespace mln::app
