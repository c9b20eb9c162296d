#pragma once
// Drives the container and codec library over a ByteSource: probe, choose
// the track, create the decoder, read and decode every packet into a
// DecodeAccumulator. The library's types stay in the .cpp.

#include <expected>
#include <optional>
#include <string>

#include "core/codec/audio_decode.hpp"
#include "core/codec/byte_source.hpp"
#include "core/codec/codec_error.hpp"
#include "core/codec/decode_limits.hpp"
#include "core/codec/detail/decode_accumulator.hpp"

namespace mln::codec::detail {

// `hint` is a file extension without the dot ("wav", "m4a"), or none.
std::expected<DecodedSamples, CodecError> decode_stream(ByteSource& source,
                                                        const std::optional<std::string>& hint,
                                                        const DecodeLimits& limits,
                                                        EncoderGaps gaps = EncoderGaps::Trimmed);

}  // namespace mln::codec::detail
