/*
 * Formats each error's fields into its display text; the 128-bit byte count goes through
 * to_decimal first, so that fmt receives it as a string.
 */
#include "core/base/audio_error_variants.hpp"

#include <fmt/format.h>

#include "core/base/int128_text.hpp"

namespace mln {

std::string error_text(const UnsupportedChannelLayout& e) {
  return fmt::format("unsupported channel layout: {}", e.text);
}

std::string error_text(const AllocationFailed& e) {
  return fmt::format("audio allocation failed for {} ({} bytes requested)", e.what, to_decimal(e.bytes));
}

std::string error_text(const BackendUnavailable& e) { return fmt::format("backend unavailable: {}", e.text); }

}  // namespace mln
