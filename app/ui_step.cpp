#include "app/ui_step.hpp"

#include <utility>
#include <vector>

#include "app/state/actions/apply_commands.hpp"
#include "app/state/frame_view.hpp"
#include "app/state/keyboard_map.hpp"
#include "app/state/status_line.hpp"
#include "app/views/shell/draw_shell.hpp"
#include "engine/service/product.hpp"
#include "kit/tessel/theme/theme.hpp"
#include "kit/update/update_controller.hpp"

namespace mln::app {

void app_ui(EditorApp& app, tessel::Context& ctx) {
  // Unchanged settings install nothing.
  tessel::install_theme(tessel::theme_from_setting(app.theme_setting, ctx), ctx);
  const bool first_pass = ctx.pass_nr() == 0;
  if (first_pass) {
    app.pass_state = std::exchange(app.ui_state, ShellUiState{});
    app.pass_actions.clear();
    app.frame_open = true;
  }
  if (!app.frame_open) return;
  ShellUiState state = std::exchange(app.pass_state, ShellUiState{});
  std::vector<AppAction> list = std::exchange(app.pass_actions, {});
  if (first_pass) {
    for (AppAction& a : handle_editor_keys(ctx, app, state)) push_action(list, std::move(a));
  }
  const MeterLevels levels = infra::is_live_and_playing(app.playback)
                                 ? infra::playback_meter_levels(app.playback, app.document)
                                 : MeterLevels{};
  const FrameView view = build_frame_view(app, levels, first_pass);
  for (AppAction& a : draw_shell(ctx, view, state)) push_action(list, std::move(a));
  app.pass_state = std::move(state);
  app.pass_actions = std::move(list);
  // Another pass of this frame follows and starts from this one.
  if (ctx.will_discard()) return;

  app.frame_open = false;
  app.ui_state = std::exchange(app.pass_state, ShellUiState{});
  const std::vector<AppAction> actions = std::exchange(app.pass_actions, {});
  apply_commands(app, actions);
  // What the user clicked or typed at the window while a chooser held the
  // frame was never shown an answer: it is dropped, not replayed.
  if (std::exchange(app.chooser_shown, false)) ctx.drop_input_queued_during_frame();
  if (!actions.empty() && app.repaint) (*app.repaint)();
  if (app.close_allowed) ctx.send_viewport_command(tessel::CloseCommand{});
  refresh_status_line(app);
  if (app.update_step) {
    app.update_step(ctx);
  } else {
    update::update_controller_frame(ctx, service::kProductName, service::kProductVersion);
  }
  // After the updater, so the log holds its dialog's records too.
  if (app.ui_log) app.ui_log->write_frame(ctx.frame_nr(), ctx.access_nodes());
}

}  // namespace mln::app
