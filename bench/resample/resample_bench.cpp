// Whole-clip resampling of ten minutes of stereo audio at 44100 Hz to the
// model rates, ours against libsoxr at its very-high-quality setting (one
// thread, interleaved float in and out, like our clip conversion), in the
// same run, two ways:
//   whole call  resample_clip, and soxr into a fresh output, as a caller sees
//               them (both fill and fault in a new output of 77 to 106 MB)
//   kernel      the same conversion into an output made and faulted in once
//               and reused, so only the filters are timed
// After the table it prints our time / soxr time per target rate for both.
//
//   resample_bench

#include <benchmark/benchmark.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "bench/support/timing_reporter.hpp"
#include "core/resample/convert.hpp"
#include "core/resample/sinc_resampler.hpp"

namespace {

constexpr std::uint32_t kRate = 44100;
constexpr std::size_t kFrames = static_cast<std::size_t>(kRate) * 600;

const mln::pcm::AudioBuffer& ten_minutes() {
  static const mln::pcm::AudioBuffer clip = [] {
    mln::pcm::AudioBuffer b{.layout = mln::pcm::ChannelLayout::stereo(), .samples = {}, .sample_rate = kRate,
                            .planar = false};
    b.samples.resize(kFrames * 2);
    for (std::size_t i = 0; i < kFrames; ++i) {
      const double t = static_cast<double>(i) / kRate;
      const double bass = 0.4 * std::sin(2 * std::numbers::pi * 55.0 * t);
      b.samples[2 * i] = static_cast<float>(bass + 0.2 * std::sin(2 * std::numbers::pi * (220.0 + 2.0 * t) * t));
      b.samples[2 * i + 1] = static_cast<float>(bass + 0.1 * std::sin(2 * std::numbers::pi * 1760.0 * t));
    }
    return b;
  }();
  return clip;
}

void BM_Ours(benchmark::State& state) {
  const auto to = static_cast<std::uint32_t>(state.range(0));
  const auto& clip = ten_minutes();
  for (auto _ : state) {
    auto out = mln::resample::resample_clip(clip, to);
    if (!out) {
      state.SkipWithError(out.error().message().c_str());
      return;
    }
    benchmark::DoNotOptimize(out->samples.data());
  }
  state.counters["input_frames_per_second"] =
      benchmark::Counter(static_cast<double>(kFrames), benchmark::Counter::kIsIterationInvariantRate);
}

// The resampler resample_clip builds, into one reused output: the zero tail
// that flushes the clip is the same as there.
void BM_OursKernel(benchmark::State& state) {
  const auto to = static_cast<std::uint32_t>(state.range(0));
  const auto& clip = ten_minutes();
  const std::size_t tail = (kRate + to - 1) / to + 258;
  auto resampler = mln::resample::SincResampler::create(
      {.ratio = static_cast<double>(to) / kRate, .chunk_frames = kFrames + tail, .channels = 2});
  if (!resampler) {
    state.SkipWithError(resampler.error().message().c_str());
    return;
  }
  std::vector<float> out(resampler->output_frames_next() * 2, 0.0f);
  const mln::resample::StridedInput view{.samples = clip.samples, .frames = kFrames, .channel_step = 1, .frame_step = 2};
  for (auto _ : state) {
    resampler->reset();
    auto produced = resampler->process_strided(view, out);
    if (!produced) {
      state.SkipWithError(produced.error().message().c_str());
      return;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["input_frames_per_second"] =
      benchmark::Counter(static_cast<double>(kFrames), benchmark::Counter::kIsIterationInvariantRate);
}

// soxr streamed in blocks of 64 Ki frames, the way it runs fastest (its
// one-shot call slows down badly on a clip this long), into a fresh output
// list per run as our whole-clip conversion makes one, or (second argument
// 1) into one output reused by every run.
void BM_Soxr(benchmark::State& state) {
  const bool reuse_output = state.range(1) != 0;
  const auto to = static_cast<double>(state.range(0));
  const auto& clip = ten_minutes();
  const std::size_t out_room = static_cast<std::size_t>(std::ceil(kFrames * to / kRate)) + 64;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  std::vector<float> reused(reuse_output ? out_room * 2 : 0, 0.0f);
  for (auto _ : state) {
    std::vector<float> fresh(reuse_output ? 0 : out_room * 2);
    std::vector<float>& out = reuse_output ? reused : fresh;
    soxr_error_t err = nullptr;
    soxr_t soxr = soxr_create(kRate, to, 2, &err, &io, &quality, &runtime);
    if (err) {
      state.SkipWithError(err);
      return;
    }
    std::size_t in_pos = 0, out_pos = 0;
    while (in_pos < kFrames && !err) {
      std::size_t used = 0, made = 0;
      err = soxr_process(soxr, clip.samples.data() + 2 * in_pos, std::min<std::size_t>(65536, kFrames - in_pos),
                         &used, out.data() + 2 * out_pos, out_room - out_pos, &made);
      in_pos += used;
      out_pos += made;
    }
    std::size_t made = 0;
    if (!err) err = soxr_process(soxr, nullptr, 0, nullptr, out.data() + 2 * out_pos, out_room - out_pos, &made);
    soxr_delete(soxr);
    if (err) {
      state.SkipWithError(err);
      return;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["input_frames_per_second"] =
      benchmark::Counter(static_cast<double>(kFrames), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

int main(int argc, char** argv) {
  const int rates[] = {22050, 16000};
  for (int to : rates) {
    benchmark::RegisterBenchmark("ours", BM_Ours)->Arg(to)->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::RegisterBenchmark("soxr_vhq", BM_Soxr)->Args({to, 0})->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::RegisterBenchmark("ours_kernel", BM_OursKernel)->Arg(to)->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::RegisterBenchmark("soxr_vhq_kernel", BM_Soxr)->Args({to, 1})->Unit(benchmark::kMillisecond)->Iterations(3);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  mln::bench::TimingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ratio = [&](const std::string& ours, const std::string& soxr) {
    const auto a = reporter.times.find(ours);
    const auto b = reporter.times.find(soxr);
    return a == reporter.times.end() || b == reporter.times.end() ? NAN : a->second / b->second;
  };
  std::printf("\n10 min stereo from 44100 Hz   ours / soxr (VHQ)\n");
  std::printf("                              whole call   kernel\n");
  for (int to : rates) {
    const std::string r = std::to_string(to);
    std::printf("  -> %5d Hz                   %5.2f      %5.2f\n", to,
                ratio("ours/" + r + "/iterations:3", "soxr_vhq/" + r + "/0/iterations:3"),
                ratio("ours_kernel/" + r + "/iterations:3", "soxr_vhq_kernel/" + r + "/1/iterations:3"));
  }
  benchmark::Shutdown();
  return 0;
}
