/*
 * Collects tones, a detuning and NaN bursts, and synthesises them as stereo samples. The builder
 * methods only record and return the object for chaining; render does the work and changes nothing
 * in it. Detuning therefore also reaches tones added before it. Tones are summed in double
 * precision, converted to float, and then overwritten by the bursts.
 */
#include "tests/support/tonal_signal.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace mln::test {

namespace {

// The sample at `seconds`, within 0 ..= length.
std::size_t sample_at(double seconds, double rate, std::size_t length) {
  const double i = std::round(seconds * rate);
  // Written as a negation so that NaN also gives 0.
  if (!(i > 0.0)) return 0;
  // Limited while still a double, because converting an out-of-range value to an integer is
  // undefined.
  return std::min(length, static_cast<std::size_t>(std::min(i, static_cast<double>(length))));
}

}  // namespace

std::vector<float> StereoSignal::mono() const {
  // `right` must be at least as long as `left`.
  std::vector<float> out(left.size());
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = (left[i] + right[i]) * 0.5f;
  return out;
}

std::vector<float> StereoSignal::side() const {
  std::vector<float> out(left.size());
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = (left[i] - right[i]) * 0.5f;
  return out;
}

double midi_hz(double midi, double cents) {
  // Note 69 is 440 Hz and 12 notes double it, so 81 gives 880 Hz; 100 cents equal one note.
  return 440.0 * std::pow(2.0, (midi - 69.0) / 12.0 + cents / 1200.0);
}

TonalSignal::TonalSignal(std::uint32_t sample_rate, double duration_s)
    : sample_rate_(sample_rate), duration_s_(duration_s) {}

TonalSignal& TonalSignal::tone(const TonalTone& tone) {
  tones_.push_back(tone);
  return *this;
}

TonalSignal& TonalSignal::triad(std::uint8_t root, bool minor, double start_s, double end_s,
                                double amplitude, double pan, int base_midi) {
  // Semitones above the root: base 60 with root 9 and minor gives notes 69, 72 and 76.
  const int intervals[3] = {0, minor ? 3 : 4, 7};
  for (int interval : intervals) {
    tone({.freq_hz = midi_hz(base_midi + root + interval),
          .amplitude = amplitude,
          .start_s = start_s,
          .end_s = end_s,
          .partials = 6,
          .rolloff = 1.0,
          .pan = pan});
  }
  return *this;
}

TonalSignal& TonalSignal::chord_progression(std::span<const ChordStep> steps,
                                            double seconds_per_chord, double chord_pan) {
  double t = 0.0;
  for (const ChordStep& step : steps) {
    triad(step.root, step.minor, t, t + seconds_per_chord, 0.08, chord_pan);
    // A bass note on the root, centred whatever `chord_pan` is.
    tone({.freq_hz = midi_hz(36 + step.root),
          .amplitude = 0.12,
          .start_s = t,
          .end_s = t + seconds_per_chord,
          .partials = 8,
          .rolloff = 1.0,
          .pan = 0.0});
    t += seconds_per_chord;
  }
  return *this;
}

TonalSignal& TonalSignal::detune(double cents) {
  // Calls add up: 10 and then 20 cents give 30.
  detune_cents_ += cents;
  return *this;
}

TonalSignal& TonalSignal::nan_burst(double start_s, double length_s) {
  bursts_.push_back({start_s, length_s});
  return *this;
}

StereoSignal TonalSignal::render() const {
  const double rate = sample_rate_;
  const std::size_t length =
      sample_at(duration_s_, rate, std::numeric_limits<std::uint32_t>::max());
  std::vector<double> left(length, 0.0);
  std::vector<double> right(length, 0.0);
  const double ratio = std::pow(2.0, detune_cents_ / 1200.0);
  // Fade length of 10 ms in samples, 480 at 48 kHz.
  const double fade = 0.01 * rate;

  for (const TonalTone& t : tones_) {
    const std::size_t first = sample_at(t.start_s, rate, length);
    const std::size_t last = sample_at(t.end_s, rate, length);
    // Skips tones that are empty or wholly outside the signal.
    if (first >= last) continue;
    const double span = static_cast<double>(last - first);
    // Panning only lowers the far side: pan 0.5 gives gains of 0.5 left and 1.0 right.
    const double left_gain = std::min(1.0, 1.0 - t.pan);
    const double right_gain = std::min(1.0, 1.0 + t.pan);
    for (int n = 1; n <= t.partials; ++n) {
      const double f = t.freq_hz * ratio * n;
      // Partials at or above half the sample rate would alias, and the later ones are higher
      // still.
      if (f >= rate / 2) break;
      // With rolloff 1 the third partial has a third of the amplitude.
      const double a = t.amplitude / std::pow(n, t.rolloff);
      const double step = 2.0 * M_PI * f / rate;
      for (std::size_t i = first; i < last; ++i) {
        const double k = static_cast<double>(i - first);
        // Rises from 0 and falls back at the end, avoiding clicks; a tone shorter than two fades
        // does not reach 1.
        const double envelope = std::min({1.0, k / fade, (span - k) / fade});
        // The phase counts from the start of the signal, not of the tone, so equal frequencies
        // stay in phase whatever their start.
        const double v = a * envelope * std::sin(step * static_cast<double>(i));
        left[i] += v * left_gain;
        right[i] += v * right_gain;
      }
    }
  }

  StereoSignal out;
  out.sample_rate = sample_rate_;
  out.left.assign(left.begin(), left.end());
  out.right.assign(right.begin(), right.end());
  // Applied after the summing, so NaN stays within the burst's own samples.
  for (const Burst& b : bursts_) {
    const std::size_t first = sample_at(b.start_s, rate, length);
    const std::size_t last = sample_at(b.start_s + b.length_s, rate, length);
    for (std::size_t i = first; i < last; ++i) {
      out.left[i] = out.right[i] = std::numeric_limits<float>::quiet_NaN();
    }
  }
  return out;
}

}  // namespace mln::test
