/*
 * Builds the display text of a codec error by visiting its variant with one overload per
 * alternative.
 */
#include "core/codec/codec_error.hpp"

#include <fmt/format.h>

#include "core/base/int128_text.hpp"

namespace mln::codec {
namespace {

// std::visit needs a matching overload for every alternative, so a new error variant does not
// compile until it is given a text here.
struct Display {
  std::string operator()(const IoError& e) const { return fmt::format("io error: {}", e.text); }
  std::string operator()(const DecodeFailed& e) const {
    return fmt::format("decode failed: {}", e.text);
  }
  std::string operator()(const EncodeFailed& e) const {
    return fmt::format("encode failed: {}", e.text);
  }
  std::string operator()(const UnsupportedChannelLayout& e) const { return error_text(e); }
  std::string operator()(const InvalidInput& e) const {
    return fmt::format("invalid input: {}", e.text);
  }
  // For example, label "decoded frame count" with 11 against 10 reads "audio decoded frame count
  // exceeds its limit (11 > 10)".
  std::string operator()(const LimitExceeded& e) const {
    return fmt::format("audio {} exceeds its limit ({} > {})", e.what, to_decimal(e.actual),
                       to_decimal(e.limit));
  }
  std::string operator()(const AllocationFailed& e) const { return error_text(e); }
  std::string operator()(const BackendUnavailable& e) const { return error_text(e); }
};

}  // namespace

std::string CodecError::message() const { return std::visit(Display{}, v_); }

}  // namespace mln::codec
