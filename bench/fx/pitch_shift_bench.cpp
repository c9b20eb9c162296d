// The pitch shifter against Rubber Band's real-time pitch shift (each engine
// the installed header offers), on 60 s of mono 48 kHz: a 220 Hz sine and a
// bass line of synthesized notes, shifted by +3, -5 and +12 semitones. After
// the table it prints, per engine, signal and shift:
//   - ns per sample and the ratio ours / reference;
//   - the pitch error in cents of the FFT peak over the steady part, against
//     the nearest expected partial;
//   - the share of the energy lying outside +-50 cents of the expected
//     partials.
// Then ns per frame of an active track chain, the reverb and the master bus.
//
//   pitch_shift_bench

#include <benchmark/benchmark.h>
#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "bench/support/timing_reporter.hpp"
#include "core/fft/fft.hpp"
#include "core/fx/master_bus.hpp"
#include "core/fx/pitch_shifter.hpp"
#include "core/fx/plate_reverb.hpp"
#include "core/fx/track_effect_chain.hpp"
#include "core/playback/bass_synth.hpp"

namespace {

using namespace mln::fx;

// Registers a timed run for every engine, signal and shift, plus three for the effect stages, and
// runs them through a reporter whose times are looked up by name. Each signal is then shifted
// again, untimed, so that measure() can judge the output. run_name() makes the names both at
// registration and at lookup, which is what joins the timings to the quality figures. The signals
// are built once, on first use, and shared by timing and measurement.
constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kSamples = 60 * kRate;
constexpr std::size_t kBlock = 512;
constexpr float kShifts[] = {3.0f, -5.0f, 12.0f};

// fundamentals and partials describe the signal before shifting; measure() scales them by the
// shift ratio to find where energy should lie.
struct Signal {
  const char* name;
  std::vector<float> samples;
  std::vector<double> fundamentals;  // Hz of every note
  int partials;                      // partials per note to expect
};

// Note 69 is 440 Hz and each 12 steps double or halve it, so note 33 is three octaves lower at 55
// Hz.
double midi_hz(int pitch) { return 440.0 * std::exp2((pitch - 69) / 12.0); }

// The static vector is not changed after it is built, so the references that the registered
// benchmarks capture stay valid until the program ends.
const std::vector<Signal>& signals() {
  static const std::vector<Signal> all = [] {
    std::vector<Signal> out;
    Signal sine{"sine_220", std::vector<float>(kSamples), {220.0}, 1};
    for (std::size_t i = 0; i < kSamples; ++i) {
      sine.samples[i] = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 220.0 * i / kRate));
    }
    out.push_back(std::move(sine));

    // A1, D2, E2, G2 in turn, 600 ms apart, until the minute is full.
    const int pitches[] = {33, 38, 40, 43};
    Signal bass{"bass_line", std::vector<float>(kSamples, 0.0f), {}, 16};
    for (int p : pitches) bass.fundamentals.push_back(midi_hz(p));
    // Multiplying before dividing keeps the integer arithmetic exact: 28,800 samples, which makes
    // 100 notes in the minute.
    const std::size_t step = kRate * 6 / 10;
    for (std::size_t start = 0, n = 0; start < kSamples; start += step, ++n) {
      const auto note = mln::playback::synthesize_bass_note(pitches[n % 4], 100, 0, 550, kRate);
      for (std::size_t i = 0; i < note.samples.size() && start + i < kSamples; ++i) {
        // Adding instead of assigning mixes a note's tail into the next one if it lasts longer
        // than the step. The loop condition cuts the last note at the end of the buffer.
        bass.samples[start + i] += note.samples[i];
      }
    }
    out.push_back(std::move(bass));
    return out;
  }();
  return all;
}

enum class Engine { Ours, RubberBandFaster, RubberBandFiner };
const char* engine_name(Engine e) {
  switch (e) {
    case Engine::Ours: return "ours";
    case Engine::RubberBandFaster: return "rubberband_r2";
    case Engine::RubberBandFiner: return "rubberband_r3";
  }
  return "";
}

// Takes one sample in and gives one out, so the output has the input's length and any start-up
// delay remains at its front; measure() starts 5 s in.
std::vector<float> shift_ours(const std::vector<float>& in, float semitones) {
  PitchShifter s = new_pitch_shifter(static_cast<float>(kRate));
  set_pitch_semitones(s, semitones);
  std::vector<float> out(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) out[i] = shift_pitch_sample(s, in[i]);
  return out;
}

std::vector<float> shift_rubberband(const std::vector<float>& in, float semitones, Engine engine) {
  using RubberBand::RubberBandStretcher;
  const RubberBandStretcher::Options options =
      RubberBandStretcher::OptionProcessRealTime | RubberBandStretcher::OptionPitchHighConsistency |
      (engine == Engine::RubberBandFiner ? RubberBandStretcher::OptionEngineFiner
                                         : RubberBandStretcher::OptionEngineFaster);
  // The time ratio stays 1.0 so that only the pitch changes. The pitch scale is 2.0 for +12
  // semitones and about 0.749 for -5.
  RubberBandStretcher rb(kRate, 1, options, 1.0, std::exp2(semitones / 12.0));
  // Must be at least as large as the biggest block passed to process() below, which is kBlock.
  rb.setMaxProcessSize(kBlock);
  std::vector<float> out;
  out.reserve(in.size() + 16384);
  std::vector<float> chunk(16384);
  for (std::size_t at = 0; at < in.size(); at += kBlock) {
    const std::size_t n = std::min(kBlock, in.size() - at);
    const float* channels[1] = {in.data() + at};
    // The last argument marks the final block, which tells the stretcher that no more input
    // follows. With 2,880,000 samples that is block 5,625, and it is a full one.
    rb.process(channels, n, at + n == in.size());
    // Drains everything that is ready before feeding more. available() gives 0 when more input is
    // needed and -1 once the stream has finished, and both end the loop.
    for (int available = rb.available(); available > 0; available = rb.available()) {
      float* outs[1] = {chunk.data()};
      const std::size_t got = rb.retrieve(outs, std::min<std::size_t>(available, chunk.size()));
      out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
    }
  }
  return out;
}

std::vector<float> run(Engine e, const std::vector<float>& in, float semitones) {
  return e == Engine::Ours ? shift_ours(in, semitones) : shift_rubberband(in, semitones, e);
}

struct Quality {
  double cents = 0.0;    // FFT peak against the nearest expected partial
  double outside = 0.0;  // energy share outside +-50 cents of the partials
};

// Power spectrum of 2^20 samples (about 22 s) from 5 s in, Hann windowed.
Quality measure(const std::vector<float>& out, const Signal& signal, float semitones) {
  constexpr std::size_t n = std::size_t{1} << 20;
  const std::size_t start = 5 * kRate;
  // At least 240,000 + 1,048,576 samples are needed; a shorter output gets NAN for both figures
  // instead of a reading past its end.
  if (out.size() < start + n) return {NAN, NAN};
  std::vector<float> frame(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Fading both ends to zero limits spectral leakage, which would otherwise count as energy
    // outside the partials.
    frame[i] = out[start + i] * static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / (n - 1)));
  }
  const auto fft = mln::fft::RealFft::plan(n).value();
  std::vector<std::complex<float>> bins(fft.bin_count());
  (void)fft.forward(frame, bins);
  std::vector<double> power(bins.size());
  for (std::size_t k = 0; k < bins.size(); ++k) power[k] = std::norm(bins[k]);

  const double ratio = std::exp2(semitones / 12.0);
  // About 0.046 Hz per bin, far finer than the 50 cent limit even for the lowest bass notes.
  const double bin_hz = static_cast<double>(kRate) / n;
  std::vector<double> expected;
  for (double f0 : signal.fundamentals) {
    // Partials that the shift would push to half the sample rate or above cannot appear in the
    // output, so they are not expected.
    for (int k = 1; k <= signal.partials && k * f0 * ratio < kRate / 2.0; ++k) expected.push_back(k * f0 * ratio);
  }
  auto nearest_cents = [&](double hz) {
    double best = 1e9;
    for (double e : expected) {
      // The sign is kept, so a sharp result is positive: 445 Hz against 440 Hz is about +19.6
      // cents. Only the comparison uses the absolute value.
      const double c = 1200.0 * std::log2(hz / e);
      if (std::fabs(c) < std::fabs(best)) best = c;
    }
    return best;
  };

  // Bin 436, just under 20 Hz. Starting above bin 0 leaves out any DC offset, keeps the logarithm
  // in nearest_cents() defined and gives the peak a left neighbour.
  const std::size_t first = static_cast<std::size_t>(20.0 / bin_hz);
  std::size_t peak = first;
  double total = 0.0;
  double outside = 0.0;
  // Stops one bin before the end so that power[peak + 1] exists.
  for (std::size_t k = first; k + 1 < power.size(); ++k) {
    if (power[k] > power[peak]) peak = k;
    total += power[k];
    // Around an expected 440 Hz the accepted band runs from about 427.5 to 452.9 Hz.
    if (std::fabs(nearest_cents(k * bin_hz)) > 50.0) outside += power[k];
  }
  // Parabolic interpolation on the log power around the peak.
  const double a = std::log(power[peak - 1] + 1e-30);
  const double b = std::log(power[peak] + 1e-30);
  const double c = std::log(power[peak + 1] + 1e-30);
  // The vertex of the parabola through the three points, as a fraction of a bin. With logs 1, 3
  // and 2 it is -0.5 / -3, about 0.17 of a bin towards the higher neighbour.
  const double offset = 0.5 * (a - c) / (a - 2 * b + c);
  return {nearest_cents((peak + offset) * bin_hz), total > 0 ? outside / total : 0.0};
}

std::string run_name(Engine e, const Signal& s, float shift) {
  // The cast drops any fraction, as in "ours/bass_line/-5", so the shifts must differ in their
  // whole part for the names to stay distinct.
  return std::string(engine_name(e)) + "/" + s.name + "/" + std::to_string(static_cast<int>(shift));
}

constexpr std::size_t kFrames = 4096;

void BM_TrackChain(benchmark::State& state) {
  MasteringPreset p;
  p.low_shelf_gain = 3.0f;
  p.middle_gain = -2.0f;
  p.high_shelf_gain = 1.5f;
  p.compressor.enabled = true;
  p.bypass = false;
  TrackEffectChain chain = new_track_chain(p, kRate).value();
  const auto& in = signals()[1].samples;
  std::vector<StereoFrame> out(kFrames);
  for (auto _ : state) {
    // Every iteration replays the same opening frames of the bass line while the chain keeps its
    // state from the one before. The scaled right input makes the channels differ.
    for (std::size_t i = 0; i < kFrames; ++i) out[i] = process_track_chain(chain, in[i], 0.8f * in[i]);
    // Together with the clobber below, this makes the compiler treat the output as read, so the
    // loop cannot be removed.
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}

void BM_Reverb(benchmark::State& state) {
  PlateReverb r = new_plate_reverb(kRate);
  const auto& in = signals()[1].samples;
  std::vector<StereoFrame> out(kFrames);
  for (auto _ : state) {
    for (std::size_t i = 0; i < kFrames; ++i) out[i] = process_reverb(r, in[i], 0.8f * in[i]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}

void BM_MasterBus(benchmark::State& state) {
  MasterBus bus = new_master_bus(kRate);
  // Assigned and not combined, so the compressor flag is the only one set, whatever the default
  // was.
  MasterBusSettings s;
  s.flags = MasterBusSettings::compressor_enabled;
  update_master_bus(bus, s);
  const auto& in = signals()[1].samples;
  std::vector<StereoFrame> out(kFrames);
  for (auto _ : state) {
    for (std::size_t i = 0; i < kFrames; ++i) out[i] = process_master_bus(bus, 1.5f * in[i], in[i]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}

}  // namespace

int main(int argc, char** argv) {
  const Engine engines[] = {Engine::Ours, Engine::RubberBandFaster, Engine::RubberBandFiner};
  // One minute per iteration; medians of three: the machine is often shared.
  for (Engine e : engines) {
    for (const Signal& s : signals()) {
      for (float shift : kShifts) {
        // The engine and shift are captured by value because the loop variables are gone when the
        // benchmark runs; the signal may be captured by reference because it lives in the static
        // vector.
        benchmark::RegisterBenchmark(run_name(e, s, shift).c_str(),
                                     [e, &s, shift](benchmark::State& state) {
                                       for (auto _ : state) benchmark::DoNotOptimize(run(e, s.samples, shift).data());
                                     })
            ->Iterations(1)
            ->Repetitions(3)
            ->ReportAggregatesOnly(true)
            ->Unit(benchmark::kMillisecond);
      }
    }
  }
  const auto median_of_5 = [](benchmark::internal::Benchmark* b) { b->Repetitions(5)->ReportAggregatesOnly(true); };
  median_of_5(benchmark::RegisterBenchmark("track_chain", BM_TrackChain));
  median_of_5(benchmark::RegisterBenchmark("reverb", BM_Reverb));
  median_of_5(benchmark::RegisterBenchmark("master_bus", BM_MasterBus));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  mln::bench::TimingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  auto ns_per_sample = [&](const std::string& name) {
    // The suffix follows from Iterations(1) and Repetitions(3) at registration. If either changes,
    // this text must change too, or every lookup gives NAN.
    const auto it = reporter.times.find(name + "/iterations:1/repeats:3_median");
    // The times are in milliseconds and an iteration covers the whole minute, so 288 ms becomes
    // 100 ns per sample.
    return it == reporter.times.end() ? NAN : it->second * 1e6 / kSamples;
  };
  std::printf("\n%-30s %9s %12s %11s %11s\n", "engine/signal/shift", "ns/sample", "ours/this", "peak cents",
              "outside");
  for (const Signal& s : signals()) {
    for (float shift : kShifts) {
      const double ours = ns_per_sample(run_name(Engine::Ours, s, shift));
      for (Engine e : engines) {
        const std::string name = run_name(e, s, shift);
        // The timed runs discard their output, so the shift is done again here to have samples to
        // measure.
        const Quality q = measure(run(e, s.samples, shift), s, shift);
        const double ns = ns_per_sample(name);
        // A ratio below 1 means that our shifter is faster than the row's engine; our own rows
        // show 1.000.
        std::printf("%-30s %9.2f %12.3f %+11.2f %10.2f%%\n", name.c_str(), ns, ours / ns, q.cents,
                    100.0 * q.outside);
      }
    }
  }
  std::printf("\nper frame, 48000 Hz              ns\n");
  for (const char* name : {"track_chain", "reverb", "master_bus"}) {
    const auto it = reporter.times.find(std::string(name) + "/repeats:5_median");
    // These three keep the library's default unit of nanoseconds, so dividing by the frames per
    // iteration is enough: 409,600 ns prints 100.00.
    if (it != reporter.times.end()) std::printf("  %-28s %7.2f\n", name, it->second / kFrames);
  }
  benchmark::Shutdown();
  return 0;
}
