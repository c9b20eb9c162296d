/*
 * Rejects a limits record that has a zero bound or a reversed rate range.
 */
#include "core/codec/decode_limits.hpp"

namespace mln::codec {

std::expected<void, CodecError> validate_limits(const DecodeLimits& l) {
  // The maximum rate needs no zero test of its own: it must be at least the minimum, which is at
  // least 1.
  const bool valid = l.max_encoded_bytes != 0 && l.max_channels != 0 &&
                     l.max_duration_seconds != 0 && l.max_frames != 0 && l.max_samples != 0 &&
                     l.min_sample_rate >= 1 && l.min_sample_rate <= l.max_sample_rate;
  if (!valid) {
    return std::unexpected(CodecError::invalid_input(
        "audio decode limits must be non-zero and have an ordered sample-rate range"));
  }
  return {};
}

}  // namespace mln::codec
