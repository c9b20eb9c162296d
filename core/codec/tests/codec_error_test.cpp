/*
 * Checks how codec errors present themselves: a table pairs each factory call with the kind and
 * the text it must give, and one loop compares both accessors and the free display function
 * against it. A second test goes the other way, from an error back to the typed payload inside it
 * and to equality between errors built separately.
 */
#include "core/codec/codec_error.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace mln::codec {
namespace {

TEST(CodecError, EveryVariantHasItsDisplayTextAndTag) {
  // Held in 128 bits so that the products in the table do not wrap. In 64 bits, 4 * max64 would
  // come out as 18446744073709551612 and the expected text could not match.
  const uint128_t max64 = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    CodecError error;
    CodecErrorKind kind;
    const char* text;
  };
  const Case cases[] = {
      {CodecError::io("No such file or directory"), CodecErrorKind::Io,
       "io error: No such file or directory"},
      {CodecError::decode("No default track"), CodecErrorKind::Decode,
       "decode failed: No default track"},
      {CodecError::encode("writer broke"), CodecErrorKind::Encode, "encode failed: writer broke"},
      {CodecError::unsupported_channel_layout("Only mono and stereo are supported for WAV export"),
       CodecErrorKind::UnsupportedChannelLayout,
       "unsupported channel layout: Only mono and stereo are supported for WAV export"},
      {CodecError::invalid_input("decoded audio contains no channels"),
       CodecErrorKind::InvalidInput, "invalid input: decoded audio contains no channels"},
      {CodecError::limit_exceeded("decoded frame count", 11, 10), CodecErrorKind::LimitExceeded,
       "audio decoded frame count exceeds its limit (11 > 10)"},
      // A product of two 64-bit counts is reported exactly, beyond 64 bits.
      {CodecError::limit_exceeded("decoded sample count", max64 * 3, max64),
       CodecErrorKind::LimitExceeded,
       "audio decoded sample count exceeds its limit (55340232221128654845 > "
       "18446744073709551615)"},
      {CodecError::allocation_failed("decoded audio samples", 4 * max64),
       CodecErrorKind::AllocationFailed,
       "audio allocation failed for decoded audio samples (73786976294838206460 bytes "
       "requested)"},
      {CodecError::backend_unavailable("no decoder"), CodecErrorKind::BackendUnavailable,
       "backend unavailable: no decoder"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.kind(), c.kind) << c.text;
    EXPECT_EQ(c.error.message(), c.text);
    EXPECT_EQ(codec_error_display(c.error), c.text);
  }
  // Pins the number itself, so a change to the enumerators that shifts this one fails here even
  // though the table still passes.
  EXPECT_EQ(static_cast<int>(CodecErrorKind::BackendUnavailable), 7);
}

TEST(CodecError, PayloadIsReachable) {
  const auto e = CodecError::limit_exceeded("encoded byte count", 101, 100);
  // A fatal assertion, because the next line dereferences the pointer. Asking for a payload type
  // the error does not hold gives null, as the IoError line shows.
  ASSERT_NE(e.get_if<LimitExceeded>(), nullptr);
  EXPECT_EQ(e.get_if<LimitExceeded>()->what, "encoded byte count");
  EXPECT_EQ(e.get_if<IoError>(), nullptr);
  EXPECT_EQ(e, CodecError::limit_exceeded("encoded byte count", 101, 100));
}

}  // namespace
}  // namespace mln::codec
