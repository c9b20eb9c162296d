#pragma once
// An application object for tests: no worker, a clock the test moves, and
// one frame run the way the window runs it (logic step, then the passes).

#include <chrono>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "app/state/editor_app.hpp"
#include "app/ui_step.hpp"
#include "kit/tessel/ui/harness.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace mln::app::testing {

struct FakeClock {
  std::shared_ptr<std::chrono::steady_clock::time_point> now =
      std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::time_point{} + std::chrono::hours(1));

  MonotonicClock clock() const {
    return [now = now] { return *now; };
  }
  void advance(std::chrono::milliseconds ms) const { *now += ms; }
};

// Settings are read from and written to a folder of the test's own.
struct PrivateConfig {
  test::TempDir dir;
  test::ScopedEnv config{"XDG_CONFIG_HOME", dir.path().string()};
};
inline PrivateConfig& use_private_config() {
  static PrivateConfig config;
  return config;
}

// Every case starts from the defaults: what an earlier case saved is removed.
class ClearPrivateConfig : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    for (const auto& entry : std::filesystem::directory_iterator(use_private_config().dir.path())) {
      std::filesystem::remove_all(entry.path());
    }
  }
};
inline const bool private_config_cleared_per_case = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new ClearPrivateConfig);
  return true;
}();

inline AppStartOptions test_options(const FakeClock& clock) {
  AppStartOptions options;
  options.clock = clock.clock();
  options.start_worker = false;
  options.start_audition = false;
  options.update_step = [](tessel::Context&) {};  // no update checks from tests
  return options;
}

inline std::unique_ptr<EditorApp> make_test_app(const FakeClock& clock) {
  use_private_config();
  return initial_app_state(test_options(clock));
}

inline std::unique_ptr<EditorApp> make_windowed_test_app(tessel::Harness& harness, const FakeClock& clock,
                                                         AppStartOptions options = {}) {
  use_private_config();
  AppStartOptions o = test_options(clock);
  o.start_audition = options.audio_backend != nullptr && options.start_audition;
  o.audio_backend = std::move(options.audio_backend);
  if (options.update_step) o.update_step = std::move(options.update_step);
  return app_new(harness.ctx(), std::nullopt, o);
}

// One frame: the logic step in the first pass, the UI step in every pass.
inline tessel::FrameOutput run_app_frame(tessel::Harness& harness, EditorApp& app) {
  return harness.run([&](tessel::Context& ctx) {
    if (ctx.pass_nr() == 0) app_logic(app, ctx);
    app_ui(app, ctx);
  });
}

}  // namespace mln::app::testing
