#pragma once
// Forward and inverse FFTs over std::span, with the transform library kept
// out of sight.
//
//   RealFft     real input of length n <-> n / 2 + 1 complex bins
//   ComplexFft  complex input of length n <-> n complex bins
//
// Both are cheap shared handles on an immutable plan. Plans are made once per
// length and kind under one process-wide lock and kept for the life of the
// process, so any thread may plan and any number of threads may run one plan
// at the same time. Planning is heuristic (no measurement), so the same input
// gives the same bits on every run.
//
// No transform is normalised: inverse(forward(x)) is n * x.
//
// A forward transform on a thread whose work was cancelled
// (core/cancel/thread_cancel.hpp) throws cancel::Interrupted instead of
// running: the frame loops built on it stop within a frame.

#include <complex>
#include <cstddef>
#include <memory>
#include <span>
#include <string>

#include "core/base/result.hpp"

namespace mln::fft {

// A planning or size failure, with the text shown to the user inside the
// caller's own message.
struct FftError {
  std::string text;

  const std::string& message() const noexcept { return text; }
  friend bool operator==(const FftError&, const FftError&) = default;
};

namespace detail {
struct PlanPair;
}

class RealFft {
 public:
  // Any length from 1 up to the library's limit (2^31 - 1).
  static Result<RealFft, FftError> plan(std::size_t n);

  std::size_t size() const noexcept { return size_; }
  std::size_t bin_count() const noexcept { return size_ / 2 + 1; }

  // input: size() values (left unchanged); bins: bin_count() values.
  // Thread: any. Realtime-safe: no (may allocate when the spans are not
  // aligned for the library's vector code).
  Result<void, FftError> forward(std::span<const float> input,
                                 std::span<std::complex<float>> bins) const;

  // bins: bin_count() values (left unchanged; the imaginary parts of bin 0
  // and, for even n, bin n / 2 are ignored); output: size() values.
  Result<void, FftError> inverse(std::span<const std::complex<float>> bins,
                                 std::span<float> output) const;

 private:
  RealFft(std::shared_ptr<const detail::PlanPair> plans, std::size_t n)
      : plans_(std::move(plans)), size_(n) {}

  std::shared_ptr<const detail::PlanPair> plans_;
  std::size_t size_ = 0;
};

class ComplexFft {
 public:
  // Any length from 1 up to the library's limit (2^31 - 1).
  static Result<ComplexFft, FftError> plan(std::size_t n);

  std::size_t size() const noexcept { return size_; }

  // Forward: X[k] = sum x[j] e^(-2 pi i j k / n). input and output hold
  // size() values each and may be the same span.
  Result<void, FftError> forward(std::span<const std::complex<float>> input,
                                 std::span<std::complex<float>> output) const;
  // Inverse: x[j] = sum X[k] e^(+2 pi i j k / n), not divided by n.
  Result<void, FftError> inverse(std::span<const std::complex<float>> input,
                                 std::span<std::complex<float>> output) const;

 private:
  ComplexFft(std::shared_ptr<const detail::PlanPair> plans, std::size_t n)
      : plans_(std::move(plans)), size_(n) {}

  std::shared_ptr<const detail::PlanPair> plans_;
  std::size_t size_ = 0;
};

}  // namespace mln::fft
