#pragma once
// Scaling a mono signal in place to a common level before analysis: by its
// peak, its RMS, or its gated loudness (LUFS with one high-pass pre-filter
// and the absolute gate only). All arithmetic is single precision; on an
// error the samples are left as they were.

#include <optional>
#include <span>

#include "core/base/result.hpp"
#include "core/tempo/analysis_config.hpp"
#include "core/tempo/dsp_error.hpp"

namespace mln::tempo {

struct NormalizationParams {
  float target_loudness_lufs = -14.0f;
  float max_headroom_db = 1.0f;
  NormalizationMethod method = NormalizationMethod::Peak;
};

// Levels in dB of full scale; a silent signal reports -inf and a gain of 0.
struct LoudnessReport {
  std::optional<float> measured_lufs;  // the loudness method only
  float peak_db = 0.0f;
  float rms_db = 0.0f;
  float gain_db = 0.0f;
};

Result<LoudnessReport, DspError> normalize_audio(std::span<float> samples,
                                                 const NormalizationParams& params,
                                                 float sample_rate);

// Peak at -headroom dBFS and never above 0 dBFS; gain_db reports the
// unlimited gain. NaN samples are left out of the peak.
Result<LoudnessReport, DspError> normalize_peak(std::span<float> samples, float headroom_db);

}  // namespace mln::tempo
