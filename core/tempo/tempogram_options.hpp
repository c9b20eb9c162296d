#pragma once
// The tempogram estimator's options and their defaults, which the tempo
// analysis's own configuration holds as they are.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace mln::tempo {

// Present options switch on the bands and the agreement bonus; absent ones
// mean the full band only, novelty weights 0.5, 0.3, 0.2, windows 16 and 5,
// a flux filter of 4 bins.
struct TempogramOptions {
  std::optional<std::uint32_t> debug_track_id;
  std::optional<float> debug_reference_bpm;
  std::size_t mel_band_count = 40;
  std::size_t mel_flux_width = 2;
  std::size_t novelty_local_mean_frames = 16;
  std::size_t novelty_smoothing_frames = 5;
  std::size_t debug_top_k = 5;
  std::size_t flux_max_filter_bins = 4;
  float band_split_low_hz = 200.0f;
  float band_split_high_hz = 2000.0f;
  float band_upper_hz = 8000.0f;  // used when above 0
  float full_band_weight = 0.4f;
  float low_band_weight = 0.25f;
  float mid_band_weight = 0.2f;
  float high_band_weight = 0.15f;
  float band_support_threshold = 0.25f;
  float band_agreement_bonus = 0.08f;
  float mel_min_hz = 30.0f;
  float mel_max_hz = 8000.0f;
  float mel_band_weight = 0.15f;
  float spectral_flux_weight = 0.3f;
  float energy_flux_weight = 0.35f;
  float hfc_weight = 0.35f;
  bool use_multi_band = true;
  bool score_full_band_only = true;
  bool use_mel_band = true;

  // Whether the estimators take the record at all (otherwise they behave as
  // without options).
  bool in_effect() const noexcept {
    return use_multi_band || use_mel_band || band_agreement_bonus > 0.0f;
  }

  friend bool operator==(const TempogramOptions&, const TempogramOptions&) = default;
};

}  // namespace mln::tempo
