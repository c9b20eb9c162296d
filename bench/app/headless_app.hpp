#pragma once
// The application headless, for the benchmarks that play: the kit's harness
// runs its logic and UI pass once per frame, as the window would, with the
// real worker and the output the options give.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "app/state/actions/apply_commands.hpp"
#include "app/state/editor_app.hpp"
#include "app/ui_step.hpp"
#include "kit/tessel/ui/harness.hpp"

namespace mln::bench {

struct HeadlessApp {
  tessel::Harness harness{tessel::HarnessSpec{.screen_size = {1340.0f, 860.0f}}};
  std::unique_ptr<app::EditorApp> app;

  explicit HeadlessApp(const app::AppStartOptions& options)
      : app(app::app_new(harness.ctx(), std::nullopt, options)) {
    app::apply_action(*app, app::actions::DismissStartup{});
  }

  // One frame of the window; `before_ui` runs inside it after the logic
  // step, as a command from a key would. Returns the frame's ms.
  double frame(const std::function<void(app::EditorApp&)>& before_ui = {}) {
    const auto t0 = std::chrono::steady_clock::now();
    harness.run([&](tessel::Context& ctx) {
      if (ctx.pass_nr() == 0) {
        app::app_logic(*app, ctx);
        if (before_ui) before_ui(*app);
      }
      app::app_ui(*app, ctx);
    });
    harness.advance_time(1.0 / 60.0);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  }
};

}  // namespace mln::bench
