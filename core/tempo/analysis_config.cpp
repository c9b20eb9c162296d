/*
 * Names the normalisation methods and hands out a config whose values come from the member
 * defaults in the struct, so a default is changed there.
 */
#include "core/tempo/analysis_config.hpp"

namespace mln::tempo {

std::string_view to_string(NormalizationMethod method) noexcept {
  switch (method) {
    case NormalizationMethod::Peak: return "Peak";
    case NormalizationMethod::RMS: return "RMS";
    case NormalizationMethod::Loudness: return "Loudness";
  }
  return "Peak";  // unreachable: every method is handled above
}

AnalysisConfig default_analysis_config() { return AnalysisConfig{}; }

}  // namespace mln::tempo
