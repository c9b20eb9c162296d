// Speed, memory and tempo accuracy of the whole tempo analysis, against
// aubio's tempo tool as the reference.
//
//   analysis_bench [wav]
//
// Without a file it renders a 4-minute song of the tempo development set
// (tools/devset, needs scripts/setup-devset). Reports seconds per minute of
// audio for the whole analysis and for each stage, the peak resident memory
// during the analysis, the time `aubio tempo` takes on the same WAV and on a
// 1 s file (its start-up), and the ratio of the two; then the tempo found on
// every song of the development set by both. Reported, not asserted.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/codec/audio_decode.hpp"
#include "core/codec/wav_writer.hpp"
#include "core/tempo/analyze_audio.hpp"
#include "core/tempo/beat_grid.hpp"
#include "core/tempo/chroma_spectrogram.hpp"
#include "core/tempo/key_stage.hpp"
#include "core/tempo/normalization.hpp"
#include "core/tempo/onset_consensus.hpp"
#include "core/tempo/onset_energy_flux.hpp"
#include "core/tempo/onset_hfc_hpss.hpp"
#include "core/tempo/onset_spectral_flux.hpp"
#include "core/tempo/shared_features.hpp"
#include "core/tempo/silence_trim.hpp"
#include "core/tempo/tempo_decision.hpp"
#include "tests/support/run_program.hpp"
#include "tools/devset/render.hpp"
#include "tools/devset/tempo_songs.hpp"

namespace {

namespace fs = std::filesystem;
using namespace mln::tempo;
using Clock = std::chrono::steady_clock;

// Runs the whole analysis once for its time and peak memory, then repeats it stage by stage on the
// same samples to show where the time goes. The input is either the WAV given as argument or a
// rendered song, mixed down to mono first so that decoding stays out of the timings. aubio runs as
// a child process on the WAV file itself, so its time includes process start and file reading, and
// a second run on a clip of at most one second estimates that fixed cost. When the renderer is
// present, a last pass compares both tempo estimates with the known tempo of each development
// song.
const fs::path kAubio = "/usr/bin/aubio";

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// VmHWM of this process in MiB, after a reset through clear_refs when asked.
void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }
// Looks up one line such as "VmHWM:   204800 kB". The number parser skips the padding and stops at
// the unit, and dividing by 1024 turns 204800 kB into 200 MiB. A field that is not listed gives
// NaN.
double status_mib(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) / 1024.0;
  }
  return NAN;
}

// Averages the channels of each frame into one. The rate is written only on success, so callers
// start it at 0 and check the result first.
std::optional<std::vector<float>> mono_of(const fs::path& wav, std::uint32_t& rate) {
  auto audio = mln::codec::decode_file(wav, mln::codec::unlimited_decode_limits());
  if (!audio) return std::nullopt;
  const std::size_t channels = audio->channel_count();
  const std::size_t frames = audio->frame_count();
  std::vector<float> mono(frames, 0.0f);
  for (std::size_t i = 0; i < frames; ++i) {
    float sum = 0.0f;
    for (std::size_t c = 0; c < channels; ++c) {
      // Planar audio stores one channel after another, interleaved audio one frame after another:
      // in stereo, the right sample of frame 3 is at frames + 3 or at 7.
      sum += audio->planar ? audio->samples[c * frames + i] : audio->samples[i * channels + c];
    }
    mono[i] = sum / static_cast<float>(channels);
  }
  rate = audio->sample_rate;
  return mono;
}

// Shared by the whole analysis and the staged run, so both work with the same settings.
AnalysisConfig wrapper_config() {
  AnalysisConfig c = default_analysis_config();
  c.tempogram_max_candidates = 8;
  c.emit_tempogram_candidates = true;
  return c;
}

// The stages one by one, as the analysis runs them, each timed.
void stage_times(const std::vector<float>& input, std::uint32_t rate, double minutes) {
  const AnalysisConfig c = wrapper_config();
  std::vector<std::pair<std::string, double>> times;
  auto t = Clock::now();
  // Normalisation works in place, so it gets a copy and the caller's samples stay intact. The copy
  // is part of the time reported for this stage.
  std::vector<float> owned = input;
  (void)normalize_audio(owned, {-14.0f, 1.0f, c.normalization_method}, static_cast<float>(rate));
  times.emplace_back("normalisation", seconds_since(t));
  t = Clock::now();
  std::vector<float> signal = trim_silence(owned, rate, {c.frame_size, c.silence_threshold_db, 500}).value().samples;
  times.emplace_back("silence trimming", seconds_since(t));
  t = Clock::now();
  const auto energy = detect_energy_flux_onsets(signal, c.frame_size, c.hop_size, -20.0f).value();
  times.emplace_back("energy-flux onsets", seconds_since(t));
  t = Clock::now();
  const Spectrogram frames = magnitude_spectrogram(signal, c.frame_size, c.hop_size).value();
  times.emplace_back("shared spectrogram", seconds_since(t));
  t = Clock::now();
  OnsetLists lists;
  // Copied rather than moved, because the voting below consumes the lists and the energy onsets
  // are still needed as a fallback.
  lists.energy_flux = energy;
  const auto spectral = detect_spectral_flux_onsets(frames, c.onset_threshold_percentile).value();
  const auto hfc = detect_hfc_onsets(frames, rate, c.onset_threshold_percentile).value();
  // The spectral and HFC detectors report frame indices, while the energy onsets are already
  // sample positions. Multiplying by the hop brings them to one scale before the vote: with a hop
  // of 512, frame 10 becomes sample 5120.
  for (const auto f : spectral) lists.spectral_flux.push_back(f * c.hop_size);
  for (const auto f : hfc) lists.hfc.push_back(f * c.hop_size);
  const auto voted = vote_onsets(std::move(lists), c.onset_consensus_weights, c.onset_consensus_tolerance_ms, rate).value();
  std::vector<std::uint64_t> onsets;
  for (const auto& o : voted) {
    // An onset needs the support of at least two detectors. If none has it, the energy-flux onsets
    // are used alone, so the tempo stage still has something to work on.
    if (o.method_count >= 2) onsets.push_back(o.sample_position);
  }
  std::sort(onsets.begin(), onsets.end());
  if (onsets.empty()) onsets = energy;
  times.emplace_back("onset detectors and voting", seconds_since(t));
  t = Clock::now();
  const auto tempo = decide_tempo(onsets, frames, signal, rate, c).value();
  // The label shows whether the slower multi-resolution path was tried, since that changes what
  // this time covers; an unset flag counts as not tried.
  times.emplace_back(tempo.multi_resolution_attempted.value_or(false) ? "tempo (with multi-resolution)" : "tempo",
                     seconds_since(t));
  t = Clock::now();
  std::vector<float> beats;
  // Without a positive tempo and two onsets no grid is made. The beats then stay empty, the key
  // stage still runs, and this stage shows almost no time.
  if (tempo.bpm > 0.0f && onsets.size() >= 2) {
    if (auto g = generate_beat_grid(positions_to_seconds(onsets, rate), rate, tempo.bpm, tempo.confidence)) {
      beats = g->first.beats;
    }
  }
  times.emplace_back("beat grid", seconds_since(t));
  t = Clock::now();
  (void)estimate_key(signal, rate, frames, beats, c);
  times.emplace_back("key", seconds_since(t));
  for (const auto& [name, s] : times) std::printf("  %-32s %8.3f s per audio minute\n", name.c_str(), s / minutes);
}

struct AubioRun {
  double seconds = 0.0;
  double bpm = NAN;  // its whole-file estimate, printed as "{} bpm"
};

std::optional<AubioRun> run_aubio(const fs::path& wav) {
  const auto t = Clock::now();
  const auto run = mln::test::run_program({kAubio.string(), "tempo", "-i", wav.string()});
  if (!run || run->exit_status != 0) return std::nullopt;
  AubioRun out;
  // Read before the output is parsed, so it covers the child process and the capture of its
  // output, not our own parsing.
  out.seconds = seconds_since(t);
  std::istringstream in(run->output);
  double bpm = NAN;
  // Reads the leading number, so "112.00 bpm" gives 112. A failed extraction can overwrite its
  // target with 0, so a local takes the value and the result keeps its NaN.
  if (in >> bpm) out.bpm = bpm;
  return out;
}

// "ok" within 2 %, "x2" or "/2" for an octave error, else "miss".
const char* verdict(double found, double truth) {
  // The tolerance scales with the multiple tested: for a truth of 112, "x2" accepts 219.52 to
  // 228.48. NaN fails every comparison and ends as "miss".
  const auto near = [&](double f) { return std::fabs(found - f * truth) <= 0.02 * f * truth; };
  if (near(1.0)) return "ok";
  if (near(2.0)) return "x2";
  if (near(0.5)) return "/2";
  // One label covers both directions: for a truth of 112, about 168 and about 74.7 are both "3:2".
  if (near(1.5) || near(2.0 / 3.0)) return "3:2";
  return "miss";
}

}  // namespace

int main(int argc, char** argv) {
  const bool have_renderer = mln::devset::renderer_available();
  // The process id keeps the working files of simultaneous runs apart.
  const fs::path work = fs::temp_directory_path() / ("mln-tempo-bench-" + std::to_string(getpid()));
  fs::create_directories(work);
  fs::path wav;
  if (argc > 1) {
    wav = argv[1];
  } else if (have_renderer) {
    const auto song = mln::devset::groove_song("4-minute pop at 112 bpm, C", 112.0, 240.0, 0, false);
    wav = mln::devset::render_song(song.midi, work / "long");
    if (wav.empty()) {
      std::fprintf(stderr, "analysis_bench: fluidsynth failed\n");
      return 1;
    }
  } else {
    std::printf("analysis_bench: skipped, needs a WAV argument or fluidsynth and FluidR3_GM.sf2 (scripts/setup-devset)\n");
    return 0;
  }
  std::uint32_t rate = 0;
  auto mono = mono_of(wav, rate);
  // An empty clip or a zero rate has to stop here, because the length in minutes is a divisor in
  // the figures below.
  if (!mono || mono->empty() || rate == 0) {
    std::fprintf(stderr, "analysis_bench: cannot read %s\n", wav.string().c_str());
    return 1;
  }
  const double minutes = static_cast<double>(mono->size()) / rate / 60.0;
  std::printf("%s: %.2f min at %u Hz\n", wav.filename().string().c_str(), minutes, rate);

  const double rss_before = status_mib("VmRSS");
  // Lowers the high-water mark to the current resident size, so that the peak of decoding does not
  // count. It has to come after the audio is loaded and right before the analysis.
  reset_peak_rss();
  auto t = Clock::now();
  const auto result = analyze_audio(*mono, rate, wrapper_config());
  const double ours = seconds_since(t);
  const double peak = status_mib("VmHWM");
  if (!result) {
    std::fprintf(stderr, "analysis failed: %s\n", result.error().message().c_str());
    return 1;
  }
  std::printf("analyze_audio: %.3f s (%.3f s per audio minute), bpm %.2f, key %s, %zu beats, stability %.3f\n", ours,
              ours / minutes, result->bpm, key_name(result->key).c_str(), result->beat_grid.beats.size(),
              result->grid_stability);
  std::printf("peak resident memory during the analysis: %.1f MiB (%.1f MiB above the %.1f MiB before it)\n", peak,
              peak - rss_before, rss_before);
  std::printf("stages:\n");
  stage_times(*mono, rate, minutes);

  if (mln::test::program_installed(kAubio)) {
    mln::pcm::AudioBuffer one_second;
    one_second.sample_rate = rate;
    // Takes the first second, or the whole clip if it is shorter.
    one_second.samples.assign(mono->begin(), mono->begin() + std::min<std::size_t>(rate, mono->size()));
    const fs::path short_wav = work / "one-second.wav";
    const std::optional<AubioRun> aubio = run_aubio(wav);
    std::optional<AubioRun> startup;
    if (mln::codec::write_wav_file(short_wav, one_second)) startup = run_aubio(short_wav);
    if (aubio.has_value() && startup.has_value()) {
      const double full = aubio->seconds;
      const double start = startup->seconds;
      std::printf("aubio tempo: %.3f s (start-up %.3f s), bpm %.2f\n", full, start, aubio->bpm);
      // Subtracts the start-up time: 2.0 s in full with 0.2 s of start-up compares ours with 1.8
      // s. The floor of 1 ms keeps the divisor positive when timing noise makes the short run as
      // slow as the full one.
      std::printf("ratio ours / aubio: %.2f (%.2f without aubio's start-up)\n", ours / full,
                  ours / std::max(full - start, 1e-3));
    } else {
      std::printf("aubio tempo: failed to run\n");
    }
  } else {
    std::printf("aubio tempo: not installed (scripts/setup-devset)\n");
  }

  if (have_renderer) {
    std::printf("\n%-34s %7s %9s %5s %9s %5s\n", "development song", "truth", "ours", "", "aubio", "");
    int index = 0;
    for (const auto& song : mln::devset::tempo_songs()) {
      const fs::path song_wav = mln::devset::render_song(song.midi, work / ("song" + std::to_string(index++)));
      std::uint32_t song_rate = 0;
      // A failed render and an unreadable WAV both leave this empty, and the song is skipped with
      // one message.
      const auto samples = song_wav.empty() ? std::nullopt : mono_of(song_wav, song_rate);
      if (!samples) {
        std::printf("%-34s render failed\n", song.name.c_str());
        continue;
      }
      const auto r = analyze_audio(*samples, song_rate, wrapper_config());
      // A failed analysis counts as 0 bpm, which lies outside every band and so shows as "miss".
      const double found = r ? r->bpm : 0.0;
      const auto a = mln::test::program_installed(kAubio) ? run_aubio(song_wav) : std::nullopt;
      const double theirs = a ? a->bpm : NAN;
      std::printf("%-34s %7.1f %9.2f %5s %9.2f %5s\n", song.name.c_str(), song.midi.bpm, found,
                  verdict(found, song.midi.bpm), theirs, verdict(theirs, song.midi.bpm));
    }
  }
  fs::remove_all(work);
  return 0;
}
