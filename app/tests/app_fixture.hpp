#pragma once
// An application object for tests: no worker, a clock the test moves, and
// one frame run the way the window runs it (logic step, then the passes).

#include <chrono>
#include <memory>

#include "app/state/editor_app.hpp"
#include "kit/tessel/ui/harness.hpp"

namespace mln::app::testing {

struct FakeClock {
  std::shared_ptr<std::chrono::steady_clock::time_point> now =
      std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::time_point{} + std::chrono::hours(1));

  MonotonicClock clock() const {
    return [now = now] { return *now; };
  }
  void advance(std::chrono::milliseconds ms) const { *now += ms; }
};

inline std::unique_ptr<EditorApp> make_test_app(const FakeClock& clock) {
  return initial_app_state(AppStartOptions{.clock = clock.clock(), .start_worker = false});
}

inline std::unique_ptr<EditorApp> make_windowed_test_app(tessel::Harness& harness, const FakeClock& clock) {
  return app_new(harness.ctx(), std::nullopt, AppStartOptions{.clock = clock.clock(), .start_worker = false});
}

// One frame: the logic step in the first pass, the UI step in every pass.
inline tessel::FrameOutput run_app_frame(tessel::Harness& harness, EditorApp& app) {
  return harness.run([&](tessel::Context& ctx) {
    if (ctx.pass_nr() == 0) app_logic(app, ctx);
    app_ui(app, ctx);
  });
}

}  // namespace mln::app::testing
