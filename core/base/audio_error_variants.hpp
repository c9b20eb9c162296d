#pragma once
// Error variants that the audio libraries (decoding, resampling) share, with
// their one display text each. Every library keeps its own error type and
// names these inside its namespace.

#include <string>

#include "core/base/int128.hpp"

namespace mln {

struct UnsupportedChannelLayout {
  std::string text;
  friend bool operator==(const UnsupportedChannelLayout&, const UnsupportedChannelLayout&) = default;
};

struct AllocationFailed {
  std::string what;  // fixed label, e.g. "decoded audio samples"
  uint128_t bytes = 0;
  friend bool operator==(const AllocationFailed&, const AllocationFailed&) = default;
};

struct BackendUnavailable {
  std::string text;
  friend bool operator==(const BackendUnavailable&, const BackendUnavailable&) = default;
};

// "unsupported channel layout: {}"
std::string error_text(const UnsupportedChannelLayout& e);
// "audio allocation failed for {} ({} bytes requested)"
std::string error_text(const AllocationFailed& e);
// "backend unavailable: {}"
std::string error_text(const BackendUnavailable& e);

}  // namespace mln
