#pragma once
// The tabulated windowed-sinc kernel behind SincResampler.

#include <cstddef>
#include <span>
#include <vector>

namespace mln::resample::detail {

// The 4-term Blackman-Harris window with every value squared, periodic over
// `length` points (its peak sits at length / 2, where the sinc peaks).
double blackman_harris2(std::size_t i, std::size_t length) noexcept;

// sin(pi x) / (pi x), 1 at 0.
double normalized_sinc(double x) noexcept;

// A windowed sinc of `taps` input frames sampled at `oversampling` points per
// frame, normalised to unit gain at DC, and regrouped into `oversampling`
// contiguous rows of `taps` coefficients. Row r, tap p weighs the input frame
// `start + p` for a read position whose sub-frame index is r, so the rows run
// in reverse order of the underlying kernel's phases.
class SincTable {
 public:
  // `cutoff`: a fraction of the input's Nyquist frequency.
  SincTable(std::size_t taps, std::size_t oversampling, double cutoff);

  std::size_t taps() const noexcept { return taps_; }
  std::size_t rows() const noexcept { return rows_; }
  const float* row(std::size_t r) const noexcept { return coefficients_.data() + r * taps_; }

 private:
  std::size_t taps_;
  std::size_t rows_;
  std::vector<float> coefficients_;  // rows_ x taps_, row-major
};

}  // namespace mln::resample::detail
