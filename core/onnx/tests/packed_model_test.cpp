/*
 * Exercises the packed-model container: a header with the stride at byte 5, a little-endian length
 * at bytes 6 to 13 and the unpacked model's SHA-256 at bytes 14 to 45, then zstd frames. Each case
 * builds a container with the packing helpers, often damages it, and compares the unpacked bytes
 * or the exact error text. The later cases go through files, where a plain path may be answered by
 * its packed sibling.
 */
#include "core/onnx/packed_model.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <numeric>
#include <string>

#include "core/base/sha256.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/packed_model_file.hpp"
#include "tests/support/peak_memory.hpp"
#include "tests/support/temp_dir.hpp"

namespace mln::onnx {
namespace {

using test::pack_model;
using test::packed_header;
using test::zstd_frame;

// The shift term keeps 256-byte blocks from being alike: i * 7 alone repeats every 256 bytes, but
// with seed 0 byte 0 is 0 and byte 256 is 1. Misplaced blocks therefore show up in a comparison.
std::vector<std::byte> bytes_counting(std::size_t n, unsigned seed = 0) {
  std::vector<std::byte> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = std::byte(static_cast<std::uint8_t>(i * 7 + seed + (i >> 8)));
  return v;
}

std::vector<std::byte> concat(std::vector<std::byte> a, std::span<const std::byte> b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Success gives a marker text instead of an empty string, so a container that is wrongly accepted
// fails the comparison with a readable message.
std::string unpack_error(std::span<const std::byte> container) {
  auto r = unpack_packed_model(container);
  if (r) return "(unpacked)";
  return r.error().text;
}

TEST(PackedModel, RoundTripsAtEveryStrideAndAwkwardLength) {
  for (std::uint8_t stride : {1, 2, 4}) {
    // Lengths 1 and 3 are shorter than stride 4, so they are all tail; 4097 leaves one byte over
    // at strides 2 and 4; 100000 divides evenly by each stride.
    for (std::size_t n : {0u, 1u, 3u, 10u, 4097u, 100000u}) {
      const auto model = bytes_counting(n, stride);
      auto unpacked = unpack_packed_model(pack_model(model, stride));
      ASSERT_TRUE(unpacked) << "stride " << int(stride) << " n " << n << ": " << unpacked.error().text;
      EXPECT_EQ(*unpacked, model) << "stride " << int(stride) << " n " << n;
    }
  }
}

// Length 10 at stride 4: planes of 2 bytes, then the last 2 bytes as they are.
TEST(PackedModel, LengthTenStrideFourPutsPlanesBackAndKeepsTheTail) {
  std::vector<std::byte> model;
  for (int i = 0; i < 10; ++i) model.push_back(std::byte(0xA0 + i));
  const std::vector<std::byte> stored{std::byte{0xA0}, std::byte{0xA4}, std::byte{0xA1}, std::byte{0xA5},
                                      std::byte{0xA2}, std::byte{0xA6}, std::byte{0xA3}, std::byte{0xA7},
                                      std::byte{0xA8}, std::byte{0xA9}};
  // The helper is checked against the hand-written order first. Otherwise the same mistake in the
  // helper and the unpacker would cancel out in the round trips.
  ASSERT_EQ(test::plane_order(model, 4), stored);
  auto unpacked = unpack_packed_model(concat(packed_header(model, 4), zstd_frame(stored)));
  ASSERT_TRUE(unpacked) << unpacked.error().text;
  EXPECT_EQ(*unpacked, model);
}

TEST(PackedModel, AcceptsAPayloadOfSeveralFrames) {
  const auto model = bytes_counting(5000);
  const auto stored = test::plane_order(model, 2);
  auto container = packed_header(model, 2);
  // At stride 2 each plane has 2500 bytes, so the cut at 1234 falls inside the first one. Planes
  // can be put back only over the joined output of both frames, not frame by frame.
  container = concat(container, zstd_frame(std::span(stored).first(1234)));
  container = concat(container, zstd_frame(std::span(stored).subspan(1234)));
  auto unpacked = unpack_packed_model(container);
  ASSERT_TRUE(unpacked) << unpacked.error().text;
  EXPECT_EQ(*unpacked, model);
}

TEST(PackedModel, RefusesBadHeaders) {
  const auto model = bytes_counting(64);
  const auto good = pack_model(model, 2);
  auto with_byte = [&](std::size_t at, std::uint8_t value) {
    auto c = good;
    c[at] = std::byte{value};
    return c;
  };
  // The digest ends at byte 45, so 45 bytes are one too few for a header.
  EXPECT_EQ(unpack_error(std::span(good).first(45)), "invalid packed-model header");
  EXPECT_EQ(unpack_error(with_byte(0, 'X')), "invalid packed-model header");
  EXPECT_EQ(unpack_error(with_byte(4, 2)), "invalid packed-model header");
  // A wrong stride has its own message with the value in it, unlike the bytes before it, which
  // share one text.
  EXPECT_EQ(unpack_error(with_byte(5, 3)), "invalid packed-model stride: 3");
  EXPECT_EQ(unpack_error(with_byte(5, 0)), "invalid packed-model stride: 0");
}

TEST(PackedModel, RefusesAnOversizedDeclaredLengthBeforeAllocating) {
  // 2^62 bytes could never be reserved; the limit must answer first.
  auto container = pack_model(bytes_counting(16), 1);
  // Byte 13 is the top byte of the length, so 0x40 adds 2^62 while the low byte keeps its 16:
  // 4611686018427387904 + 16 is the number in the message.
  container[6 + 7] = std::byte{0x40};
  EXPECT_EQ(unpack_error(container),
            "packed-model length 4611686018427387920 exceeds the limit of 1073741824 bytes");
  container = pack_model(bytes_counting(16), 1);
  const std::uint64_t just_over = kMaxPackedModelBytes + 1;
  // Written low byte first: 1073741825 is 0x40000001, stored as 01 00 00 40 and four zero bytes.
  for (int i = 0; i < 8; ++i) container[6 + i] = std::byte(static_cast<std::uint8_t>(just_over >> (8 * i)));
  EXPECT_EQ(unpack_error(container), "packed-model length 1073741825 exceeds the limit of 1073741824 bytes");
}

TEST(PackedModel, MemoryFollowsWhatTheFramesDecodeNotTheDeclaredLength) {
  // 50 bytes declaring the 1 GiB limit, the frame cut after its first bytes.
  for (std::uint8_t stride : {1, 2, 4}) {
    const std::vector<std::byte> four(4, std::byte{7});
    auto container = packed_header(four, stride);
    for (int i = 0; i < 8; ++i) {
      container[6 + i] = std::byte(static_cast<std::uint8_t>(kMaxPackedModelBytes >> (8 * i)));
    }
    container = concat(container, zstd_frame(four));
    // Only four bytes of the frame are left after the header, the size of zstd's own magic number,
    // so nothing can be decoded.
    container.resize(50);
    const std::uint64_t before = test::peak_resident_kib();
    const std::string error = unpack_error(container);
    // A truncation error rather than a limit error also shows that a length equal to the limit is
    // still accepted.
    EXPECT_EQ(error, "packed-model zstd decode failed: truncated zstd frame") << "stride " << int(stride);
    // A few MiB of work buffers at most, against 1 GiB before.
    EXPECT_LT(test::peak_resident_kib() - before, 16u * 1024) << "stride " << int(stride);
  }
}

TEST(PackedModel, StopsDecodingOnceTheDeclaredLengthIsPassed) {
  // 16 MiB of zeros compress to a few kilobytes; the header claims 1000.
  const std::vector<std::byte> big(16u << 20);
  // The digest covers the first 1000 zeros, which is just what the frame starts with. An unpacker
  // that quietly stopped at 1000 bytes would pass the digest check, so the surplus has to be
  // noticed by length.
  auto container = packed_header(std::span(big).first(1000), 1);
  container = concat(container, zstd_frame(big));
  // 1001 and not 16777216: one byte past the declared length is enough to prove the mismatch.
  EXPECT_EQ(unpack_error(container), "packed-model length mismatch: expected 1000, decoded 1001");
}

TEST(PackedModel, RefusesAShortStream) {
  const auto model = bytes_counting(1000);
  auto container = packed_header(model, 1);
  // The frame is complete in itself, so zstd has nothing to report and only the byte count reveals
  // the missing 100.
  container = concat(container, zstd_frame(std::span(model).first(900)));
  EXPECT_EQ(unpack_error(container), "packed-model length mismatch: expected 1000, decoded 900");
}

TEST(PackedModel, RefusesATruncatedFrame) {
  const auto model = bytes_counting(20000);
  const auto full = pack_model(model, 4);
  // The cuts fall near the end of the frame, inside its four-byte magic, and right after the
  // header. An empty payload thus counts as a failed decode, not as a length mismatch of zero
  // bytes.
  for (std::size_t cut : {full.size() - 1, full.size() - 7, kPackedHeaderBytes + 3, kPackedHeaderBytes}) {
    const std::string error = unpack_error(std::span(full).first(cut));
    EXPECT_TRUE(error.starts_with("packed-model zstd decode failed: ")) << "cut at " << cut << ": " << error;
  }
}

TEST(PackedModel, RefusesEveryFlippedPayloadBitOrDigest) {
  const auto model = bytes_counting(3000);
  const auto good = pack_model(model, 4);
  for (std::size_t at = kPackedHeaderBytes; at < good.size(); at += 17) {
    auto bad = good;
    bad[at] ^= std::byte{0x10};
    const std::string error = unpack_error(bad);
    // Which check answers depends on the byte hit: damage to the frame's structure can stop the
    // decoder or change the length, while a changed data byte may decode to the right length and
    // be caught by the digest.
    EXPECT_TRUE(error.starts_with("packed-model zstd decode failed: ") ||
                error == "packed-model SHA-256 verification failed" ||
                error.starts_with("packed-model length mismatch"))
        << "bit at " << at << ": " << error;
  }
  auto bad_digest = good;
  // The last digest byte, with the payload left intact.
  bad_digest[14 + 31] ^= std::byte{1};
  EXPECT_EQ(unpack_error(bad_digest), "packed-model SHA-256 verification failed");
}

TEST(PackedModel, ResolvesThePlainFileThenItsPackedSibling) {
  test::TempDir dir;
  const auto plain = dir / "full.onnx";
  // The suffix is appended to the whole name, and no file needs to exist for it.
  EXPECT_EQ(packed_sibling(plain), dir / "full.onnx.tpak");
  EXPECT_EQ(resolve_model_or_packed_path(plain), std::nullopt);
  test::write_file_bytes(dir / "full.onnx.tpak", pack_model(bytes_counting(10), 1));
  EXPECT_EQ(resolve_model_or_packed_path(plain), dir / "full.onnx.tpak");
  test::write_file_bytes(plain, bytes_counting(10));
  // Both files exist now, and the plain one wins.
  EXPECT_EQ(resolve_model_or_packed_path(plain), plain);
  // A directory does not count as a model file, and it has no packed sibling to fall back on.
  std::filesystem::create_directory(dir / "dir.onnx");
  EXPECT_EQ(resolve_model_or_packed_path(dir / "dir.onnx"), std::nullopt);
}

TEST(PackedModel, ReadsPlainFilesAsTheyAreAndPackedOnesUnpacked) {
  test::TempDir dir;
  const auto model = bytes_counting(777);
  test::write_file_bytes(dir / "plain.onnx", model);
  // Named like a plain model, but starts with the magic: it is packed.
  test::write_file_bytes(dir / "disguised.onnx", pack_model(model, 2));
  test::write_file_bytes(dir / "sibling.onnx.tpak", pack_model(model, 4));
  // Too short to hold the magic; this must read as not packed.
  test::write_file_bytes(dir / "short.onnx", std::vector<std::byte>{std::byte{'T'}, std::byte{'P'}});

  EXPECT_FALSE(is_packed_model_file(dir / "plain.onnx"));
  EXPECT_TRUE(is_packed_model_file(dir / "disguised.onnx"));
  EXPECT_FALSE(is_packed_model_file(dir / "short.onnx"));
  EXPECT_FALSE(is_packed_model_file(dir / "missing.onnx"));

  // No file is called sibling.onnx; its bytes come from sibling.onnx.tpak.
  for (const char* name : {"plain.onnx", "disguised.onnx", "sibling.onnx"}) {
    auto bytes = read_model_bytes(dir / name);
    ASSERT_TRUE(bytes) << name << ": " << bytes.error().text;
    EXPECT_EQ(*bytes, model) << name;
  }
  auto missing = read_model_bytes(dir / "missing.onnx");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "ONNX model file was not found: " + (dir / "missing.onnx").string());
}

TEST(PackedModel, ReadsTheHeaderDigestWithoutDecoding) {
  test::TempDir dir;
  const auto model = bytes_counting(500);
  auto container = pack_model(model, 2);
  container.resize(kPackedHeaderBytes + 2);  // payload cut: the header alone is read
  test::write_file_bytes(dir / "m.onnx.tpak", container);
  auto header = read_packed_model_header(dir / "m.onnx.tpak");
  ASSERT_TRUE(header) << header.error().text;
  EXPECT_EQ(header->stride, 2);
  EXPECT_EQ(header->length, 500u);
  // The header's digest is that of the unpacked model, so it identifies the model whatever the
  // stride or compression.
  EXPECT_EQ(header->sha256_hex(), sha256_hex(model));
}

// Opening a FIFO for reading normally blocks until a writer appears, and none ever does here, so a
// plain blocking open would hang the test.
TEST(PackedModel, AFifoInTheModelsPlaceIsRefusedWithoutWaiting) {
  test::TempDir dir;
  const auto fifo = dir / "m.onnx.tpak";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(is_packed_model_file(fifo));
  auto header = read_packed_model_header(fifo);
  ASSERT_FALSE(header);
  EXPECT_EQ(header.error().text, "failed to read ONNX model " + fifo.string() + ": not a regular file");
  auto missing = read_packed_model_header(dir / "none.tpak");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text,
            "failed to read ONNX model " + (dir / "none.tpak").string() + ": No such file or directory");
}

}  // namespace
}  // namespace mln::onnx
