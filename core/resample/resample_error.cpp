/*
 * Builds the English text of a ResampleError by visiting its variant; three of the five
 * alternatives take their wording from error_text().
 */
#include "core/resample/resample_error.hpp"

#include <fmt/format.h>

namespace mln::resample {
namespace {

// std::visit needs an overload for each alternative, so a new one added without it does not
// compile.
struct Display {
  std::string operator()(const UnsupportedSampleRate& e) const {
    return fmt::format("unsupported sample rate: {}", e.rate);
  }
  std::string operator()(const UnsupportedChannelLayout& e) const { return error_text(e); }
  std::string operator()(const ResampleFailed& e) const {
    return fmt::format("resample failed: {}", e.text);
  }
  std::string operator()(const AllocationFailed& e) const { return error_text(e); }
  std::string operator()(const BackendUnavailable& e) const { return error_text(e); }
};

}  // namespace

std::string ResampleError::message() const { return std::visit(Display{}, v_); }

}  // namespace mln::resample
