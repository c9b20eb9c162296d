// Long runs of one audition output through the device layer.
//
//   (a) ALSA "null", 512-frame periods, cue mixer: null has no clock, so the
//       run measures how many seconds of audio the callback path produces per
//       wall second, and the underruns the stream recovered from.
//   (b) the scripted backend paced on the real clock, 512 frames at 48 kHz:
//       deadline misses and the p50 / p99 / max callback time per period.
//
//   output_run_bench [--seconds N] [--scripted-seconds N] [--part a|b|both]
//
// Defaults: 600 s for (a), 60 s for (b).

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/device/alsa_backend.hpp"
#include "core/device/device_callback.hpp"
#include "core/device/device_selection.hpp"
#include "core/device/scripted_backend.hpp"
#include "core/playback/audition_stream.hpp"

namespace {

using namespace mln;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Both the render state and the stream config get this size; change them together.
constexpr std::uint32_t kFrames = 512;

// Wraps the render step and adds up the frames it was asked for. It holds a pointer because an
// atomic cannot be copied, so the counter must outlive the stream; both runs declare it first.
// Relaxed order is enough for a plain total that publishes no other data.
struct CountingAudition {
  std::atomic<std::uint64_t>* frames;
  void operator()(playback::CueMixer& m, std::span<float> l, std::span<float> r,
                  std::optional<device::MonotonicInstant> instant) const noexcept {
    playback::AuditionRenderStep{}(m, l, r, instant);
    frames->fetch_add(l.size(), std::memory_order_relaxed);
  }
};

// Two seconds of a 55 Hz sine, mono. The envelope falls to exp(-3), about 5 % of its start, so the
// note ends almost silent.
pcm::SharedAudio bass_note(std::uint32_t rate) {
  std::vector<float> x(rate * 2);
  for (std::size_t i = 0; i < x.size(); ++i) {
    x[i] = static_cast<float>(0.6 * std::sin(2 * M_PI * 55.0 * static_cast<double>(i) / rate) *
                              std::exp(-1.5 * static_cast<double>(i) / rate));
  }
  return pcm::share_audio_buffer(pcm::AudioBuffer{pcm::ChannelLayout::mono(), std::move(x), rate, false});
}

// Keeps the cue mixer busy: a new note every second.
void feed_notes(playback::CueProducer& producer, std::uint32_t rate, Clock::time_point end) {
  // Built once and shared by each start, so synthesis does not repeat during the run. A note lasts
  // 2 s and a new one starts every second, so neighbouring notes overlap in the mixer.
  const auto note = bass_note(rate);
  while (Clock::now() < end) {
    (void)playback::start_cue(producer, note);
    // The cap at `end` keeps the last sleep from running past the requested length: with 0.4 s
    // left it sleeps 0.4 s, not 1 s.
    std::this_thread::sleep_until(std::min(end, Clock::now() + 1s));
  }
}

int run_alsa_null(double seconds) {
  auto backend = device::make_alsa_backend();
  auto dev = device::select_output_device(*backend, std::string("null"));
  if (!dev) {
    fmt::print(stderr, "(a) {}\n", dev.error().message());
    return 1;
  }
  // 48000 is only the request. Everything after this uses the rate, channel count and format from
  // the returned config, including the note and the conversion to seconds.
  auto config = device::choose_output_config(**dev, 48000);
  if (!config) {
    fmt::print(stderr, "(a) {}\n", config.error().message());
    return 1;
  }
  // The channel is split here: the mixer moves into the render state for the callback, while the
  // producer stays on this thread to start notes.
  auto channel = playback::make_cue_channel(config->sample_rate);
  std::atomic<std::uint64_t> frames{0};
  auto hand_over = device::make_render_hand_over(
      device::make_device_render_state(std::move(channel.mixer), std::nullopt, config->channels, kFrames));
  auto stream = device::build_stream_for_format(
      **dev, device::OutputStreamConfig{kFrames, config->sample_rate, config->channels}, config->sample_format,
      hand_over, device::make_output_health(false), CountingAudition{&frames});
  if (!stream) {
    fmt::print(stderr, "(a) {}\n", stream.error().message());
    return 1;
  }
  const auto start = Clock::now();
  const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  if (auto played = (*stream)->play(); !played) {
    fmt::print(stderr, "(a) {}\n", played.error());
    return 1;
  }
  feed_notes(channel.producer, config->sample_rate, end);
  // Must be read before the reset below, which destroys the stream.
  const std::uint64_t underruns = (*stream)->underruns();
  stream->reset();
  // Taken after the stream is gone, so the time to stop it counts as wall time.
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  // The counter holds frames, not samples, as it adds the length of one channel per callback:
  // 28,800,000 at 48 kHz is 600 s, whatever the channel count.
  const double audio = static_cast<double>(frames.load()) / config->sample_rate;
  fmt::print("(a) ALSA null, {} frames, {} Hz, {} ch, {}: {:.1f} s of audio in {:.1f} s wall = {:.0f} audio s/s, "
             "{} underruns\n",
             kFrames, config->sample_rate, config->channels, device::to_string(config->sample_format), audio, wall,
             audio / wall, underruns);
  return 0;
}

int run_scripted(double seconds) {
  constexpr std::uint32_t rate = 48000;
  // Room for one duration per period: 60 s * 48000 / 512 = 5625, plus 16 spare for callbacks
  // beyond the nominal count.
  const auto periods = static_cast<std::size_t>(seconds * rate / kFrames) + 16;
  device::ScriptedBackend backend({.devices = {device::ScriptedDevice{.name = "scripted"}},
                                   .stream = {.pacing = device::ScriptedPacing::Paced, .duration_capacity = periods}});
  auto dev = backend.default_output_device();
  auto channel = playback::make_cue_channel(rate);
  std::atomic<std::uint64_t> frames{0};
  auto hand_over = device::make_render_hand_over(
      device::make_device_render_state(std::move(channel.mixer), std::nullopt, 2, kFrames));
  auto stream = device::build_stream_for_format(*dev, device::OutputStreamConfig{kFrames, rate, 2},
                                                device::SampleFormat::F32, hand_over,
                                                device::make_output_health(false), CountingAudition{&frames});
  if (!stream) {
    fmt::print(stderr, "(b) {}\n", stream.error().message());
    return 1;
  }
  // A separate handle to the stream's records, taken once the stream exists. It is still read
  // after the stream has been reset, for durations, callbacks and deadline misses.
  auto control = backend.latest_stream();
  const auto end =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  (void)(*stream)->play();
  feed_notes(channel.producer, rate, end);
  // Ends the stream before the durations are collected, so the figures describe a finished run.
  stream->reset();
  auto durations = control->durations();
  // The percentiles and the maximum below rely on ascending order.
  std::sort(durations.begin(), durations.end());
  // Picks the value at index q * n, rounded down, without interpolation: of 5625 durations p50 is
  // index 2812 and p99 index 5568. The clamp keeps q = 1 on the last element, and an empty run
  // gives 0.
  auto at = [&](double q) {
    if (durations.empty()) return 0.0;
    const auto i = std::min(durations.size() - 1, static_cast<std::size_t>(q * static_cast<double>(durations.size())));
    return std::chrono::duration<double, std::micro>(durations[i]).count();
  };
  // The time budget of one callback: 512 frames at 48 kHz last about 10,667 us.
  const double period_us = 1e6 * kFrames / rate;
  fmt::print("(b) scripted, real clock, {} frames at {} Hz (period {:.0f} us): {} callbacks, {} deadline misses; "
             "callback p50 {:.1f} us, p99 {:.1f} us, max {:.1f} us\n",
             kFrames, rate, period_us, control->callbacks(), control->deadline_misses(), at(0.5), at(0.99),
             durations.empty() ? 0.0 : std::chrono::duration<double, std::micro>(durations.back()).count());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 600, scripted_seconds = 60;
  std::string part = "both";
  // Arguments are read as flag and value pairs, hence the step of 2.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[i + 1]);
    else if (std::strcmp(argv[i], "--scripted-seconds") == 0) scripted_seconds = std::atof(argv[i + 1]);
    else if (std::strcmp(argv[i], "--part") == 0) part = argv[i + 1];
    else {
      // Exit status 2 means bad usage, apart from the 1 of a run that could not start.
      fmt::print(stderr, "usage: output_run_bench [--seconds N] [--scripted-seconds N] [--part a|b|both]\n");
      return 2;
    }
  }
  // The results are combined with |=, so (b) still runs after (a) has failed, and the exit status
  // is 1 if either did.
  int status = 0;
  if (part == "a" || part == "both") status |= run_alsa_null(seconds);
  if (part == "b" || part == "both") status |= run_scripted(scripted_seconds);
  return status;
}
