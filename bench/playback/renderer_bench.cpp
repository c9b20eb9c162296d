// Cost of one 512-frame block of session playback at 48 kHz, the device
// callback's render step: four stereo tracks of 60 s in the plain mix, with
// the pitch stage at 0 and at +3 semitones; then the same with every studio
// stage on (tone, width and mono bass, saturation, compressor, limiter,
// reverb with sends on every strip), four active track effect chains and the
// master bus. After the table it prints ns per block, the fraction of the
// block's real-time budget (512 / 48000 s = 10.67 ms) and, per shift, the
// ratio of the full setup to the plain mix, from the medians of five runs.
//
//   renderer_bench

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "bench/support/timing_reporter.hpp"
#include "core/playback/playback_renderer.hpp"

namespace {

using namespace mln::playback;

constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kBlock = 512;
constexpr std::size_t kFrames = 60 * kRate;
constexpr double kBudgetNs = 1e9 * kBlock / kRate;

PreparedFrames tone(double hz, float amplitude) {
  PreparedFrames f{std::vector<float>(kFrames), std::vector<float>(kFrames)};
  for (std::size_t i = 0; i < kFrames; ++i) {
    const double t = static_cast<double>(i) / kRate;
    f.left[i] = amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * hz * t));
    f.right[i] = amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * hz * 1.01 * t));
  }
  return f;
}

PreparedRenderer make_renderer(bool full) {
  RendererArguments a;
  a.settings.playing = true;
  a.settings.track_gains = {1.0f, 0.8f, 0.7f, 0.6f};
  std::vector<PreparedFrames> tracks;
  for (int i = 0; i < 4; ++i) tracks.push_back(tone(55.0 * (i + 1), 0.2f));
  a.tracks = ReadyFrames{std::move(tracks)};
  if (full) {
    mln::fx::MasteringPreset chain;
    chain.bypass = false;
    chain.low_shelf_gain = 3.0f;
    chain.middle_gain = -2.0f;
    chain.high_shelf_gain = 1.5f;
    chain.compressor.enabled = true;
    a.track_effect_presets.assign(4, chain);
    a.options.studio_stage = true;
    a.options.master_bus = true;
  }
  auto built = build_renderer_from_arguments(std::move(a), kRate);
  if (!built || built->first_failure) std::abort();
  if (full) {
    StudioSettings s;
    s.enabled = 1;
    s.compressor_enabled = 1;
    s.reverb_mix = 0.25f;
    s.low_shelf_gain = 2.0f;
    s.mid_gain = -1.5f;
    s.high_shelf_gain = 1.0f;
    s.saturation = 0.3f;
    s.mono_below_hz = 120.0f;
    s.stereo_width = 1.2f;
    mln::sync::mailbox_publish(built->controls.studio->settings, s);
    for (auto& strip : built->controls.studio->strips) {
      mln::sync::mailbox_publish(strip, StripSettings{0.2f, 40.0f, 0.3f});
    }
    mln::fx::MasterBusSettings bus;
    bus.flags = mln::fx::MasterBusSettings::compressor_enabled;
    mln::sync::mailbox_publish(built->controls.master, bus);
  }
  return std::move(*built);
}

void BM_Render(benchmark::State& state) {
  const bool full = state.range(0) != 0;
  PreparedRenderer r = make_renderer(full);
  r.stage.pitch_control->store(static_cast<float>(state.range(1)));
  std::vector<float> left(kBlock), right(kBlock);
  for (auto _ : state) {
    render_entry(r.stage, left, right);
    benchmark::DoNotOptimize(left.data());
    benchmark::DoNotOptimize(right.data());
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Medians of five runs each: the machine is often shared.
  benchmark::RegisterBenchmark("render", BM_Render)
      ->ArgsProduct({{0, 1}, {0, 3}})
      ->Repetitions(5)
      ->ReportAggregatesOnly(true);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  mln::bench::TimingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  const auto ns_of = [&](int full, int shift) {
    const auto it = reporter.times.find("render/" + std::to_string(full) + "/" + std::to_string(shift) +
                                        "/repeats:5_median");
    return it == reporter.times.end() ? -1.0 : it->second;
  };
  std::printf("\nper 512-frame block at 48 kHz (budget %.2f ms)\n", kBudgetNs / 1e6);
  std::printf("  %-10s %14s %10s %14s %10s %8s\n", "pitch", "plain ns", "of budget", "full ns", "of budget",
              "full/plain");
  for (int shift : {0, 3}) {
    const double plain = ns_of(0, shift), full = ns_of(1, shift);
    if (plain < 0 || full < 0) continue;
    std::printf("  %+-10d %14.0f %9.4f%% %14.0f %9.4f%% %8.2f\n", shift, plain, 100.0 * plain / kBudgetNs, full,
                100.0 * full / kBudgetNs, full / plain);
  }
  benchmark::Shutdown();
  return 0;
}
