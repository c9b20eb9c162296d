#pragma once
// The key stage of an analysis: a key spectrogram (its own FFT size, or the
// shared one), optionally masked or smoothed in time, chroma with frame
// energies, post-processing, frame weights by tonalness and energy, and one
// of four detectors (ensemble, multi-scale, segment voting, whole track).
//
// In the common case (no HPSS mask, log-frequency axis, tuning or beat-synced
// chroma) the spectrogram is never held whole: frames are computed, masked
// over a window of 2 margin + 1 frames and turned into chroma one at a time.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/base/result.hpp"
#include "core/tempo/analysis_config.hpp"
#include "core/tempo/analysis_records.hpp"
#include "core/tempo/chroma.hpp"
#include "core/tempo/dsp_error.hpp"

namespace mln::tempo {

struct KeyOutcome {
  MusicalKey key;  // C major when none was found
  float confidence = 0.0f;
  float clarity = 0.0f;
  friend bool operator==(const KeyOutcome&, const KeyOutcome&) = default;
};

// `shared` is the analysis spectrogram (config.frame_size samples every
// config.hop_size). Every failure degrades to the default key with a warning
// except a detection error inside segment voting.
Result<KeyOutcome, DspError> estimate_key(std::span<const float> signal, std::uint32_t sample_rate,
                                          std::span<const std::vector<float>> shared,
                                          std::span<const float> beat_times,
                                          const AnalysisConfig& config);

// The chroma and frame energies the detectors start from, before
// sharpening, smoothing, trimming and weighting.
Result<Chromagram, DspError> key_chroma(std::span<const float> signal, std::uint32_t sample_rate,
                                        std::span<const std::vector<float>> shared,
                                        std::span<const float> beat_times, const AnalysisConfig& config);

// Per-frame weights from tonalness (1 - normalised entropy of the chroma)
// and energy relative to the median; nothing when fewer than 10 frames
// weigh more than 0 or the weights sum to at most 1e-12, and for lists of
// no frames or of unequal lengths.
std::optional<std::vector<float>> key_frame_weights(std::span<const std::vector<float>> chroma,
                                                    std::span<const float> energies,
                                                    const AnalysisConfig& config);

}  // namespace mln::tempo
