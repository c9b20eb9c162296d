#pragma once
// Every switch and parameter of a tempo analysis, with its default.
//
//   NormalizationMethod     how loudness normalisation scales the signal
//   AnalysisConfig          the plain record, grouped by stage
//   default_analysis_config the defaults below
//
// Sections: preprocessing and framing, onsets, tempo (with the tempogram's
// own options), key.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/tempo/tempogram_options.hpp"

namespace mln::tempo {

enum class NormalizationMethod : std::uint8_t { Peak = 0, RMS = 1, Loudness = 2 };

// "Peak", "RMS" or "Loudness".
std::string_view to_string(NormalizationMethod method) noexcept;

struct AnalysisConfig {
  // Preprocessing and framing.
  bool enable_normalization = true;
  NormalizationMethod normalization_method = NormalizationMethod::Peak;
  bool enable_silence_trimming = true;
  float silence_threshold_db = -40.0f;
  std::size_t frame_size = 2048;  // samples; also the shortest signal key detection takes
  std::size_t hop_size = 512;     // samples

  // Onsets.
  bool enable_onset_consensus = true;
  float onset_threshold_percentile = 0.8f;
  bool enable_hpss_onsets = false;
  std::size_t hpss_margin = 10;
  // Energy flux, spectral flux, HFC, HPSS.
  std::array<float, 4> onset_consensus_weights = {0.25f, 0.25f, 0.25f, 0.25f};
  std::uint32_t onset_consensus_tolerance_ms = 50;

  // Tempo.
  float min_bpm = 40.0f;
  float max_bpm = 240.0f;
  float bpm_resolution = 1.0f;
  bool force_legacy_bpm = false;
  bool enable_bpm_fusion = false;
  bool enable_legacy_guardrails = true;
  float legacy_preferred_min = 72.0f;
  float legacy_preferred_max = 168.0f;
  float legacy_soft_min = 60.0f;
  float legacy_soft_max = 210.0f;
  float legacy_preferred_multiplier = 1.3f;
  float legacy_soft_multiplier = 0.7f;
  float legacy_outside_multiplier = 0.01f;
  bool enable_multi_resolution = true;
  std::size_t multi_resolution_top_k = 25;
  std::size_t tempogram_max_candidates = 10;
  bool emit_tempogram_candidates = false;
  float weight_512 = 0.45f;
  float weight_256 = 0.35f;
  float weight_1024 = 0.20f;
  float debug_double_weight = 0.85f;
  float anchor_share = 0.92f;
  float margin_threshold = 0.08f;
  bool mid_range_nudge = false;
  bool enable_percussive_fallback = false;

  // Tempogram options; its two debug fields give way to the ones below.
  TempogramOptions tempogram;
  // When present, the diagnostic blocks go to standard error.
  std::optional<std::uint32_t> debug_track_id;
  std::optional<float> debug_reference_bpm;

  // Key.
  bool enable_key_stft = true;
  std::size_t key_frame_size = 8192;
  std::size_t key_hop_size = 512;
  bool enable_key_hpss_mask = false;
  std::size_t key_hpss_frame_step = 4;
  std::size_t key_hpss_time_width = 8;
  std::size_t key_hpss_freq_width = 8;
  float key_hpss_mask_power = 2.0f;
  bool harmonic_mask = true;
  float mask_p = 2.0f;
  std::size_t margin = 12;
  bool time_smooth = true;
  bool enable_log_frequency = false;
  bool enable_tuning_estimation = false;
  std::size_t tuning_frame_step = 20;
  float tuning_relative_threshold = 0.35f;
  float max_tuning_offset = 0.08f;
  bool enable_beat_sync_chroma = false;
  bool soft_mapping = true;
  float sigma = 0.5f;
  bool enable_harmonic_chroma = true;
  std::size_t chroma_max_peaks = 24;
  std::size_t chroma_harmonics = 4;
  float chroma_harmonic_decay = 0.6f;
  float chroma_magnitude_power = 0.5f;
  bool enable_spectral_whitening = false;
  std::size_t whitening_window_bins = 31;
  bool enable_bass_chroma = false;
  float bass_min_hz = 55.0f;
  float bass_max_hz = 300.0f;
  float bass_chroma_weight = 0.35f;
  float chroma_sharpening_power = 1.0f;
  bool edge_trim = false;
  float trim_frac = 0.15f;
  bool enable_frame_weighting = true;
  float tonal_floor = 0.0f;
  float tonal_power = 2.0f;
  float energy_power = 0.5f;
  bool enable_key_ensemble = false;
  float ensemble_kk_weight = 0.5f;
  float ensemble_temperley_weight = 0.5f;
  bool use_alternative_profiles = false;
  bool enable_multi_scale_key = false;
  std::vector<std::size_t> multi_scale_lengths = {120, 360, 720};
  std::vector<float> multi_scale_weights;  // empty: no per-length weights
  std::size_t multi_scale_hop = 60;
  float multi_scale_min_clarity = 0.2f;
  bool enable_segment_voting = true;
  std::size_t segment_frames = 1024;
  std::size_t segment_hop_frames = 512;
  float segment_min_clarity = 0.2f;
  bool enable_mode_heuristic = false;
  float mode_heuristic_weight = 0.6f;
  float mode_margin = 0.0f;
  bool enable_leading_tone = false;
  float leading_tone_weight = 0.2f;

  friend bool operator==(const AnalysisConfig&, const AnalysisConfig&) = default;
};

AnalysisConfig default_analysis_config();

}  // namespace mln::tempo
