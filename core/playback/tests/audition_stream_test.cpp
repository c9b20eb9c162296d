/*
 * Tests the audition output from the device side, at three depths. The first test opens a stream
 * on the scripted backend and reads what reaches the device buffer, the second calls the device
 * callback directly under an allocation counter, and the third runs a real ALSA stream together
 * with the clock check. In each, the cue mixer is moved into a render state and passed on through
 * a hand-over, while the producer stays with the test.
 */
#include "core/playback/audition_stream.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/device/alsa_backend.hpp"
#include "core/device/device_selection.hpp"
#include "core/device/realtime_scheduling.hpp"
#include "core/device/scripted_backend.hpp"
#include "core/device/device_callback.hpp"
#include "tests/support/alsa_test_config.hpp"
#include "tests/support/counting_allocator.hpp"
#include "tests/support/temp_dir.hpp"

namespace mln::playback {
namespace {

using namespace std::chrono_literals;

pcm::SharedAudio note(std::vector<float> samples, std::uint32_t rate) {
  return pcm::share_audio_buffer(pcm::AudioBuffer{pcm::ChannelLayout::mono(), std::move(samples), rate, false});
}

// A published cue reaches the device buffer at the cue level, in U8.
TEST(AuditionStream, CueIsHeardInTheDeviceFormat) {
  device::ScriptedBackend backend({.devices = {device::ScriptedDevice{.name = "dev"}},
                                   .stream = {.pacing = device::ScriptedPacing::Stepped}});
  auto dev = backend.default_output_device();
  CueChannel channel = make_cue_channel(48000);
  // A one-frame crossfade puts the cue at full level from its first frame. With the usual 288
  // frames, sample 10 would still be at 11/288 of it.
  channel.mixer.crossfade_frames = 1;
  channel.mixer.crossfade_position = 1;
  auto hand_over = device::make_render_hand_over(
      device::make_device_render_state(std::move(channel.mixer), std::nullopt, 1, 64));
  auto stream = build_audition_stream_for_format(*dev, device::OutputStreamConfig{64, 48000, 1},
                                                 device::SampleFormat::U8, hand_over,
                                                 device::make_output_health(false));
  ASSERT_TRUE(stream);
  ASSERT_TRUE((*stream)->play());
  auto control = backend.latest_stream();
  std::vector<std::uint8_t> heard;
  std::mutex mutex;
  // The observer copies the samples out under the mutex, so the test looks at its own copy and not
  // at the device's block.
  control->set_observer([&](const device::SampleBlock& block) {
    std::lock_guard lock(mutex);
    auto samples = block.as<std::uint8_t>();
    heard.assign(samples.begin(), samples.end());
  });
  ASSERT_TRUE(control->step(1, 1ms));
  {
    std::lock_guard lock(mutex);
    ASSERT_EQ(heard.size(), 64u);
    // 128 is the midpoint of unsigned 8-bit audio, which is silence.
    for (auto v : heard) EXPECT_EQ(v, 128);  // no cue yet
  }
  ASSERT_TRUE(start_cue(channel.producer, note(std::vector<float>(1000, 1.0f), 48000)));
  ASSERT_TRUE(control->step(1, 1ms));
  std::lock_guard lock(mutex);
  // Mono device: (L + R) / 2 of the 0.35 cue level.
  EXPECT_EQ(heard[10], device::convert_sample<std::uint8_t>(cue_gain));
}

// The claimed callback with a sounding cue and a running clock check
// neither allocates nor frees.
TEST(AuditionStream, ClaimedCallbackDoesNotAllocate) {
  CueChannel channel = make_cue_channel(48000);
  ASSERT_TRUE(start_cue(channel.producer, note(std::vector<float>(48000, 0.5f), 48000)));
  auto parts = device::new_clock_monitor(true, 48000, 256);
  auto hand_over = device::make_render_hand_over(
      device::make_device_render_state(std::move(channel.mixer), parts.monitor, 2, 256));
  // The test drops its own hold on the monitor before counting starts.
  parts.monitor.reset();
  // Starts empty: the first callback claims the render state from the hand-over, and later ones go
  // on using it. The counter below is already running by then, so the claim is covered too.
  std::optional<AuditionRenderState> state;
  // Each call asks for 1000 stereo frames, while the render state was made for blocks of 256.
  std::vector<std::int16_t> out(2 * 1000);
  const device::MonotonicInstant t0{std::chrono::seconds(5)};
  test::AllocationCounter counter;
  for (int i = 0; i < 8; ++i) {
    device::write_device_buffer<std::int16_t>(state, *hand_over, 48000, AuditionRenderStep{}, std::span(out),
                                              device::CallbackTimes{t0 + i * 5ms, std::nullopt});
  }
  EXPECT_EQ(counter.allocations(), 0u);
  EXPECT_EQ(counter.frees(), 0u);
  // The buffer holds the eighth call, which starts at cue frame 7000. That is past the 288-frame
  // fade-in and far from the end fade of the 48000-frame note, so the sample is at the plain cue
  // level.
  EXPECT_EQ(out[0], device::convert_sample<std::int16_t>(cue_gain * 0.5f));
}

// The audition output on a file PCM over null: no playback clock, found
// within a second; the scheduling loop returns without a release.
TEST(AuditionStream, FilePcmOverNullHasNoPlaybackClock) {
  test::TempDir dir;
  test::install_alsa_test_config(dir.path());
  auto backend = device::make_alsa_backend();
  auto dev = device::select_output_device(*backend, std::nullopt);
  ASSERT_TRUE(dev) << dev.error().message();
  auto config = device::choose_output_config(**dev, std::nullopt);
  ASSERT_TRUE(config);
  auto parts = device::new_clock_monitor(true, config->sample_rate, 512);
  CueChannel channel = make_cue_channel(config->sample_rate);
  auto hand_over = device::make_render_hand_over(
      device::make_device_render_state(std::move(channel.mixer), parts.monitor, config->channels, 512));
  auto health = device::make_output_health(true);
  auto stream = build_audition_stream_for_format(
      **dev, device::OutputStreamConfig{512, config->sample_rate, config->channels}, config->sample_format, hand_over,
      health);
  ASSERT_TRUE(stream) << stream.error().message();
  ASSERT_TRUE((*stream)->play());
  // The release end stays in scope but is never used, so the scheduling loop below can only return
  // by its own decision.
  auto [release, receiver] = device::make_release_channel();
  // Timing starts here so that opening the device does not count against the one-second limit.
  const auto start = device::MonotonicClock::now();
  device::run_realtime_scheduling(receiver, parts.request, health);
  EXPECT_LT(device::MonotonicClock::now() - start, 1s);
  EXPECT_EQ(health->status.load(), 3);
  EXPECT_EQ(device::health_message(health->status.load()),
            "audio output device is consuming samples without a playback clock");
}

}  // namespace
}  // namespace mln::playback
