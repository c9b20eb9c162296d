/*
 * Renders a separation error as its display text, reading only the field that belongs to its kind.
 */
#include "core/demix/separation_error.hpp"

#include <fmt/format.h>

namespace mln::demix {

std::string SeparationError::message() const {
  switch (kind) {
    case Kind::Cancelled: return "operation cancelled";
    case Kind::Io: return fmt::format("io error: {}", io.message());
    case Kind::UnsupportedSampleRate: return fmt::format("unsupported sample rate: {}", rate);
    case Kind::UnsupportedChannelLayout: return fmt::format("unsupported channel layout: {}", text);
    case Kind::ModelNotFound: return fmt::format("model not found: {}", text);
    case Kind::Inference: return fmt::format("inference failed: {}", text);
  }
  // Reached only if kind holds a value outside the enumerators. Without a default case, compilers
  // can warn when a new kind is not handled above.
  return "inference failed: " + text;
}

std::string fmt_separation_error(const SeparationError& error) { return error.message(); }

}  // namespace mln::demix
