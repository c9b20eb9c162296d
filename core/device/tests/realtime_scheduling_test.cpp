/*
 * Drives the realtime scheduling worker through scripted outputs and test services, so that
 * promotion, demotion and their reports can be checked without special rights. An Output builds a
 * stream whose callbacks, stepped by the test or paced by the script, feed a clock check. The
 * worker loop, on a thread of its own, takes the verdict from the shared request, calls the
 * service and runs until it is released or the clock check fails. Tests read the outcome from the
 * service's counters and the health object that stream and worker share. One test uses the real
 * system services, in a child process.
 */
#include "core/device/realtime_scheduling.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>

#include <cerrno>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "core/device/device_callback.hpp"
#include "core/device/scripted_backend.hpp"
#include "tests/support/alsa_test_config.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/temp_dir.hpp"

namespace mln::device {
namespace {

using namespace std::chrono_literals;

// The render state has nothing to remember: these tests look at the timing of callbacks, not at
// their sound.
struct Silence {};
struct SilenceStep {
  void operator()(Silence&, std::span<float> l, std::span<float> r, std::optional<MonotonicInstant>) const noexcept {
    std::fill(l.begin(), l.end(), 0.0f);
    std::fill(r.begin(), r.end(), 0.0f);
  }
};

// Records what the worker asks for and fails on demand. The worker calls it from its own thread
// while the test reads, hence the atomics and the mutex.
class FakeService final : public RealtimeService {
 public:
  std::expected<PromotedThread, std::string> promote(const RtThreadInfo& thread, std::uint32_t frames,
                                                     std::uint32_t rate) override {
    std::lock_guard lock(mutex);
    promoted_tid = thread.thread_id;
    promoted_frames = frames;
    promoted_rate = rate;
    // Counted after the fields above are written, so a test that has seen the count can read them
    // without the lock. Refused calls count too.
    ++promotions;
    overrun = false;  // a new promotion starts a new budget
    if (promote_error) return std::unexpected(*promote_error);
    return PromotedThread{thread, -1, 0};
  }
  std::expected<void, std::string> demote(const PromotedThread& thread) override {
    {
      std::lock_guard lock(mutex);
      // The vector can grow while a test looks at it, so readers take the mutex as well.
      demoted_tids.push_back(thread.info.thread_id);
    }
    ++demotions;
    if (demote_error) return std::unexpected(*demote_error);
    return {};
  }
  // The test sets overrun to play a thread that has used up its budget; the worker finds it when
  // it asks.
  bool budget_exceeded(const PromotedThread&) override { return overrun.load(); }

  std::mutex mutex;
  std::vector<pid_t> demoted_tids;
  pid_t promoted_tid = 0;
  std::uint32_t promoted_frames = 0, promoted_rate = 0;
  std::atomic<int> promotions{0}, demotions{0};
  std::atomic<bool> overrun{false};
  // Neither atomic nor locked: a test sets them before it starts the worker and leaves them alone
  // afterwards.
  std::optional<std::string> promote_error, demote_error;
};

// One scripted output with the clock check, as the output worker builds it.
struct Output {
  explicit Output(ScriptedStreamScript script, std::uint32_t rate = 48000, std::uint32_t frames = 480,
                  std::string device_name = "scripted")
      : backend({.devices = {ScriptedDevice{.name = device_name}}, .stream = script}),
        parts(new_clock_monitor(true, rate, frames)),
        health(make_output_health(true)) {
    // The monitor goes into the render state, where the callbacks feed it. Its other end,
    // parts.request, stays here for the worker.
    auto hand_over = make_render_hand_over(make_device_render_state(Silence{}, parts.monitor, 2, frames));
    auto device = backend.default_output_device();
    auto built = build_stream_for_format(*device, OutputStreamConfig{frames, rate, 2}, SampleFormat::F32, hand_over,
                                         health, SilenceStep{});
    EXPECT_TRUE(built);
    stream = std::move(*built);
    EXPECT_TRUE(stream->play());
    // Asked for only after the build, so that the latest stream is the one just made.
    control = backend.latest_stream();
  }
  // Members are destroyed in reverse order, so the stream goes before the backend that made it.
  ScriptedBackend backend;
  ClockCheckParts parts;
  std::shared_ptr<OutputHealth> health;
  std::unique_ptr<OutputStream> stream;
  std::shared_ptr<ScriptedStreamControl> control;
};

// Runs the worker loop on its own thread; `done` is set when it returns.
struct Worker {
  Worker(Output& out, RealtimeService& service) {
    auto [tx, rx] = make_release_channel();
    release = std::move(tx);
    auto request = out.parts.request;
    // Request and health are copied, but the service and this object are used by reference. A test
    // therefore declares the service before its Worker, and a Worker must not be moved.
    thread = std::thread([rx = std::move(rx), request, health = out.health, &service, this]() mutable {
      run_realtime_scheduling(rx, request, health, service);
      done = true;
    });
  }
  // Releases even when a failed ASSERT leaves the test early; otherwise join would wait for a loop
  // that nobody ends. After a test's own release this is a second one, which has no further
  // effect.
  ~Worker() {
    release.release();
    thread.join();
  }
  // Waits with a limit, so a loop that does not end fails the test instead of hanging it. The
  // thread is joined only in the destructor.
  bool finishes_within(std::chrono::milliseconds limit) {
    const auto end = MonotonicClock::now() + limit;
    while (!done && MonotonicClock::now() < end) std::this_thread::sleep_for(1ms);
    return done;
  }
  ReleaseSender release{nullptr};
  std::atomic<bool> done{false};
  std::thread thread;
};

using mln::test::eventually;

// Callbacks run only when a test calls step, which lets it stop exactly before or after the one
// that brings the verdict.
ScriptedStreamScript stepped() { return {.pacing = ScriptedPacing::Stepped}; }

TEST(RealtimeScheduling, RealTimeDevicePromotesHardwareUntilRelease) {
  Output out(stepped());
  FakeService service;
  Worker worker(out, service);
  // 480 frames at 48000 Hz last 10 ms, so steps of 10 ms look like a device that keeps real time.
  ASSERT_TRUE(out.control->step(20, 10ms));
  // Several of the worker's 10 ms polls pass here, so a promotion before the verdict would have
  // shown. Status 4 means the check is still pending.
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(out.health->status.load(), 4);
  ASSERT_TRUE(out.control->step(1, 10ms));  // the verdict comes with the 21st callback
  ASSERT_TRUE(eventually([&] { return service.promotions.load() == 1; }));
  // Read without waiting: the pending status has to be cleared by the time the service is called.
  EXPECT_EQ(out.health->status.load(), 0);
  EXPECT_EQ(service.promoted_frames, 480u);
  EXPECT_EQ(service.promoted_rate, 48000u);
  EXPECT_NE(service.promoted_tid, 0);
  EXPECT_FALSE(worker.done);
  worker.release.release();
  ASSERT_TRUE(worker.finishes_within(1000ms));
  EXPECT_EQ(service.demotions.load(), 1);
  EXPECT_FALSE(latest_health_message(*out.health));
}

// The sound server's client thread is raised by every output that finds it;
// the audition voice closing must not lower the one playback still needs.
TEST(RealtimeScheduling, AClientThreadStaysRaisedUntilTheLastOutputCloses) {
  // A thread of this process plays the sound server's client. The second promise keeps it alive
  // until both outputs have closed, so that its demotion can still be seen.
  std::promise<pid_t> started;
  std::promise<void> finish;
  std::thread client([&] {
    pthread_setname_np(pthread_self(), "threaded-ml");
    // The tid is handed over only after the name is set, so no worker can look for the thread
    // before it carries that name.
    started.set_value(static_cast<pid_t>(::syscall(SYS_gettid)));
    finish.get_future().wait();
  });
  const pid_t client_tid = started.get_future().get();
  FakeService service;
  auto client_demotions = [&] {
    // The closing output's worker demotes its own callback thread as well, so only entries with
    // the client's tid are counted.
    std::lock_guard lock(service.mutex);
    return std::count(service.demoted_tids.begin(), service.demoted_tids.end(), client_tid);
  };
  {
    Output playback(stepped());
    Worker playback_worker(playback, service);
    ASSERT_TRUE(playback.control->step(21, 10ms));
    ASSERT_TRUE(eventually([&] { return service.promotions.load() == 2; }));  // callback and client thread
    {
      Output audition(stepped());
      Worker audition_worker(audition, service);
      ASSERT_TRUE(audition.control->step(21, 10ms));
      // Had the client thread been promoted again, the count would go on to 4.
      ASSERT_TRUE(eventually([&] { return service.promotions.load() == 3; }));  // its callback only
      audition_worker.release.release();
      // Once the loop has returned, all of its demotions are done, so the zero below is not just
      // read too early.
      ASSERT_TRUE(audition_worker.finishes_within(1000ms));
    }
    EXPECT_EQ(client_demotions(), 0);
    playback_worker.release.release();
    ASSERT_TRUE(playback_worker.finishes_within(1000ms));
  }
  EXPECT_EQ(client_demotions(), 1);
  finish.set_value();
  client.join();
}

TEST(RealtimeScheduling, NoClockEndsTheLoopWithoutRelease) {
  // At ten times the speed, 10 ms of audio is taken in about 1 ms. Such an output keeps no clock,
  // so the verdict is negative: status 3, no promotion, and the loop ends by itself.
  Output out({.pacing = ScriptedPacing::Paced, .speed = 10.0});
  FakeService service;
  Worker worker(out, service);
  ASSERT_TRUE(worker.finishes_within(2000ms));
  EXPECT_EQ(out.health->status.load(), 3);
  EXPECT_EQ(service.promotions.load(), 0);
}

TEST(RealtimeScheduling, EarlyReleaseKeepsThePendingStatus) {
  Output out(stepped());
  FakeService service;
  Worker worker(out, service);
  // Five callbacks are far fewer than the 21 a verdict takes, so the release comes while the check
  // is still pending.
  out.control->step(5, 10ms);
  worker.release.release();
  ASSERT_TRUE(worker.finishes_within(1000ms));
  EXPECT_EQ(out.health->status.load(), 4);
}

TEST(RealtimeScheduling, PositiveVerdictKeepsAnEarlierStreamError) {
  Output out(stepped());
  FakeService service;
  // Injected before the worker starts, so status 2 already stands when the verdict comes. A
  // positive verdict may clear only the pending status, not an error.
  out.control->inject_error(StreamError::Kind::Backend);
  Worker worker(out, service);
  ASSERT_TRUE(out.control->step(21, 10ms));
  std::this_thread::sleep_for(80ms);  // the worker polls every 10 ms
  EXPECT_EQ(out.health->status.load(), 2);
  EXPECT_FALSE(worker.done);  // still plays until released
}

// A sound server's PCM is starved on a busy machine like a card is: its
// callback thread is promoted too.
TEST(RealtimeScheduling, NonHardwareDefaultIsPromotedToo) {
  test::TempDir dir;
  test::install_alsa_test_config(dir.path());  // "default" is a file PCM
  Output out(stepped(), 48000, 480, "default");
  // The worker below gets the request directly, so the test stops here if the clock check was not
  // set up.
  ASSERT_TRUE(out.parts.request);
  FakeService service;
  auto [tx, rx] = make_release_channel();
  std::thread worker([&, rx = std::move(rx)]() mutable {
    run_realtime_scheduling(rx, out.parts.request, out.health, service);
  });
  ASSERT_TRUE(out.control->step(21, 10ms));
  ASSERT_TRUE(eventually([&] { return service.promotions.load() == 1; }));
  EXPECT_EQ(out.health->status.load(), 0);
  tx.release();
  worker.join();
  EXPECT_EQ(service.demotions.load(), 1);
}

// A service that refuses or promotes as told, counting its calls.
class ScriptedService final : public RealtimeService {
 public:
  explicit ScriptedService(std::optional<std::string> refusal, bool realtime = true)
      : refusal_(std::move(refusal)), realtime_(realtime) {}
  std::expected<PromotedThread, std::string> promote(const RtThreadInfo& thread, std::uint32_t,
                                                     std::uint32_t) override {
    ++promotions;
    if (refusal_) return std::unexpected(*refusal_);
    PromotedThread p{thread, -1, 0};
    // With realtime false it plays a service that can only raise the nice value, here to -11.
    p.realtime = realtime_;
    p.nice = realtime_ ? 0 : -11;
    return p;
  }
  std::expected<void, std::string> demote(const PromotedThread&) override {
    ++demotions;
    return {};
  }
  // Plain ints are enough, unlike in FakeService: the test that reads them calls the services on
  // its own thread.
  int promotions = 0, demotions = 0;

 private:
  std::optional<std::string> refusal_;
  bool realtime_;
};

TEST(RealtimeScheduling, TheFirstServiceThatPromotesAlsoDemotes) {
  auto direct = std::make_shared<ScriptedService>("sched_setscheduler: Operation not permitted");
  auto kit = std::make_shared<ScriptedService>(std::nullopt);
  auto nice = std::make_shared<ScriptedService>(std::nullopt, false);
  // Services are asked in order: direct refuses, kit promotes, so nice is not asked at all. The
  // demotion has to reach kit alone, as only kit knows what it changed.
  FirstAvailableService chain({direct, kit, nice});
  auto promoted = chain.promote(*current_rt_thread_info(), 512, 48000);
  ASSERT_TRUE(promoted);
  EXPECT_TRUE(promoted->realtime);
  // Earlier refusals travel along with a successful promotion, so the reason can still be
  // reported.
  EXPECT_EQ(promoted->refusals, "sched_setscheduler: Operation not permitted");
  EXPECT_TRUE(chain.demote(*promoted));
  EXPECT_EQ(kit->demotions, 1);
  EXPECT_EQ(direct->demotions + nice->demotions, 0);
  EXPECT_EQ(nice->promotions, 0);

  FirstAvailableService none({direct, std::make_shared<ScriptedService>("no bus")});
  auto refused = none.promote(*current_rt_thread_info(), 512, 48000);
  ASSERT_FALSE(refused);
  // If all refuse, the error joins their reasons in the order they were asked, with "; " between
  // them.
  EXPECT_EQ(refused.error(), "sched_setscheduler: Operation not permitted; no bus");
}

TEST(RealtimeScheduling, OnlyARaisedNiceValueIsReportedAndPlayGoesOn) {
  Output out(stepped());
  // The first service refuses and the second raises only the nice value. The chain counts that as
  // promoted, but the worker still reports it, with the refusal and the nice value in one message.
  FirstAvailableService chain({std::make_shared<ScriptedService>("not permitted"),
                               std::make_shared<ScriptedService>(std::nullopt, false)});
  testing::internal::CaptureStderr();
  Worker worker(out, chain);
  ASSERT_TRUE(out.control->step(21, 10ms));
  ASSERT_TRUE(eventually([&] { return latest_health_message(*out.health).has_value(); }));
  EXPECT_FALSE(worker.done);
  worker.release.release();
  ASSERT_TRUE(worker.finishes_within(1000ms));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "audio-core: realtime audio scheduling unavailable: not permitted; the audio thread runs at nice -11\n");
}

// The real services on this machine: whichever is allowed promotes the
// calling thread, and demotion restores what it had. In a child process, so
// the SIGXCPU guard it installs stays out of this one.
TEST(RealtimeScheduling, TheSystemChainPromotesAndRestoresTheCallingThread) {
  // This style runs the test binary anew for the child instead of going on in a bare fork, which
  // matters in a process that has started threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child passes with exit code 0, also when nothing may be raised on this machine. Raised
  // means SCHED_RR, or a lower nice value when only that was possible. sched_getscheduler can
  // return SCHED_RESET_ON_FORK mixed into the policy, so the flag is masked out before comparing.
  EXPECT_EXIT(
      {
        const RtThreadInfo self = *current_rt_thread_info();
        errno = 0;
        const int nice_before = ::getpriority(PRIO_PROCESS, static_cast<id_t>(self.thread_id));
        const int policy_before = ::sched_getscheduler(self.thread_id) & ~SCHED_RESET_ON_FORK;
        FirstAvailableService chain({direct_realtime_service(), raised_nice_service()});
        auto promoted = chain.promote(self, 512, 48000);
        if (!promoted) std::_Exit(0);  // nothing may be raised here
        const bool raised = promoted->realtime
                                ? (::sched_getscheduler(self.thread_id) & ~SCHED_RESET_ON_FORK) == SCHED_RR
                                : ::getpriority(PRIO_PROCESS, static_cast<id_t>(self.thread_id)) < nice_before;
        const bool demoted = chain.demote(*promoted).has_value();
        const bool restored = (::sched_getscheduler(self.thread_id) & ~SCHED_RESET_ON_FORK) == policy_before &&
                              ::getpriority(PRIO_PROCESS, static_cast<id_t>(self.thread_id)) == nice_before;
        std::_Exit(raised && demoted && restored ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(RealtimeScheduling, PromotionFailureIsReportedAndPlayGoesOn) {
  Output out(stepped());
  FakeService service;
  service.promote_error = "no bus";
  // Capturing starts before the worker does, so none of its output is missed.
  testing::internal::CaptureStderr();
  Worker worker(out, service);
  ASSERT_TRUE(out.control->step(21, 10ms));
  ASSERT_TRUE(eventually([&] { return latest_health_message(*out.health).has_value(); }));
  EXPECT_FALSE(worker.done);
  worker.release.release();
  ASSERT_TRUE(worker.finishes_within(1000ms));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "audio-core: realtime audio scheduling unavailable: no bus\n");
  EXPECT_EQ(latest_health_message(*out.health), "realtime audio scheduling unavailable: no bus");
  // The clock check itself passed, so the status is 0; a refused promotion shows only in the
  // message.
  EXPECT_EQ(out.health->status.load(), 0);
  // A thread that was not promoted has nothing to restore, so release must not call demote.
  EXPECT_EQ(service.demotions.load(), 0);
}

TEST(RealtimeScheduling, DemotionFailureIsReported) {
  Output out(stepped());
  FakeService service;
  service.demote_error = "refused";
  testing::internal::CaptureStderr();
  Worker worker(out, service);
  ASSERT_TRUE(out.control->step(21, 10ms));
  // Demotion happens only after a promotion, so the release has to wait until there is one.
  ASSERT_TRUE(eventually([&] { return service.promotions.load() == 1; }));
  worker.release.release();
  ASSERT_TRUE(worker.finishes_within(1000ms));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "audio-core: could not release realtime audio scheduling: refused\n");
  EXPECT_EQ(latest_health_message(*out.health), "could not release realtime audio scheduling: refused");
}

// One overrun (a page fault, a cold cache) is logged and the thread is
// promoted again; only a thread that keeps overrunning stays demoted.
TEST(RealtimeScheduling, AnOverrunIsLoggedAndTheThreadPromotedAgain) {
  Output out(stepped());
  FakeService service;
  testing::internal::CaptureStderr();
  Worker worker(out, service);
  ASSERT_TRUE(out.control->step(21, 10ms));
  ASSERT_TRUE(eventually([&] { return service.promotions.load() == 1; }));
  service.overrun = true;
  ASSERT_TRUE(eventually([&] { return service.promotions.load() == 2; }));
  // An overrun is answered by a demotion and then a new promotion, so one demotion is already
  // counted when the second promotion shows.
  EXPECT_EQ(service.demotions.load(), 1);
  EXPECT_FALSE(worker.done);
  // A single overrun goes to stderr only; the health message is kept for the final failure.
  EXPECT_EQ(latest_health_message(*out.health), std::nullopt);
  // Two promotions have happened by now and each round adds one. With a maximum of 3, say, the
  // loop runs once and ends at three promotions.
  for (int n = 2; n < realtime_overruns_max; ++n) {
    service.overrun = true;
    ASSERT_TRUE(eventually([&] { return service.promotions.load() == n + 1; }));
  }
  // The last allowed overrun: the thread is demoted and not promoted again, so both counts end at
  // the maximum.
  service.overrun = true;
  ASSERT_TRUE(eventually([&] { return service.demotions.load() == realtime_overruns_max; }));
  worker.release.release();
  ASSERT_TRUE(worker.finishes_within(1000ms));
  EXPECT_EQ(service.promotions.load(), realtime_overruns_max);
  EXPECT_EQ(service.demotions.load(), realtime_overruns_max);  // the last one not demoted twice
  const std::string err = testing::internal::GetCapturedStderr();
  // Searched for instead of compared, because the notice is not the only thing printed by then.
  EXPECT_NE(err.find(std::string("audio-core: ") + budget_overrun_notice + "\n"), std::string::npos);
  EXPECT_EQ(latest_health_message(*out.health),
            "realtime audio scheduling unavailable: the audio thread used up its real-time budget");
}

TEST(RealtimeScheduling, WithoutARequestOnlyWaitsForRelease) {
  auto [tx, rx] = make_release_channel();
  // With no clock check there is no request, so the loop has nothing to promote and the service is
  // left at its default argument.
  auto health = make_output_health(false);
  std::atomic<bool> done{false};
  std::thread worker([&, rx = std::move(rx)]() mutable {
    run_realtime_scheduling(rx, std::nullopt, health);
    done = true;
  });
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(done);
  { ReleaseSender dropped = std::move(tx); }  // dropping the sender releases too
  // If dropping the sender did not release the loop, this join would not return.
  worker.join();
  EXPECT_TRUE(done);
}

TEST(RealtimeScheduling, BudgetAndRate) {
  // Half of RealtimeKit's limit, never one callback's worth.
  EXPECT_EQ(realtime_rttime_budget(200'000), (RtTimeBudget{100'000, 200'000}));
  // Small limits are halved too: 50000 µs gives a soft limit of 25000.
  EXPECT_EQ(realtime_rttime_budget(50'000), (RtTimeBudget{25'000, 50'000}));
  EXPECT_EQ(realtime_rttime_budget(std::nullopt), (RtTimeBudget{100'000, 200'000}));
  // A larger offer is cut to 200000 µs, the same value that is used when no limit is given.
  EXPECT_EQ(realtime_rttime_budget(5'000'000), (RtTimeBudget{100'000, 200'000}));
  // Rates below 8000 Hz are raised to 8000; 44100 passes unchanged.
  EXPECT_EQ(promotion_sample_rate(4000), 8000u);
  EXPECT_EQ(promotion_sample_rate(44100), 44100u);
}

}  // namespace
}  // namespace mln::device
