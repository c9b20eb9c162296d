// The output start over the scripted backend: the worker's device and buffer
// choices, its start-up report, the counted budget across polls, and every
// failure the asking side can see.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "core/device/scripted_backend.hpp"
#include "core/playback/output_start.hpp"
#include "tests/support/eventually.hpp"

namespace mln::playback {
namespace {

using namespace std::chrono_literals;
using mln::test::eventually;
using device::ScriptedBackend;
using device::ScriptedBackendSpec;
using device::ScriptedDevice;
using device::ScriptedStreamScript;

std::shared_ptr<ScriptedBackend> backend_with(ScriptedStreamScript script, ScriptedDevice dev = {.name = "dev"}) {
  return std::make_shared<ScriptedBackend>(ScriptedBackendSpec{.devices = {std::move(dev)}, .stream = std::move(script)});
}

// Any channel count other than 1 gets a stereo layout, so callers pass 1 or 2. Zero frames or a
// zero rate still builds a track; the failure tests use these as bad input.
std::vector<PlaybackTrack> tone_tracks(std::size_t frames, std::uint32_t rate = 48000, std::uint64_t channels = 1) {
  pcm::AudioBuffer b{channels == 1 ? pcm::ChannelLayout::mono() : pcm::ChannelLayout::stereo(),
                     std::vector<float>(frames * channels, 0.25f), rate, false};
  return {PlaybackTrack{std::string("bass"), pcm::share_audio_buffer(std::move(b))}};
}

// Linux lists one entry per thread of the process in this directory, so counting the entries
// counts the threads.
std::size_t thread_count() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

OutputConfig playback_request() { return OutputConfig{std::nullopt, 48000, 512, false}; }

TEST(OutputStartWorker, ReportsTheOpenedStream) {
  auto backend = backend_with({.pacing = device::ScriptedPacing::Stepped});
  auto started = start_output(playback_request(), tone_tracks(4800), TransportSettings{}, 0, {backend});
  ASSERT_TRUE(started) << started.error().message();
  const device::StartupInfo& info = started->output.worker.startup();
  EXPECT_EQ(info.device_name, "dev");
  EXPECT_EQ(info.sample_rate, 48000u);
  EXPECT_EQ(info.buffer_frames, 512u);
  EXPECT_EQ(info.channels, 2u);
  ASSERT_TRUE(started->pitch_control);
  ASSERT_EQ(backend->build_attempts().size(), 1u);
  EXPECT_EQ(backend->build_attempts()[0].config.buffer_size, 512u);
  auto stream = backend->latest_stream();
  // The worker starts the stream on its own thread, so playing is waited for and not checked once.
  EXPECT_TRUE(eventually([&] { return stream->playing(); }));
  EXPECT_TRUE(stream->step(2, 10ms));
  EXPECT_EQ(started->output.position->frames_played.load(), 0u);  // paused until the transport says play
  // The closed check that follows does not wait, so stopping the worker must not return before its
  // stream is closed.
  device::stop_output_worker(std::move(started->output.worker));
  EXPECT_TRUE(stream->closed());
}

TEST(OutputStartWorker, BufferRequestFitsTheDeviceRange) {
  struct Case {
    std::uint32_t requested;
    std::uint32_t expected;
  };
  // 4096 is cut to the device's 1024, and 0 becomes the default 512, which already fits. 8 is
  // first raised to the general minimum of 16 and then to the device's 256.
  for (const Case c : {Case{512, 512}, Case{4096, 1024}, Case{0, 512}, Case{8, 256}}) {
    auto backend = backend_with({.pacing = device::ScriptedPacing::Stalled},
                                {.name = "dev", .default_config = device::DeviceOutputConfig{
                                                    device::BufferRange{256, 1024}, 48000, 2, device::SampleFormat::I16}});
    OutputConfig config = playback_request();
    config.buffer_frames = c.requested;
    auto started = start_output(config, tone_tracks(480), TransportSettings{}, 0, {backend});
    ASSERT_TRUE(started) << started.error().message();
    EXPECT_EQ(started->output.worker.startup().buffer_frames, c.expected) << c.requested;
    // The stream is built in the sample format of the device's default configuration, not in the
    // float format of the tracks.
    EXPECT_EQ(backend->build_attempts().at(0).format, device::SampleFormat::I16);
  }
}

TEST(OutputStartWorker, RefusedFixedBufferFallsBackToTheDefault) {
  auto backend = backend_with({.pacing = device::ScriptedPacing::Stalled, .refuse_fixed = "period refused"});
  auto started = start_output(playback_request(), tone_tracks(480), TransportSettings{}, 0, {backend});
  ASSERT_TRUE(started) << started.error().message();
  const auto attempts = backend->build_attempts();
  // The count is asserted first because the lines below index both attempts.
  ASSERT_EQ(attempts.size(), 2u);
  EXPECT_TRUE(attempts[0].refused);
  // An empty buffer size leaves the choice to the device. The retry must drop the size completely,
  // since any fixed one would be refused again.
  EXPECT_EQ(attempts[1].config.buffer_size, std::nullopt);
  EXPECT_FALSE(attempts[1].refused);
}

TEST(OutputStartWorker, BothBuffersRefusedNamesBothErrors) {
  auto backend = backend_with({.refuse_fixed = "A", .refuse_default = "B"});
  auto started = start_output(playback_request(), tone_tracks(480), TransportSettings{}, 0, {backend});
  ASSERT_FALSE(started);
  // The error value carries only the detail, with the fixed-size refusal first. The text for the
  // user, checked next, puts the kind of error in front of the same detail.
  EXPECT_EQ(started.error(),
            PlaybackError::stream("output stream failed with fixed buffer (A); default buffer also failed: B"));
  EXPECT_EQ(playback_error_text(started.error()),
            "Audio output stream error: output stream failed with fixed buffer (A); default buffer also failed: B");
}

TEST(OutputStartWorker, EmptyInputsFailWithoutLeavingAThread) {
  auto backend = backend_with({.pacing = device::ScriptedPacing::Stalled});
  // ThreadSanitizer starts a thread of its own with the process's first one;
  // one started and joined here puts it in the count before ours.
  std::thread([] {}).join();
  const std::size_t before = thread_count();
  auto none = start_output(playback_request(), {}, TransportSettings{}, 0, {backend});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), PlaybackError::invalid_input("playback needs at least one track"));
  // An empty track list is rejected before any stream is built.
  EXPECT_TRUE(backend->build_attempts().empty());

  auto silent = start_output(playback_request(), tone_tracks(0), TransportSettings{}, 0, {backend});
  ASSERT_FALSE(silent);
  EXPECT_EQ(silent.error(), PlaybackError::invalid_input("the playback tracks contained no playable samples"));
  // A track with no samples gets further than an empty list: a stream exists by the time the start
  // fails, so the failure path has to close it.
  EXPECT_TRUE(backend->latest_stream()->closed());
  // Polled because a finishing thread can stay listed for a moment after the call has returned.
  EXPECT_TRUE(eventually([&] { return thread_count() == before; }));
}

TEST(OutputStartWorker, DeviceAndPreparationFailuresKeepTheirKind) {
  auto nobody = std::make_shared<ScriptedBackend>(ScriptedBackendSpec{.devices = {}, .default_device = std::nullopt});
  auto no_device = start_output(playback_request(), tone_tracks(480), TransportSettings{}, 0, {nobody});
  ASSERT_FALSE(no_device);
  EXPECT_EQ(no_device.error().kind, PlaybackError::Kind::Device);

  // A track without a rate cannot be prepared: the start fails with the
  // track's own error, not as a stream error, and opens nothing.
  auto backend = backend_with({});
  auto bad = start_output(playback_request(), tone_tracks(480, 0), TransportSettings{}, 0, {backend});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, PlaybackError::Kind::UnsupportedSampleRate);
  EXPECT_TRUE(backend->build_attempts().empty());
}

TEST(OutputStartWorker, PollReturnsWhileTheOpenWaitsAndCompletesLater) {
  auto gate = std::make_shared<device::ScriptedGate>();
  auto backend = backend_with({.pacing = device::ScriptedPacing::Stalled, .open_gate = gate});
  // The gate is still shut, so this call has to return without waiting for the device to open.
  auto pending = begin_output(playback_request(), tone_tracks(480), TransportSettings{}, 0, {backend});
  ASSERT_TRUE(pending);
  EXPECT_FALSE(poll_output(*pending, 0ms));
  EXPECT_FALSE(poll_output(*pending, 20ms));
  gate->open();
  std::optional<std::expected<StartedPlayback, PlaybackError>> done;
  // The finished start is handed out by one poll only, so the condition stores it in done while
  // testing it. An empty optional means still pending; a filled one holds either the playback or
  // the error.
  ASSERT_TRUE(eventually([&] { return (done = poll_output(*pending, 10ms)).has_value(); }));
  ASSERT_TRUE(*done) << (*done).error().message();
  EXPECT_EQ((*done)->output.worker.startup().sample_rate, 48000u);
  // A spent start says so instead of breaking.
  auto again = poll_output(*pending, 0ms);
  // The optional is filled, so the start no longer counts as pending, and the value inside it is
  // an error.
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
}

TEST(OutputStartWorker, SlowOpenTimesOutAndTheWorkerClosesItsStreamLater) {
  auto gate = std::make_shared<device::ScriptedGate>();
  auto backend = backend_with({.pacing = device::ScriptedPacing::Stalled, .open_gate = gate});
  auto started = start_output(playback_request(), tone_tracks(480), TransportSettings{}, 0,
                              {backend, std::chrono::milliseconds(150)});
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), PlaybackError::start_timeout(150));
  EXPECT_EQ(started.error().message(), "audio stream start timed out after 150 ms");
  // Only now can the worker's open go through, after the asking side has given up. No caller is
  // left to own that stream, so the worker has to close it itself.
  gate->open();
  ASSERT_TRUE(eventually([&] { return backend->latest_stream() != nullptr; }));
  EXPECT_TRUE(eventually([&] { return backend->latest_stream()->closed(); }));
}

TEST(OutputStartWorker, ALongTrackAtAnotherRatePlaysFromASeekWhileItIsConverted) {
  // Three minutes of stereo at 44.1 kHz on a device that takes only 48 kHz:
  // the output starts before the track is converted, and a seek far into it
  // plays once the frames there are.
  auto backend = backend_with({.pacing = device::ScriptedPacing::Stepped});
  TransportSettings playing;
  // Without this the position would stay at 0 however many blocks are stepped, as in the first
  // test.
  playing.playing = true;
  auto started = start_output(OutputConfig{std::nullopt, 48000, 512, false}, tone_tracks(44100 * 180, 44100, 2),
                              playing, 0, {backend});
  ASSERT_TRUE(started) << started.error().message();
  // The position counts frames at the output rate: 150 s is frame 7,200,000, inside the 8,640,000
  // frames that three minutes take at 48 kHz.
  constexpr std::uint64_t kSeek = 150 * 48000;
  sync::request_seek(*started->output.position, kSeek);
  auto stream = backend->latest_stream();
  ASSERT_TRUE(eventually([&] { return stream->playing(); }));
  EXPECT_TRUE(eventually([&] {
    (void)stream->step(1, 10ms);
    // Strictly greater, because reaching the seek target alone would not show that frames after it
    // were played.
    return started->output.position->frames_played.load() > kSeek;
  }));
  device::stop_output_worker(std::move(started->output.worker));
}

TEST(StartupWaitBudget, CountedTimeCarriesAcrossPolls) {
  // The sending end stays alive in tx for the whole test. If it were destroyed, the wait would end
  // as a disconnection and not as a timeout.
  auto [tx, rx] = sync::make_rendezvous_channel<StartupMessage>();
  const auto began = std::chrono::steady_clock::now();
  StartupWait wait(std::move(rx), 60ms);
  int polls = 0;
  StartupWait::Outcome outcome = StartupWait::Pending{};
  // The cap of 1000 polls, at least 5 s of sleeping, makes a budget that never runs out fail the
  // test instead of hanging it.
  while (std::holds_alternative<StartupWait::Pending>(outcome) && polls < 1000) {
    outcome = wait.poll(0ms);  // the UI's frame-by-frame poll never waits
    ++polls;
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(std::holds_alternative<StartupWait::TimedOut>(outcome));
  // No single poll waited, so the budget ran out over several of them; a
  // loaded machine may oversleep each 5 ms, so only "more than one" is sure.
  EXPECT_GT(polls, 1);
  // The start time was taken before the wait was built, so the measured span cannot come out
  // shorter than the budget.
  EXPECT_GE(std::chrono::steady_clock::now() - began, 60ms);
}

TEST(StartupWaitBudget, PreparationPausesTheCountAndPreparedResumesIt) {
  auto [tx, rx] = sync::make_rendezvous_channel<StartupMessage>();
  // The budget leaves a loaded machine room to schedule the worker; the
  // preparation alone is more than twice the budget.
  StartupWait wait(std::move(rx), 300ms);
  // The thread owns the sending end. Its counted time is about 20 + 20 ms against a budget of 300
  // ms, so a timeout here would mean the 700 ms of preparation had been counted as well.
  std::thread worker([tx = std::move(tx)]() mutable {
    std::this_thread::sleep_for(20ms);
    tx.send(StartupPreparing{});
    std::this_thread::sleep_for(700ms);  // uncounted
    tx.send(StartupPrepared{});
    std::this_thread::sleep_for(20ms);
    tx.send(StartupReady{device::StartupInfo{"dev", 48000, 512, 2}});
  });
  StartupWait::Outcome outcome = StartupWait::Pending{};
  while (std::holds_alternative<StartupWait::Pending>(outcome)) outcome = wait.poll(10ms);
  wait.close();  // a wait that ended early must not leave the worker blocked in a send
  // Joined before the assertions, because a failed ASSERT returns from the test, and destroying a
  // thread that is still joinable terminates the process.
  worker.join();
  ASSERT_TRUE(std::holds_alternative<StartupReady>(outcome));
  EXPECT_EQ(std::get<StartupReady>(outcome).info.sample_rate, 48000u);
}

TEST(StartupWaitBudget, WorkerGoneIsADisconnection) {
  auto [tx, rx] = sync::make_rendezvous_channel<StartupMessage>();
  // The budget is far longer than the 100 ms poll, so it cannot run out here: the outcome must
  // come from the destroyed sender.
  StartupWait wait(std::move(rx), 5000ms);
  { auto gone = std::move(tx); }
  EXPECT_TRUE(std::holds_alternative<StartupWait::Disconnected>(wait.poll(100ms)));
}

}  // namespace
}  // namespace mln::playback
