#include "core/resample/detail/sinc_table.hpp"

#include <cmath>
#include <numbers>

namespace mln::resample::detail {

double blackman_harris2(std::size_t i, std::size_t length) noexcept {
  constexpr double a0 = 0.35875;
  constexpr double a1 = 0.48829;
  constexpr double a2 = 0.14128;
  constexpr double a3 = 0.01168;
  const double phase = 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(length);
  const double w = a0 - a1 * std::cos(phase) + a2 * std::cos(2.0 * phase) - a3 * std::cos(3.0 * phase);
  return w * w;
}

double normalized_sinc(double x) noexcept {
  if (x == 0.0) return 1.0;
  const double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

SincTable::SincTable(std::size_t taps, std::size_t oversampling, double cutoff)
    : taps_(taps), rows_(oversampling), coefficients_(taps * oversampling) {
  // The kernel is computed in double precision and stored in single: the
  // table's rounding stays far below the window's stop band.
  const std::size_t points = taps * oversampling;
  std::vector<double> kernel(points);
  double sum = 0.0;
  const double half = static_cast<double>(points) / 2.0;
  for (std::size_t x = 0; x < points; ++x) {
    const double arg = (static_cast<double>(x) - half) * cutoff / static_cast<double>(oversampling);
    kernel[x] = blackman_harris2(x, points) * normalized_sinc(arg);
    sum += kernel[x];
  }
  // Every phase then sums to about 1: unit gain at DC.
  const double gain = sum / static_cast<double>(oversampling);
  for (std::size_t p = 0; p < taps; ++p) {
    for (std::size_t n = 0; n < oversampling; ++n) {
      const std::size_t r = oversampling - n - 1;
      coefficients_[r * taps + p] = static_cast<float>(kernel[oversampling * p + n] / gain);
    }
  }
}

}  // namespace mln::resample::detail
