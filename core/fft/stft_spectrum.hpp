#pragma once
// Magnitude spectra of windowed frames: the symmetric Hann window, one
// forward real FFT per frame, magnitudes without scaling.
//
//   StftPlan          window and transform for one frame size, shared
//   frame_magnitudes  one frame -> n / 2 + 1 magnitudes
//   stft_magnitudes   a whole signal, framed as slice_frames frames it
//   for_each_stft_frame  the same walk, one frame at a time, for callers
//                     that keep only what they derive from each spectrum
//
// Bin k of a spectrum stands for the frequency k * sample_rate / n.

#include <complex>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/base/result.hpp"
#include "core/fft/fft.hpp"
#include "core/fft/frame_slicing.hpp"

namespace mln::fft {

class StftError {
 public:
  enum class Kind { ZeroFrameSize, InputLimitExceedsPlan, Transform };

  static StftError zero_frame_size() { return StftError(Kind::ZeroFrameSize, 0, 0, {}); }
  static StftError input_limit_exceeds_plan(std::uint64_t requested, std::uint64_t planned) {
    return StftError(Kind::InputLimitExceedsPlan, requested, planned, {});
  }
  static StftError transform(std::string library_text) {
    return StftError(Kind::Transform, 0, 0, std::move(library_text));
  }

  Kind kind() const noexcept { return kind_; }
  std::uint64_t requested() const noexcept { return requested_; }
  std::uint64_t planned() const noexcept { return planned_; }
  const std::string& library_text() const noexcept { return text_; }

  std::string message() const;
  friend bool operator==(const StftError&, const StftError&) = default;

 private:
  StftError(Kind kind, std::uint64_t requested, std::uint64_t planned, std::string text)
      : kind_(kind), requested_(requested), planned_(planned), text_(std::move(text)) {}

  Kind kind_;
  std::uint64_t requested_;
  std::uint64_t planned_;
  std::string text_;
};

std::string stft_error_display(const StftError& error);

// Built once per frame size and shared; immutable, so any thread may use it.
struct StftPlan {
  std::uint64_t frame_size = 0;  // the transform length n
  std::vector<float> window;     // hann_window(n)
  RealFft fft;                   // forward real FFT of length n
};

// w[i] = 0.5 (1 - cos(2 pi i / (n - 1))) in single precision; length 1 gives
// the single value 1, length 0 nothing.
std::vector<float> hann_window(std::uint64_t n);

// Element-wise product over the shorter of the two lengths.
std::vector<float> apply_window(std::span<const float> samples, std::span<const float> window);

Result<StftPlan, StftError> new_stft_plan(std::uint64_t frame_size);

// |X[k]| = sqrt(re^2 + im^2), computed without intermediate overflow.
std::vector<float> magnitude_spectrum(std::span<const std::complex<float>> bins);

// The first min(size, requested) samples are windowed by the start of the
// plan's window and zero-extended to the plan's length; requested above the
// plan's length fails with InputLimitExceedsPlan.
Result<std::vector<float>, StftError> frame_magnitudes(const StftPlan& plan,
                                                       std::span<const float> frame,
                                                       std::uint64_t requested);

Result<std::vector<std::vector<float>>, StftError> stft_magnitudes(const StftPlan& plan,
                                                                   std::span<const float> samples,
                                                                   const FrameConfig& config);

// One frame as for_each_stft_frame hands it over; the spans are valid only
// during the call.
struct StftFrame {
  std::uint64_t index = 0;
  std::uint64_t start_sample = 0;
  float time_s = 0.0f;
  std::span<const float> samples;     // config.frame_size values, zero-extended
  std::span<const float> magnitudes;  // n / 2 + 1 values
};

// The frames and spectra of stft_magnitudes, in order, without holding them
// all at once. Fails as stft_magnitudes does.
Result<void, StftError> for_each_stft_frame(const StftPlan& plan, std::span<const float> samples,
                                            const FrameConfig& config,
                                            const std::function<void(const StftFrame&)>& visit);

}  // namespace mln::fft
