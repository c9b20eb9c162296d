#pragma once
// One fixed record of 48 spectral features per analysis frame.
//
//   FeatureExtractor        plan and framing of one configuration
//   extract_frame_features  a mono signal -> one record per frame
//   frame_features          one frame's record, before flux normalisation
//   normalize_flux          the flux-derived positions of one extraction
//
// Record layout (FrameFeatures::values):
//    0-15 mel bands          16-27 chroma (index 0 = C, 20 ..= 5000 Hz)
//   28-31 energy: flux_norm, level, low-band ratio, onset
//   32-37 timbre: level, brightness, low-band ratio, roll-off, tonalness,
//         mel contrast
//   38 time_s  39 rms  40 centroid_hz  41 flux  42 flux_norm
//   43 low_band_ratio  44 rolloff_hz  45 tuning_cents  46 tonalness  47 onset

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/base/result.hpp"
#include "core/fft/frame_slicing.hpp"
#include "core/fft/stft_spectrum.hpp"

namespace mln::spectrum {

struct FrameFeatures {
  static constexpr std::size_t kCount = 48;
  // Positions in `values`.
  static constexpr std::size_t kMelBands = 0;      // 16 values
  static constexpr std::size_t kChroma = 16;       // 12 values
  static constexpr std::size_t kEnergy = 28;       // 4 values
  static constexpr std::size_t kTimbre = 32;       // 6 values
  static constexpr std::size_t kTimeS = 38;
  static constexpr std::size_t kRms = 39;
  static constexpr std::size_t kCentroidHz = 40;
  static constexpr std::size_t kFlux = 41;
  static constexpr std::size_t kFluxNorm = 42;
  static constexpr std::size_t kLowBandRatio = 43;
  static constexpr std::size_t kRolloffHz = 44;
  static constexpr std::size_t kTuningCents = 45;
  static constexpr std::size_t kTonalness = 46;
  static constexpr std::size_t kOnset = 47;

  std::array<float, kCount> values{};

  std::span<const float, 16> mel_bands() const noexcept { return group<kMelBands, 16>(); }
  std::span<const float, 12> chroma() const noexcept { return group<kChroma, 12>(); }
  std::span<const float, 4> energy() const noexcept { return group<kEnergy, 4>(); }
  std::span<const float, 6> timbre() const noexcept { return group<kTimbre, 6>(); }
  float time_s() const noexcept { return values[kTimeS]; }
  float rms() const noexcept { return values[kRms]; }
  float centroid_hz() const noexcept { return values[kCentroidHz]; }
  float flux() const noexcept { return values[kFlux]; }
  float flux_norm() const noexcept { return values[kFluxNorm]; }
  float low_band_ratio() const noexcept { return values[kLowBandRatio]; }
  float rolloff_hz() const noexcept { return values[kRolloffHz]; }
  float tuning_cents() const noexcept { return values[kTuningCents]; }
  float tonalness() const noexcept { return values[kTonalness]; }
  float onset() const noexcept { return values[kOnset]; }

  friend bool operator==(const FrameFeatures&, const FrameFeatures&) = default;

 private:
  template <std::size_t At, std::size_t N>
  std::span<const float, N> group() const noexcept {
    return std::span<const float, N>(values.data() + At, N);
  }
};

class SpectrumError {
 public:
  enum class Kind { Analysis };

  // Carries the display text of the underlying STFT error.
  static SpectrumError analysis(std::string stft_text) {
    return SpectrumError(Kind::Analysis, std::move(stft_text));
  }

  Kind kind() const noexcept { return kind_; }
  const std::string& detail() const noexcept { return detail_; }
  std::string message() const;
  friend bool operator==(const SpectrumError&, const SpectrumError&) = default;

 private:
  SpectrumError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

  Kind kind_;
  std::string detail_;
};

std::string spectrum_error_display(const SpectrumError& error);

// Read-only once made; any thread may extract with it.
struct FeatureExtractor {
  fft::StftPlan plan;
  fft::FrameConfig config;
};

// A frame size of 0 breaks the caller's contract: throws std::logic_error
// "feature extraction requires a nonzero FFT frame size".
FeatureExtractor new_feature_extractor(const fft::FrameConfig& config);

// Frames as slice_frames cuts them, in order; an empty signal gives none.
Result<std::vector<FrameFeatures>, SpectrumError> extract_frame_features(
    const FeatureExtractor& extractor, std::span<const float> samples);

// The record of one frame; flux_norm and onset (positions 28, 31, 42, 47)
// are left at 0 for normalize_flux. `previous` is the spectrum of the frame
// before, absent for the first.
FrameFeatures frame_features(std::span<const float> samples, std::span<const float> magnitudes,
                             std::optional<std::span<const float>> previous, float time_s,
                             std::uint32_t sample_rate, std::uint64_t fft_size);

// Against the largest flux F of the records: flux_norm = clamp(flux / F),
// onset = clamp((1 - 0.45 tonalness) flux_norm); both 0 everywhere when F is
// no more than epsilon.
void normalize_flux(std::span<FrameFeatures> records) noexcept;

}  // namespace mln::spectrum
