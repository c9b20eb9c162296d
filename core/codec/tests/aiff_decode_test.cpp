/*
 * Checks what decoding makes of sound, broken and foreign AIFF input. Chunks put together by the
 * test helpers, and two byte arrays, go through decode_bytes; the first two tests also write them
 * to a temporary directory and expect decode_file to agree. Three outcomes are kept apart: exact
 * frames for a good structure, one fixed message for a broken chunk structure, and the probe's own
 * failure for input that is not AIFF. The last test checks that a declared frame count does not
 * decide how much memory is reserved.
 */
#include <gtest/gtest.h>

#include <span>

#include "core/codec/audio_decode.hpp"
#include "tests/support/aiff_bytes.hpp"
#include "tests/support/encoded_clips.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/temp_dir.hpp"

namespace mln::codec {
namespace {

using test::AiffChunk;

// Gives two samples per frame, so `frames` counts stereo frames: sound(10) is 40 bytes. Under a
// mono COMM the same data holds twice as many frames.
std::vector<std::byte> sound(std::uint32_t frames) {
  std::vector<std::int16_t> s(frames * 2, 1000);
  return test::pcm_s16_be(s);
}

TEST(AiffDecode, WellFormedFilesDecodeToExactlyTheirFrames) {
  struct Case {
    const char* name;
    bool aifc;
    bool chunk_after_sound;
  };
  // Both forms are tried with and without a chunk behind the sound data, since a reader could stop
  // at SSND and miss what follows.
  for (const auto& c : {Case{"AIFF", false, false}, Case{"AIFF, chunk after SSND", false, true},
                        Case{"AIFF-C", true, false}, Case{"AIFF-C, chunk after SSND", true, true}}) {
    const auto bytes = test::aiff_s16_file(2, 100, 22050, c.aifc, c.chunk_after_sound);
    const auto before = bytes;
    const auto r = decode_bytes(bytes, unlimited_decode_limits());
    ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error().message();
    // The sample check below can be exact: 99 * 11 + 300 is 1389, the modulo leaves it alone, and
    // 1389 / 32768 has an exact float value.
    EXPECT_EQ(r->frame_count(), 100u) << c.name;
    EXPECT_EQ(r->sample_rate, 22050u);
    EXPECT_TRUE(r->layout.is_stereo());
    // Frame 99, channel 1 is the last sample of the sound data.
    EXPECT_EQ(r->samples.back(), static_cast<float>((99 * 11 + 300) % 20000) / 32768.0f) << c.name;
    EXPECT_EQ(bytes, before) << "the caller's bytes are unchanged";

    test::TempDir dir;
    const auto path = dir / (c.aifc ? "clip.aifc" : "clip.aiff");
    test::write_file_bytes(path, bytes);
    const auto f = decode_file(path, unlimited_decode_limits());
    ASSERT_TRUE(f.has_value()) << c.name << ": " << f.error().message();
    // The whole sample vectors are compared, so the file route may not differ from the memory
    // route in a single value.
    EXPECT_EQ(f->samples, r->samples) << c.name;
  }
}

// Found by the fuzzer: an annotation after the sound chunk claiming 1.2 GB,
// which the demuxer allocated.
constexpr unsigned char kOverlongAnnotation[] = {
    0x46, 0x4f, 0x52, 0x4d, 0x00, 0x00, 0x00, 0x60, 0x41, 0x49, 0x46, 0x43,
    0x46, 0x56, 0x45, 0x52, 0x00, 0x00, 0x00, 0x04, 0xa2, 0x80, 0x51, 0x40,
    0x43, 0x4f, 0x4d, 0x4d, 0x00, 0x00, 0x00, 0x18, 0x00, 0x01, 0x00, 0x00,
    0x00, 0x04, 0x00, 0x10, 0x40, 0x0b, 0xfa, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x4e, 0x4f, 0x4e, 0x45, 0x00, 0x00, 0x53, 0x53, 0x4e, 0x44,
    0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x0b, 0x00, 0x16, 0x00, 0x21, 0x41, 0x4e, 0x4e, 0x4f,
    0x49, 0x44, 0x33, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x23, 0x54, 0x53,
    0x53, 0x45, 0x00, 0x00, 0x00, 0x0f, 0x00, 0x00,
};

// Each case breaks one rule of the chunk layout, and both entry points must refuse it with the
// same message.
TEST(AiffDecode, MalformedChunkStructureIsRefused) {
  const auto comm = test::aiff_comm(2, 10, 16, 44100);
  const auto ssnd = test::aiff_ssnd(sound(10));
  AiffChunk short_comm = comm;
  short_comm.body.resize(16);
  // SSND data starts with two 4-byte fields, offset and block size; this body of 4 bytes cannot
  // hold both.
  AiffChunk tiny_ssnd{"SSND", {std::byte{0}, std::byte{0}, std::byte{0}, std::byte{0}}, std::nullopt};
  AiffChunk overlong = test::aiff_comm(2, 10, 16, 44100);
  // The body stays that of a normal COMM; the size field alone claims 5000 bytes, far past the end
  // of the FORM.
  overlong.size_field = 5000;
  const auto good = test::aiff_bytes(false, {comm, ssnd});
  // Appends a NAME chunk behind a complete FORM. Its big-endian size is 0x7fffffff, about 2 GiB,
  // and a single byte follows.
  auto after_form = good;
  for (const char ch : {'N', 'A', 'M', 'E', '\x7f', '\xff', '\xff', '\xff', 'x'}) after_form.push_back(std::byte(ch));

  struct Case {
    const char* name;
    std::vector<std::byte> bytes;
  };
  // A FORM size leaves out its own 8-byte header, so the true value is good.size() - 8, and
  // claiming good.size() points 8 bytes past the input. The ANNO case claims 0x49443304 bytes,
  // about 1.2 GB, over a body of 4. The AIFF-C case declares zero frames and must still be refused
  // for its missing SSND.
  const Case cases[] = {
      {"SSND before COMM", test::aiff_bytes(false, {ssnd, comm})},
      {"COMM shorter than 18 bytes", test::aiff_bytes(false, {short_comm, ssnd})},
      {"SSND size below 8", test::aiff_bytes(false, {comm, tiny_ssnd})},
      {"FORM size beyond the input",
       test::aiff_bytes(false, {comm, ssnd}, static_cast<std::uint32_t>(good.size()))},
      {"FORM size below 12", test::aiff_bytes(false, {comm, ssnd}, 11)},
      {"no SSND chunk", test::aiff_bytes(false, {comm})},
      {"chunk beyond the FORM", test::aiff_bytes(false, {overlong, ssnd})},
      {"AIFF-C without SSND", test::aiff_bytes(true, {test::aiff_comm(1, 0, 16, 8000, true)})},
      {"chunk after SSND beyond the FORM",
       test::aiff_bytes(false, {comm, ssnd, AiffChunk{"ANNO", sound(1), 0x49443304u}})},
      {"chunk after the FORM beyond the input", after_form},
      {"the fuzzer's overlong annotation",
       std::vector<std::byte>(reinterpret_cast<const std::byte*>(kOverlongAnnotation),
                              reinterpret_cast<const std::byte*>(kOverlongAnnotation) + sizeof kOverlongAnnotation)},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    const auto r = decode_bytes(c.bytes, unlimited_decode_limits());
    ASSERT_FALSE(r.has_value()) << c.name;
    // The exact text matters: input that fails in the probe reports "Probe failed", so this
    // message shows that the chunk structure was the reason.
    EXPECT_EQ(r.error().message(), "decode failed: invalid or truncated AIFF chunk") << c.name;
    const auto path = dir / "bad.aiff";
    test::write_file_bytes(path, c.bytes);
    const auto f = decode_file(path, unlimited_decode_limits());
    ASSERT_FALSE(f.has_value()) << c.name;
    EXPECT_EQ(f.error().message(), "decode failed: invalid or truncated AIFF chunk") << c.name;
  }
}

// Input that does not carry an AIFF header must not get the chunk error, even when it starts with
// FORM.
TEST(AiffDecode, InputThatIsNotAiffReachesTheProbeUntouched) {
  // Shorter than 12 bytes, and 12 bytes of FORM with another form type.
  const std::vector<std::byte> tiny{std::byte{'F'}, std::byte{'O'}, std::byte{'R'}, std::byte{'M'}};
  auto other = test::aiff_bytes(false, {});
  // Byte 8 is the first letter of the form type, after the 4-byte FORM tag and the 4-byte size, so
  // "AIFF" becomes "XIFF".
  other[8] = std::byte{'X'};
  for (const auto& bytes : {tiny, other}) {
    const auto r = decode_bytes(bytes, unlimited_decode_limits());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "decode failed: Probe failed: Invalid data found when processing input");
  }
}

TEST(AiffDecode, ACommonChunkClaimingFarMoreThanTheFileHoldsCostsNoMemory) {
  // About 1.8 billion frames declared, 4 there: the decoder once reserved
  // 7 GB for them. A built file, and the fuzzer's input that found it
  // (without its trailing chunk, which is refused on its own).
  const auto built = test::aiff_bytes(false, {test::aiff_comm(1, 0x6a000004u, 16, 8000), test::aiff_ssnd(sound(2))});
  constexpr unsigned char kFound[] = {
      0x46, 0x4f, 0x52, 0x4d, 0x00, 0x00, 0x00, 0x48, 0x41, 0x49, 0x46, 0x43,
      0x46, 0x56, 0x45, 0x52, 0x00, 0x00, 0x00, 0x04, 0xa2, 0x80, 0x51, 0x40,
      0x43, 0x4f, 0x4d, 0x4d, 0x00, 0x00, 0x00, 0x18, 0x00, 0x01, 0x6a, 0x00,
      0x00, 0x04, 0x00, 0x10, 0x40, 0x0b, 0xfa, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x4e, 0x4f, 0x4e, 0x45, 0x00, 0x00, 0x53, 0x53, 0x4e, 0x44,
      0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x0b, 0x00, 0x16, 0x00, 0x21,
  };

  const std::span<const std::byte> found(reinterpret_cast<const std::byte*>(kFound), sizeof kFound);
  // Spans let the built vector and the fixed array share one loop without copying; both outlive
  // it.
  for (const auto& bytes : {std::span<const std::byte>(built), found}) {
    const auto r = decode_bytes(bytes, unlimited_decode_limits());
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(r->frame_count(), 4u);
    // Capacity is checked because the frame count would be right even after a huge reservation.
    // The bound is 65536 floats, or 256 KiB.
    EXPECT_LT(r->samples.capacity(), std::size_t{1} << 16);
  }
}

}  // namespace
}  // namespace mln::codec
