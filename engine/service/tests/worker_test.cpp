/*
 * Exercises the background worker as its shell sees it: jobs go in through submit, events come
 * back through a bounded queue, and a repaint notifier is called after each send. The queue tests
 * park the worker inside that notifier, which fixes what is running and what is still waiting
 * before they cancel or shut down. The job tests share a fixture that submits one job and gathers
 * its events up to the terminal one, then compares messages, fractions and results. The last test
 * races submits, cancels, receives and shutdowns against each other.
 */
#include "engine/service/worker.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <functional>
#include <thread>
#include <vector>

#include "core/cancel/thread_cancel.hpp"
#include "engine/domain/session_conversion.hpp"
#include "engine/infra/bundle_open.hpp"
#include "engine/infra/decode_audio.hpp"
#include "engine/infra/demo_song.hpp"
#include "engine/service/export_midi.hpp"
#include "engine/service/export_text_tab.hpp"
#include "tests/support/encoded_clips.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/ogg_pages.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/wav_bytes.hpp"
#include "tests/support/zip_bytes.hpp"

namespace mln::service {
namespace {

using namespace std::chrono_literals;

// A notifier that can hold the worker inside its first call until released,
// so a test knows the worker is busy.
class GateNotifier {
 public:
  // With hold_first false the gate never blocks and merely counts calls.
  explicit GateNotifier(bool hold_first) : hold_first_(hold_first) {}

  // The returned notifier captures this, so the gate must outlive the worker. The tests declare
  // the gate before the worker, which destroys them in the right order.
  RepaintNotifier notifier() {
    return RepaintNotifier([this] {
      std::unique_lock lock(mutex_);
      ++calls_;
      changed_.notify_all();
      // Waiting gives up the mutex, so the test thread can still call wait_for_calls, calls and
      // release while the worker is parked here. The predicate also covers a release that came
      // before the first call.
      if (hold_first_ && calls_ == 1) changed_.wait(lock, [&] { return released_; });
    });
  }
  void wait_for_calls(int n) {
    // The count may already have passed n, hence >= and not ==. The ten seconds turn a worker that
    // never notifies into a failure instead of a hang.
    std::unique_lock lock(mutex_);
    ASSERT_TRUE(changed_.wait_for(lock, 10s, [&] { return calls_ >= n; }));
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  int calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  const bool hold_first_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int calls_ = 0;
  bool released_ = false;
};

JobId id(std::uint64_t serial) { return JobId{.generation = 1, .serial = serial}; }

// With no notes and zero length the render sends a single event, its SynthRendered, and so makes a
// single notifier call. The queue tests count on that one-to-one relation.
WorkerJob synth_job(std::uint64_t serial) { return jobs::RenderSynthTrack{{}, id(serial), 0}; }

// Events up to and including the next terminal one.
std::vector<WorkerEvent> events_of_one_job(WorkerHandle& worker) {
  std::vector<WorkerEvent> out;
  // The 20 seconds apply to each event, not to the whole job. On a timeout the list ends without a
  // terminal event, so callers check its size or its last entry.
  while (auto event = worker.receive_event_for(20s)) {
    const bool terminal = is_terminal_event(*event);
    out.push_back(std::move(*event));
    if (terminal) break;
  }
  return out;
}

void expect_progress(const WorkerEvent& event, std::string_view message, float fraction) {
  const auto* progress = std::get_if<events::Progress>(&event);
  ASSERT_NE(progress, nullptr) << "event index " << event.index();
  EXPECT_EQ(progress->message, message);
  EXPECT_FLOAT_EQ(progress->fraction, fraction);
}

// Gives back a text for other events as well, so it can be streamed into an assertion message
// without a check first.
std::string failed_message(const WorkerEvent& event) {
  const auto* failed = std::get_if<events::Failed>(&event);
  return failed ? failed->message : "(not Failed: index " + std::to_string(event.index()) + ")";
}

std::filesystem::path write_wav(const std::filesystem::path& path, std::uint64_t frames) {
  const auto bytes = test::wav_bytes({.channels = 2, .sample_rate = 44100, .data = test::pcm_s16_ramp(frames, 2)});
  // The temporary stream is closed at the end of this statement, so the file is complete before a
  // job opens it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  return path;
}

TEST(WorkerQueue, RefusesTheNinthJobWhileBusyAndRunsTheRestInOrder) {
  GateNotifier gate(/*hold_first=*/true);
  auto worker = start_worker(gate.notifier());
  ASSERT_TRUE(worker) << worker.error().message();

  // Job 0 must have left the queue before it is filled; otherwise it would take one of the places
  // and the refusal would come one job early.
  ASSERT_TRUE(worker->submit(synth_job(0)));
  gate.wait_for_calls(1);  // the worker now sits in job 0's notifier
  for (std::uint64_t serial = 1; serial <= kWorkerJobQueueCapacity; ++serial) {
    EXPECT_TRUE(worker->submit(synth_job(serial))) << serial;
  }
  auto ninth = worker->submit(synth_job(99));
  ASSERT_FALSE(ninth);
  EXPECT_EQ(ninth.error().message(), "Background worker queue is busy");

  gate.release();
  // Starts at 0 for the held job and runs through the queued ones: capacity plus one answers, each
  // with the serial it was submitted under.
  for (std::uint64_t serial = 0; serial <= kWorkerJobQueueCapacity; ++serial) {
    auto got = events_of_one_job(*worker);
    ASSERT_EQ(got.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<events::SynthRendered>(got[0]));
    EXPECT_EQ(worker_event_job(got[0]), id(serial));
  }
  // The refused job left nothing behind, neither a result nor a failure event.
  EXPECT_FALSE(worker->receive_event_for(50ms));
}

TEST(WorkerQueue, SubmitAfterShutdownIsRefusedAndShutdownRepeats) {
  auto worker = start_worker(RepaintNotifier());
  ASSERT_TRUE(worker);
  worker->shutdown();
  // A second call on a worker that has already stopped must return without effect.
  worker->shutdown();

  // Copies of a token share one state, so a cancel made through the job's copy would be seen on
  // this one.
  cancel::CancellationToken token;
  jobs::Transcribe transcribe;
  transcribe.cancel = token;
  // One job without a token set by the test and one with it, so the refusal is checked for both
  // kinds.
  for (WorkerJob job : {synth_job(1), WorkerJob(transcribe)}) {
    auto refused = submit_worker_job(*worker, std::move(job));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Background worker is unavailable");
  }
  // Submitting registers a job's token with the worker; a refusal must not leave it registered.
  EXPECT_EQ(worker->registered_token_count(), 0u);
  EXPECT_FALSE(token.is_cancelled());  // a refused job's token stays with the caller
  EXPECT_FALSE(worker->try_receive_event());
}

// Holds the worker inside a first render and queues a transcription under
// `token` behind it.
void queue_transcription_behind_held_render(WorkerHandle& worker, GateNotifier& gate,
                                            const cancel::CancellationToken& token) {
  ASSERT_TRUE(worker.submit(synth_job(0)));
  // Waits until the render sits in the notifier, so the transcription is certain to stay queued
  // behind it.
  gate.wait_for_calls(1);
  jobs::Transcribe transcribe;
  transcribe.cancel = token;
  transcribe.job = id(1);
  ASSERT_TRUE(worker.submit(std::move(transcribe)));
}

TEST(WorkerQueue, ShutdownCancelsRegisteredTokensAndDropsQueuedJobs) {
  GateNotifier gate(/*hold_first=*/true);
  auto worker = start_worker(gate.notifier());
  ASSERT_TRUE(worker);
  cancel::CancellationToken token;
  // A failed ASSERT returns from the helper alone; this wrapper makes it end the test as well.
  ASSERT_NO_FATAL_FAILURE(queue_transcription_behind_held_render(*worker, gate, token));
  ASSERT_TRUE(worker->submit(synth_job(2)));
  EXPECT_EQ(worker->registered_token_count(), 3u);  // the transcription's and both renders'

  // Shutdown waits for the worker thread, which the gate is holding. Called from this thread it
  // would block before release could be reached.
  std::thread shutting([&] { worker->shutdown(); });
  // Polls for about ten seconds at most (2000 times 5 ms), while the worker is still held. The
  // token therefore has to be cancelled before the running job ends.
  for (int i = 0; i < 2000 && !token.is_cancelled(); ++i) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(token.is_cancelled());
  // Released only after the cancel was seen. Opened earlier, the gate could let the worker start
  // the queued transcription, and the call count below would no longer be 1.
  gate.release();
  shutting.join();

  // Neither queued job ran: each would have called the notifier.
  EXPECT_EQ(gate.calls(), 1);
  EXPECT_EQ(worker->registered_token_count(), 0u);
  EXPECT_FALSE(worker->submit(synth_job(3)));
}

// A quit cancels from another thread before shutdown: the tokens at once,
// the queued job dropped unstarted, and the canceller outlives the handle.
TEST(WorkerQueue, JobCancellerCancelsBeforeShutdownFromAnyThread) {
  GateNotifier gate(/*hold_first=*/true);
  auto worker = start_worker(gate.notifier());
  ASSERT_TRUE(worker);
  cancel::CancellationToken token;
  ASSERT_NO_FATAL_FAILURE(queue_transcription_behind_held_render(*worker, gate, token));
  const std::function<void()> cancel_jobs = worker->job_canceller();
  // Joined at once, so the cancel is complete before the checks. The worker is still inside job
  // 0's notifier at this point.
  std::thread([&] { cancel_jobs(); }).join();
  EXPECT_TRUE(token.is_cancelled());
  // Cancelling also takes the tokens off the register, without waiting for the shutdown.
  EXPECT_EQ(worker->registered_token_count(), 0u);

  gate.release();
  worker->shutdown();
  EXPECT_EQ(gate.calls(), 1);  // the transcription never started
  { const WorkerHandle dropped = std::move(*worker); }
  // The handle was destroyed at the end of the block above; the function must still be callable
  // then.
  cancel_jobs();
}

TEST(WorkerQueue, ShutdownDoesNotDeadlockWithAFullEventQueue) {
  GateNotifier gate(/*hold_first=*/false);
  auto worker = start_worker(gate.notifier());
  ASSERT_TRUE(worker);
  // Nobody drains: after 64 events the worker blocks in a send, and the job
  // queue fills behind it.
  const int full = static_cast<int>(kWorkerEventQueueCapacity);
  bool refused_while_full = false;
  // The serial also advances on refused attempts, so the loop ends after 100000 tries even if the
  // queues never fill.
  for (std::uint64_t serial = 0; !refused_while_full && serial < 100000; ++serial) {
    if (worker->submit(synth_job(serial))) continue;
    // A refusal alone shows just a full job queue. Only when the notifier has also been called as
    // often as the event queue has places is the worker stuck behind a full event queue; until
    // then the loop gives it a millisecond to go on.
    refused_while_full = gate.calls() >= full;
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(refused_while_full);
  worker->shutdown();  // must return
  // The running render was either blocked in its send, which failed once the
  // queue closed and was still notified, or cancelled by the shutdown before
  // it sent anything.
  EXPECT_GE(gate.calls(), full);
  // With 64 places the count is 64 if the shutdown cancelled the render before its send, and 65 if
  // the blocked send failed and was still notified.
  EXPECT_LE(gate.calls(), full + 1);
}

// Decoding a recording only reads: shutdown stops it at its next packet
// instead of waiting for the rest of the file and its waveform.
TEST(WorkerQueue, ShutdownStopsADecodeBeforeItsNextPacket) {
  test::TempDir dir;
  // Twenty seconds of audio, 882000 frames, leave the decoder plenty to read when the shutdown
  // arrives.
  const auto path = write_wav(dir / "long take.wav", 44100 * 20);
  GateNotifier gate(/*hold_first=*/true);
  auto worker = start_worker(gate.notifier());
  ASSERT_TRUE(worker);
  ASSERT_TRUE(worker->submit(jobs::DecodeAudio{path, id(1)}));
  gate.wait_for_calls(1);  // "Decoding audio file": the decode is next
  std::thread shutting([&] { worker->shutdown(); });
  // Gives the other thread time to request the cancel before the gate opens. The calls are then
  // the first progress and the failure; a third would mean that the waveform step was reached.
  std::this_thread::sleep_for(50ms);
  gate.release();
  shutting.join();
  // The decode's failure was the job's last event; no waveform was built.
  EXPECT_EQ(gate.calls(), 2);
}

// A step that nothing can stop holds the exit for the grace only; any other
// step is waited for to its end.
TEST(WorkerQueue, ShutdownLeavesOnlyAThreadStuckInAnUncancellableStep) {
  // The threads below read this flag by reference, so the test must see each of them end before it
  // returns, the abandoned one included.
  std::atomic<bool> release{false};
  // Starts a thread that spins until release is set, and returns it with its end marker. The
  // marker is shared because the thread may be left running after the caller has let go of it.
  const auto hold = [&](bool uncancellable) {
    auto end = std::make_shared<ThreadEnd>();
    std::thread thread([&release, end, uncancellable] {
      {
        // The step lives in an inner block, so it is over before the end is marked.
        std::optional<cancel::UncancellableStep> step;
        if (uncancellable) step.emplace();
        while (!release.load()) std::this_thread::sleep_for(1ms);
      }
      end->mark();
    });
    return std::pair{std::move(thread), end};
  };

  auto [stuck, stuck_end] = hold(true);
  const auto start = std::chrono::steady_clock::now();
  // The thread is still spinning, so the call gives up after the grace and returns false. The
  // std::thread is then no longer joinable, which lets it be destroyed without ending the program.
  EXPECT_FALSE(join_unless_stuck(stuck, *stuck_end, 100ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
  EXPECT_FALSE(stuck.joinable());
  EXPECT_TRUE(worker_left_running());
  release = true;
  // Waits for the thread to finish before the flag is reused. Reset too soon, the flag could be
  // read as false again and keep the loop spinning.
  EXPECT_TRUE(stuck_end->wait_for(10s));

  release = false;
  // The same spin without the uncancellable mark: the grace is 100 ms and the release comes after
  // 300 ms, so a true result means that the join waited past the grace.
  auto [busy, busy_end] = hold(false);
  std::thread releaser([&] {
    std::this_thread::sleep_for(300ms);
    release = true;
  });
  EXPECT_TRUE(join_unless_stuck(busy, *busy_end, 100ms));
  EXPECT_TRUE(release.load()) << "joined before the step ended";
  releaser.join();
}

TEST(WorkerEvents, NotifierFollowsEverySendEvenWhenTheShellIsGone) {
  auto [sender, receiver] = sync::make_bounded_channel<WorkerEvent>(4);
  std::vector<std::size_t> queued_at_notify;
  // Held in an optional so that reset can destroy the receiver midway, as when the shell goes
  // away.
  std::optional<EventReceiver> rx(std::move(receiver));
  RepaintNotifier notifier([&] {
    // The event is already in the queue when the repaint is asked for.
    std::size_t n = 0;
    if (rx) {
      while (rx->try_receive()) ++n;
    }
    // Each notification drains the queue and records what it found. The two sends with a receiver
    // give 1 and 1; the one after reset gives 0, which shows that the notifier ran although the
    // event had nowhere to go.
    queued_at_notify.push_back(n);
  });

  send_worker_event(sender, notifier, events::Cancelled{id(1)});
  send_progress_event(sender, notifier, id(1), "Working", 0.5f);
  rx.reset();
  send_worker_event(sender, notifier, events::Cancelled{id(2)});  // dropped, still notified
  EXPECT_EQ(queued_at_notify, (std::vector<std::size_t>{1, 1, 0}));
}

TEST(WorkerEvents, ProgressFractionsAreClamped) {
  struct Case {
    float given;
    float sent;
  };
  // Comparisons with NaN are false, so a plain clamp can let it through; it has to come out as 0.
  // Infinity is treated like any number that is too large and gives 1.
  for (const Case c : {Case{-1.0f, 0.0f}, Case{0.25f, 0.25f}, Case{7.0f, 1.0f}, Case{std::nanf(""), 0.0f},
                       Case{std::numeric_limits<float>::infinity(), 1.0f}}) {
    auto [sender, receiver] = sync::make_bounded_channel<WorkerEvent>(1);
    send_progress_event(sender, RepaintNotifier(), id(7), "Step", c.given);
    auto event = receiver.try_receive();
    ASSERT_TRUE(event);
    expect_progress(*event, "Step", c.sent);
    EXPECT_EQ(worker_event_job(*event), id(7));
  }
}

TEST(WorkerEvents, AThrowingJobEndsWithFailedAndTheWorkerGoesOn) {
  std::atomic<int> calls = 0;
  auto worker = start_worker(RepaintNotifier([&] {
    // Throws on the first notification, after the progress event has already been queued. That is
    // why the shell still gets the progress and then a Failed carrying the exception's text.
    if (++calls == 1) throw std::runtime_error("repaint refused");
  }));
  ASSERT_TRUE(worker);
  // This job reports progress before its result, so the throw comes while the job is still
  // unfinished. An empty synth render would notify only after its terminal event.
  ASSERT_TRUE(worker->submit(jobs::LoadBuiltinGroove{id(1), 0, true}));
  auto got = events_of_one_job(*worker);
  ASSERT_EQ(got.size(), 2u);
  expect_progress(got[0], "Synthesizing built-in studio groove", 0.3f);
  EXPECT_EQ(failed_message(got[1]), "repaint refused");

  // A second job on the same handle shows that the worker thread survived the exception.
  ASSERT_TRUE(worker->submit(synth_job(2)));
  got = events_of_one_job(*worker);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<events::SynthRendered>(got[0]));
}

// Gives each test its own folder and running worker. Tests use run for one job at a time, and go
// to the worker directly when they need to act while a job is under way.
class WorkerJobs : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = start_worker(RepaintNotifier());
    ASSERT_TRUE(started) << started.error().message();
    worker_.emplace(std::move(*started));
  }

  std::vector<WorkerEvent> run(WorkerJob job) {
    // EXPECT, because a function that returns a value can't use ASSERT. After a refused submit the
    // wait below times out and the list comes back empty.
    EXPECT_TRUE(worker_->submit(std::move(job)));
    return events_of_one_job(*worker_);
  }

  // Declared before the worker and so destroyed after it: the folder stays until no job can be
  // using its files.
  test::TempDir dir_;
  std::optional<WorkerHandle> worker_;
};

// A note every `step_ms` for `length_ms`, each held `held_ms`.
std::vector<domain::Note> played_part(std::uint64_t length_ms, std::uint64_t step_ms, std::uint64_t held_ms) {
  std::vector<domain::Note> notes;
  for (std::uint64_t t = 0; t < length_ms; t += step_ms) {
    domain::Note n;
    n.start_ms = t;
    n.end_ms = t + held_ms;
    // Pitches climb by semitones from 36 to 47 and start over. With a 500 ms step, the note at
    // 5500 ms gets 47 and the one at 6000 ms gets 36 again.
    n.pitch = 36 + static_cast<std::int32_t>(t / step_ms % 12);
    n.velocity = 90;
    notes.push_back(n);
  }
  return notes;
}

TEST_F(WorkerJobs, RenderSynthTrackSendsTheRendering) {
  domain::Note note;
  note.id = "note-1";
  note.start_ms = 100;
  note.end_ms = 600;
  note.pitch = 40;
  note.velocity = 100;
  auto got = run(jobs::RenderSynthTrack{{note}, id(3), 2000});
  ASSERT_EQ(got.size(), 1u);
  const auto& rendered = std::get<events::SynthRendered>(got[0]);
  EXPECT_EQ(rendered.job, id(3));
  EXPECT_TRUE(rendered.audio.layout.is_stereo());
  EXPECT_EQ(rendered.audio.sample_rate, 44100u);
  // 2000 ms at 44100 Hz is 88200 frames, although the note itself ends at 600 ms.
  EXPECT_EQ(rendered.audio.frame_count(), 88200u);

  // A longer list says how far it has come, in the shell's wait for it.
  std::vector<domain::Note> notes(4, note);
  got = run(jobs::RenderSynthTrack{notes, id(4), 2000});
  ASSERT_EQ(got.size(), 4u);
  // Four notes give progress at 0.25, 0.5 and 0.75. The fourth is followed by the result instead
  // of a report of 1.0, and the single note above sent no progress at all.
  for (std::size_t i = 0; i < 3; ++i) expect_progress(got[i], infra::kRenderingSynthText, 0.25f * static_cast<float>(i + 1));
  EXPECT_TRUE(std::holds_alternative<events::SynthRendered>(got[3]));
}

std::vector<const events::SynthRendered*> synth_answers(const std::vector<WorkerEvent>& got) {
  // The pointers refer into the given event list, so that list must stay alive and unchanged while
  // they are used.
  std::vector<const events::SynthRendered*> rendered;
  for (const auto& e : got) {
    if (const auto* r = std::get_if<events::SynthRendered>(&e)) rendered.push_back(r);
  }
  return rendered;
}

// Root mean square over both channels of an interleaved 44.1 kHz stereo buffer. Seconds 60 to 63
// cover samples 5292000 up to 5556600. The range must be non-empty and lie inside the buffer, as
// neither is checked.
double rms_between(const pcm::AudioBuffer& b, double from_s, double to_s) {
  const auto first = static_cast<std::size_t>(from_s * 44100) * 2;
  const auto last = static_cast<std::size_t>(to_s * 44100) * 2;
  double sum = 0.0;
  for (std::size_t i = first; i < last; ++i) sum += static_cast<double>(b.samples[i]) * b.samples[i];
  return std::sqrt(sum / static_cast<double>(last - first));
}

// A long track answers stretch by stretch from the playhead, each reaching
// further, then with the whole track, which alone ends the job; every
// answer at the gain the session's synth was levelled by.
TEST_F(WorkerJobs, ALongTracksStretchFromThePlayheadComesFirstAtTheSessionsGain) {
  const std::vector<domain::Note> notes = played_part(180'000, 500, 300);
  const pcm::SharedAudio reference = pcm::share_audio_buffer(
      pcm::AudioBuffer{pcm::ChannelLayout::stereo(), std::vector<float>(180 * 44100 * 2, 0.05f), 44100, false});
  // The last two arguments are the playhead at 60 s and the gain the session already uses.
  auto got = run(jobs::RenderSynthTrack{notes, id(5), 180'000, reference, 60'000, 0.25});
  const auto rendered = synth_answers(got);
  ASSERT_GE(rendered.size(), 3u);
  // The buffer is counted from the start of the song and not from the playhead, hence 60 + 3
  // seconds of frames.
  EXPECT_EQ(rendered[0]->audio.frame_count(), 63u * 44100);  // 3 s from the playhead
  for (std::size_t i = 0; i + 1 < rendered.size(); ++i) {
    ASSERT_FALSE(rendered[i]->whole) << i;
    EXPECT_GE(rendered[i + 1]->audio.frame_count(), rendered[i]->audio.frame_count()) << i;
  }
  ASSERT_TRUE(rendered.back()->whole);
  // The event before the last must not be terminal, or a shell would take the job as done before
  // the whole track arrived.
  EXPECT_FALSE(is_terminal_event(got[got.size() - 2]));
  // Rendered without a gain as the yardstick. Seconds 60 to 63 are inside even the shortest
  // stretch, so all answers can be compared there: each must have a quarter of this level.
  const pcm::AudioBuffer plain = infra::render_synth_track(notes, 180'000);
  for (const auto* r : rendered) {
    EXPECT_EQ(r->level_gain, 0.25);
    EXPECT_NEAR(rms_between(r->audio, 60, 63), 0.25 * rms_between(plain, 60, 63), 1e-5);
  }
}

// The synth's level never steps within a render, nor from one render of the
// notes to the next, on a song whose first 20 s are far quieter or louder
// than the rest: the first render (no gain yet) finds one on the whole
// track, and the render after an edit keeps it for its stretches too.
TEST_F(WorkerJobs, TheSynthsLevelHoldsFromTheFirstStretchToTheWholeTrack) {
  for (const float intro : {0.0125f, 0.2f}) {  // 12 dB under and over the rest
    std::vector<float> samples(180 * 44100 * 2, 0.05f);
    // Overwrites the first 20 seconds, 1764000 interleaved samples, and leaves the other 160 at
    // 0.05.
    std::fill(samples.begin(), samples.begin() + 20 * 44100 * 2, intro);
    const pcm::SharedAudio reference =
        pcm::share_audio_buffer(pcm::AudioBuffer{pcm::ChannelLayout::stereo(), std::move(samples), 44100, false});
    std::vector<domain::Note> notes = played_part(180'000, 500, 300);

    // No gain is passed, so the render has to find one itself.
    const auto first = run(jobs::RenderSynthTrack{notes, id(20), 180'000, reference, 0});
    const auto first_answers = synth_answers(first);
    ASSERT_FALSE(first_answers.empty());
    const pcm::AudioBuffer& whole = first_answers.back()->audio;
    ASSERT_EQ(whole.frame_count(), 180u * 44100);
    // The level is matched over the whole song. With the quiet intro the reference has an RMS of
    // about 0.0473, with the loud one about 0.0816.
    EXPECT_NEAR(rms_between(whole, 0, 180), rms_between(reference.buffer(), 0, 180), 1e-4) << intro;
    const double at_start = rms_between(whole, 0, 3);
    // Compares the first 3 seconds of a render with those of the whole track, in decibels. Had a
    // stretch been levelled by the quiet intro alone, it would be about 11.6 dB off, far beyond
    // the half decibel allowed.
    const auto step_db = [&](const pcm::AudioBuffer& b) { return 20.0 * std::log10(rms_between(b, 0, 3) / at_start); };
    for (const auto* r : first_answers) EXPECT_LE(std::abs(step_db(r->audio)), 0.5) << intro;

    // Note 100 starts at 50 s, so the first 3 seconds hold the same notes as before and their
    // level can still be compared with the first render.
    notes[100].pitch += 1;  // an edit far from the start
    // The gain found by the first render is handed back in, as a session would do after an edit.
    const auto second = run(jobs::RenderSynthTrack{notes, id(21), 180'000, reference, 0,
                                                   first_answers.back()->level_gain});
    const auto second_answers = synth_answers(second);
    ASSERT_GE(second_answers.size(), 2u);  // stretches, then the whole track
    for (const auto* r : second_answers) EXPECT_LE(std::abs(step_db(r->audio)), 0.5) << intro;
  }
}

// A render the shell replaced stops: the whole track of old notes never
// comes, and the worker goes straight on to the next job.
TEST_F(WorkerJobs, ACancelledSynthRenderSendsNoTrackAndTheNextJobRuns) {
  // 2400 notes over ten minutes make the render long enough to be cancelled before its whole track
  // is ready.
  const std::vector<domain::Note> notes = played_part(600'000, 250, 200);
  jobs::RenderSynthTrack replaced{notes, id(6), 600'000};
  // The token is copied out before the job is moved away; both copies share one state, so the test
  // can cancel a job that the worker now owns.
  const cancel::CancellationToken token = replaced.cancel;
  ASSERT_TRUE(worker_->submit(std::move(replaced)));
  // Cancelled as its stretch from the playhead arrives, while the whole
  // track renders.
  for (;;) {
    // Progress events may come before the first stretch and are passed over.
    auto event = worker_->receive_event_for(20s);
    ASSERT_TRUE(event);
    if (const auto* r = std::get_if<events::SynthRendered>(&*event)) {
      ASSERT_FALSE(r->whole);
      break;
    }
  }
  (void)token.request_cancel();
  const domain::Note note = notes.front();
  // run stops at the first terminal event. If the cancelled render still sent one, the list would
  // end there and job 7's track would be missing from its end.
  auto got = run(jobs::RenderSynthTrack{{note}, id(7), 2000});
  for (const auto& e : got) {
    if (const auto* r = std::get_if<events::SynthRendered>(&e)) {
      // A further stretch may have been on its way already; never the whole.
      if (r->job == id(6)) EXPECT_FALSE(r->whole);
      else EXPECT_EQ(r->job, id(7));
    }
  }
  ASSERT_FALSE(got.empty());
  EXPECT_TRUE(std::holds_alternative<events::SynthRendered>(got.back()));

  // One cancelled before it runs renders nothing at all.
  jobs::RenderSynthTrack never{{note}, id(8), 2000};
  (void)never.cancel.request_cancel();
  ASSERT_TRUE(worker_->submit(std::move(never)));
  got = run(jobs::RenderSynthTrack{{note}, id(9), 2000});
  // Just one event in total, so the cancelled job reported neither progress nor an ending of its
  // own.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(std::get<events::SynthRendered>(got[0]).job, id(9));
}

TEST_F(WorkerJobs, LoadBuiltinGrooveTakesTheShellsViewFlags) {
  // The two cases turn the flags opposite ways, so a job that ignored them or mixed them up would
  // fail at least one.
  for (const auto& [mode, follow] : {std::pair<std::uint8_t, bool>{kChordDisplayDegrees, false},
                                     std::pair<std::uint8_t, bool>{0, true}}) {
    auto got = run(jobs::LoadBuiltinGroove{id(4), mode, follow});
    ASSERT_EQ(got.size(), 2u);
    expect_progress(got[0], "Synthesizing built-in studio groove", 0.3f);
    const auto& loaded = std::get<events::BuiltinGrooveLoaded>(got[1]);
    EXPECT_EQ(loaded.job, id(4));
    EXPECT_EQ(loaded.document.title, "Midnight Pocket Groove");
    EXPECT_EQ(loaded.document.show_degrees, mode == kChordDisplayDegrees);
    EXPECT_EQ(loaded.document.follow_playhead, follow);
    EXPECT_TRUE(loaded.session.bass && loaded.session.accompaniment && loaded.session.synth);
  }
}

TEST_F(WorkerJobs, DecodeAudioReportsStepsThenTheRecording) {
  // 22050 frames at 44100 Hz are the 500 ms expected below.
  const auto path = write_wav(dir_ / "Slap Line.wav", 22050);
  auto got = run(jobs::DecodeAudio{path, id(5)});
  ASSERT_EQ(got.size(), 3u);
  expect_progress(got[0], "Decoding audio file", 0.2f);
  expect_progress(got[1], "Building waveform", 0.7f);
  const auto& decoded = std::get<events::AudioDecoded>(got[2]);
  EXPECT_EQ(decoded.job, id(5));
  EXPECT_EQ(decoded.path, path);
  EXPECT_EQ(decoded.title, "Slap Line");
  EXPECT_EQ(decoded.metadata.path, path.string());
  EXPECT_EQ(decoded.metadata.sample_rate, 44100u);
  EXPECT_EQ(decoded.metadata.channels, 2u);
  EXPECT_EQ(decoded.metadata.duration_ms, 500u);
  EXPECT_EQ(decoded.waveform_columns.size(), 480u);
  ASSERT_FALSE(decoded.waveform_levels.empty());
  // The finest level repeats the columns, so both have to be built from the same data.
  EXPECT_EQ(decoded.waveform_levels[0], decoded.waveform_columns);
  EXPECT_EQ(decoded.session.id, "audio:" + path.string());
  EXPECT_EQ(decoded.session.duration_ms, 500u);
  // A decoded recording has neither a separated bass nor a synth track yet.
  EXPECT_FALSE(decoded.session.bass || decoded.session.synth);
}

// An Opus file with a damaged page in its middle opens with the pages after
// it, and the event says part of it could not be read; a whole one does not.
TEST_F(WorkerJobs, DecodeAudioOfADamagedOggFileOpensAndSaysSo) {
  // The clip is encoded on the spot, so the test needs a build that has this encoder.
  if (!test::has_encoder("libopus")) GTEST_SKIP();
  const auto opus = test::encoded_clip_bytes(
      {.muxer = "ogg", .tracks = {{.encoder = "libopus", .sample_rate = 48000, .frames = 10 * 48000}}});
  const std::size_t pages = test::ogg_page_offsets(opus).size();
  for (const bool damaged : {false, true}) {
    const auto path = dir_ / "take.opus";
    // Sets the granule position of the middle page to all ones, the value Ogg reserves for a page
    // on which no packet ends. The undamaged run first shows that the flag isn't raised for every
    // file.
    test::write_file_bytes(path, damaged ? test::with_ogg_page_granule(opus, pages / 2, ~std::uint64_t{0}) : opus);
    auto got = run(jobs::DecodeAudio{path, id(7)});
    ASSERT_EQ(got.size(), 3u) << damaged;
    const auto& decoded = std::get<events::AudioDecoded>(got[2]);
    EXPECT_EQ(decoded.part_unreadable, damaged);
    // The clip lasts 10 s. A decoder that stopped at the middle page would give roughly half of
    // that.
    EXPECT_GT(decoded.metadata.duration_ms, 8500u) << damaged;
  }
}

TEST_F(WorkerJobs, DecodeAudioOfANameThatIsNotUtf8IsAnAudioTrack) {
  // The bytes FF and FE can't occur in UTF-8, so this name has no valid text form.
  const auto path = write_wav(dir_ / std::string("bass\xff\xfe.wav"), 4410);
  auto got = run(jobs::DecodeAudio{path, id(6)});
  ASSERT_EQ(got.size(), 3u);
  const auto& decoded = std::get<events::AudioDecoded>(got[2]);
  EXPECT_EQ(decoded.title, "Audio Track");
  EXPECT_EQ(decoded.path, path);  // the job's path, bytes kept
  // In the displayed path each bad byte becomes one U+FFFD, which is EF BF BD in UTF-8. The path
  // field above keeps the original bytes, since a replaced name would no longer find the file.
  EXPECT_EQ(decoded.metadata.path, (dir_.path() / "bass\xEF\xBF\xBD\xEF\xBF\xBD.wav").string());
}

TEST_F(WorkerJobs, DecodeAudioFailureIsReportedWithTheDecodersText) {
  const auto missing = dir_ / "missing.wav";
  auto got = run(jobs::DecodeAudio{missing, id(8)});
  ASSERT_EQ(got.size(), 2u);
  expect_progress(got[0], "Decoding audio file", 0.2f);
  // Compared with a direct call of the decoder, so the wording can change there without breaking
  // this test.
  EXPECT_EQ(failed_message(got[1]), infra::decode_audio_file(missing).error().message());
}

// A file without a frame is refused as holding no audio, as a value the
// shell words itself, not opened as an empty song.
TEST_F(WorkerJobs, DecodeAudioOfAFileWithoutAudioIsARefusal) {
  // A WAV with a proper header and zero frames, so the refusal comes from the missing audio and
  // not from a broken file.
  const auto path = write_wav(dir_ / "empty.wav", 0);
  auto got = run(jobs::DecodeAudio{path, id(9)});
  ASSERT_EQ(got.size(), 2u);
  const auto& failed = std::get<events::Failed>(got[1]);
  EXPECT_EQ(failed.kind, events::FailureKind::Refused);
  ASSERT_TRUE(failed.refusal);
  // The refusal carries the bare file name as data, which lets the shell compose its own text; the
  // message below is the ready-made wording of the same refusal.
  EXPECT_EQ(*failed.refusal, infra::DecodeRefusal(infra::RecordingHoldsNoAudio{"empty.wav"}));
  EXPECT_EQ(failed.message, "The file 'empty.wav' holds no audio.");
}

TEST_F(WorkerJobs, TranscribeWithoutModelsFailsAndReleasesItsToken) {
  test::ScopedEnv resources("MARROWLINE_RESOURCES", "/nonexistent-marrowline-resources");
  // Unset as well, so a model path from the machine's own environment can't take the job past the
  // point where it should fail.
  test::ScopedEnv basic_pitch("MARROWLINE_BASIC_PITCH_ONNX", std::nullopt);
  cancel::CancellationToken token;
  jobs::Transcribe transcribe;
  transcribe.cancel = token;
  transcribe.job = id(9);
  auto got = run(std::move(transcribe));
  ASSERT_EQ(got.size(), 2u);
  expect_progress(got[0], "Locating local AI models…", 0.04f);
  EXPECT_EQ(worker_event_job(got[1]), id(9));
  // rfind with position 0 tests for a prefix; what follows it is a path that depends on the
  // machine.
  EXPECT_EQ(failed_message(got[1]).rfind("Basic Pitch ONNX model missing: ", 0), 0u) << failed_message(got[1]);
  // Released once the job has ended, just after its last event.
  for (int i = 0; i < 2000 && worker_->registered_token_count() != 0; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(worker_->registered_token_count(), 0u);
  // Letting go of the token at the end of a job must not look like a cancel to the caller, who
  // still holds a copy.
  EXPECT_FALSE(token.is_cancelled());
}

// Four notes of 400 ms starting at 0, 500, 1000 and 1500 ms. Pitch and fret rise together, 40 on
// fret 12 up to 43 on fret 15, so each fits the same string.
domain::SessionDocument tab_document() {
  domain::SessionDocument document = domain::new_session_document(false, true);
  document.title = "Walking line";
  for (std::uint64_t i = 0; i < 4; ++i) {
    domain::Note note;
    note.id = "note-" + std::to_string(i + 1);
    note.start_ms = i * 500;
    note.end_ms = i * 500 + 400;
    note.pitch = 40 + static_cast<std::int32_t>(i);
    note.velocity = 96;
    note.string = 3;
    note.fret = static_cast<std::uint8_t>(12 + i);
    document.notes.push_back(note);
  }
  // Strips as a user left them, so soloing shows.
  document.bass_strip = {.volume = 1.0f, .muted = false, .soloed = false};
  document.synth_strip = {.volume = 1.0f, .muted = false, .soloed = false};
  return document;
}

pcm::AudioBuffer stereo_tone(std::uint64_t frames) {
  pcm::AudioBuffer buffer{.layout = pcm::ChannelLayout::stereo(), .samples = {}, .sample_rate = 44100, .planar = false};
  for (std::uint64_t f = 0; f < frames; ++f) {
    // The right channel is the left one inverted, so the two channels are never just copies of
    // each other.
    const float v = 0.3f * std::sin(0.01f * static_cast<float>(f));
    buffer.samples.insert(buffer.samples.end(), {v, -v});
  }
  return buffer;
}

std::string read_file(const std::filesystem::path& path) {
  const auto bytes = test::read_file_bytes(path);
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Leaves the stem unset, which the failure test relies on; a test that exports a stem has to add
// it.
jobs::Export export_job(ExportKind kind, std::filesystem::path target, std::uint64_t serial) {
  jobs::Export job;
  job.kind = kind;
  job.target_path = std::move(target);
  job.document = domain::build_export_document(tab_document());
  job.document.tempo_bpm = 98.0f;
  job.job = id(serial);
  return job;
}

TEST_F(WorkerJobs, ExportWritesEachKindAtThePathWithItsExtension) {
  struct Case {
    ExportKind kind;
    const char* target;
    const char* written;
    bool with_stem;
  };
  // A missing extension is added, one that fits the kind is kept as typed whatever its case, and
  // one of another kind is replaced: plain text asked for as "song.mid" is written to "song.txt".
  const Case cases[] = {
      {ExportKind::Midi, "song", "song.mid", false},
      {ExportKind::Midi, "song.MID", "song.MID", false},
      {ExportKind::PlainText, "song.mid", "song.txt", false},
      {ExportKind::TabPdf, "tab", "tab.pdf", false},
      {ExportKind::BassStemWav, "bass", "bass.wav", true},
      {ExportKind::NoBassBackingWav, "backing.WAV", "backing.WAV", true},
  };
  std::uint64_t serial = 20;
  for (const Case& c : cases) {
    jobs::Export job = export_job(c.kind, dir_ / c.target, ++serial);
    if (c.with_stem) job.stem = pcm::share_audio_buffer(stereo_tone(4410));
    // Copied before the job is moved away, since the expected bytes are built from the same
    // document.
    const domain::ExportDocument document = job.document;
    auto got = run(std::move(job));
    ASSERT_EQ(got.size(), 2u) << c.target;
    expect_progress(got[0], "Exporting file", 0.35f);
    const auto* done = std::get_if<events::ExportDone>(&got[1]);
    ASSERT_NE(done, nullptr) << failed_message(got[1]);
    EXPECT_EQ(done->job, id(serial));
    EXPECT_EQ(done->kind, c.kind);
    EXPECT_EQ(done->path, dir_ / c.written);
    const std::string bytes = read_file(dir_ / c.written);
    switch (c.kind) {
      case ExportKind::Midi: {
        // The tempo has to equal the one export_job puts in the document, or the bytes differ.
        const auto midi = midi_file_bytes(document, 98.0f);
        EXPECT_EQ(bytes, std::string(midi.begin(), midi.end()));
        break;
      }
      case ExportKind::PlainText: EXPECT_EQ(bytes, text_tab_text(document)); break;
      case ExportKind::TabPdf: EXPECT_TRUE(bytes.starts_with("%PDF-1.5\n")); break;
      // A 44-byte header and 4410 frames of two 16-bit channels: 44 + 17640 = 17684 bytes.
      default: EXPECT_EQ(bytes.size(), 44u + 4410 * 4); break;
    }
  }
}

TEST_F(WorkerJobs, ExportFailuresComeAfterTheProgress) {
  struct Case {
    ExportKind kind;
    std::filesystem::path target;
    std::string message;
  };
  const std::string no_stem = "Separated stem audio is not available yet. Run AI Bass Transcription first.";
  const Case cases[] = {
      {ExportKind::BassStemWav, dir_ / "bass", no_stem},
      {ExportKind::NoBassBackingWav, dir_ / "backing.wav", no_stem},
      {ExportKind::Midi, dir_ / "missing" / "song", "Export folder '" + (dir_ / "missing").string() + "' does not exist."},
      {ExportKind::TabPdf, dir_ / "gone" / "tab", "Export folder '" + (dir_ / "gone").string() + "' does not exist."},
  };
  // The progress is sent first in all cases, so a shell sees the export begin even when it can't
  // succeed.
  for (const Case& c : cases) {
    auto got = run(export_job(c.kind, c.target, 30));
    ASSERT_EQ(got.size(), 2u);
    expect_progress(got[0], "Exporting file", 0.35f);
    EXPECT_EQ(failed_message(got[1]), c.message);
    EXPECT_EQ(worker_event_job(got[1]), id(30));
  }
  // A failed export leaves no partial file and doesn't create the missing folder.
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}

TEST_F(WorkerJobs, SaveThenOpenRoundTripsABundle) {
  const auto source = write_wav(dir_ / "take.wav", 44100);
  domain::SessionDocument original = tab_document();
  const auto project = domain::session_to_project_document(original);

  jobs::SaveProject save;
  save.source = infra::SourceFile{source};
  save.bass_stem = pcm::share_audio_buffer(stereo_tone(44100));
  save.accompaniment = pcm::share_audio_buffer(stereo_tone(44100));
  save.target_path = dir_ / "song.mlnproj";
  save.project_document = project;
  save.job = id(20);
  auto got = run(std::move(save));
  ASSERT_EQ(got.size(), 2u);
  expect_progress(got[0], "Packing portable .mlnproj bundle", 0.3f);
  ASSERT_TRUE(std::holds_alternative<events::ProjectSaved>(got[1])) << failed_message(got[1]);
  // Copied out of the list because got is assigned again below while saved is still in use.
  const events::ProjectSaved saved_event = std::get<events::ProjectSaved>(got[1]);
  const auto* saved = &saved_event;
  EXPECT_EQ(saved->job, id(20));
  EXPECT_EQ(saved->project_document, project);  // as submitted
  EXPECT_EQ(saved->bundle_path, dir_ / "song.mlnproj");
  ASSERT_TRUE(saved->source_asset);
  EXPECT_EQ(saved->source_asset->original_name, "take.wav");

  // Opens the path the save reported, so the bundle just written is the one read back.
  got = run(jobs::OpenProject{saved->bundle_path, id(21)});
  ASSERT_EQ(got.size(), 3u);
  expect_progress(got[0], "Verifying .mlnproj project", 0.2f);
  expect_progress(got[1], "Decoding embedded audio & stems", 0.55f);
  const auto* loaded = std::get_if<events::ProjectLoaded>(&got[2]);
  ASSERT_NE(loaded, nullptr) << failed_message(got[2]);
  EXPECT_EQ(loaded->job, id(21));
  EXPECT_EQ(loaded->path, saved->bundle_path);
  EXPECT_EQ(loaded->document.title, "Walking line");
  EXPECT_EQ(loaded->document.notes, original.notes);
  EXPECT_EQ(loaded->document.project_path, saved->bundle_path.string());
  EXPECT_TRUE(loaded->document.stems_available);
  ASSERT_TRUE(loaded->document.audio_metadata);
  // The absolute path of the recording isn't kept; the document knows it by its name inside the
  // bundle.
  EXPECT_EQ(loaded->document.audio_metadata->path, "take.wav");
  EXPECT_EQ(loaded->document.audio_metadata->duration_ms, 1000u);
  EXPECT_EQ(loaded->document.waveform.size(), 480u);
  EXPECT_EQ(loaded->document.synth_strip, original.synth_strip);  // the stored mix is kept
  ASSERT_TRUE(loaded->session);
  EXPECT_EQ(loaded->session->id, "bundle:" + saved->bundle_path.string());
  // The synth track is rendered by the shell after the document shows.
  EXPECT_TRUE(loaded->session->bass && loaded->session->accompaniment && !loaded->session->synth);
  EXPECT_FALSE(loaded->session->synth_only);
  // Saving and opening must describe the embedded recording alike, so the shell can carry on with
  // either one.
  EXPECT_EQ(loaded->source_asset, saved->source_asset);
}

// A project saved before MP3 sources were trimmed stored the frame count of
// the whole MPEG frames; its notes and stems are timed against them.
TEST_F(WorkerJobs, AnMp3ProjectOpensItsSourceAsItWasSaved) {
  if (!test::has_encoder("libmp3lame")) GTEST_SKIP();
  const auto source = dir_ / "take.mp3";
  test::write_encoded_clip(source, {.muxer = "mp3", .tracks = {{.encoder = "libmp3lame", .frames = 44100}}});
  // Decoded with the encoder's gaps left in, which gives the frame count of an untrimmed source.
  const auto kept = infra::decode_audio_file(source, codec::EncoderGaps::Kept);
  ASSERT_TRUE(kept);
  // Runs once with the untrimmed count and once with 44100, the length of the clip before
  // encoding. In both runs the stored count decides how the source is decoded on opening.
  for (const std::uint64_t stored : {kept->frame_count(), std::uint64_t{44100}}) {
    domain::SessionDocument document = tab_document();
    document.audio_metadata = waveform::audio_metadata_from_buffer("take.mp3", *kept);
    // Replaces the count taken from the buffer, so the second pass stores the trimmed length.
    document.audio_metadata->total_frames = stored;
    jobs::SaveProject save;
    save.source = infra::SourceFile{source};
    save.target_path = dir_ / "song.mlnproj";
    save.project_document = domain::session_to_project_document(document);
    save.job = id(28);
    auto got = run(std::move(save));
    ASSERT_TRUE(std::holds_alternative<events::ProjectSaved>(got.back())) << failed_message(got.back());

    got = run(jobs::OpenProject{dir_ / "song.mlnproj", id(29)});
    const auto* loaded = std::get_if<events::ProjectLoaded>(&got.back());
    ASSERT_NE(loaded, nullptr) << failed_message(got.back());
    ASSERT_TRUE(loaded->document.audio_metadata);
    EXPECT_EQ(loaded->document.audio_metadata->total_frames, stored);
  }
}

TEST_F(WorkerJobs, OpeningATabOnlyLegacyFileSolosTheSynth) {
  // Built as a version 1 JSON file with no stored mix and no audio, so the strips have to be
  // chosen on opening.
  auto project = domain::session_to_project_document(tab_document());
  project.schema_version = 1;
  project.session.stem_mix.reset();
  const auto path = dir_ / "tab.json";
  test::write_bytes_file(path, domain::project_document_to_json(project));

  auto got = run(jobs::OpenProject{path, id(22)});
  // Two events and not three: without embedded audio there is no decoding step to report.
  ASSERT_EQ(got.size(), 2u);
  expect_progress(got[0], "Verifying .mlnproj project", 0.2f);
  const auto* loaded = std::get_if<events::ProjectLoaded>(&got[1]);
  ASSERT_NE(loaded, nullptr) << failed_message(got[1]);
  EXPECT_FALSE(loaded->source_asset);
  const auto& d = loaded->document;
  // The bass and backing strips have nothing to play, so they are muted and the synth is soloed to
  // be heard.
  EXPECT_TRUE(d.bass_strip.muted && !d.bass_strip.soloed);
  EXPECT_TRUE(d.backing_strip.muted && !d.backing_strip.soloed);
  EXPECT_TRUE(!d.synth_strip.muted && d.synth_strip.soloed);
  EXPECT_FALSE(loaded->session);  // nothing to play until the synth track arrives

  // A stored mix is the user's choice and stays.
  project.session.stem_mix = std::array<domain::StemMixState, 3>{};
  test::write_bytes_file(path, domain::project_document_to_json(project));
  got = run(jobs::OpenProject{path, id(23)});
  ASSERT_EQ(got.size(), 2u);
  const auto& kept = std::get<events::ProjectLoaded>(got[1]).document;
  // The default strips, neither soloed nor muted, come through as stored. The solo above is thus
  // applied only because the mix was absent.
  EXPECT_FALSE(kept.synth_strip.soloed || kept.bass_strip.muted);
}

TEST_F(WorkerJobs, ALegacyFileDecodesItsRecordingWhenItIsARegularFile) {
  const auto source = write_wav(dir_ / "take.wav", 22050);
  auto project = domain::session_to_project_document(tab_document());
  project.schema_version = 1;
  // The file names its recording by an absolute path outside itself, so opening depends on what is
  // there at the time.
  project.project.source_audio_path = source.string();
  const auto path = dir_ / "old.json";
  test::write_bytes_file(path, domain::project_document_to_json(project));

  auto got = run(jobs::OpenProject{path, id(24)});
  ASSERT_EQ(got.size(), 2u);
  const auto& loaded = std::get<events::ProjectLoaded>(got[1]);
  ASSERT_TRUE(loaded.session);
  EXPECT_EQ(loaded.session->id, "legacy:" + source.string());
  EXPECT_TRUE(!loaded.session->synth && !loaded.session->bass);
  ASSERT_TRUE(loaded.document.audio_metadata);
  EXPECT_EQ(loaded.document.audio_metadata->path, source.string());
  EXPECT_FALSE(loaded.document.waveform.empty());

  // A folder in its place is not opened: the project opens without audio.
  std::filesystem::remove(source);
  // The path now exists but isn't a regular file, which a mere check for existence would miss.
  std::filesystem::create_directory(source);
  got = run(jobs::OpenProject{path, id(25)});
  ASSERT_EQ(got.size(), 2u);
  const auto& without = std::get<events::ProjectLoaded>(got[1]);
  // A recording that can't be used is no failure of the project: the event is still ProjectLoaded,
  // with neither session nor metadata.
  EXPECT_FALSE(without.session);
  EXPECT_FALSE(without.document.audio_metadata);
}

TEST_F(WorkerJobs, SaveAndOpenFailuresCarryTheBundleText) {
  jobs::SaveProject save;
  // The parent folder doesn't exist, so the bundle can't be written there.
  save.target_path = dir_ / "no such folder" / "song.mlnproj";
  save.project_document = domain::session_to_project_document(tab_document());
  save.job = id(26);
  auto got = run(std::move(save));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_FALSE(failed_message(got[1]).empty());
  EXPECT_TRUE(std::holds_alternative<events::Failed>(got[1]));

  const auto missing = dir_ / "none.mlnproj";
  got = run(jobs::OpenProject{missing, id(27)});
  ASSERT_EQ(got.size(), 2u);
  // The text must be the one the bundle reader itself gives for this path.
  EXPECT_EQ(failed_message(got[1]), infra::open_project_bundle(missing).error().message());
}

// Submits, cancels and shuts down from several threads at once; the thread
// sanitizer build runs this.
TEST(WorkerConcurrent, SubmitCancelAndShutdownFromSeveralThreads) {
  // The round number sets the delays before the two shutdowns, 0 to 3 ms and 0 to 6 ms, so they
  // fall at different points among the submits.
  for (int round = 0; round < 4; ++round) {
    std::atomic<int> notified = 0;
    auto started = start_worker(RepaintNotifier([&] { ++notified; }));
    ASSERT_TRUE(started);
    WorkerHandle& worker = *started;
    std::atomic<bool> stopped = false;
    std::atomic<int> accepted = 0;
    // One token per submit, 4 threads of 50. Thread 2 at i = 10 uses serial 110, so no two submits
    // share a token.
    std::vector<cancel::CancellationToken> tokens(4 * 50);

    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < 50; ++i) {
          const auto serial = static_cast<std::uint64_t>(t * 50 + i);
          WorkerJob job = synth_job(serial);
          if (i % 2 == 0) {
            jobs::Transcribe transcribe;
            transcribe.cancel = tokens[serial];
            transcribe.job = id(serial);
            job = std::move(transcribe);
          }
          // Read before the submit. If it is already true, a shutdown had returned earlier and an
          // accepted job would be an error; read afterwards, it could blame a job that was
          // accepted in time.
          const bool after_stop = stopped.load();
          auto submitted = worker.submit(std::move(job));
          if (submitted) {
            ++accepted;
            EXPECT_FALSE(after_stop);
          } else {
            const auto& text = submitted.error().message();
            EXPECT_TRUE(text == "Background worker queue is busy" || text == "Background worker is unavailable")
                << text;
          }
          // Cancels tokens in differing states: queued, running, refused, or never handed over, as
          // at i = 3, where the job is a synth render.
          if (i % 3 == 0) tokens[serial].request_cancel();
        }
      });
    }
    threads.emplace_back([&] {
      // Receives while the others submit and shut down, so that both ends of the event queue are
      // in use at once.
      for (int i = 0; i < 200; ++i) (void)worker.try_receive_event();
    });
    threads.emplace_back([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(round));
      worker.shutdown();
      stopped = true;
    });
    threads.emplace_back([&] {
      // In round 0 both shutdowns start together; in later rounds the second comes after or during
      // the first. Each must return.
      std::this_thread::sleep_for(std::chrono::milliseconds(2 * round));
      worker.shutdown();
    });
    // All threads are joined before the counters are read, so the checks below see final values.
    for (auto& thread : threads) thread.join();

    EXPECT_EQ(worker.registered_token_count(), 0u);
    EXPECT_FALSE(worker.submit(synth_job(1000)));
    // An upper bound on the notifications in total, at most three for each accepted job; refused
    // jobs add nothing to either side.
    EXPECT_LE(notified.load(), accepted.load() * 3);
  }
}

}  // namespace
}  // namespace mln::service
