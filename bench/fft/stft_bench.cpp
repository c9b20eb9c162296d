// STFT throughput over ten minutes of mono audio at 44100 Hz, in frames per
// second, for the analysis frame sizes used by the music analysis.
//
//   stft_bench --benchmark_counters_tabular=true

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/fft/stft_spectrum.hpp"

namespace {

constexpr std::uint32_t kRate = 44100;

const std::vector<float>& ten_minutes() {
  static const std::vector<float> signal = [] {
    std::vector<float> x(static_cast<std::size_t>(kRate) * 600);
    // A few partials and a slow sweep, so the spectra are not trivial.
    for (std::size_t i = 0; i < x.size(); ++i) {
      const double t = static_cast<double>(i) / kRate;
      x[i] = static_cast<float>(0.4 * std::sin(2 * M_PI * 55.0 * t) +
                                0.2 * std::sin(2 * M_PI * (220.0 + 2.0 * t) * t) +
                                0.1 * std::sin(2 * M_PI * 1760.0 * t));
    }
    return x;
  }();
  return signal;
}

void BM_StftMagnitudes(benchmark::State& state) {
  const auto frame_size = static_cast<std::uint64_t>(state.range(0));
  const auto hop = static_cast<std::uint64_t>(state.range(1));
  const auto& x = ten_minutes();
  auto plan = mln::fft::new_stft_plan(frame_size);
  if (!plan) {
    state.SkipWithError(plan.error().message().c_str());
    return;
  }
  const mln::fft::FrameConfig config{.frame_size = frame_size, .hop = hop, .sample_rate = kRate};
  std::uint64_t frames = 0;
  for (auto _ : state) {
    auto spectra = mln::fft::stft_magnitudes(*plan, x, config);
    benchmark::DoNotOptimize(spectra);
    frames += spectra ? spectra->size() : 0;
  }
  state.counters["frames_per_second"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

// The streaming walk, which keeps no spectra: the cost of the transforms
// alone.
void BM_StftWalk(benchmark::State& state) {
  const auto frame_size = static_cast<std::uint64_t>(state.range(0));
  const auto hop = static_cast<std::uint64_t>(state.range(1));
  const auto& x = ten_minutes();
  auto plan = mln::fft::new_stft_plan(frame_size);
  if (!plan) {
    state.SkipWithError(plan.error().message().c_str());
    return;
  }
  const mln::fft::FrameConfig config{.frame_size = frame_size, .hop = hop, .sample_rate = kRate};
  std::uint64_t frames = 0;
  for (auto _ : state) {
    float sink = 0.0f;
    auto ok = mln::fft::for_each_stft_frame(*plan, x, config, [&](const mln::fft::StftFrame& f) {
      sink += f.magnitudes[1];
      ++frames;
    });
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(sink);
  }
  state.counters["frames_per_second"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_StftMagnitudes)->Args({2048, 512})->Args({8192, 512})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StftWalk)->Args({2048, 512})->Args({8192, 512})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
