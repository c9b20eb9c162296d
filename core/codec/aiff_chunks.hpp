#pragma once
// The chunk structure check of AIFF and AIFF-C input, run before the input
// reaches the container library.
//
// The library's AIFF reader already ends the sample data at the end of the
// SSND chunk, so the SSND size field is presented unchanged; only the
// structure is validated here.

#include <expected>

#include "core/codec/byte_source.hpp"
#include "core/codec/codec_error.hpp"

namespace mln::codec {

inline constexpr const char* kInvalidAiffText = "invalid or truncated AIFF chunk";

// Reads the first 12 bytes of `source`; input that is not "FORM....AIFF" or
// "FORM....AIFC" (or shorter than 12 bytes) passes untouched. AIFF input
// must have a FORM size of at least 12 within the input, chunks within the
// FORM, a COMM chunk of at least 18 bytes before the first SSND chunk, an
// SSND size of at least 8, and every later chunk within the FORM (past the
// FORM: within the input); otherwise Decode "invalid or truncated AIFF
// chunk". Read failures give Io. The position afterwards is unspecified.
std::expected<void, CodecError> check_aiff_chunks(ByteSource& source);

}  // namespace mln::codec
