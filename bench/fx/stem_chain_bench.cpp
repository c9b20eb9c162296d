// Cost of the bass-stem effects with the stem's own settings, per sample of a
// 4096-sample block of a bass line at 44100 Hz: the noise gate step, the
// compressor (mono, and stereo per frame) and the harmonic enhancer at 1x,
// 2x and 4x. The reference is a plain std::tanh loop over the same block,
// the floor of any waveshaper. After the table it prints ns per sample and
// the ratio to that loop, from the medians of five runs.
//
//   stem_chain_bench

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "bench/support/timing_reporter.hpp"
#include "core/fx/dynamics_processor.hpp"
#include "core/fx/harmonic_enhancer.hpp"
#include "core/fx/noise_gate.hpp"

namespace {

using namespace mln::fx;

constexpr float kRate = 44100.0f;
constexpr std::size_t kBlock = 4096;

// Plucked notes with gaps of near silence, so the gate opens and closes and
// the compressor works.
const std::vector<float>& bass_block() {
  static const std::vector<float> block = [] {
    std::vector<float> x(kBlock);
    const double notes[] = {41.2, 55.0, 61.7, 73.4};
    for (std::size_t i = 0; i < kBlock; ++i) {
      const std::size_t note = i / 1024;
      const double t = static_cast<double>(i % 1024) / kRate;
      const double f = notes[note];
      const double envelope = (i % 1024) < 800 ? std::exp(-t * 8.0) : 0.0005;
      x[i] = static_cast<float>(envelope * (0.6 * std::sin(2 * std::numbers::pi * f * t) +
                                            0.2 * std::sin(2 * std::numbers::pi * 2 * f * t)));
    }
    return x;
  }();
  return block;
}

void set_samples(benchmark::State& state, std::size_t per_iteration) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * per_iteration));
}

void BM_TanhLoop(benchmark::State& state) {
  const auto& in = bass_block();
  std::vector<float> out(kBlock);
  for (auto _ : state) {
    for (std::size_t i = 0; i < kBlock; ++i) out[i] = std::tanh(in[i]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  set_samples(state, kBlock);
}

void BM_GateStep(benchmark::State& state) {
  const auto& in = bass_block();
  std::vector<float> out(kBlock);
  NoiseGate gate = new_noise_gate(kRate);
  GateSettings settings{-45.0f, 6.0f, 1.0f, 55.0f, 90.0f, 120.0f, 18.0f};
  configure_noise_gate(gate, settings);
  for (auto _ : state) {
    for (std::size_t i = 0; i < kBlock; ++i) out[i] = in[i] * noise_gate_step(gate, in[i]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  set_samples(state, kBlock);
}

DynamicsProcessor stem_compressor() {
  DynamicsProcessor p = new_dynamics_processor(
      {.sample_rate = kRate, .threshold_db = -18.0f, .ratio = 3.0f, .attack_ms = 40.0f, .release_ms = 160.0f});
  p.makeup = 2.2387211f;
  return p;
}

void BM_CompressorMono(benchmark::State& state) {
  const auto& in = bass_block();
  std::vector<float> out(kBlock);
  DynamicsProcessor p = stem_compressor();
  for (auto _ : state) {
    for (std::size_t i = 0; i < kBlock; ++i) out[i] = process_dynamics_mono(p, in[i]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  set_samples(state, kBlock);
}

// Per frame: one gain computation serves both channels.
void BM_CompressorStereo(benchmark::State& state) {
  const auto& in = bass_block();
  std::vector<StereoFrame> out(kBlock);
  DynamicsProcessor p = stem_compressor();
  for (auto _ : state) {
    for (std::size_t i = 0; i < kBlock; ++i) out[i] = process_dynamics_stereo(p, in[i], -0.8f * in[i]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  set_samples(state, kBlock);
}

void BM_Enhancer(benchmark::State& state) {
  const auto& in = bass_block();
  std::vector<float> work(kBlock);
  EnhancerSettings settings{4.0f, 0.0f, 0.5f, 2400.0f, 12.0f, 1.0f, 0.0f, 750.0f, SaturationCurve::Tanh,
                            static_cast<Oversampling>(state.range(0))};
  HarmonicEnhancer e = new_harmonic_enhancer(settings, kRate, kBlock);
  for (auto _ : state) {
    work = in;
    process_harmonic_enhancer(e, work);
    benchmark::DoNotOptimize(work.data());
    benchmark::ClobberMemory();
  }
  set_samples(state, kBlock);
}

}  // namespace

int main(int argc, char** argv) {
  // Medians of five runs each: the machine is often shared.
  const auto median_of_5 = [](benchmark::internal::Benchmark* b) { b->Repetitions(5)->ReportAggregatesOnly(true); };
  median_of_5(benchmark::RegisterBenchmark("tanh_loop", BM_TanhLoop));
  median_of_5(benchmark::RegisterBenchmark("gate_step", BM_GateStep));
  median_of_5(benchmark::RegisterBenchmark("compressor_mono", BM_CompressorMono));
  median_of_5(benchmark::RegisterBenchmark("compressor_stereo", BM_CompressorStereo));
  median_of_5(benchmark::RegisterBenchmark("enhancer", BM_Enhancer)->Arg(0)->Arg(1)->Arg(2));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  mln::bench::TimingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  const auto tanh = reporter.times.find("tanh_loop/repeats:5_median");
  if (tanh == reporter.times.end()) return 0;
  const double tanh_ns = tanh->second / kBlock;
  std::printf("\nper sample, block of %zu at 44100 Hz     ns    / std::tanh loop\n", kBlock);
  const std::pair<const char*, const char*> rows[] = {
      {"tanh_loop", "std::tanh loop"},         {"gate_step", "noise gate step"},
      {"compressor_mono", "compressor mono"},  {"compressor_stereo", "compressor stereo (frame)"},
      {"enhancer/0", "enhancer 1x"},           {"enhancer/1", "enhancer 2x"},
      {"enhancer/2", "enhancer 4x"},
  };
  for (const auto& [name, label] : rows) {
    const auto it = reporter.times.find(std::string(name) + "/repeats:5_median");
    if (it == reporter.times.end()) continue;
    const double ns = it->second / kBlock;
    std::printf("  %-36s %7.2f  %6.2f\n", label, ns, ns / tanh_ns);
  }
  benchmark::Shutdown();
  return 0;
}
