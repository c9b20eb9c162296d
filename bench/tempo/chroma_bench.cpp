// The spectral side of the key stage on 5 minutes of 44.1 kHz mono: the
// magnitude spectrogram at frame 8192, hop 512, the harmonic enhancement
// (half width 12, power 2) and the peak chromagram (24 peaks, 4 harmonics).
// Reports frames per second and the bytes each result holds.
//
//   tempo_chroma_bench --benchmark_counters_tabular=true

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/tempo/chroma.hpp"
#include "core/tempo/chroma_spectrogram.hpp"

namespace {

// Times the three steps separately on one synthetic song. The song and the spectrogram are each
// built once, on first use, and shared by the benchmarks that need them. Each benchmark fetches
// its input before its loop, so that building is never timed, and the enhancement and the
// chromagram both start from the same plain spectrogram, not from each other's output.
constexpr std::uint32_t kRate = 44100;
constexpr std::size_t kFrame = 8192;
constexpr std::size_t kHop = 512;

// Chords of three harmonic tones, changing every half second, over noise.
const std::vector<float>& song() {
  static const std::vector<float> x = [] {
    const std::size_t length = static_cast<std::size_t>(kRate) * 300;
    std::vector<float> out(length);
    const double roots[] = {130.81, 174.61, 196.00, 220.00};
    std::uint32_t noise = 7;
    for (std::size_t i = 0; i < length; ++i) {
      const double t = static_cast<double>(i) / kRate;
      // Each root lasts 22050 samples, so the four chords repeat every two seconds.
      const double root = roots[(i / (kRate / 2)) % 4];
      double v = 0.0;
      for (const double ratio : {1.0, 1.25, 1.5}) {
        // The harmonics fall off as 1/h, so a tone peaks at no more than about 0.208 and three
        // tones at 0.625, well inside full scale.
        for (int h = 1; h <= 4; ++h) v += 0.1 / h * std::sin(2.0 * M_PI * root * ratio * h * t);
      }
      noise = noise * 1664525u + 1013904223u;
      // The top 24 bits scale to 0 up to just under 1; centred and multiplied by 1e-3, the noise
      // stays within 0.0005 either way. Unsigned wraparound makes the sequence the same on every
      // run.
      out[i] = static_cast<float>(v + 1e-3 * (static_cast<double>(noise >> 8) / 16777216.0 - 0.5));
    }
    return out;
  }();
  return x;
}

const mln::tempo::Spectrogram& spectrogram() {
  static const mln::tempo::Spectrogram s = *mln::tempo::magnitude_spectrogram(song(), kFrame, kHop);
  return s;
}

// Counts capacity rather than size, so spare room from vector growth is included, as are the inner
// vector objects themselves.
double bytes_held(const std::vector<std::vector<float>>& frames) {
  double bytes = static_cast<double>(frames.capacity() * sizeof(std::vector<float>));
  for (const auto& f : frames) bytes += static_cast<double>(f.capacity() * sizeof(float));
  return bytes;
}

void report(benchmark::State& state, std::size_t frames, double bytes) {
  // The total over all iterations, which the library divides by the measured time.
  state.counters["frames/s"] = benchmark::Counter(
      static_cast<double>(frames * state.iterations()), benchmark::Counter::kIsRate);
  state.counters["MB held"] = bytes / 1e6;
}

void BM_MagnitudeSpectrogram(benchmark::State& state) {
  const auto& x = song();
  double bytes = 0.0;
  std::size_t frames = 0;
  for (auto _ : state) {
    auto s = mln::tempo::magnitude_spectrogram(x, kFrame, kHop);
    frames = s->size();
    bytes = bytes_held(*s);
    benchmark::DoNotOptimize(s);
  }
  report(state, frames, bytes);
}

void BM_EnhanceHarmonics(benchmark::State& state) {
  const auto& s = spectrogram();
  double bytes = 0.0;
  for (auto _ : state) {
    auto e = mln::tempo::enhance_harmonics(s, 12, 2.0f);
    bytes = bytes_held(*e);
    benchmark::DoNotOptimize(e);
  }
  report(state, s.size(), bytes);
}

void BM_PeakChromagram(benchmark::State& state) {
  const auto& s = spectrogram();
  const mln::tempo::PeakChromaParams params{.sample_rate = kRate, .fft_size = kFrame,
                                            .max_peaks = 24, .harmonics = 4};
  double bytes = 0.0;
  for (auto _ : state) {
    auto c = mln::tempo::peak_chromagram(s, params);
    // The result holds a separate list of energies beside the chroma frames, so its storage is
    // added.
    bytes = bytes_held(c->chroma) + static_cast<double>(c->energies.capacity() * sizeof(float));
    benchmark::DoNotOptimize(c);
  }
  report(state, s.size(), bytes);
}

// A fixed count replaces the library's own search for a suitable number of iterations, which keeps
// runs on this long input short.
BENCHMARK(BM_MagnitudeSpectrogram)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnhanceHarmonics)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeakChromagram)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
