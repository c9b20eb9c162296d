#pragma once
// Walks the STFT frames of one signal and hands over each frame's raw
// spectrum with its harmonic spectrum, keeping only the seven spectra the
// harmonic mask reads at a time.
//
// Non-finite samples are read as 0: a single one would turn whole spectra
// into NaN, which the medians and the smoothing would carry into the
// neighbouring frames.

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "core/base/result.hpp"
#include "core/fft/stft_spectrum.hpp"
#include "core/tonality/harmonic_persistence.hpp"

namespace mln::tonality::detail {

inline float finite_or_zero(float x) noexcept { return std::isfinite(x) ? x : 0.0f; }

bool all_finite(std::span<const float> samples) noexcept;

// The harmonic spectrum of one walked frame, computed on first request.
class HarmonicOnDemand {
 public:
  HarmonicOnDemand(std::span<const std::span<const float>> window, std::size_t centre,
                   HarmonicBand band, std::span<float> scratch)
      : window_(window), centre_(centre), band_(band), scratch_(scratch) {}

  std::span<const float> get() {
    if (!done_) {
      harmonic_persistence(window_, centre_, band_, scratch_);
      done_ = true;
    }
    return scratch_;
  }

 private:
  std::span<const std::span<const float>> window_;
  std::size_t centre_;
  HarmonicBand band_;
  std::span<float> scratch_;
  bool done_ = false;
};

struct WalkFrame {
  std::uint64_t index = 0;
  std::uint64_t start_sample = 0;
  float time_s = 0.0f;          // start_sample / rate
  std::span<const float> raw;   // n / 2 + 1 magnitudes
};

// Spans are valid only during the call. Frames come in order, every one of
// them, as stft_magnitudes would list them. Fails as stft_magnitudes does.
Result<void, fft::StftError> walk_harmonic_spectra(
    const fft::StftPlan& plan, std::span<const float> samples, const fft::FrameConfig& config,
    const std::function<void(const WalkFrame&, HarmonicOnDemand&)>& visit);

// The magnitudes of the frame beginning at start_sample, read as the walk
// reads it.
Result<std::vector<float>, fft::StftError> frame_spectrum(const fft::StftPlan& plan,
                                                          std::span<const float> samples,
                                                          std::uint64_t start_sample,
                                                          bool samples_finite);

}  // namespace mln::tonality::detail
