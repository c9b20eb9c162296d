// The longest frame of the window loop while long work starts, and how soon
// Play sounds on a long tab-only project. Headless (the kit's harness runs
// the application's logic and UI pass), with the real worker and a scripted
// output paced at real time:
//
//   stall_bench [--skip-open] [--skip-tab] [--device-rate HZ]
//
//   The scripted output runs at 48000 Hz unless told: a track at another
//   rate is then converted while it plays, as on a device that takes no
//   other rate; --device-rate 44100 is a device that plays the tracks as
//   they are.
//
//   play after edit    a 10-minute song with 2,400 notes, one note changed
//                      while stopped, then Play: seconds to the first
//                      non-silent output sample, and the longest frame
//                      until then
//   open + transcribe  a 10-minute WAV opened: the longest frame until its
//                      transcription has started and run for a second
//   save               the song with its two stems saved as a bundle: the
//                      longest frame until the save ends
//   tab-only Play      a 30-minute bundle of 7,198 notes and no audio,
//                      opened, Play pressed as the document shows: seconds
//                      to the first non-silent output sample; then a note
//                      edited while the whole track renders: seconds until
//                      the track that plays is of the edited notes
//
// Quiet-machine figures: run it alone. The goal is 50 ms per frame and 1 s
// to sound; both are reported, not enforced.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "app/state/actions/apply_commands.hpp"
#include "app/state/document_commands.hpp"
#include "app/state/editor_app.hpp"
#include "bench/app/headless_app.hpp"
#include "core/device/scripted_backend.hpp"
#include "engine/infra/playback_session.hpp"
#include "engine/service/export_wav.hpp"

namespace {

using clock_type = std::chrono::steady_clock;
using mln::app::EditorApp;

constexpr std::uint32_t kRate = 44100;
constexpr std::uint64_t kTenMinutesMs = 10 * 60 * 1000;
constexpr std::uint64_t kThirtyMinutesMs = 30 * 60 * 1000;
std::uint32_t g_device_rate = 48000;

// Notes every `step_ms` over every string, as a played part has them.
std::vector<mln::domain::Note> spread_notes(std::size_t count, std::uint64_t step_ms) {
  std::vector<mln::domain::Note> notes;
  notes.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    mln::domain::Note n;
    n.id = "note-" + std::to_string(i + 1);
    n.start_ms = static_cast<std::uint64_t>(i) * step_ms;
    n.end_ms = n.start_ms + step_ms * 3 / 4;
    n.string = i % 4;
    n.fret = static_cast<std::uint8_t>(i % 7);
    n.pitch = 28 + static_cast<std::int32_t>(5 * (3 - n.string)) + n.fret;
    n.velocity = static_cast<std::uint8_t>(70 + (i * 7) % 50);
    n.confidence = 0.9f;
    notes.push_back(std::move(n));
  }
  return notes;
}

// A stereo tone of `ms`, loud enough to be a mix or a stem.
mln::pcm::AudioBuffer tone(std::uint64_t ms, double hz, float level) {
  const std::size_t frames = static_cast<std::size_t>(ms * kRate / 1000);
  mln::pcm::AudioBuffer b{mln::pcm::ChannelLayout::stereo(), std::vector<float>(2 * frames), kRate, false};
  for (std::size_t i = 0; i < frames; ++i) {
    const float x = level * static_cast<float>(std::sin(2.0 * 3.141592653589793 * hz * static_cast<double>(i) / kRate));
    b.samples[2 * i] = x;
    b.samples[2 * i + 1] = x;
  }
  return b;
}

// The application on a scripted output paced at real time, which notes when
// its first non-silent sample goes out.
struct Bench : mln::bench::HeadlessApp {
  std::shared_ptr<std::atomic<std::int64_t>> first_sound_ns;
  clock_type::time_point epoch;

  Bench() : Bench(std::make_shared<std::atomic<std::int64_t>>(0), clock_type::now()) {}

  Bench(std::shared_ptr<std::atomic<std::int64_t>> sound, clock_type::time_point start)
      : HeadlessApp(options_for(sound, start)), first_sound_ns(std::move(sound)), epoch(start) {}

  static mln::app::AppStartOptions options_for(std::shared_ptr<std::atomic<std::int64_t>> sound,
                                               clock_type::time_point start) {
    mln::device::ScriptedStreamScript stream{.pacing = mln::device::ScriptedPacing::Paced};
    stream.observer = [sound, start](const mln::device::SampleBlock& block) {
      if (sound->load() != 0) return;
      for (const float x : block.as<float>()) {
        if (std::abs(x) > 1e-4f) {
          sound->store(std::chrono::duration_cast<std::chrono::nanoseconds>(clock_type::now() - start).count());
          return;
        }
      }
    };
    auto backend = std::make_shared<mln::device::ScriptedBackend>(mln::device::ScriptedBackendSpec{
        .devices = {mln::device::ScriptedDevice{
            .name = "bench",
            .default_config = mln::device::DeviceOutputConfig{mln::device::BufferRange{16, 16384}, g_device_rate, 2,
                                                              mln::device::SampleFormat::F32}}},
        .stream = stream});
    mln::app::AppStartOptions options;
    options.start_audition = false;
    options.audio_backend = backend;
    return options;
  }

  // Frames at about 60 per second until `done` or `limit`; the longest.
  double longest_until(const std::function<bool()>& done, std::chrono::seconds limit) {
    double longest = 0.0;
    const auto t0 = clock_type::now();
    while (!done() && clock_type::now() - t0 < limit) {
      longest = std::max(longest, frame());
      std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    return longest;
  }

  double sound_seconds_after(clock_type::time_point t) const {
    const std::int64_t ns = first_sound_ns->load();
    if (ns == 0) return -1.0;
    return std::chrono::duration<double>(epoch + std::chrono::nanoseconds(ns) - t).count();
  }

  bool sounding() const { return first_sound_ns->load() != 0; }
  bool job_running() const { return app->current_job.running(); }
};

void report(std::string_view name, double value, std::string_view unit, double goal) {
  std::printf("%-34s %10.1f %s   (goal %.0f %s)\n", std::string(name).c_str(), value, std::string(unit).c_str(), goal,
              std::string(unit).c_str());
}

// (a) Play after an edit made while stopped.
void play_after_edit() {
  Bench b;
  EditorApp& app = *b.app;
  app.document.notes = spread_notes(2400, 250);
  app.document.audio_metadata = mln::domain::AudioMetadata{
      .path = "bench.wav", .sample_rate = kRate, .channels = 2, .duration_ms = kTenMinutesMs,
      .total_frames = kTenMinutesMs * kRate / 1000, .peak_amplitude = 0.5f};
  app.document.synth_strip.muted = false;
  app.document.transport_status.session_length_ms = kTenMinutesMs;
  app.playback_session = mln::infra::with_synth_track(
      mln::infra::playback_session_from_decoded("bench:mix", tone(kTenMinutesMs, 110.0, 0.3f), std::nullopt,
                                                std::nullopt),
      tone(kTenMinutesMs, 55.0, 0.2f));
  app.playback_session->synth_gain = 1.0;  // levelled, as a transcription leaves it
  for (int i = 0; i < 10; ++i) b.frame();
  // The edit: one note a semitone up, as the editor marks it.
  app.document.notes[4].pitch += 1;
  app.notes_changed = true;
  app.notes_edited = true;
  app.document.dirty = true;
  const auto pressed = clock_type::now();
  double longest = b.frame([](EditorApp& a) { mln::app::apply_action(a, mln::app::actions::TogglePlay{}); });
  longest = std::max(longest, b.longest_until([&] { return b.sounding(); }, std::chrono::seconds(120)));
  report("play after edit, Play to sound", b.sound_seconds_after(pressed), "s", 1.0);
  report("play after edit, longest frame", longest, "ms", 50.0);
  mln::app::apply_action(app, mln::app::actions::Stop{});
  mln::app::app_on_exit(app);
}

// (b) open and transcribe, then (c) save with stems.
void open_transcribe_save(const std::filesystem::path& dir) {
  const std::filesystem::path wav = dir / "ten-minutes.wav";
  if (auto written = mln::service::export_wav_stem(wav, tone(kTenMinutesMs, 82.4, 0.4f)); !written) {
    std::fprintf(stderr, "stall_bench: %s\n", written.error().message().c_str());
    return;
  }
  Bench b;
  EditorApp& app = *b.app;
  for (int i = 0; i < 10; ++i) b.frame();
  double longest = b.frame([&](EditorApp& a) { mln::app::open_path(a, wav); });
  // The decode ends; the transcription starts with its cancel token.
  longest = std::max(longest, b.longest_until([&] { return app.current_job.running() && app.current_job.token; },
                                              std::chrono::seconds(120)));
  const auto started = clock_type::now();
  longest = std::max(longest, b.longest_until([&] { return clock_type::now() - started > std::chrono::seconds(1); },
                                              std::chrono::seconds(5)));
  report("open + transcribe, longest frame", longest, "ms", 50.0);
  b.frame([](EditorApp& a) { mln::app::apply_action(a, mln::app::actions::CancelJob{}); });
  (void)b.longest_until([&] { return !b.job_running(); }, std::chrono::seconds(300));
  for (int i = 0; i < 10; ++i) b.frame();

  if (app.playback_session) {
    mln::infra::install_separated_stems(*app.playback_session, tone(kTenMinutesMs, 41.2, 0.3f),
                                        tone(kTenMinutesMs, 220.0, 0.2f));
  }
  const std::filesystem::path bundle = dir / "ten-minutes.mlnproj";
  longest = b.frame([&](EditorApp& a) { mln::app::save_project(a, bundle); });
  longest = std::max(longest, b.longest_until([&] { return !b.job_running(); }, std::chrono::seconds(300)));
  report("save with stems, longest frame", longest, "ms", 50.0);
  mln::app::app_on_exit(app);
}

// (d) Play as soon as a long tab-only project shows.
void tab_only_play(const std::filesystem::path& dir) {
  const std::filesystem::path bundle = dir / "thirty-minutes.mlnproj";
  {
    Bench maker;
    EditorApp& app = *maker.app;
    app.document.notes = spread_notes(7198, kThirtyMinutesMs / 7198);
    app.document.transport_status.session_length_ms = kThirtyMinutesMs;
    maker.frame([&](EditorApp& a) { mln::app::save_project(a, bundle); });
    (void)maker.longest_until([&] { return !maker.job_running(); }, std::chrono::seconds(120));
    mln::app::app_on_exit(app);
  }
  Bench b;
  EditorApp& app = *b.app;
  for (int i = 0; i < 10; ++i) b.frame();
  b.frame([&](EditorApp& a) { mln::app::open_path(a, bundle); });
  (void)b.longest_until([&] { return !b.job_running() && !app.document.notes.empty(); }, std::chrono::seconds(120));
  const auto pressed = clock_type::now();
  double longest = b.frame([](EditorApp& a) { mln::app::apply_action(a, mln::app::actions::TogglePlay{}); });
  longest = std::max(longest, b.longest_until([&] { return b.sounding(); }, std::chrono::seconds(300)));
  report("30-min tab-only, Play to sound", b.sound_seconds_after(pressed), "s", 1.0);
  report("30-min tab-only, longest frame", longest, "ms", 50.0);

  // An edit while the whole track still renders behind the playing stretch:
  // seconds until the track playing is one of the edited notes.
  const std::uint64_t revision = app.synth_revision;
  const auto edited = clock_type::now();
  b.frame([](EditorApp& a) {
    a.document.notes[20].pitch += 1;
    a.notes_changed = true;
  });
  (void)b.longest_until([&] { return app.synth_revision > revision; }, std::chrono::seconds(300));
  report("30-min tab-only, edit to its track", std::chrono::duration<double>(clock_type::now() - edited).count(), "s",
         1.0);
  mln::app::apply_action(app, mln::app::actions::Stop{});
  mln::app::app_on_exit(app);
}

}  // namespace

int main(int argc, char** argv) {
  bool skip_tab = false;
  bool skip_open = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--skip-tab") skip_tab = true;
    if (arg == "--skip-open") skip_open = true;
    if (arg == "--device-rate" && i + 1 < argc) g_device_rate = static_cast<std::uint32_t>(std::atoi(argv[++i]));
  }
  std::printf("scripted output at %u Hz\n", g_device_rate);
  char dir[] = "/tmp/stall-bench-XXXXXX";
  if (mkdtemp(dir) == nullptr) return 1;
  setenv("XDG_CONFIG_HOME", dir, 1);
  play_after_edit();
  if (!skip_open) open_transcribe_save(dir);
  if (!skip_tab) tab_only_play(dir);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
