#pragma once
// The waveshaping core of the harmonic enhancer: one of seven curves, run at
// the input rate or at two or four times that rate, so the harmonics it makes
// do not fold back below the Nyquist frequency.
//
//   SaturationCurve, Oversampling   the choices, one byte each
//   CurveMemory, CurveContext       what a curve carries from sample to sample
//   OversampledSaturator            filters, rings and work buffers
//   saturate_oversampled            shapes one block in place
//
// Up: half-band interpolators (47 taps, Kaiser beta 8; the 24 non-zero odd
// taps are kept). Down from four times: the same half-band. Down from two
// times to the input rate: a 79-tap low-pass at 0.435 x the input rate
// (Kaiser beta 7). The windowed taps are not renormalised: the half-band's
// odd taps sum to 0.5000092, the low-pass's to 1.0000525.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/fx/float_biquad.hpp"

namespace mln::fx {

enum class SaturationCurve : std::uint8_t {
  Soft = 0,          // x - x^3 / 24 on -2.5 ..= 2.5
  Tanh = 1,          // antiderivative-smoothed tanh of x + bias, minus tanh(bias)
  Asymmetric = 2,    // biased polynomial with exponential tails and a little memory
  FilteredTanh = 3,  // tanh, a peaking filter, then 0.85 tanh(3.2 p)
  Tape = 4,          // slew-limited tanh, rising faster than it falls
  Exponential = 5,   // 1 - e^(-2u) above 0, e^(1.4u) - 1 below
  Cubic = 6,         // 1.5 (x - x^3 / 3) on -1 ..= 1
};

enum class Oversampling : std::uint8_t {
  Off = 0,     // shaped at the input rate, no filters, no delay
  Times2 = 1,
  Times4 = 2,
};

// A byte from outside the enumeration becomes its last member.
// Thread: any. Realtime-safe: yes (also the factor below).
SaturationCurve sanitise_curve(SaturationCurve curve) noexcept;
Oversampling sanitise_oversampling(Oversampling oversampling) noexcept;

// 1, 2 or 4.
unsigned oversampling_factor(Oversampling oversampling) noexcept;

// The memories of the curves; each carries over from sample to sample and
// from block to block, and is cleared when the curve changes.
struct CurveMemory {
  float tanh_previous = 0.0f;        // Tanh: the previous biased input
  float asymmetric_previous = 0.0f;  // Asymmetric: the previous curve value
  float tape_slewed = 0.0f;          // Tape: the slewed value
  FloatBiquadState presence;         // FilteredTanh: its peaking filter

  friend bool operator==(const CurveMemory&, const CurveMemory&) = default;
};

// What saturate_oversampled needs to run a curve: which one, the bias
// (asymmetry) and the owner's memory and presence filter.
struct CurveContext {
  SaturationCurve curve = SaturationCurve::Tanh;
  float bias = 0.0f;
  const FloatBiquadCoefficients& presence;  // FilteredTanh, at the oversampled rate
  CurveMemory& memory;
};

// Filter histories are mirrored rings: N values kept in 2N slots, each value
// at i and i + N, so a filter reads its taps as one contiguous run.
template <std::size_t N>
struct MirroredRing {
  static_assert(N <= 128 && (N & (N - 1)) == 0);
  std::array<float, 2 * N> slots{};
  std::uint8_t newest = 0;  // slot of the newest value, 0 ..= N - 1

  friend bool operator==(const MirroredRing&, const MirroredRing&) = default;
};

// A history at a doubled rate, kept by phase (the first and the second sample
// of each pair), so the filters that run on pairs read contiguous runs too.
template <std::size_t Pairs>
struct PairHistory {
  MirroredRing<Pairs> first;
  MirroredRing<Pairs> second;

  friend bool operator==(const PairHistory&, const PairHistory&) = default;
};

// One half-band stage between a rate and twice that rate.
struct HalfbandStage {
  PairHistory<32> down;  // last 64 inputs at the higher rate
  MirroredRing<32> up;   // last 32 inputs at the lower rate
};

inline constexpr std::size_t decimator_tap_count = 79;
inline constexpr std::size_t halfband_tap_count = 24;
// The work buffers are always prepared for at least this many input samples.
inline constexpr std::size_t saturator_min_prepared_block = 64;

struct OversampledSaturator {
  std::array<float, decimator_tap_count> decimator_taps{};
  PairHistory<64> decimator_history;  // last 128 inputs at two times
  std::vector<float> scratch_2x;
  std::vector<float> scratch_4x;
  std::array<float, halfband_tap_count> halfband{};
  HalfbandStage stage_1;  // input rate <-> two times
  HalfbandStage stage_2;  // two times <-> four times
  Oversampling factor = Oversampling::Off;
};

// Designs the filters and prepares the work buffers for blocks of up to
// max(max_block, saturator_min_prepared_block) samples at any factor, so a
// later change of factor does not allocate either.
// Thread: any. Realtime-safe: no.
OversampledSaturator new_oversampled_saturator(Oversampling factor, std::size_t max_block);

// Shapes `block` in place with the context's curve at the saturator's factor.
// A block longer than the prepared size grows the work buffers once; should
// that allocation fail, the block is shaped in pieces of the prepared size,
// which gives the same samples (every filter here streams).
// Thread: the saturator's owner. Realtime-safe: yes for blocks up to the
// prepared size.
void saturate_oversampled(OversampledSaturator& saturator, std::span<float> block,
                          CurveContext& context) noexcept;

// Clears the rings of every filter; taps, factor and work buffers stay.
// Thread: the saturator's owner. Realtime-safe: yes.
void reset_oversampled_saturator(OversampledSaturator& saturator) noexcept;

}  // namespace mln::fx
