// Tempo accuracy of analyze_tempo against aubio's `aubio tempo` on the same
// files in the same run: click tracks, the demo mix and the rendered songs
// of the development set; then the harmony stage's time and peak memory on
// a 4-minute song.
//
//   tempo_accuracy_bench [work directory]
//
// The songs (tools/devset: drums, bass and chords, one in 3/4, and two of
// them again without drums; then the drum feels of tempo_feel_songs, counted
// apart too) need fluidsynth; they and aubio come from
// scripts/setup-devset. A reading counts when it lies within 2 % of the true
// tempo; an octave error is a reading within 2 % of 1/2, 2, 1/3 or 3 times
// it. Reported, not asserted.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/bpm/tempo_analysis.hpp"
#include "core/codec/audio_decode.hpp"
#include "core/codec/wav_writer.hpp"
#include "engine/infra/demo_song.hpp"
#include "engine/service/harmony_analysis.hpp"
#include "tests/support/run_program.hpp"
#include "tools/devset/render.hpp"
#include "tools/devset/tempo_feel_songs.hpp"
#include "tools/devset/tempo_songs.hpp"

namespace {

namespace fs = std::filesystem;
constexpr std::uint32_t kRate = 44100;
const fs::path kAubio = "/usr/bin/aubio";

struct Track {
  std::string name;
  double true_bpm;
  mln::pcm::AudioBuffer audio;
};

// 30 s of 1 kHz clicks (2 kHz on every fourth) after 0.7 s of silence.
mln::pcm::AudioBuffer click_track(double bpm) {
  mln::pcm::AudioBuffer b;
  b.sample_rate = kRate;
  b.samples.assign(30 * kRate, 0.0f);
  const double period = 60.0 / bpm;
  int beat = 0;
  for (double t = 0.7; t < 30.0; t += period, ++beat) {
    const double hz = beat % 4 == 0 ? 2000.0 : 1000.0;
    const auto at = static_cast<std::size_t>(std::llround(t * kRate));
    for (std::size_t i = 0; i < 1323 && at + i < b.samples.size(); ++i) {
      const double s = static_cast<double>(i) / kRate;
      b.samples[at + i] = static_cast<float>(0.7 * std::exp(-s * 120.0) * std::sin(2.0 * std::numbers::pi * hz * s));
    }
  }
  return b;
}

// aubio prints one line, "120.04 bpm".
std::optional<double> aubio_tempo(const fs::path& wav) {
  const auto run = mln::test::run_program({kAubio.string(), "tempo", "-i", wav.string()});
  if (!run || run->exit_status != 0) return std::nullopt;
  const double bpm = std::strtod(run->output.c_str(), nullptr);
  if (!(bpm > 0.0) || !std::isfinite(bpm)) return std::nullopt;
  return bpm;
}

// The development set's songs, and the first two again without drums.
void add_devset_songs(std::vector<Track>& tracks, const fs::path& work) {
  if (!mln::devset::renderer_available()) {
    std::printf("songs skipped: needs fluidsynth and FluidR3_GM.sf2 (run scripts/setup-devset)\n");
    return;
  }
  auto songs = mln::devset::tempo_songs();
  for (std::size_t i = 0; i < 2 && i < songs.size(); ++i) {
    auto drumless = songs[i];
    drumless.name += ", no drums";
    std::erase_if(drumless.midi.notes, [](const mln::devset::MidiNote& n) { return n.channel == 9; });
    songs.push_back(std::move(drumless));
  }
  for (auto& s : mln::devset::tempo_feel_songs()) songs.push_back({s.name, std::move(s.midi), s.seconds, s.tonic, s.minor});
  for (std::size_t i = 0; i < songs.size(); ++i) {
    const fs::path wav = mln::devset::render_song(songs[i].midi, work / fmt::format("song-{}", i), kRate);
    auto audio = wav.empty() ? std::nullopt : std::optional(mln::codec::decode_file(wav, mln::codec::unlimited_decode_limits()));
    if (!audio || !*audio) {
      std::printf("%s: rendering failed\n", songs[i].name.c_str());
      continue;
    }
    tracks.push_back({songs[i].name, songs[i].midi.bpm, std::move(**audio)});
  }
}

bool within(double value, double target, double share) { return std::abs(value - target) <= share * target; }

bool octave_error(double value, double truth) {
  for (double f : {0.5, 2.0, 1.0 / 3.0, 3.0}) {
    if (within(value, f * truth, 0.02)) return true;
  }
  return false;
}

std::string reading(std::optional<double> v) { return v ? fmt::format("{:.2f}", *v) : std::string("-"); }
std::string error_pct(std::optional<double> v, double truth) {
  return v ? fmt::format("{:+.1f}", 100.0 * (*v - truth) / truth) : std::string("-");
}

long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// In a child process, so that the peak is the stage's own.
void harmony_run(const mln::pcm::AudioBuffer& demo_mix) {
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) {
    std::printf("harmony stage: fork failed\n");
    return;
  }
  if (pid == 0) {
    mln::pcm::AudioBuffer song = demo_mix;
    const std::size_t target = static_cast<std::size_t>(240) * kRate * demo_mix.channel_count();
    song.samples.clear();
    song.samples.reserve(target);
    while (song.samples.size() < target) {
      const std::size_t n = std::min(target - song.samples.size(), demo_mix.samples.size());
      song.samples.insert(song.samples.end(), demo_mix.samples.begin(), demo_mix.samples.begin() + static_cast<long>(n));
    }
    const long before = peak_rss_kib();
    const auto start = std::chrono::steady_clock::now();
    const auto result = mln::service::run_harmony_analysis(song, nullptr);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("harmony stage, 4-minute song (the demo mix repeated): %.2f s, peak RSS %.1f MiB "
                "(%.1f MiB before the call), %s\n",
                seconds, peak_rss_kib() / 1024.0, before / 1024.0,
                result ? fmt::format("{} regions, tempo {}", result->chord_regions.size(),
                                     result->tempo_bpm ? fmt::format("{:.2f}", *result->tempo_bpm) : "none")
                             .c_str()
                       : result.error().text.c_str());
    std::fflush(stdout);
    _exit(result ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
}

}  // namespace

int main(int argc, char** argv) {
  const bool have_aubio = mln::test::program_installed(kAubio);
  const fs::path work =
      argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / ("mln-tempo-devset-" + std::to_string(getpid()));
  fs::create_directories(work);

  // First, while this process holds little but the demo.
  const auto demo = mln::infra::render_demo_groove_audio(mln::infra::build_demo_groove_document());
  harmony_run(demo.mix);

  std::vector<Track> tracks;
  for (double bpm : {60.0, 75.0, 90.0, 100.0, 112.0, 120.0, 128.0, 140.0, 160.0, 174.0}) {
    tracks.push_back({fmt::format("clicks-{}", bpm), bpm, click_track(bpm)});
  }
  tracks.push_back({"demo-mix", 112.0, demo.mix});
  add_devset_songs(tracks, work);

  std::printf("%-34s %7s %8s %8s %7s %7s %6s %6s\n", "track", "true", "ours", "aubio", "err%", "aubio%", "oct", "a-oct");
  int ours_ok = 0, aubio_ok = 0, ours_octave = 0, aubio_octave = 0, aubio_runs = 0;
  std::vector<std::optional<double>> readings;
  for (const Track& track : tracks) {
    const auto t = mln::bpm::analyze_tempo(track.audio, {70.0f, 180.0f});
    std::optional<double> ours;
    if (t) ours = t->bpm;
    readings.push_back(ours);
    std::optional<double> theirs;
    if (have_aubio) {
      const fs::path wav = work / (track.name + ".wav");
      if (mln::codec::write_wav_file(wav, track.audio)) theirs = aubio_tempo(wav);
      ++aubio_runs;
    }
    const bool o_ok = ours && within(*ours, track.true_bpm, 0.02);
    const bool a_ok = theirs && within(*theirs, track.true_bpm, 0.02);
    const bool o_oct = ours && octave_error(*ours, track.true_bpm);
    const bool a_oct = theirs && octave_error(*theirs, track.true_bpm);
    ours_ok += o_ok;
    aubio_ok += a_ok;
    ours_octave += o_oct;
    aubio_octave += a_oct;
    std::printf("%-34s %7.2f %8s %8s %7s %7s %6s %6s%s\n", track.name.c_str(), track.true_bpm, reading(ours).c_str(),
                reading(theirs).c_str(), error_pct(ours, track.true_bpm).c_str(),
                error_pct(theirs, track.true_bpm).c_str(), o_oct ? "yes" : "", a_oct ? "yes" : "",
                t ? "" : ("  " + t.error().message()).c_str());
  }
  // The songs of hard drum feels on their own ("t4-", "t5-").
  for (const std::string kind : {"t4-", "t5-"}) {
    int right = 0, count = 0;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
      if (!tracks[i].name.starts_with(kind)) continue;
      ++count;
      right += readings[i] && within(*readings[i], tracks[i].true_bpm, 0.02);
    }
    if (count > 0) std::printf("%s songs within 2 %%: %d/%d\n", kind.c_str(), right, count);
  }
  const auto n = static_cast<double>(tracks.size());
  std::printf("within 2 %%: ours %d/%zu (%.0f %%), octave errors %d", ours_ok, tracks.size(), 100.0 * ours_ok / n,
              ours_octave);
  if (have_aubio) {
    std::printf("; aubio %d/%d (%.0f %%), octave errors %d\n", aubio_ok, aubio_runs, 100.0 * aubio_ok / aubio_runs,
                aubio_octave);
  } else {
    std::printf("; aubio not installed (run scripts/setup-devset)\n");
  }
  if (argc <= 1) fs::remove_all(work);
  return 0;
}
