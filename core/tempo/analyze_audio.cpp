#include "core/tempo/analyze_audio.hpp"

namespace mln::tempo {

Result<AnalysisResult, DspError> analyze_audio(std::span<const float> samples,
                                               std::uint32_t sample_rate, AnalysisConfig config) {
  (void)config;
  if (samples.empty()) return invalid_input("Empty audio samples");
  if (sample_rate == 0) return invalid_input("Invalid sample rate");
  return std::unexpected(DspError{DspErrorKind::NotImplemented, "analysis stages"});
}

}  // namespace mln::tempo
