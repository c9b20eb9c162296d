// The tempo-period estimators and the HMM beat tracker over the onsets of
// 4- and 20-minute click tracks (120 BPM clicks at 44100 Hz, onsets found by
// the energy-flux detector at frame 2048, hop 512), in milliseconds per call.
//
//   tempo_bench --benchmark_counters_tabular=true

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

#include "core/tempo/hmm_beat_tracker.hpp"
#include "core/tempo/onset_energy_flux.hpp"
#include "core/tempo/period_autocorrelation.hpp"
#include "core/tempo/period_comb_filter.hpp"
#include "core/tempo/shared_features.hpp"

namespace {

constexpr std::uint32_t kRate = 44100;

// A 10 ms decaying 1 kHz click on every beat over a quiet noise floor.
std::vector<float> click_track(int minutes) {
  const std::size_t length = static_cast<std::size_t>(kRate) * 60 * static_cast<std::size_t>(minutes);
  std::vector<float> x(length);
  std::uint32_t noise = 1;
  for (std::size_t i = 0; i < length; ++i) {
    // The unsigned product wraps modulo 2^32, and the fixed seed makes each call for a given
    // length produce the same track.
    noise = noise * 1664525u + 1013904223u;
    // The shift leaves 24 bits, which a float holds exactly, so dividing by 2^24 gives 0 up to but
    // not including 1 and the noise stays within ±0.0005.
    x[i] = 1e-3f * (static_cast<float>(noise >> 8) / 16777216.0f - 0.5f);
  }
  const std::size_t beat = kRate / 2;  // 120 BPM
  const std::size_t click = kRate / 100;
  // The bound keeps a whole click inside the track. Four minutes are 10,584,000 samples, which at
  // 22,050 per beat hold 480 clicks.
  for (std::size_t start = 0; start + click < length; start += beat) {
    for (std::size_t i = 0; i < click; ++i) {
      const double t = static_cast<double>(i) / kRate;
      x[start + i] += static_cast<float>(0.8 * std::exp(-t * 400.0) * std::sin(2 * M_PI * 1000.0 * t));
    }
  }
  return x;
}

// Builds and detects each length once, then hands out the cached list. A map keeps its elements in
// place, so a returned reference stays valid when another length is inserted.
const std::vector<std::uint64_t>& onsets(int minutes) {
  static std::map<int, std::vector<std::uint64_t>> cache;
  auto it = cache.find(minutes);
  if (it == cache.end()) {
    auto detected = mln::tempo::detect_energy_flux_onsets(click_track(minutes), 2048, 512, -20.0f);
    // A failed detection is cached as an empty list, which shows as an onsets counter of 0.
    it = cache.emplace(minutes, detected ? *detected : std::vector<std::uint64_t>{}).first;
  }
  return it->second;
}

void BM_CombFilter(benchmark::State& state) {
  const auto& o = onsets(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto r = mln::tempo::comb_filter_tempo_candidates(o, kRate, 40.0f, 240.0f, 1.0f);
    benchmark::DoNotOptimize(r);
  }
  state.counters["onsets"] = static_cast<double>(o.size());
}

void BM_Autocorrelation(benchmark::State& state) {
  const auto& o = onsets(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto r = mln::tempo::autocorrelation_tempo_candidates(o, kRate, 512, 40.0f, 240.0f);
    benchmark::DoNotOptimize(r);
  }
  state.counters["onsets"] = static_cast<double>(o.size());
}

void BM_HmmBeats(benchmark::State& state) {
  const auto& o = onsets(static_cast<int>(state.range(0)));
  // Converted before the loop, so the time measured is the tracker's alone.
  const std::vector<float> times = mln::tempo::positions_to_seconds(o, kRate);
  for (auto _ : state) {
    auto r = mln::tempo::track_beats_hmm(times, 120.0f);
    benchmark::DoNotOptimize(r);
  }
  state.counters["onsets"] = static_cast<double>(o.size());
}

// The argument is the track length in minutes, read back through state.range(0).
BENCHMARK(BM_CombFilter)->Arg(4)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Autocorrelation)->Arg(4)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HmmBeats)->Arg(4)->Arg(20)->Unit(benchmark::kMillisecond);

}  // namespace
