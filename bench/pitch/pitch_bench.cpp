// The pitch models per minute of audio, on the installed models: each
// product path beside bare model runs over the same input (their ratio is
// our own cost), decoding in both configurations, and the refinement.
//
//   build/bench/pitch/pitch_bench                     all CPUs of the mask
//   taskset -c 0,1 build/bench/pitch/pitch_bench      a 2-CPU mask
//
// The sessions size their thread pools from the affinity mask, so the two
// runs also compare the thread counts the program picks. Models are read
// from MLN_SOURCE_DIR/resources (default: the source tree built from).

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/pitch/basic_pitch.hpp"
#include "core/pitch/crepe.hpp"
#include "core/pitch/crepe_refinement.hpp"
#include "core/pitch/detail/mono_audio.hpp"
#include "core/pitch/note_decoding.hpp"
#include "core/playback/bass_synth.hpp"

namespace {

namespace fs = std::filesystem;
using namespace mln;
using namespace mln::pitch;

constexpr std::uint32_t kRate = 44100;
constexpr std::uint8_t kLow = 24;
constexpr std::uint8_t kHigh = 72;

fs::path models_dir() {
  const char* dir = std::getenv("MLN_SOURCE_DIR");
  return fs::path(dir != nullptr && *dir != '\0' ? dir : MLN_SOURCE_DIR_DEFAULT) / "resources/models";
}

// One minute of the program's own plucked bass voice: an eighth-note line
// over E1..G3 at 120 BPM with a few rests, mono at 44.1 kHz.
const pcm::AudioBuffer& one_minute() {
  static const pcm::AudioBuffer audio = [] {
    pcm::AudioBuffer out{.layout = pcm::ChannelLayout::mono(), .samples = std::vector<float>(kRate * 60, 0.0f),
                         .sample_rate = kRate, .planar = false};
    constexpr std::array<int, 16> line{28, 28, 40, 35, 31, 43, 0, 38, 33, 45, 40, 0, 36, 48, 55, 47};
    for (std::size_t step = 0; step * 250 < 60000; ++step) {
      const int pitch = line[step % line.size()];
      if (pitch == 0) continue;
      const pcm::AudioBuffer note = playback::synthesize_bass_note(pitch, 100, 0, 230, kRate);
      const std::size_t at = step * kRate / 4;
      for (std::size_t i = 0; i < note.samples.size() && at + i < out.samples.size(); ++i) {
        out.samples[at + i] += 0.5f * note.samples[i];
      }
    }
    return out;
  }();
  return audio;
}

BasicPitchSession& basic_pitch() {
  static BasicPitchSession session = [] {
    auto s = load_basic_pitch(models_dir() / "basic-pitch-onnx/model.onnx");
    if (!s) throw std::runtime_error(s.error().message());
    return std::move(*s);
  }();
  return session;
}

CrepeSession& crepe() {
  static CrepeSession session = [] {
    auto s = load_crepe(models_dir() / "crepe-onnx/full.onnx", 256);
    if (!s) throw std::runtime_error(s.error().message());
    return std::move(*s);
  }();
  return session;
}

const BasicPitchActivations& planes() {
  static const BasicPitchActivations a = *run_basic_pitch(basic_pitch(), one_minute(), {}, nullptr);
  return a;
}

const CrepeActivations& crepe_output() {
  static const CrepeActivations a = *run_crepe(crepe(), one_minute(), std::nullopt, 0.0f, {}, nullptr);
  return a;
}

void per_minute(benchmark::State& state) {
  state.counters["s_per_min"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_RunBasicPitch(benchmark::State& state) {
  (void)one_minute();
  (void)basic_pitch();
  for (auto _ : state) {
    auto out = run_basic_pitch(basic_pitch(), one_minute(), {}, nullptr);
    if (!out) state.SkipWithError(out.error().message().c_str());
    benchmark::DoNotOptimize(out);
  }
  per_minute(state);
}

// The preparation inside each run: averaging and resampling the minute.
void BM_PrepareMonoAudio(benchmark::State& state) {
  const auto rate = static_cast<std::uint32_t>(state.range(0));
  (void)one_minute();
  for (auto _ : state) {
    auto out = detail::prepare_mono_audio(one_minute(), rate);
    benchmark::DoNotOptimize(out);
  }
  per_minute(state);
}

// The same windows through Session::run alone: no preparation, no stitching.
void BM_BareBasicPitchRuns(benchmark::State& state) {
  BasicPitchSession& session = basic_pitch();  // binds the runtime first
  const std::vector<float> samples = *detail::prepare_mono_audio(one_minute(), kBasicPitchSampleRate);
  std::vector<float> padded(kBasicPitchLeadIn, 0.0f);
  padded.insert(padded.end(), samples.begin(), samples.end());
  const std::uint64_t windows = (basic_pitch_expected_frames(samples.size()) + 141) / 142;
  padded.resize(std::max<std::size_t>(padded.size(), windows * kBasicPitchHop + kBasicPitchWindow), 0.0f);
  const std::array<std::int64_t, 3> shape{1, static_cast<std::int64_t>(kBasicPitchWindow), 1};
  for (auto _ : state) {
    for (std::uint64_t w = 0; w < windows; ++w) {
      auto input = onnx::Value::borrow_floats(
          std::span<const float>(padded.data() + w * kBasicPitchHop, kBasicPitchWindow), shape);
      const std::array<onnx::NamedInput, 1> inputs{onnx::NamedInput{"serving_default_input_2:0", &*input}};
      auto out = session.session().run(nullptr, inputs);
      benchmark::DoNotOptimize(out);
    }
  }
  per_minute(state);
}

void BM_DecodeOneRun(benchmark::State& state) {
  const NoteDecodeConfig config = one_run_decode_config(kLow, kHigh);
  (void)planes();
  std::size_t notes = 0;
  for (auto _ : state) {
    auto out = decode_note_candidates(config, std::nullopt, planes());
    notes = out->size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["notes"] = static_cast<double>(notes);
  per_minute(state);
}

void BM_DecodeFusedStems(benchmark::State& state) {
  const NoteDecodeConfig config = fused_stem_decode_config(kLow, kHigh);
  (void)planes();
  std::size_t notes = 0;
  for (auto _ : state) {
    auto out = decode_note_candidates(config, std::nullopt, planes());
    notes = out->size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["notes"] = static_cast<double>(notes);
  per_minute(state);
}

// Every frame kept: no mask, no gate.
void BM_RunCrepeEveryFrame(benchmark::State& state) {
  (void)crepe();
  for (auto _ : state) {
    auto out = run_crepe(crepe(), one_minute(), std::nullopt, 0.0f, {}, nullptr);
    if (!out) state.SkipWithError(out.error().message().c_str());
    benchmark::DoNotOptimize(out);
  }
  per_minute(state);
}

// The same frames in batches of 256 through Session::run alone.
void BM_BareCrepeBatches(benchmark::State& state) {
  CrepeSession& session = crepe();  // binds the runtime first
  const std::vector<float> samples = *detail::prepare_mono_audio(one_minute(), kCrepeSampleRate);
  const std::uint64_t frames = samples.size() / kCrepeHop + 1;
  std::vector<float> input(256 * kCrepeFrameLength, 0.0f);
  for (auto _ : state) {
    for (std::uint64_t first = 0; first < frames; first += 256) {
      const std::uint64_t k = std::min<std::uint64_t>(256, frames - first);
      // A plain copy of each centred frame (the product's framing is part of what is measured there).
      for (std::uint64_t j = 0; j < k; ++j) {
        const std::int64_t centre = static_cast<std::int64_t>((first + j) * kCrepeHop);
        for (std::int64_t i = 0; i < 1024; ++i) {
          const std::int64_t at = centre - 512 + i;
          input[j * 1024 + static_cast<std::uint64_t>(i)] =
              at >= 0 && at < static_cast<std::int64_t>(samples.size()) ? samples[static_cast<std::size_t>(at)] : 0.0f;
        }
      }
      const std::array<std::int64_t, 2> shape{static_cast<std::int64_t>(k), 1024};
      auto value = onnx::Value::borrow_floats(std::span<const float>(input.data(), k * 1024), shape);
      const std::array<onnx::NamedInput, 1> inputs{onnx::NamedInput{"frames", &*value}};
      auto out = session.session().run(nullptr, inputs);
      benchmark::DoNotOptimize(out);
    }
  }
  per_minute(state);
}

void BM_Refinement(benchmark::State& state) {
  const auto candidates = *decode_note_candidates(fused_stem_decode_config(kLow, kHigh), std::nullopt, planes());
  (void)crepe_output();
  std::size_t kept = 0;
  for (auto _ : state) {
    auto mask = crepe_frame_mask(60000, planes(), candidates, kLow, kHigh);
    auto track = build_crepe_track(crepe_output(), one_minute(), kLow, kHigh);
    auto rescued = rescue_ghost_notes(candidates, planes(), track, kLow, kHigh);
    auto confirmed = confirm_with_crepe(rescued, track);
    kept = confirmed.size();
    benchmark::DoNotOptimize(mask);
    benchmark::DoNotOptimize(confirmed);
  }
  state.counters["confirmed"] = static_cast<double>(kept);
  state.counters["candidates"] = static_cast<double>(candidates.size());
  per_minute(state);
}

// Model runs: three passes over the minute each, wall time (the runtime's
// own threads do the work).
BENCHMARK(BM_RunBasicPitch)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_BareBasicPitchRuns)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_PrepareMonoAudio)->Arg(kBasicPitchSampleRate)->Arg(kCrepeSampleRate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeOneRun)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeFusedStems)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RunCrepeEveryFrame)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_BareCrepeBatches)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Refinement)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
