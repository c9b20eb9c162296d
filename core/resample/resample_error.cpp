#include "core/resample/resample_error.hpp"

#include <fmt/format.h>

#include "core/base/int128_text.hpp"

namespace mln::resample {
namespace {

struct Display {
  std::string operator()(const UnsupportedSampleRate& e) const {
    return fmt::format("unsupported sample rate: {}", e.rate);
  }
  std::string operator()(const UnsupportedChannelLayout& e) const {
    return fmt::format("unsupported channel layout: {}", e.text);
  }
  std::string operator()(const ResampleFailed& e) const {
    return fmt::format("resample failed: {}", e.text);
  }
  std::string operator()(const AllocationFailed& e) const {
    return fmt::format("audio allocation failed for {} ({} bytes requested)", e.what,
                       to_decimal(e.bytes));
  }
  std::string operator()(const BackendUnavailable& e) const {
    return fmt::format("backend unavailable: {}", e.text);
  }
};

}  // namespace

std::string ResampleError::message() const { return std::visit(Display{}, v_); }

}  // namespace mln::resample
