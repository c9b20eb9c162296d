// SIGTERM and SIGHUP through the watch: the flag, the wake-up from the
// watch's thread, the window run that ends on it, and the handlers put back
// afterwards.

#include "app/termination_watch.hpp"

#include <signal.h>

#include <atomic>

#include <gtest/gtest.h>

#include "app/editor_window.hpp"
#include "tests/support/eventually.hpp"

namespace mln::app {
namespace {

struct sigaction current_action(int signo) {
  struct sigaction now {};
  ::sigaction(signo, nullptr, &now);
  return now;
}

class TerminationSignal : public ::testing::TestWithParam<int> {};

TEST_P(TerminationSignal, RaisesTheFlagWakesTheWindowAndEndsItsRun) {
  const int signo = GetParam();
  const struct sigaction before = current_action(signo);
  {
    auto watch = TerminationWatch::start();
    ASSERT_TRUE(watch) << watch.error().text;
    auto wakes = std::make_shared<std::atomic<int>>(0);
    (*watch)->set_wake(RepaintNotifier([wakes] { wakes->fetch_add(1); }));
    const std::unique_ptr<tessel::WindowApp> window = make_editor_window_app(std::nullopt, {}, watch->get());
    EXPECT_FALSE((*watch)->requested());
    EXPECT_TRUE(window->keep_running());

    ASSERT_EQ(::raise(signo), 0);  // the process lives on: the handler is ours
    EXPECT_TRUE((*watch)->requested());
    EXPECT_TRUE(mln::test::eventually([&] { return wakes->load() == 1; }));
    EXPECT_FALSE(window->keep_running());
  }
  EXPECT_EQ(current_action(signo).sa_handler, before.sa_handler);
}

INSTANTIATE_TEST_SUITE_P(TerminationWatch, TerminationSignal, ::testing::Values(SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGHUP ? "Sighup" : "Sigterm");
                         });

// Started under nohup: the terminal's closing is none of the program's business.
TEST(TerminationWatch, AnIgnoredSighupStaysIgnored) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGHUP, &ignore, &before), 0);
  {
    auto watch = TerminationWatch::start();
    ASSERT_TRUE(watch) << watch.error().text;
    EXPECT_EQ(current_action(SIGHUP).sa_handler, SIG_IGN);
    ASSERT_EQ(::raise(SIGHUP), 0);
    EXPECT_FALSE((*watch)->requested());
  }
  EXPECT_EQ(current_action(SIGHUP).sa_handler, SIG_IGN);
  ::sigaction(SIGHUP, &before, nullptr);
}

}  // namespace
}  // namespace mln::app
