#include "core/fx/oversampled_saturator.hpp"

// Contents
//   filter design      Kaiser-windowed half-band and decimator taps
//   curves             the seven shaping rules, one block at a time
//   rate changes       half-band up and down, the decimator
//   saturate_oversampled

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>
#include <stdexcept>

namespace mln::fx {
namespace {

// ---- filter design ---------------------------------------------------------

double bessel_i0(double x) {
  double sum = 1.0;
  double term = 1.0;
  for (int k = 1; k <= 23; ++k) {
    const double ratio = x / (2.0 * k);
    term *= ratio * ratio;
    sum += term;
    if (term < 1e-12 * sum) break;
  }
  return sum;
}

double kaiser(double offset, double half_length, double beta) {
  const double r = offset / half_length;
  return bessel_i0(beta * std::sqrt(1.0 - r * r)) / bessel_i0(beta);
}

std::array<float, halfband_tap_count> design_halfband() {
  std::array<float, halfband_tap_count> taps{};
  for (std::size_t j = 0; j < taps.size(); ++j) {
    const double e = 2.0 * static_cast<double>(j) - 23.0;  // odd offsets -23 ..= 23
    const double sinc = std::sin(e * std::numbers::pi / 2.0) / (e * std::numbers::pi);
    taps[j] = static_cast<float>(sinc * kaiser(e, 23.0, 8.0));
  }
  return taps;
}

std::array<float, decimator_tap_count> design_decimator() {
  std::array<float, decimator_tap_count> taps{};
  for (std::size_t i = 0; i < taps.size(); ++i) {
    const double c = static_cast<double>(i) - 39.0;
    const double sinc = c == 0.0 ? 0.435 : std::sin(0.435 * std::numbers::pi * c) / (std::numbers::pi * c);
    taps[i] = static_cast<float>(sinc * kaiser(c, 39.0, 7.0));
  }
  return taps;
}

// ---- curves ----------------------------------------------------------------

constexpr float kLn2 = std::numbers::ln2_v<float>;

// Antiderivative of tanh: ln(cosh u), written so it cannot overflow.
float tanh_antiderivative(float u) noexcept {
  const float a = std::fabs(u);
  return std::log(1.0f + std::exp(-2.0f * a)) + a - kLn2;
}

float exponential_shape(float u) noexcept {
  return u >= 0.0f ? 1.0f - std::exp(-2.0f * u) : std::exp(1.4f * u) - 1.0f;
}

template <class Rule>
void shape_each(std::span<float> block, Rule rule) noexcept {
  for (float& x : block) x = rule(x);
}

void shape_block(std::span<float> block, CurveContext& ctx) noexcept {
  CurveMemory& m = ctx.memory;
  const float a = ctx.bias;
  switch (sanitise_curve(ctx.curve)) {
    case SaturationCurve::Soft:
      shape_each(block, [](float x) {
        const float c = std::clamp(x, -2.5f, 2.5f);
        return c - c * c * c / 24.0f;
      });
      return;
    case SaturationCurve::Tanh: {
      // Antiderivative anti-aliasing: the mean of tanh over the step from the
      // previous input, which needs the plain value when the step is tiny.
      // F of the previous input is carried along, so each sample costs one F.
      const float at_bias = std::tanh(a);
      float f_previous = tanh_antiderivative(m.tanh_previous);
      shape_each(block, [&](float x) {
        const float c = x + a;
        const float d = m.tanh_previous;
        const float f_c = tanh_antiderivative(c);
        const float y0 = std::fabs(c - d) > 0.0001f ? (f_c - f_previous) / (c - d) : std::tanh((c + d) / 2.0f);
        m.tanh_previous = c;
        f_previous = f_c;
        return y0 - at_bias;
      });
      return;
    }
    case SaturationCurve::Asymmetric:
      shape_each(block, [&](float x) {
        float f = x + a;
        f *= f > 0.0f ? 0.8f : 1.2f;
        float r;
        if (f > 2.0f) {
          r = 2.0f - std::exp(1.0f - f);
        } else if (f < -2.0f) {
          r = std::exp(f + 1.0f) - 2.0f;
        } else {
          const float f3 = f * f * f;
          r = f - f3 / 12.0f + f3 * f * f / 120.0f;
        }
        const float y = r + 0.1f * m.asymmetric_previous;
        m.asymmetric_previous = r;
        return y;
      });
      return;
    case SaturationCurve::FilteredTanh:
      shape_each(block, [&](float x) {
        float t = std::tanh(x);
        if (!std::isfinite(t)) t = 0.0f;
        const float p = process_float_biquad(ctx.presence, m.presence, t);
        return 0.85f * std::tanh(3.2f * p);
      });
      return;
    case SaturationCurve::Tape:
      shape_each(block, [&](float x) {
        const float c = std::clamp(x, -3.0f, 3.0f);
        float& s = m.tape_slewed;
        const float step = c - s;
        if (std::fabs(step) > 0.001f) {
          // Rises 1.5 times and falls 0.5 times as fast as a symmetric slew.
          const float sign = step > 0.0f ? 1.0f : -1.0f;
          s += (1.0f + 0.5f * sign) * step / (2.0f * std::fabs(step) + 1.0f);
        } else {
          s = c;
        }
        return 0.8f * (0.9f * std::tanh(s) + 0.1f * c);
      });
      return;
    case SaturationCurve::Exponential: {
      const float at_bias = exponential_shape(a);
      shape_each(block, [&](float x) { return exponential_shape(x + a) - at_bias; });
      return;
    }
    case SaturationCurve::Cubic:
      shape_each(block, [](float x) {
        const float c = std::clamp(x, -1.0f, 1.0f);
        return 1.5f * (c - c * c * c / 3.0f);
      });
      return;
  }
}

// ---- rate changes ----------------------------------------------------------
//
// Each filter output is a dot product summed in tap order. Outputs are made
// in groups, the group's inputs pushed first, so that several independent
// sums run side by side (as vector lanes) instead of one long chain of
// dependent additions; every sum keeps its own order, so the samples are
// those of one output at a time. A group never overwrites history that its
// oldest output still reads.

constexpr unsigned kGroup = 4;

template <std::size_t N>
void push(MirroredRing<N>& ring, float x) noexcept {
  const unsigned i = (ring.newest + 1u) & (N - 1);
  ring.newest = static_cast<std::uint8_t>(i);
  ring.slots[i] = x;
  ring.slots[i + N] = x;
}

// The newest value; p[-j] is the value j pushes before it, for j < N.
template <std::size_t N>
const float* head(const MirroredRing<N>& ring) noexcept {
  return &ring.slots[ring.newest + N];
}

// sums[q] = sum over k in order of taps[k] x p[q - (G - 1) - k].
template <std::size_t T, unsigned G>
inline void lane_dots(const std::array<float, T>& taps, const float* p, float (&sums)[G]) noexcept {
  for (unsigned q = 0; q < G; ++q) sums[q] = 0.0f;
  for (unsigned k = 0; k < T; ++k) {
    const float t = taps[k];
    const float* row = p - (G - 1) - k;
    for (unsigned q = 0; q < G; ++q) sums[q] += t * row[q];
  }
}

// One input in, two out: the interpolated value half a sample before the
// copied one, in time order.
template <unsigned G>
void upsample_group(HalfbandStage& stage, const std::array<float, halfband_tap_count>& taps, const float* in,
                    float* out) noexcept {
  for (unsigned q = 0; q < G; ++q) push(stage.up, in[q]);
  const float* p = head(stage.up);
  float sums[G];
  lane_dots(taps, p, sums);
  for (unsigned q = 0; q < G; ++q) {
    out[2 * q] = 2.0f * sums[q];
    out[2 * q + 1] = p[static_cast<std::ptrdiff_t>(q) - static_cast<std::ptrdiff_t>(G - 1) - 11];
  }
}

void upsample_halfband(HalfbandStage& stage, const std::array<float, halfband_tap_count>& taps,
                       std::span<const float> in, std::span<float> out) noexcept {
  std::size_t i = 0;
  for (; i + kGroup <= in.size(); i += kGroup) upsample_group<kGroup>(stage, taps, &in[i], &out[2 * i]);
  for (; i < in.size(); ++i) upsample_group<1>(stage, taps, &in[i], &out[2 * i]);
}

template <std::size_t Pairs>
void push_pair(PairHistory<Pairs>& history, float first, float second) noexcept {
  push(history.first, first);
  push(history.second, second);
}

// Two inputs in, one out: the taps at even distances from the newest input
// (the second of its pair) and the centre 23 inputs back (the first of the
// pair 11 back).
template <unsigned G>
void downsample_group(HalfbandStage& stage, const std::array<float, halfband_tap_count>& taps, const float* in,
                      float* out) noexcept {
  for (unsigned q = 0; q < G; ++q) push_pair(stage.down, in[2 * q], in[2 * q + 1]);
  const float* firsts = head(stage.down.first);
  float sums[G];
  lane_dots(taps, head(stage.down.second), sums);
  for (unsigned q = 0; q < G; ++q) {
    out[q] = 0.5f * firsts[static_cast<std::ptrdiff_t>(q) - static_cast<std::ptrdiff_t>(G - 1) - 11] + sums[q];
  }
}

void downsample_halfband(HalfbandStage& stage, const std::array<float, halfband_tap_count>& taps,
                         std::span<const float> in, std::span<float> out) noexcept {
  std::size_t i = 0;
  for (; i + kGroup <= out.size(); i += kGroup) downsample_group<kGroup>(stage, taps, &in[2 * i], &out[i]);
  for (; i < out.size(); ++i) downsample_group<1>(stage, taps, &in[2 * i], &out[i]);
}

// Two-times rate to the input rate; only the kept samples are computed. Tap
// 2m reads the second of the pair m back, tap 2m + 1 the first of it.
template <unsigned G>
void decimate_group(OversampledSaturator& s, const float* in, float* out) noexcept {
  PairHistory<64>& h = s.decimator_history;
  for (unsigned q = 0; q < G; ++q) push_pair(h, in[2 * q], in[2 * q + 1]);
  const float* seconds = head(h.second) - (G - 1);
  const float* firsts = head(h.first) - (G - 1);
  const auto& taps = s.decimator_taps;
  float sums[G];
  for (unsigned q = 0; q < G; ++q) sums[q] = 0.0f;
  for (unsigned m = 0; 2 * m < decimator_tap_count; ++m) {
    const float even = taps[2 * m];
    const float* even_row = seconds - m;
    for (unsigned q = 0; q < G; ++q) sums[q] += even * even_row[q];
    if (2 * m + 1 == decimator_tap_count) break;
    const float odd = taps[2 * m + 1];
    const float* odd_row = firsts - m;
    for (unsigned q = 0; q < G; ++q) sums[q] += odd * odd_row[q];
  }
  for (unsigned q = 0; q < G; ++q) out[q] = sums[q];
}

void decimate(OversampledSaturator& s, std::span<const float> in, std::span<float> out) noexcept {
  std::size_t i = 0;
  for (; i + kGroup <= out.size(); i += kGroup) decimate_group<kGroup>(s, &in[2 * i], &out[i]);
  for (; i < out.size(); ++i) decimate_group<1>(s, &in[2 * i], &out[i]);
}

// Grows a work buffer to `size` samples if it is shorter; false when that
// allocation fails (the buffer is then left as it was).
bool grow_scratch(std::vector<float>& scratch, std::size_t size) noexcept {
  if (scratch.size() >= size) return true;
  try {
    scratch.resize(size, 0.0f);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
}

}  // namespace

SaturationCurve sanitise_curve(SaturationCurve curve) noexcept {
  return std::min(curve, SaturationCurve::Cubic);
}

Oversampling sanitise_oversampling(Oversampling oversampling) noexcept {
  return std::min(oversampling, Oversampling::Times4);
}

unsigned oversampling_factor(Oversampling oversampling) noexcept {
  return 1u << static_cast<unsigned>(sanitise_oversampling(oversampling));
}

OversampledSaturator new_oversampled_saturator(Oversampling factor, std::size_t max_block) {
  OversampledSaturator s;
  s.decimator_taps = design_decimator();
  s.halfband = design_halfband();
  s.factor = sanitise_oversampling(factor);
  const std::size_t block = std::max(max_block, saturator_min_prepared_block);
  s.scratch_2x.assign(2 * block, 0.0f);
  s.scratch_4x.assign(4 * block, 0.0f);
  return s;
}

void saturate_oversampled(OversampledSaturator& s, std::span<float> block, CurveContext& context) noexcept {
  const std::size_t n = block.size();
  switch (sanitise_oversampling(s.factor)) {
    case Oversampling::Off:
      shape_block(block, context);
      return;
    case Oversampling::Times2: {
      grow_scratch(s.scratch_2x, 2 * n);
      const std::size_t piece = s.scratch_2x.size() / 2;
      if (piece == 0) return;  // never prepared and out of memory: the block stays dry
      for (std::size_t start = 0; start < n; start += piece) {
        const std::span<float> in = block.subspan(start, std::min(piece, n - start));
        const std::span<float> twice(s.scratch_2x.data(), 2 * in.size());
        upsample_halfband(s.stage_1, s.halfband, in, twice);
        shape_block(twice, context);
        decimate(s, twice, in);
      }
      return;
    }
    case Oversampling::Times4: {
      if (grow_scratch(s.scratch_2x, 2 * n)) grow_scratch(s.scratch_4x, 4 * n);
      const std::size_t piece = std::min(s.scratch_2x.size() / 2, s.scratch_4x.size() / 4);
      if (piece == 0) return;  // never prepared and out of memory: the block stays dry
      for (std::size_t start = 0; start < n; start += piece) {
        const std::span<float> in = block.subspan(start, std::min(piece, n - start));
        const std::span<float> twice(s.scratch_2x.data(), 2 * in.size());
        const std::span<float> four(s.scratch_4x.data(), 4 * in.size());
        upsample_halfband(s.stage_1, s.halfband, in, twice);
        upsample_halfband(s.stage_2, s.halfband, twice, four);
        shape_block(four, context);
        downsample_halfband(s.stage_2, s.halfband, four, twice);
        decimate(s, twice, in);
      }
      return;
    }
  }
}

void reset_oversampled_saturator(OversampledSaturator& s) noexcept {
  s.decimator_history = {};
  s.stage_1 = {};
  s.stage_2 = {};
}

}  // namespace mln::fx
