// Gaps in playback on a busy machine. The application runs headless (the
// kit's harness runs its logic and UI pass, with the real worker) and plays
// to ALSA's default output for a number of seconds, as a person pressing
// Play would; playback_gap_bench.sh points that output at a private
// PulseAudio null sink, records the sink's monitor with parec and starts the
// busy threads beside it.
//
//   playback_gap_bench play CASE [--seconds N] [--device-rate HZ]
//     CASE: song      a 4-minute 44.1 kHz stereo recording
//           tab       a 4-minute tab-only project (the synth alone)
//           edit      the song with its notes, one note edited, then Play
//     --device-rate   the only rate the output takes (48000: every track
//                     is converted while it plays); 0 takes what it offers
//     prints: the longest time the playhead stood still while playing, the
//     seconds to the first sound, the output's underruns and the status
//     line's last playback message
//
//   playback_gap_bench scan FILE [--rate HZ]
//     FILE: 16-bit stereo frames at HZ (48000), as parec records them.
//     prints: the silent gaps over 50 ms between the first and the last
//     sound, the longest, the silent time in all, and the silence from the
//     last sound to the end of the recording (a player that fell silent
//     before it stopped)
//
//   playback_gap_bench song FILE
//     writes the 4-minute recording as a WAV file, for a simple player

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/state/actions/apply_commands.hpp"
#include "app/state/document_commands.hpp"
#include "app/state/editor_app.hpp"
#include "bench/app/headless_app.hpp"
#include "core/device/alsa_backend.hpp"
#include "core/device/backend.hpp"
#include "engine/infra/playback_controller.hpp"
#include "engine/infra/playback_session.hpp"
#include "engine/infra/synth_track.hpp"
#include "engine/service/export_wav.hpp"

namespace {

using clock_type = std::chrono::steady_clock;
using mln::app::EditorApp;

constexpr std::uint32_t kRate = 44100;
constexpr std::uint64_t kSongMs = 4 * 60 * 1000;
constexpr double kPi = 3.141592653589793;

double ms_between(clock_type::time_point a, clock_type::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// A song that never falls silent: a chord every two seconds over a bass line
// of eighth notes, each voice with a slow swell, so any stretch of digital
// silence in the output is a gap of playback.
mln::pcm::AudioBuffer song() {
  const std::size_t frames = static_cast<std::size_t>(kSongMs * kRate / 1000);
  mln::pcm::AudioBuffer b{mln::pcm::ChannelLayout::stereo(), std::vector<float>(2 * frames), kRate, false};
  constexpr double chords[4][3] = {{220.0, 277.2, 329.6}, {196.0, 246.9, 293.7}, {174.6, 220.0, 261.6},
                                   {196.0, 246.9, 311.1}};
  constexpr double bass[4] = {55.0, 49.0, 43.65, 49.0};
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const auto bar = static_cast<std::size_t>(t / 2.0) % 4;
    const double eighth = std::fmod(t, 0.25) / 0.25;
    double l = 0.0, r = 0.0;
    for (std::size_t v = 0; v < 3; ++v) {
      const double x = std::sin(2.0 * kPi * chords[bar][v] * t) * (0.6 + 0.4 * std::sin(2.0 * kPi * 0.3 * t + v));
      l += x * (v == 2 ? 0.5 : 1.0);
      r += x * (v == 0 ? 0.5 : 1.0);
    }
    const double pluck = 0.5 + 0.5 * std::exp(-4.0 * eighth);
    const double low = std::sin(2.0 * kPi * bass[bar] * t) * pluck;
    b.samples[2 * i] = static_cast<float>(0.09 * l + 0.3 * low);
    b.samples[2 * i + 1] = static_cast<float>(0.09 * r + 0.3 * low);
  }
  return b;
}

// Legato quarter notes over the whole song on every string.
std::vector<mln::domain::Note> notes_for(std::uint64_t length_ms) {
  std::vector<mln::domain::Note> notes;
  constexpr std::uint64_t step_ms = 250;
  for (std::uint64_t i = 0; i * step_ms < length_ms; ++i) {
    mln::domain::Note n;
    n.id = "note-" + std::to_string(i + 1);
    n.start_ms = i * step_ms;
    n.end_ms = std::min(length_ms, n.start_ms + step_ms);
    n.string = static_cast<std::uint8_t>(i % 4);
    n.fret = static_cast<std::uint8_t>(i % 5);
    n.pitch = 28 + static_cast<std::int32_t>(5 * (3 - n.string)) + n.fret;
    n.velocity = static_cast<std::uint8_t>(80 + (i * 7) % 40);
    n.confidence = 0.9f;
    notes.push_back(std::move(n));
  }
  return notes;
}

// ALSA's default output, taking only `rate` where one is given, as a sink
// whose device runs at that rate.
class OneRateDevice final : public mln::device::OutputDevice {
 public:
  OneRateDevice(std::unique_ptr<mln::device::OutputDevice> inner, std::uint32_t rate)
      : inner_(std::move(inner)), rate_(rate) {}
  std::string name() const override { return inner_->name(); }
  std::expected<mln::device::DeviceOutputConfig, std::string> default_output_config() override {
    auto config = inner_->default_output_config();
    if (config && rate_ != 0) config->sample_rate = rate_;
    return config;
  }
  std::expected<std::vector<mln::device::SupportedOutputRange>, std::string> supported_output_configs() override {
    auto ranges = inner_->supported_output_configs();
    if (!ranges || rate_ == 0) return ranges;
    std::vector<mln::device::SupportedOutputRange> kept;
    for (auto r : *ranges) {
      if (r.min_sample_rate > rate_ || r.max_sample_rate < rate_) continue;
      r.min_sample_rate = r.max_sample_rate = rate_;
      kept.push_back(r);
    }
    return kept;
  }
  std::expected<std::unique_ptr<mln::device::OutputStream>, std::string> build_output_stream(
      const mln::device::OutputStreamConfig& config, mln::device::SampleFormat format,
      std::unique_ptr<mln::device::DataCallback> data, mln::device::ErrorCallback error) override {
    auto stream = inner_->build_output_stream(config, format, std::move(data), std::move(error));
    if (stream) last_stream = stream->get();
    return stream;
  }

  inline static std::atomic<mln::device::OutputStream*> last_stream{nullptr};

 private:
  std::unique_ptr<mln::device::OutputDevice> inner_;
  std::uint32_t rate_;
};

class OneRateBackend final : public mln::device::AudioBackend {
 public:
  explicit OneRateBackend(std::uint32_t rate) : inner_(mln::device::make_alsa_backend()), rate_(rate) {}
  std::expected<std::vector<std::unique_ptr<mln::device::OutputDevice>>, std::string> output_devices() override {
    return inner_->output_devices();
  }
  std::unique_ptr<mln::device::OutputDevice> default_output_device() override {
    auto inner = inner_->default_output_device();
    if (!inner) return nullptr;
    return std::make_unique<OneRateDevice>(std::move(inner), rate_);
  }

 private:
  std::unique_ptr<mln::device::AudioBackend> inner_;
  std::uint32_t rate_;
};

// The application on ALSA's default output.
struct Bench : mln::bench::HeadlessApp {
  explicit Bench(std::uint32_t device_rate) : HeadlessApp(options_for(device_rate)) {}

  static mln::app::AppStartOptions options_for(std::uint32_t device_rate) {
    mln::app::AppStartOptions options;
    options.start_audition = false;
    options.audio_backend = std::make_shared<OneRateBackend>(device_rate);
    return options;
  }
};

void install_song(EditorApp& app, bool with_notes) {
  app.document.audio_metadata = mln::domain::AudioMetadata{
      .path = "bench.wav", .sample_rate = kRate, .channels = 2, .duration_ms = kSongMs,
      .total_frames = kSongMs * kRate / 1000, .peak_amplitude = 0.5f};
  app.document.transport_status.session_length_ms = kSongMs;
  app.playback_session =
      mln::infra::playback_session_from_decoded("bench:song", song(), std::nullopt, std::nullopt);
  if (with_notes) app.document.notes = notes_for(kSongMs);
}

int play(std::string_view which, double seconds, std::uint32_t device_rate) {
  Bench b(device_rate);
  EditorApp& app = *b.app;
  if (which == "song") {
    install_song(app, false);
  } else if (which == "tab") {
    app.document.notes = notes_for(kSongMs);
    app.document.transport_status.session_length_ms = kSongMs;
  } else if (which == "edit") {
    install_song(app, true);
    app.document.synth_strip.muted = false;
    // The song's synth as it stood before the edit, levelled to the song as
    // a transcription leaves it.
    mln::pcm::AudioBuffer synth = mln::infra::render_synth_track(app.document.notes, kSongMs);
    const auto gain = mln::infra::synth_level_gain(synth, app.playback_session->mix.buffer());
    if (gain) synth = mln::infra::scaled_synth(std::move(synth), *gain);
    app.playback_session = mln::infra::with_synth_track(std::move(*app.playback_session), std::move(synth));
    app.playback_session->synth_gain = gain;
  } else {
    std::fprintf(stderr, "playback_gap_bench: unknown case %s\n", std::string(which).c_str());
    return 2;
  }
  for (int i = 0; i < 10; ++i) b.frame();
  if (which == "edit") {
    app.document.notes[40].pitch += 1;
    app.notes_changed = true;
    app.notes_edited = true;
    app.document.dirty = true;
  }
  const auto pressed = clock_type::now();
  b.frame([](EditorApp& a) { mln::app::apply_action(a, mln::app::actions::TogglePlay{}); });

  std::optional<clock_type::time_point> first_play;
  std::optional<std::uint64_t> last_position;
  clock_type::time_point last_move = pressed;
  double longest_wait_ms = 0.0;
  std::uint64_t waits_over_50 = 0;
  bool in_wait = false;
  std::string last_failure;
  const auto end = pressed + std::chrono::duration<double>(seconds);
  while (clock_type::now() < end) {
    b.frame();
    const auto status = mln::infra::playback_status(app.playback, app.document);
    const auto now = clock_type::now();
    if (auto failure = mln::infra::take_playback_failure(app.playback)) last_failure = *failure;
    if (!status || status->playing != 1) {
      if (first_play) break;  // stopped after it had started: a failure
      std::this_thread::sleep_for(std::chrono::milliseconds(4));
      continue;
    }
    // Waits count once the playhead has first moved: before that the
    // output is still opening, which is the time to sound, not a stall.
    if (!last_position) {
      last_position = status->position_ms;
    } else if (!first_play) {
      if (status->position_ms != *last_position) {
        first_play = now;
        last_position = status->position_ms;
        last_move = now;
      }
    } else if (status->position_ms != *last_position) {
      last_position = status->position_ms;
      last_move = now;
      in_wait = false;
    } else {
      const double still = ms_between(last_move, now);
      longest_wait_ms = std::max(longest_wait_ms, still);
      if (still > 50.0 && !in_wait) {
        in_wait = true;
        ++waits_over_50;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
  }
  const mln::device::OutputStream* stream = OneRateDevice::last_stream.load();
  std::printf("case %s  device-rate %u  seconds %.0f\n", std::string(which).c_str(), device_rate, seconds);
  std::printf("playhead waits over 50 ms %llu  longest wait %.0f ms  first moving after %.2f s\n",
              static_cast<unsigned long long>(waits_over_50), longest_wait_ms,
              first_play ? ms_between(pressed, *first_play) / 1000.0 : -1.0);
  std::printf("underruns %llu  final position %llu ms\n",
              static_cast<unsigned long long>(stream ? stream->underruns() : 0),
              static_cast<unsigned long long>(last_position.value_or(0)));
  for (const auto& toast : app.toasts) std::printf("toast \"%s\"\n", toast.text.c_str());
  if (!last_failure.empty()) std::printf("failure \"%s\"\n", last_failure.c_str());
  mln::app::apply_action(app, mln::app::actions::Stop{});
  mln::app::app_on_exit(app);
  return first_play ? 0 : 1;
}

int scan(const std::string& path, std::uint32_t rate) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "playback_gap_bench: cannot read %s\n", path.c_str());
    return 1;
  }
  std::vector<std::int16_t> samples;
  {
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    samples.resize(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  }
  const std::size_t frames = samples.size() / 2;
  auto loud = [&](std::size_t f) { return std::abs(samples[2 * f]) > 2 || std::abs(samples[2 * f + 1]) > 2; };
  std::size_t first = 0;
  while (first < frames && !loud(first)) ++first;
  std::size_t last = frames;
  while (last > first && !loud(last - 1)) --last;
  const double frame_ms = 1000.0 / rate;
  std::size_t gaps = 0, run = 0, longest = 0, silent = 0;
  auto close_run = [&] {
    if (run * frame_ms > 50.0) {
      ++gaps;
      silent += run;
      longest = std::max(longest, run);
    }
    run = 0;
  };
  for (std::size_t f = first; f < last; ++f) {
    if (loud(f)) {
      close_run();
    } else {
      ++run;
    }
  }
  close_run();
  std::printf("sounding %.1f s  gaps over 50 ms %zu  longest %.0f ms  silent in all %.2f s  then silent %.2f s\n",
              static_cast<double>(last - first) / rate, gaps, static_cast<double>(longest) * frame_ms,
              static_cast<double>(silent) / rate, static_cast<double>(frames - last) / rate);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  double seconds = 25.0;
  std::uint32_t device_rate = 48000;
  std::uint32_t rate = 48000;
  for (int i = 3; i + 1 < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--seconds") seconds = std::atof(argv[++i]);
    else if (arg == "--device-rate") device_rate = static_cast<std::uint32_t>(std::atoi(argv[++i]));
    else if (arg == "--rate") rate = static_cast<std::uint32_t>(std::atoi(argv[++i]));
  }
  if (mode == "play" && argc > 2) {
    char dir[] = "/tmp/playback-gap-bench-XXXXXX";
    if (mkdtemp(dir) == nullptr) return 1;
    setenv("XDG_CONFIG_HOME", dir, 1);
    const int code = play(argv[2], seconds, device_rate);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return code;
  }
  if (mode == "scan" && argc > 2) return scan(argv[2], rate);
  if (mode == "song" && argc > 2) {
    if (auto written = mln::service::export_wav_stem(argv[2], song()); !written) {
      std::fprintf(stderr, "playback_gap_bench: %s\n", written.error().message().c_str());
      return 1;
    }
    return 0;
  }
  std::fputs("Usage: playback_gap_bench play (song|tab|edit) [--seconds N] [--device-rate HZ]\n"
             "       playback_gap_bench scan FILE [--rate HZ]\n"
             "       playback_gap_bench song FILE.wav\n",
             stderr);
  return 2;
}
