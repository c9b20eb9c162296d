/*
 * Drives the update controller frame by frame in a UI harness, against a local HTTPS server that
 * plays both the feed and the download host. The spec replaces the clock and the dialog, and in
 * one test the start of workers. A test writes preferences, queues dialog responses, runs a frame
 * that applies them, waits in settle() for the worker and then reads the snapshot and the stored
 * file. Preferences are loaded on the first frame, so a test has to write them before it.
 */
#include "kit/update/update_controller.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "core/base/sha256.hpp"
#include "kit/tessel/ui/harness.hpp"
#include "kit/update/update_download.hpp"
#include "tests/support/https_test_server.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace mln::update {
namespace {

namespace fs = std::filesystem;
using test::HttpsReply;
using test::HttpsRequest;
using test::HttpsTestServer;
using test::TestCertificates;

constexpr std::uint64_t kNow = 1'800'000'000;

class ControllerTest : public ::testing::Test {
 protected:
  // The two variables send the controller's preferences and downloads into the temporary folder,
  // so they must be set before the first frame.
  ControllerTest()
      : config_env_("XDG_CONFIG_HOME", (home_ / "config").string()),
        cache_env_("XDG_CACHE_HOME", (home_ / "cache").string()),
        server_(certs_, [this](const HttpsRequest& r) { return reply(r); }) {}

  // The feed offers 2.0.1 when `offer_` is set; the file is `build_`.
  HttpsReply reply(const HttpsRequest& r) {
    // Targets outside /downloads/ get the feed reply, built anew for each request from `offer_`
    // and `build_`.
    if (r.target.starts_with("/downloads/")) return HttpsReply::ok(build_);
    const std::string latest = offer_ ? "2.0.1" : "0.1.14";
    // The object is left open here, so that the download can follow; the closing brace is added in
    // the return below.
    std::string body = fmt::format(
        R"({{"product":"marrowline","currentVersion":"0.1.14","latestVersion":"{}","channel":"stable","updateAvailable":{})",
        latest, offer_ ? "true" : "false");
    if (offer_) {
      const Download d = offered();
      body += fmt::format(
          R"(,"download":{{"version":"2.0.1","fileName":"{}","size":{},"sha256":"{}","url":"{}","platform":"linux-x64","arch":"x86_64","kind":"appimage"}})",
          d.file_name, d.size, d.sha256, d.url);
    }
    return HttpsReply::ok(body + "}");
  }

  // Size and digest are computed from `build_`, so the feed reply, the expected phase and the
  // StartDownload action agree on one record.
  Download offered() const {
    Download d;
    d.version = "2.0.1";
    d.file_name = "marrowline-2.0.1-linux-x64.AppImage";
    d.size = build_.size();
    d.sha256 = sha256_hex(build_);
    d.url = server_.origin() + "/downloads/marrowline/" + d.file_name;
    d.platform = "linux-x64";
    d.arch = "x86_64";
    d.kind = "appimage";
    return d;
  }

  UpdateControllerSpec spec() {
    UpdateControllerSpec s;
    s.service.update_origin = server_.origin();
    s.service.download_origin = server_.origin();
    s.service.ca_file = certs_.ca_file().string();
    s.clock = [this] { return now_.load(); };
    // Acts as a program not started from an AppImage; the installation test relies on that to
    // fail.
    s.detect = [] { return std::nullopt; };
    // Notes the phase on each call and then hands out the next queued response. With none queued
    // it returns the default one, which leaves the dialog open. The tests write a response as
    // {{actions}, close}.
    s.dialog = [this](tessel::Context&, const UpdateDialogInput& input) {
      shown_.push_back(input.phase);
      if (responses_.empty()) return UpdateDialogResponse{};
      UpdateDialogResponse r = std::move(responses_.front());
      responses_.pop_front();
      return r;
    };
    return s;
  }

  tessel::FrameOutput frame() {
    // spec_ is passed by reference on each frame, so a test can replace a part of it, such as
    // `launch`, before its first frame.
    return harness_.run([this](tessel::Context& ctx) { update_controller_frame(ctx, "marrowline", "0.1.14", spec_); });
  }
  SharedUpdateController controller() { return find_update_controller(harness_.ctx()); }
  UpdateControllerState state() { return controller()->snapshot(); }

  // Waits for the workers to leave `phase` number `busy`.
  UpdateControllerState settle() {
    // Polls 1000 times at 10 ms, about 10 s. It relies on the frame having set the busy phase
    // before it returned; otherwise the old phase would come back at once. After a timeout the
    // last state is still returned, so the caller's checks run too.
    for (int i = 0; i < 1000; ++i) {
      const UpdateControllerState s = state();
      if (!std::holds_alternative<phase::Checking>(s.phase) && !std::holds_alternative<phase::Downloading>(s.phase) &&
          !std::holds_alternative<phase::Preparing>(s.phase)) {
        return s;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "the worker did not finish";
    return state();
  }

  void write_prefs(const Prefs& p) {
    const fs::path file = home_ / "config/tolvane-software/marrowline/updates.json";
    fs::create_directories(file.parent_path());
    std::ofstream(file) << prefs_json(p);
  }
  // Needs a successful read, as the result is dereferenced.
  Prefs stored_prefs() { return *read_update_prefs(home_ / "config/tolvane-software/marrowline/updates.json"); }

  // The order of the members matters, as they are initialised from top to bottom: the variables
  // need home_, server_ needs certs_, reply() reads offer_ and build_, and spec() needs the port
  // of the running server.
  test::TempDir home_;
  test::ScopedEnv config_env_, cache_env_;
  TestCertificates certs_;
  bool offer_ = false;
  // The length 11 is given because the literal contains a zero byte, at which a plain C string
  // would end. It is split because E and A are hex digits, which \x7f and \x00 would otherwise
  // swallow.
  std::string build_ = std::string("\x7f" "ELF\x02\x01\x01\x00" "AI\x02", 11) + std::string(5000, 'b');
  HttpsTestServer server_;
  std::atomic<std::uint64_t> now_{kNow};
  std::deque<UpdateDialogResponse> responses_;
  std::vector<UpdatePhase> shown_;
  tessel::Harness harness_;
  UpdateControllerSpec spec_ = spec();
};

TEST_F(ControllerTest, TheDailyCheckWaitsForItsDay) {
  // One second short of the 86400 s between checks, so the frame asks to be repainted in 1.0 s and
  // contacts nobody.
  write_prefs(Prefs{true, kNow - 86399, std::nullopt});
  const auto out = frame();
  ASSERT_TRUE(out.repaint_after);
  EXPECT_DOUBLE_EQ(*out.repaint_after, 1.0);
  EXPECT_TRUE(std::holds_alternative<phase::Idle>(state().phase));
  EXPECT_EQ(server_.connections(), 0);

  now_ = kNow + 1;  // 86400 s since the last check
  const auto due = frame();
  EXPECT_FALSE(due.repaint_after);
  EXPECT_TRUE(std::holds_alternative<phase::UpToDate>(settle().phase));
  EXPECT_EQ(server_.connections(), 1);
  EXPECT_EQ(stored_prefs().last_check, kNow + 1);
  EXPECT_FALSE(state().dialog_open);  // finding nothing never opens the dialog
}

TEST_F(ControllerTest, AutomaticChecksOffMeansNoCheckAndNoRepaint) {
  // A last check at 0 is long overdue, so only the switched-off setting holds the check back.
  write_prefs(Prefs{false, 0, std::nullopt});
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(frame().repaint_after);
  EXPECT_TRUE(std::holds_alternative<phase::Idle>(state().phase));
  EXPECT_EQ(server_.connections(), 0);
}

TEST_F(ControllerTest, AnAutomaticCheckThatFindsAnUpdateOpensTheDialog) {
  offer_ = true;
  frame();  // no preferences yet: the check is due at once
  const UpdateControllerState s = settle();
  ASSERT_TRUE(std::holds_alternative<phase::Available>(s.phase));
  EXPECT_EQ(std::get<phase::Available>(s.phase).download, offered());
  EXPECT_TRUE(s.dialog_open);
  // The dialog first shows in the frame after the worker has finished, hence exactly one recorded
  // phase.
  frame();
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<phase::Available>(shown_[0]));
}

TEST_F(ControllerTest, DownloadAndCloseInOneFrameThenInstall) {
  offer_ = true;
  frame();
  ASSERT_TRUE(std::holds_alternative<phase::Available>(settle().phase));
  // The action and the close come in one response: the dialog goes away, but the download must
  // still run to Ready.
  responses_.push_back({{dialog_action::StartDownload{offered()}}, true});
  frame();
  EXPECT_FALSE(state().dialog_open);
  const UpdateControllerState ready = settle();
  ASSERT_TRUE(std::holds_alternative<phase::Ready>(ready.phase));
  const auto& r = std::get<phase::Ready>(ready.phase);
  EXPECT_EQ(r.path, home_ / "cache/tolvane-software/marrowline/updates" / offered().file_name);
  EXPECT_FALSE(r.error);

  // Not run from an AppImage: the installation fails back to Ready with
  // its message, and nothing stays pending.
  controller()->with_state([](UpdateControllerState& s) { s.dialog_open = true; });
  // The dialog was closed above, so it is opened by hand; the queued response is only taken when
  // the dialog is shown.
  responses_.push_back({{dialog_action::StartInstall{r.download, r.path}}, false});
  frame();
  const UpdateControllerState failed = settle();
  ASSERT_TRUE(std::holds_alternative<phase::Ready>(failed.phase));
  EXPECT_EQ(std::get<phase::Ready>(failed.phase).error, std::string(not_from_appimage_text));
  EXPECT_EQ(stored_prefs().pending, std::nullopt);
}

TEST_F(ControllerTest, ClosingIncompleteWithdrawsThePendingVersionOnce) {
  // 0.2.0 is pending while 0.1.14 runs, so the first frame reports the update as incomplete.
  // Automatic checks are off, which keeps a check from changing the phase.
  write_prefs(Prefs{false, 0, "0.2.0"});
  frame();
  EXPECT_TRUE(std::holds_alternative<phase::Incomplete>(state().phase));
  EXPECT_TRUE(state().dialog_open);
  responses_.push_back({{}, true});
  frame();
  EXPECT_TRUE(std::holds_alternative<phase::Idle>(state().phase));
  EXPECT_FALSE(state().dialog_open);
  EXPECT_EQ(stored_prefs().pending, std::nullopt);
  frame();
  EXPECT_EQ(shown_.size(), 2u);  // shown on the first two frames, then gone

  // The next start shows nothing.
  tessel::Harness next;
  // A second harness has its own context and so a new controller, which knows only what the file
  // says.
  next.run([this](tessel::Context& ctx) { update_controller_frame(ctx, "marrowline", "0.1.14", spec_); });
  EXPECT_TRUE(std::holds_alternative<phase::Idle>(find_update_controller(next.ctx())->snapshot().phase));
}

TEST_F(ControllerTest, AManualCheckFromIncompleteIsNotAWithdrawalButUpToDateIs) {
  // The last check is at kNow, so no automatic check is due and the one connection below is the
  // manual one.
  write_prefs(Prefs{true, kNow, "0.2.0"});
  frame();
  ASSERT_TRUE(std::holds_alternative<phase::Incomplete>(state().phase));
  responses_.push_back({{dialog_action::CheckNow{}}, false});
  frame();
  EXPECT_TRUE(std::holds_alternative<phase::UpToDate>(settle().phase));
  EXPECT_EQ(server_.connections(), 1);
  // Finding no newer build withdraws what was pending.
  EXPECT_EQ(stored_prefs().pending, std::nullopt);
  EXPECT_EQ(state().prefs.pending, std::nullopt);
  // Closing keeps the UpToDate phase, whereas closing from Incomplete goes back to Idle.
  responses_.push_back({{}, true});
  frame();
  EXPECT_TRUE(std::holds_alternative<phase::UpToDate>(state().phase));
  EXPECT_FALSE(state().dialog_open);
}

TEST_F(ControllerTest, ActionsApplyInOrderAndAFailedSwitchIsAnError) {
  write_prefs(Prefs{true, kNow, std::nullopt});
  frame();
  controller()->with_state([](UpdateControllerState& s) { s.dialog_open = true; });
  // The setting starts as true and the last action says false, so both the state and the file must
  // end up false.
  responses_.push_back({{dialog_action::SetAutomatic{false}, dialog_action::SetAutomatic{true},
                         dialog_action::SetAutomatic{false}},
                        false});
  frame();
  EXPECT_FALSE(state().prefs.automatic);
  EXPECT_FALSE(stored_prefs().automatic);

  // A preferences folder that is a file makes the change fail.
  fs::remove_all(home_ / "config");
  std::ofstream(home_ / "config") << "";
  responses_.push_back({{dialog_action::SetAutomatic{true}}, false});
  frame();
  EXPECT_TRUE(std::holds_alternative<phase::Error>(state().phase));
}

TEST_F(ControllerTest, AWorkerThatCannotStartIsAnErrorNotAnExit) {
  write_prefs(Prefs{true, kNow, std::nullopt});
  // A returned text means that the worker did not start; the function passed in is not run. With
  // the last check at kNow, the first frame has no check to launch.
  spec_.launch = [](std::string_view, std::function<void()>) -> std::optional<std::string> {
    return "Resource temporarily unavailable";
  };
  frame();
  controller()->with_state([](UpdateControllerState& s) { s.dialog_open = true; });
  responses_.push_back({{dialog_action::CheckNow{}}, false});
  frame();
  EXPECT_EQ(std::get<phase::Error>(state().phase).message, "Resource temporarily unavailable");
}

TEST_F(ControllerTest, FailuresOfTheFirstLoadAndOfADownload) {
  const fs::path file = home_ / "config/tolvane-software/marrowline/updates.json";
  fs::create_directories(file.parent_path());
  // Well-formed JSON, but without last_check, so the load fails on the missing field and not on
  // the syntax.
  std::ofstream(file) << "{\"automatic\":true}";
  frame();
  const UpdateControllerState s = state();
  ASSERT_TRUE(std::holds_alternative<phase::Error>(s.phase));
  EXPECT_NE(std::get<phase::Error>(s.phase).message.find("missing field `last_check`"), std::string::npos);
  // The file says true, yet after a failed load automatic checks are off, so the next frame asks
  // for no repaint.
  EXPECT_FALSE(s.prefs.automatic);
  EXPECT_FALSE(frame().repaint_after);

  Download wrong = offered();
  // Size and address stay right, so the file is fetched and only the comparison of digests refuses
  // it.
  wrong.sha256 = std::string(64, '0');
  controller()->with_state([](UpdateControllerState& st) { st.dialog_open = true; });
  responses_.push_back({{dialog_action::StartDownload{wrong}}, false});
  frame();
  EXPECT_EQ(std::get<phase::Error>(settle().phase).message, digest_mismatch_text);
}

}  // namespace
}  // namespace mln::update
