// Speed and memory of the chord analysis over 1, 4 and 16 minutes of a
// stereo chord progression at 44.1 kHz (chords half left, bass centred, so
// the side signal counts).
//
//   tonality_bench [minutes ...]
//
// For each length it prints the CPU seconds of work per minute of audio, the
// same for the bare STFT walk (for_each_stft_frame) over the mono and side
// signals with the front's FrameConfig, their ratio, and the peak heap in
// use during the analysis per minute of audio (the input signals excluded).
// Then the decoding: the chord path and the segments per minute of audio,
// the grouped decoder against the all-pairs one as a ratio of times, and
// the peak heap of a whole analyze_chords call per minute.

#include <malloc.h>

#include <atomic>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "core/fft/stft_spectrum.hpp"
#include "core/tonality/bass_and_degree.hpp"
#include "core/tonality/candidate_reinforcement.hpp"
#include "core/tonality/chord_analysis.hpp"
#include "core/tonality/chord_candidates.hpp"
#include "core/tonality/chord_viterbi.hpp"
#include "core/tonality/spectral_front.hpp"
#include "core/tonality/tests/chord_path_reference.hpp"
#include "tests/support/tonal_signal.hpp"

// Heap accounting: live bytes and their high-water mark.
namespace {
std::atomic<std::int64_t> g_live{0};
std::atomic<std::int64_t> g_peak{0};

void note_alloc(void* p) {
  if (!p) return;
  const auto now = g_live.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p))) +
                   static_cast<std::int64_t>(malloc_usable_size(p));
  std::int64_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}
void note_free(void* p) {
  if (p) g_live.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)));
}
}  // namespace

void* operator new(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (!p) throw std::bad_alloc();
  note_alloc(p);
  return p;
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept {
  note_free(p);
  std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace {

constexpr std::uint32_t kRate = 44100;
constexpr double kLoopSeconds = 8.0;

// The work is single-threaded; its CPU time stays meaningful on a busy
// machine where wall time does not.
struct Clock {
  using time_point = double;
  static double now() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
  }
};

double seconds_since(double start) { return Clock::now() - start; }

struct Signals {
  std::vector<float> mono;
  std::vector<float> side;
};

Signals make_signals(double minutes) {
  const std::vector<mln::test::ChordStep> steps = {{0, false}, {9, true}, {5, false}, {7, false}};
  mln::test::TonalSignal loop(kRate, kLoopSeconds);
  loop.chord_progression(steps, kLoopSeconds / 4, -0.5);
  const mln::test::StereoSignal one = loop.render();
  const auto mono_loop = one.mono();
  const auto side_loop = one.side();
  const auto total = static_cast<std::size_t>(minutes * 60.0 * kRate);
  Signals s;
  s.mono.resize(total);
  s.side.resize(total);
  for (std::size_t i = 0; i < total; ++i) {
    s.mono[i] = mono_loop[i % mono_loop.size()];
    s.side[i] = side_loop[i % side_loop.size()];
  }
  return s;
}

void run(double minutes) {
  const Signals signals = make_signals(minutes);
  const mln::fft::FrameConfig framing = mln::tonality::spectral_frame_config(kRate);
  auto plan = mln::fft::new_stft_plan(framing.frame_size);
  if (!plan) {
    std::fprintf(stderr, "plan failed: %s\n", plan.error().message().c_str());
    std::exit(1);
  }

  // Reference: the STFT walk alone over both signals.
  float sink = 0.0f;
  const auto ref_start = Clock::now();
  for (const auto* x : {&signals.mono, &signals.side}) {
    auto ok = mln::fft::for_each_stft_frame(*plan, *x, framing, [&](const mln::fft::StftFrame& f) {
      sink += f.magnitudes[1];
    });
    if (!ok) std::exit(1);
  }
  const double reference = seconds_since(ref_start);

  const std::int64_t live_before = g_live.load();
  g_peak.store(live_before);
  const mln::tonality::ChordAnalysisConfig config;
  auto input = mln::tonality::TonalSpectralInput::create(
      signals.mono, std::span<const float>(signals.side), kRate,
      static_cast<float>(signals.mono.size()) / kRate);
  const auto front_start = Clock::now();
  auto frames = mln::tonality::analyze_spectral_frames(*input, config);
  const double front = seconds_since(front_start);
  if (!frames) std::exit(1);

  const auto candidates_start = Clock::now();
  std::vector<std::vector<mln::tonality::ChordCandidate>> lists;
  lists.reserve(frames->size());
  for (const auto& f : *frames) lists.push_back(mln::tonality::frame_candidates(f, config, {}));
  mln::tonality::recurrence_bonus(*frames, lists);
  const double candidates = seconds_since(candidates_start);
  const double peak_mb = static_cast<double>(g_peak.load() - live_before) / (1024.0 * 1024.0);

  std::printf("%5.0f min  frames %6zu  front %.3f s/min  candidates %.3f s/min  "
              "stft walk %.3f s/min  ratio %.2f  peak heap %.2f MiB/min%s\n",
              minutes, frames->size(), front / minutes, candidates / minutes, reference / minutes,
              (front + candidates) / reference, peak_mb / minutes, sink == 1.2345f ? " " : "");

  const float duration = input->duration_s();
  const auto decode_start = Clock::now();
  const auto path = mln::tonality::decode_chord_path(lists);
  const double decode = seconds_since(decode_start);
  const auto segments_start = Clock::now();
  auto segments = mln::tonality::assemble_chord_segments(*frames, lists, path, duration, config, {},
                                                         mln::tonality::kChordLabel);
  const float min_len = mln::tonality::chord_min_len(config);
  mln::tonality::stabilize_bass(segments, min_len);
  const auto finished = mln::tonality::drop_short_chords(
      mln::tonality::merge_chord_segments(segments, duration), min_len);
  const double assembly = seconds_since(segments_start);
  const auto all_pairs_start = Clock::now();
  const auto reference_path = mln::tonality::test::all_pairs_chord_path(lists);
  const double all_pairs = seconds_since(all_pairs_start);
  if (reference_path != path) {
    std::fprintf(stderr, "grouped and all-pairs paths differ\n");
    std::exit(1);
  }
  frames->clear();
  frames->shrink_to_fit();
  lists.clear();
  lists.shrink_to_fit();

  const std::int64_t whole_before = g_live.load();
  g_peak.store(whole_before);
  const auto whole_start = Clock::now();
  auto whole = mln::tonality::analyze_chords(*input, config, {}, {});
  const double whole_s = seconds_since(whole_start);
  if (!whole) std::exit(1);
  const double whole_mb = static_cast<double>(g_peak.load() - whole_before) / (1024.0 * 1024.0);
  std::printf("%5.0f min  segments %4zu  decode %.4f s/min  segments %.4f s/min  "
              "all-pairs/grouped %.1f  analyze_chords %.3f s/min  peak heap %.2f MiB/min\n",
              minutes, finished.size(), decode / minutes, assembly / minutes, all_pairs / decode,
              whole_s / minutes, whole_mb / minutes);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<double> lengths = {1.0, 4.0, 16.0};
  if (argc > 1) {
    lengths.clear();
    for (int i = 1; i < argc; ++i) lengths.push_back(std::stod(argv[i]));
  }
  for (double minutes : lengths) run(minutes);
  return 0;
}
