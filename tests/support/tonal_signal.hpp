#pragma once
// Synthetic tonal recordings for the chord and key analysis: harmonic tones,
// chords over a bass line, detuning, stereo placement and bursts of NaN.
//
//   TonalSignal s(44100, 8.0);
//   s.chord_progression({{0, false}, {9, true}, {5, false}, {7, false}}, 2.0);
//   s.detune(30.0);
//   StereoSignal out = s.render();   // out.mono(), out.side()

#include <cstdint>
#include <span>
#include <vector>

namespace mln::test {

// A steady harmonic series: partial n (1-based) at amplitude / n^rolloff,
// with 10 ms linear fades at both ends.
struct TonalTone {
  double freq_hz = 440.0;
  double amplitude = 0.1;
  double start_s = 0.0;
  double end_s = 1.0;
  int partials = 1;
  double rolloff = 1.0;
  double pan = 0.0;  // -1 left only, 0 both channels at full level, +1 right only
};

// One chord of a progression: a triad on `root` (pitch class, C = 0).
struct ChordStep {
  std::uint8_t root = 0;
  bool minor = false;
};

struct StereoSignal {
  std::uint32_t sample_rate = 0;
  std::vector<float> left;
  std::vector<float> right;

  std::vector<float> mono() const;  // (left + right) / 2
  std::vector<float> side() const;  // (left - right) / 2
};

// 440 x 2^((midi - 69) / 12), raised by `cents`.
double midi_hz(double midi, double cents = 0.0);

class TonalSignal {
 public:
  TonalSignal(std::uint32_t sample_rate, double duration_s);

  TonalSignal& tone(const TonalTone& tone);
  // A triad (root position) from MIDI note `base_midi` upwards, 6 partials a
  // tone.
  TonalSignal& triad(std::uint8_t root, bool minor, double start_s, double end_s,
                     double amplitude = 0.08, double pan = 0.0, int base_midi = 60);
  // Each step lasts seconds_per_chord: the triad, panned by chord_pan, over a
  // bass note on its root (MIDI 36 + root, 8 partials) in both channels.
  TonalSignal& chord_progression(std::span<const ChordStep> steps, double seconds_per_chord,
                                 double chord_pan = 0.0);
  // Every tone, added before or after, sounds `cents` higher.
  TonalSignal& detune(double cents);
  // Samples in [start_s, start_s + length_s) of both channels become NaN.
  TonalSignal& nan_burst(double start_s, double length_s);

  StereoSignal render() const;

 private:
  struct Burst {
    double start_s;
    double length_s;
  };
  std::uint32_t sample_rate_;
  double duration_s_;
  double detune_cents_ = 0.0;
  std::vector<TonalTone> tones_;
  std::vector<Burst> bursts_;
};

}  // namespace mln::test
