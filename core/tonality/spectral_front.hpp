#pragma once
// The chord analysis' view of the audio: one FrameEvidence per frame of
// about 0.1 s, from the mono signal and, where it is clearer, the side
// signal.
//
//   spectral_frame_config    frame size and hop for a rate
//   analyze_spectral_frames  the whole front
//   TuningAverage            the tuning estimate, one spectrum at a time
//   mean_tuning_offset       the same over a list of spectra
//   side_blend_weight        how much a side chroma of some clarity counts
//
// The front streams: it never holds more than the seven spectra of the
// harmonic mask, walks the mono signal and then the side signal, and the
// tuning estimate transforms every fourth mono frame a second time.
//
// Thread: any. Realtime-safe: no.

#include <cstdint>
#include <span>
#include <vector>

#include "core/base/result.hpp"
#include "core/fft/frame_slicing.hpp"
#include "core/fft/stft_spectrum.hpp"
#include "core/tonality/chord_analysis_config.hpp"
#include "core/tonality/frame_evidence.hpp"
#include "core/tonality/tonal_input.hpp"

namespace mln::tonality {

// Rate 0 counts as 1. frame_size 8192 below 32 kHz, else 16384; hop =
// rate / 10 rounded, within 256 ..= frame_size.
fft::FrameConfig spectral_frame_config(std::uint32_t sample_rate) noexcept;

// Frames whose centre lies before the duration, in time order, smoothed.
// Empty for a non-positive duration, an empty mono signal or no such frame;
// an STFT failure of either signal ends the call with nothing else.
Result<std::vector<FrameEvidence>, fft::StftError> analyze_spectral_frames(
    const TonalSpectralInput& input, const ChordAnalysisConfig& config);

// The magnitude-weighted mean of the per-spectrum tuning estimates of the
// spectra it is given.
class TuningAverage {
 public:
  TuningAverage(std::uint32_t sample_rate, std::uint64_t frame_size) noexcept
      : sample_rate_(sample_rate), frame_size_(frame_size) {}

  void add(std::span<const float> magnitudes) noexcept;
  // -50 ..= 50 cents; 0 while nothing carried weight.
  float cents() const noexcept;

 private:
  std::uint32_t sample_rate_;
  std::uint64_t frame_size_;
  float weighted_ = 0.0f;
  float weight_ = 0.0f;
};

// Spectra 0, 4, 8, ... of the list through TuningAverage.
float mean_tuning_offset(std::span<const std::vector<float>> spectra, std::uint32_t sample_rate,
                         std::uint64_t frame_size) noexcept;

// clamp((clarity - 0.45) / 0.35, 0, 1) x 0.85.
float side_blend_weight(float side_clarity) noexcept;

}  // namespace mln::tonality
