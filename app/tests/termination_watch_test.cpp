// SIGTERM through the watch: the flag, the wake-up from the watch's thread,
// the window run that ends on it, and the handler put back afterwards.

#include "app/termination_watch.hpp"

#include <signal.h>

#include <atomic>

#include <gtest/gtest.h>

#include "app/editor_window.hpp"
#include "tests/support/eventually.hpp"

namespace mln::app {
namespace {

struct sigaction current_sigterm_action() {
  struct sigaction now {};
  ::sigaction(SIGTERM, nullptr, &now);
  return now;
}

TEST(TerminationWatch, SigtermRaisesTheFlagWakesTheWindowAndEndsItsRun) {
  const struct sigaction before = current_sigterm_action();
  {
    auto watch = TerminationWatch::start();
    ASSERT_TRUE(watch) << watch.error().text;
    auto wakes = std::make_shared<std::atomic<int>>(0);
    (*watch)->set_wake(RepaintNotifier([wakes] { wakes->fetch_add(1); }));
    const std::unique_ptr<tessel::WindowApp> window = make_editor_window_app(std::nullopt, {}, watch->get());
    EXPECT_FALSE((*watch)->requested());
    EXPECT_TRUE(window->keep_running());

    ASSERT_EQ(::raise(SIGTERM), 0);  // the process lives on: the handler is ours
    EXPECT_TRUE((*watch)->requested());
    EXPECT_TRUE(mln::test::eventually([&] { return wakes->load() == 1; }));
    EXPECT_FALSE(window->keep_running());
  }
  const struct sigaction after = current_sigterm_action();
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

}  // namespace
}  // namespace mln::app
