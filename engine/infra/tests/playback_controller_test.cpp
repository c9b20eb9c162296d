// The controller over the scripted backend: stepped streams render only when
// a test steps them, on a virtual clock that keeps real time (so the
// playback-clock check passes) unless a test wants a device without a clock.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <numbers>

#include "core/device/scripted_backend.hpp"
#include "engine/infra/playback_controller.hpp"
#include "tests/support/eventually.hpp"

namespace mln::infra {
namespace {

using namespace std::chrono_literals;
using mln::test::eventually;
using device::ScriptedPacing;

constexpr std::uint32_t kRate = 48000;
constexpr auto kBlockTime = std::chrono::nanoseconds(512'000'000'000 / kRate);  // one 512-frame period

pcm::AudioBuffer tone(std::uint64_t ms) {
  return pcm::AudioBuffer{pcm::ChannelLayout::mono(), std::vector<float>(ms * kRate / 1000, 0.25f), kRate, false};
}

domain::SessionDocument audible_document(std::uint64_t position_ms = 0) {
  domain::SessionDocument d = domain::new_session_document(false, true);
  d.bass_strip = {1.0f, false, false};
  d.backing_strip = {1.0f, false, false};
  d.synth_strip = {1.0f, false, false};
  d.transport_status.position_ms = position_ms;
  return d;  // 16000 ms long
}

struct Rig {
  explicit Rig(device::ScriptedStreamScript script = {.pacing = ScriptedPacing::Stepped},
               std::chrono::milliseconds start_wait = 2000ms, std::chrono::milliseconds budget = 5000ms)
      : backend(std::make_shared<device::ScriptedBackend>(device::ScriptedBackendSpec{
            .devices = {device::ScriptedDevice{.name = "dev"}}, .stream = std::move(script)})),
        controller(PlaybackControllerOptions{backend, budget, start_wait}) {}

  // Runs n device periods on a clock that keeps time.
  void play(std::size_t blocks) {
    auto stream = backend->latest_stream();
    ASSERT_TRUE(stream);
    ASSERT_TRUE(eventually([&] { return stream->playing(); }));
    ASSERT_TRUE(stream->step(blocks, kBlockTime));
  }

  std::shared_ptr<device::ScriptedBackend> backend;
  PlaybackController controller;
};

PlaybackSession song(std::uint64_t ms = 10000, std::string id = "song") {
  return playback_session_from_decoded(std::move(id), tone(ms), std::nullopt, std::nullopt);
}

bool playing(const playback::PlaybackStatus& s) { return s.playing == 1; }

TEST(PlaybackController, StartsAtTheDocumentPositionAndMoves) {
  Rig rig;
  const auto doc = audible_document(1000);
  auto status = start_playback(rig.controller, song(), doc);
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(playback_phase(rig.controller), PlaybackPhase::Live);
  EXPECT_TRUE(playing(*status));
  EXPECT_EQ(status->position_ms, 1000u);
  EXPECT_EQ(status->session_length_ms, 16000u);
  EXPECT_EQ(rig.backend->latest_stream()->config().sample_rate, kRate);
  rig.play(10);
  auto later = playback_status(rig.controller, doc);
  ASSERT_TRUE(later);
  EXPECT_TRUE(playing(*later));
  EXPECT_NEAR(static_cast<double>(later->position_ms), 1000.0 + 10 * 512 * 1000.0 / kRate, 2.0);
  EXPECT_TRUE(is_live_and_playing(rig.controller));
}

TEST(PlaybackController, PausedSameSessionResumesOnTheSameStreamAndSeeks) {
  Rig rig;
  ASSERT_TRUE(start_playback(rig.controller, song(), audible_document(0)));
  rig.play(4);
  auto paused = pause_playback(rig.controller, audible_document(0));
  ASSERT_TRUE(paused);
  EXPECT_FALSE(playing(*paused));
  EXPECT_FALSE(is_live_and_playing(rig.controller));
  EXPECT_EQ(playback_meter_levels(rig.controller, audible_document(0)), MeterLevels{});

  auto resumed = start_playback(rig.controller, song(), audible_document(3000));
  ASSERT_TRUE(resumed);
  EXPECT_TRUE(playing(*resumed));
  EXPECT_EQ(resumed->position_ms, 3000u);
  EXPECT_EQ(rig.backend->streams().size(), 1u);  // the device was not reopened

  // A new revision of the session's audio needs a new stream.
  ASSERT_TRUE(start_playback(rig.controller, song(10000, "song#rev1"), audible_document(3000)));
  ASSERT_EQ(rig.backend->streams().size(), 2u);
  // The old stream plays out what it had queued, silent, then closes.
  EXPECT_TRUE(eventually([&] {
    (void)playback_status(rig.controller, audible_document(3000));
    return rig.backend->streams()[0]->closed();
  }));
}

TEST(PlaybackController, SeekWhilePendingReplacesThePendingSeek) {
  Rig rig;
  const auto doc = audible_document(0);
  ASSERT_TRUE(start_playback(rig.controller, song(), doc));
  EXPECT_EQ(seek_playback(rig.controller, 5000, doc).position_ms, 5000u);
  EXPECT_EQ(seek_playback(rig.controller, 7000, doc).position_ms, 7000u);
  EXPECT_EQ(playback_status(rig.controller, doc)->position_ms, 7000u);
  rig.play(3);
  const auto after = playback_status(rig.controller, doc);
  EXPECT_GE(after->position_ms, 7000u);
  EXPECT_LT(after->position_ms, 7100u);
}

TEST(PlaybackController, IdleSeekClampsAndChangesNothing) {
  Rig rig;
  const auto doc = audible_document(0);
  const auto s = seek_playback(rig.controller, 99999, doc);
  EXPECT_EQ(s.position_ms, 16000u);
  EXPECT_FALSE(playing(s));
  EXPECT_EQ(playback_phase(rig.controller), PlaybackPhase::Idle);
  EXPECT_FALSE(playback_status(rig.controller, doc));
  EXPECT_FALSE(pause_playback(rig.controller, doc));
  EXPECT_TRUE(rig.backend->build_attempts().empty());
}

TEST(PlaybackController, EndedIsFinishedUntilTheNextStart) {
  Rig rig;
  const auto doc = audible_document(0);
  ASSERT_TRUE(start_playback(rig.controller, song(500), doc));
  rig.play(60);  // 30720 frames: past the 24000 of the recording
  auto ended = playback_status(rig.controller, doc);
  ASSERT_TRUE(ended);
  EXPECT_FALSE(playing(*ended));
  EXPECT_EQ(ended->position_ms, 500u);
  EXPECT_EQ(playback_phase(rig.controller), PlaybackPhase::Finished);
  EXPECT_TRUE(rig.backend->latest_stream()->closed());
  EXPECT_EQ(playback_status(rig.controller, doc)->position_ms, 500u);
  EXPECT_EQ(seek_playback(rig.controller, 200, doc).position_ms, 200u);
  EXPECT_FALSE(take_playback_failure(rig.controller));  // an end is no failure

  auto again = start_playback(rig.controller, song(500), doc);
  ASSERT_TRUE(again);
  EXPECT_TRUE(playing(*again));
  EXPECT_EQ(playback_phase(rig.controller), PlaybackPhase::Live);
  EXPECT_EQ(rig.backend->streams().size(), 2u);
}

TEST(PlaybackController, ASynthOnlySessionPlaysOnToTheDocumentsEnd) {
  // An opened tab's synth track may be only the stretch from the playhead
  // while the whole track renders: it does not end playback.
  Rig rig;
  const auto doc = audible_document(0);
  pcm::AudioBuffer stretch{pcm::ChannelLayout::stereo(), std::vector<float>(2 * 24000, 0.25f), kRate, false};
  ASSERT_TRUE(start_playback(rig.controller, playback_session_from_synth("tab", std::move(stretch)), doc));
  rig.play(60);  // 30720 frames: past the 24000 of the stretch
  auto status = playback_status(rig.controller, doc);
  ASSERT_TRUE(status);
  EXPECT_TRUE(playing(*status));
  EXPECT_GE(status->position_ms, 600u);
  EXPECT_EQ(playback_phase(rig.controller), PlaybackPhase::Live);
}

// The synth rendered further on while it plays: the stream takes the new
// track without a new stream, goes on past where the old one ended, and
// Play resumes it under the new session's id.
pcm::AudioBuffer synth(std::uint64_t frames) {
  return pcm::AudioBuffer{pcm::ChannelLayout::stereo(), std::vector<float>(2 * frames, 0.25f), kRate, false};
}

TEST(PlaybackController, ALongerSynthTrackComesInWhileItPlays) {
  Rig rig;
  const auto doc = audible_document(0);
  ASSERT_TRUE(start_playback(rig.controller, playback_session_from_synth("tab#rev1", synth(12000)), doc));
  rig.play(10);  // 5120 frames
  const PlaybackSession longer = playback_session_from_synth("tab#rev2", synth(48000));
  EXPECT_FALSE(replace_live_synth(rig.controller, "tab#rev0", longer, doc));  // not what plays
  ASSERT_TRUE(replace_live_synth(rig.controller, "tab#rev1", longer, doc));
  EXPECT_EQ(rig.backend->streams().size(), 1u);

  // Past the 12000 frames of the first track, sound goes on.
  float loudest_late = 0.0f;
  std::uint64_t seen = 0;
  rig.backend->latest_stream()->set_observer([&](const device::SampleBlock& block) {
    const auto samples = block.as<float>();
    seen += samples.size() / 2;
    if (seen + 5120 <= 16000) return;
    for (const float x : samples) loudest_late = std::max(loudest_late, std::abs(x));
  });
  rig.play(40);  // to frame 25600
  EXPECT_GT(loudest_late, 0.1f);
  auto status = playback_status(rig.controller, doc);
  ASSERT_TRUE(status);
  EXPECT_TRUE(playing(*status));

  ASSERT_TRUE(pause_playback(rig.controller, doc));
  ASSERT_TRUE(start_playback(rig.controller, longer, doc));
  EXPECT_EQ(rig.backend->streams().size(), 1u);  // resumed, not reopened
  // A session of another mode is no synth replacement.
  EXPECT_FALSE(replace_live_synth(rig.controller, "tab#rev2", song(10000, "tab#rev3"), doc));
  stop_playback(rig.controller);
  EXPECT_FALSE(replace_live_synth(rig.controller, "tab#rev2", longer, doc));
}

// A stream still opening takes the longer synth track as soon as it plays.
TEST(PlaybackController, ALongerSynthTrackForAStreamStillOpeningGoesInOnceItPlays) {
  auto gate = std::make_shared<device::ScriptedGate>();
  Rig rig({.pacing = ScriptedPacing::Stepped, .open_gate = gate}, 0ms);
  const auto doc = audible_document(0);
  ASSERT_TRUE(start_playback(rig.controller, playback_session_from_synth("tab#rev1", synth(12000)), doc));
  ASSERT_EQ(playback_phase(rig.controller), PlaybackPhase::Starting);
  EXPECT_FALSE(replace_live_synth(rig.controller, "tab#rev0", playback_session_from_synth("tab#rev2", synth(48000)), doc));
  ASSERT_TRUE(replace_live_synth(rig.controller, "tab#rev1", playback_session_from_synth("tab#rev2", synth(48000)), doc));
  gate->open();
  ASSERT_TRUE(eventually([&] { return playback_status(rig.controller, doc) && is_live_and_playing(rig.controller); }));
  float loudest_late = 0.0f;
  std::uint64_t seen = 0;
  rig.backend->latest_stream()->set_observer([&](const device::SampleBlock& block) {
    const auto samples = block.as<float>();
    seen += samples.size() / 2;
    if (seen <= 16000) return;
    for (const float x : samples) loudest_late = std::max(loudest_late, std::abs(x));
  });
  rig.play(50);  // to frame 25600, past the 12000 of the first track
  EXPECT_GT(loudest_late, 0.1f);
  EXPECT_EQ(rig.backend->streams().size(), 1u);
}

// A stream plays from where it was asked to from its first block, before
// the controller hears that it runs (a frame of a busy window is long), and
// going live does not jump back.
TEST(PlaybackController, AStreamPlaysFromItsFirstBlockAtTheWantedPosition) {
  auto gate = std::make_shared<device::ScriptedGate>();
  Rig rig({.pacing = ScriptedPacing::Stepped, .open_gate = gate}, 0ms);
  const auto doc = audible_document(2000);
  ASSERT_TRUE(start_playback(rig.controller, song(), doc));
  ASSERT_EQ(playback_phase(rig.controller), PlaybackPhase::Starting);
  gate->open();
  // Polled as the window's frames do, until the device is open.
  ASSERT_TRUE(eventually([&] {
    (void)playback_status(rig.controller, doc);
    return rig.backend->latest_stream() != nullptr;
  }));
  float loudest = 0.0f;
  rig.backend->latest_stream()->set_observer([&](const device::SampleBlock& block) {
    for (const float x : block.as<float>()) loudest = std::max(loudest, std::abs(x));
  });
  rig.play(10);  // 5120 frames: 107 ms
  EXPECT_GT(loudest, 0.1f);
  auto status = playback_status(rig.controller, doc);
  ASSERT_TRUE(status);
  EXPECT_EQ(playback_phase(rig.controller), PlaybackPhase::Live);
  EXPECT_TRUE(playing(*status));
  EXPECT_EQ(status->position_ms, 2107u);
}

TEST(PlaybackController, DeviceLostMidPlayStopsWithAFailureText) {
  Rig rig;
  const auto doc = audible_document(0);
  ASSERT_TRUE(start_playback(rig.controller, song(), doc));
  rig.play(2);
  rig.backend->latest_stream()->inject_error(device::StreamError::Kind::DeviceNotAvailable, "unplugged");
  ASSERT_TRUE(eventually([&] { return !is_live_and_playing(rig.controller); }));
  auto status = playback_status(rig.controller, doc);
  ASSERT_TRUE(status);
  EXPECT_FALSE(playing(*status));
  EXPECT_EQ(status->position_ms, 21u);  // where it stopped: 1024 frames
  EXPECT_EQ(playback_phase(rig.controller), PlaybackPhase::Finished);
  EXPECT_EQ(take_playback_failure(rig.controller), "audio output device is no longer available");
  EXPECT_FALSE(take_playback_failure(rig.controller));
}

// A new session while playing (a synth track where the old mode had none):
// one stream at a time, so the old one is closed before the new one opens,
// which starts where the document's playhead is.
TEST(PlaybackController, ANewSessionWhilePlayingClosesTheOldStreamFirst) {
  Rig rig({.pacing = ScriptedPacing::Stepped}, 0ms);
  auto doc = audible_document(0);
  ASSERT_TRUE(start_playback(rig.controller, song(10000, "song#rev1"), doc));
  ASSERT_TRUE(eventually([&] { return playback_status(rig.controller, doc) && is_live_and_playing(rig.controller); }));
  auto first = rig.backend->latest_stream();
  rig.play(20);  // 10240 frames: 213 ms
  doc.transport_status = *playback_status(rig.controller, doc);

  auto status = start_playback(rig.controller, song(10000, "song#rev2"), doc);
  ASSERT_TRUE(status);
  EXPECT_TRUE(playing(*status));
  EXPECT_TRUE(first->closed());
  ASSERT_TRUE(eventually([&] { return playback_status(rig.controller, doc) && is_live_and_playing(rig.controller); }));
  auto second = rig.backend->latest_stream();
  ASSERT_NE(first, second);
  EXPECT_EQ(rig.backend->streams().size(), 2u);
  rig.play(2);
  auto after = playback_status(rig.controller, doc);
  ASSERT_TRUE(after);
  EXPECT_TRUE(playing(*after));
  EXPECT_GE(after->position_ms, 213u + 21u);  // on from the document's playhead
  EXPECT_LE(after->position_ms, 300u);
}

// An output that ran dry plays on, and says so once per interval.
TEST(PlaybackController, AnUnderrunPlaysOnWithANotice) {
  Rig rig;
  const auto doc = audible_document(0);
  ASSERT_TRUE(start_playback(rig.controller, song(), doc));
  rig.play(2);
  EXPECT_FALSE(take_playback_notice(rig.controller));
  rig.backend->latest_stream()->inject_error(device::StreamError::Kind::Underrun, "ran dry");
  std::optional<PlaybackStall> stall;
  ASSERT_TRUE(eventually([&] { return (stall = take_playback_notice(rig.controller)).has_value(); }));
  // The count and the rate to word it with; the shell words it.
  EXPECT_EQ(*stall, (PlaybackStall{{.underruns = 1}, kRate}));
  EXPECT_TRUE(is_live_and_playing(rig.controller));
  EXPECT_FALSE(take_playback_failure(rig.controller));
  // A second one within the interval waits for the next notice.
  rig.backend->latest_stream()->inject_error(device::StreamError::Kind::Underrun, "ran dry");
  rig.play(2);
  EXPECT_FALSE(take_playback_notice(rig.controller));
}

// A sound server that stops taking frames shows no underrun: the stop is
// found on the output's own clock and told with its length, an underrun
// within it as part of it; what the interval held back is told at Stop.
TEST(PlaybackController, EveryStopOfTheOutputIsTold) {
  Rig rig;
  const auto doc = audible_document(0);
  ASSERT_TRUE(start_playback(rig.controller, song(), doc));
  rig.play(100);
  EXPECT_FALSE(take_playback_notice(rig.controller));
  auto stream = rig.backend->latest_stream();
  const auto stall = [&](std::chrono::nanoseconds length, bool underrun) {
    if (underrun) stream->inject_error(device::StreamError::Kind::Underrun, "ran dry");
    ASSERT_TRUE(stream->step(1, length));
    rig.play(30);
  };
  stall(2s, true);
  std::optional<PlaybackStall> told;
  ASSERT_TRUE(eventually([&] { return (told = take_playback_notice(rig.controller)).has_value(); }));
  EXPECT_EQ(told->counts.underruns, 0u);
  EXPECT_EQ(told->counts.stops, 1u);
  EXPECT_NEAR(stall_seconds(told->counts.stopped_frames, kRate), 2.0, 0.1);

  // Within the interval: held back, then told when playback stops.
  stall(300ms, false);
  stall(400ms, false);
  EXPECT_FALSE(take_playback_notice(rig.controller));
  stop_playback(rig.controller);
  told = take_playback_notice(rig.controller);
  ASSERT_TRUE(told);
  EXPECT_EQ(told->counts.stops, 2u);
  EXPECT_NEAR(stall_seconds(told->counts.stopped_frames, kRate), 0.7, 0.1);
  EXPECT_FALSE(take_playback_notice(rig.controller));
}

TEST(PlaybackController, DeviceWithoutAPlaybackClockStops) {
  Rig rig;
  const auto doc = audible_document(0);
  ASSERT_TRUE(start_playback(rig.controller, song(), doc));
  auto stream = rig.backend->latest_stream();
  // Ten times the frames the clock allows: a sink that swallows samples.
  ASSERT_TRUE(eventually([&] {
    stream->step(8, 1ms);
    auto s = playback_status(rig.controller, doc);
    return s && !playing(*s);
  }));
  EXPECT_EQ(take_playback_failure(rig.controller),
            "audio output device is consuming samples without a playback clock");
}

TEST(PlaybackController, MetersMoveOnlyWhileLiveAndPlaying) {
  Rig rig;
  auto doc = audible_document(0);
  doc.waveform = {{0.5f, 0.25f}, {0.5f, 0.25f}};
  EXPECT_EQ(playback_meter_levels(rig.controller, doc), MeterLevels{});
  ASSERT_TRUE(start_playback(rig.controller, song(), doc));
  rig.play(4);
  const MeterLevels live = playback_meter_levels(rig.controller, doc);
  EXPECT_GT(live.rms, 0.0f);
  EXPECT_GT(live.peak_left, 0.0f);
  stop_playback(rig.controller);
  EXPECT_EQ(playback_phase(rig.controller), PlaybackPhase::Idle);
  EXPECT_EQ(playback_meter_levels(rig.controller, doc), MeterLevels{});
}

// The stereo meters and their holds read what the stream put out: a sine
// of known peak, through the master gain, whatever the waveform overview
// says.
TEST(PlaybackController, OutputMetersShowTheOutputsPeak) {
  pcm::AudioBuffer sine{pcm::ChannelLayout::mono(), std::vector<float>(10 * kRate), kRate, false};
  for (std::size_t i = 0; i < sine.samples.size(); ++i) {
    sine.samples[i] = 0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 110.0 * static_cast<double>(i) / kRate));
  }
  for (const float master : {1.0f, 0.5f}) {
    Rig rig;
    auto doc = audible_document(0);
    doc.master_gain = master;
    doc.waveform = {{0.05f, 0.02f}, {0.05f, 0.02f}};  // an overview that says otherwise
    ASSERT_TRUE(start_playback(rig.controller, playback_session_from_decoded("sine", sine, std::nullopt, std::nullopt),
                               doc));
    rig.play(20);  // past the start's gain glide
    const MeterLevels m = playback_meter_levels(rig.controller, doc);
    const double expected_db = 20.0 * std::log10(0.5 * master);
    for (const float hold : {m.peak_left, m.peak_right}) {
      EXPECT_NEAR(20.0 * std::log10(hold), expected_db, 1.0) << "master " << master;
    }
    EXPECT_GE(m.peak_left, m.rms);
  }
}

TEST(OutputMeter, HoldsThePeakThenFallsWithTheLevel) {
  using std::chrono::milliseconds;
  const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  OutputMeter meter;
  advance_output_meter(meter, {0.8f, 0.2f}, t0);
  EXPECT_FLOAT_EQ(meter.level[0], 0.8f);
  EXPECT_FLOAT_EQ(meter.hold[1], 0.2f);
  // Silence: the level falls 20 dB in 1.7 s, the hold stays for 1.5 s.
  advance_output_meter(meter, {0.0f, 0.0f}, t0 + milliseconds(1400));
  EXPECT_FLOAT_EQ(meter.hold[0], 0.8f);
  advance_output_meter(meter, {0.0f, 0.0f}, t0 + milliseconds(1700));
  EXPECT_NEAR(meter.level[0], 0.08f, 1e-4f);
  EXPECT_LT(meter.hold[0], 0.8f);
  EXPECT_GE(meter.hold[0], meter.level[0]);
  // A new, louder peak takes over at once; a NaN counts as silence.
  advance_output_meter(meter, {std::numeric_limits<float>::quiet_NaN(), 0.9f}, t0 + milliseconds(1710));
  EXPECT_FLOAT_EQ(meter.hold[1], 0.9f);
  EXPECT_FALSE(std::isnan(meter.level[0]));
}

// ---------------------------------------------------------------- pending starts

TEST(PlaybackControllerStarting, ReturnsWhileTheOpenWaitsAndALaterPollCompletes) {
  auto gate = std::make_shared<device::ScriptedGate>();
  Rig rig({.pacing = ScriptedPacing::Stepped, .open_gate = gate}, 30ms);
  const auto doc = audible_document(2000);
  const auto began = std::chrono::steady_clock::now();
  auto status = start_playback(rig.controller, song(), doc);
  EXPECT_LT(std::chrono::steady_clock::now() - began, 1000ms);
  ASSERT_TRUE(status) << status.error();
  EXPECT_TRUE(playing(*status));
  EXPECT_EQ(status->position_ms, 2000u);
  EXPECT_EQ(playback_phase(rig.controller), PlaybackPhase::Starting);
  EXPECT_FALSE(is_live_and_playing(rig.controller));

  EXPECT_EQ(seek_playback(rig.controller, 4000, doc).position_ms, 4000u);
  gate->open();
  ASSERT_TRUE(eventually([&] {
    playback_status(rig.controller, doc);
    return playback_phase(rig.controller) == PlaybackPhase::Live;
  }));
  rig.play(2);
  auto live = playback_status(rig.controller, doc);
  EXPECT_TRUE(playing(*live));
  EXPECT_GE(live->position_ms, 4000u);
  EXPECT_LT(live->position_ms, 4100u);
}

TEST(PlaybackControllerStarting, PausedIntentCarriesIntoTheStream) {
  auto gate = std::make_shared<device::ScriptedGate>();
  Rig rig({.pacing = ScriptedPacing::Stepped, .open_gate = gate}, 20ms);
  const auto doc = audible_document(0);
  ASSERT_TRUE(start_playback(rig.controller, song(), doc));
  auto paused = pause_playback(rig.controller, doc);
  ASSERT_TRUE(paused);
  EXPECT_FALSE(playing(*paused));
  gate->open();
  ASSERT_TRUE(eventually([&] {
    playback_status(rig.controller, doc);
    return playback_phase(rig.controller) == PlaybackPhase::Live;
  }));
  rig.play(4);
  EXPECT_FALSE(playing(*playback_status(rig.controller, doc)));
  EXPECT_EQ(playback_status(rig.controller, doc)->position_ms, 0u);
}

TEST(PlaybackControllerStarting, StopReturnsAtOnceAndTheWorkerClosesLater) {
  auto gate = std::make_shared<device::ScriptedGate>();
  Rig rig({.pacing = ScriptedPacing::Stepped, .open_gate = gate}, 20ms);
  const auto doc = audible_document(0);
  ASSERT_TRUE(start_playback(rig.controller, song(), doc));
  // Only a worker already at the device opens a stream after the stop; one
  // stopped while it prepares finds nobody waiting and opens nothing. The
  // shell's polls carry it there.
  ASSERT_TRUE(eventually([&] {
    playback_status(rig.controller, doc);
    return gate->waiting() == 1;
  }));
  const auto began = std::chrono::steady_clock::now();
  stop_playback(rig.controller);
  EXPECT_LT(std::chrono::steady_clock::now() - began, 500ms);
  EXPECT_EQ(playback_phase(rig.controller), PlaybackPhase::Idle);
  gate->open();
  // Polled as the window's frames do, until the device is open.
  ASSERT_TRUE(eventually([&] {
    (void)playback_status(rig.controller, doc);
    return rig.backend->latest_stream() != nullptr;
  }));
  EXPECT_TRUE(eventually([&] { return rig.backend->latest_stream()->closed(); }));
}

TEST(PlaybackControllerStarting, TimeOutFinishesAtTheWantedPositionWithAFailure) {
  auto gate = std::make_shared<device::ScriptedGate>();
  Rig rig({.pacing = ScriptedPacing::Stepped, .open_gate = gate}, 10ms, 100ms);
  const auto doc = audible_document(3000);
  ASSERT_TRUE(start_playback(rig.controller, song(), doc));
  std::optional<playback::PlaybackStatus> status;
  ASSERT_TRUE(eventually([&] {
    status = playback_status(rig.controller, doc);
    return playback_phase(rig.controller) == PlaybackPhase::Finished;
  }));
  EXPECT_FALSE(playing(*status));
  EXPECT_EQ(status->position_ms, 3000u);
  EXPECT_EQ(take_playback_failure(rig.controller), "audio stream start timed out after 100 ms");
  gate->open();
  // Polled as the window's frames do, until the device is open.
  ASSERT_TRUE(eventually([&] {
    (void)playback_status(rig.controller, doc);
    return rig.backend->latest_stream() != nullptr;
  }));
  EXPECT_TRUE(eventually([&] { return rig.backend->latest_stream()->closed(); }));
}

TEST(PlaybackControllerStarting, FailureWithinTheWaitIsReturnedAndStaysIdle) {
  Rig rig({.refuse_fixed = "A", .refuse_default = "B"});
  auto status = start_playback(rig.controller, song(), audible_document(0));
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(),
            "Audio output stream error: output stream failed with fixed buffer (A); default buffer also failed: B");
  EXPECT_EQ(playback_phase(rig.controller), PlaybackPhase::Idle);
  EXPECT_FALSE(take_playback_failure(rig.controller));
}

}  // namespace
}  // namespace mln::infra
