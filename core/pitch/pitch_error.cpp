/*
 * Turns a PitchError into its display text: std::visit hands the held alternative to the matching
 * Display overload.
 */
#include "core/pitch/pitch_error.hpp"

#include <fmt/format.h>

namespace mln::pitch {
namespace {

// An alternative added to the variant needs an overload here, or the visit does not compile.
struct Display {
  std::string operator()(const resample::ResampleError& e) const { return e.message(); }
  std::string operator()(const PitchCancelled&) const { return "operation cancelled"; }
  std::string operator()(const BackendUnavailable& e) const { return fmt::format("backend unavailable: {}", e.text); }
  std::string operator()(const AnalysisFailed& e) const { return fmt::format("analysis failed: {}", e.text); }
};

}  // namespace

std::string PitchError::message() const { return std::visit(Display{}, v_); }

}  // namespace mln::pitch
