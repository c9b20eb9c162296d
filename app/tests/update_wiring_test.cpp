// The updater's place in the frame: its controller runs once per frame,
// after the frame's actions and only in the pass that is kept, and the
// exit stops its transfers.

#include <gtest/gtest.h>

#include "app/tests/app_fixture.hpp"
#include "kit/update/http_client.hpp"

namespace mln::app {
namespace {

using testing::FakeClock;

TEST(UpdateWiring, TheControllerRunsOnceAKeptFrameAfterTheActions) {
  FakeClock clock;
  tessel::Harness h(tessel::HarnessSpec{.max_passes = 2});
  int calls = 0;
  bool applied_before = false;
  AppStartOptions options;
  std::unique_ptr<EditorApp>* app_slot = nullptr;
  options.update_step = [&](tessel::Context& ctx) {
    ++calls;
    EXPECT_FALSE(ctx.will_discard());
    applied_before = (*app_slot)->ui_state.about_open && !(*app_slot)->frame_open;
  };
  auto app = testing::make_windowed_test_app(h, clock, std::move(options));
  app_slot = &app;
  app->ui_state.startup_open = false;

  h.run([&](tessel::Context& ctx) {
    if (ctx.pass_nr() == 0) {
      app_logic(*app, ctx);
      ctx.request_discard("measure");
    }
    app_ui(*app, ctx);
    if (ctx.pass_nr() == 0) app->pass_actions.push_back(actions::ShowAbout{true});
  });
  EXPECT_EQ(calls, 1) << "not in the discarded pass";
  EXPECT_TRUE(applied_before) << "the frame's actions were applied first";
  testing::run_app_frame(h, *app);
  EXPECT_EQ(calls, 2);
}

TEST(UpdateWiring, ExitStopsRunningTransfers) {
  FakeClock clock;
  auto app = testing::make_test_app(clock);
  update::allow_update_transfers();
  app_on_exit(*app);
  EXPECT_TRUE(update::update_transfers_stopped());
  update::allow_update_transfers();
}

}  // namespace
}  // namespace mln::app
