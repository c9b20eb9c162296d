/*
 * Compares SHA-256 digests with fixed known values by three routes: one call on text in memory,
 * the incremental hasher, and a file read in blocks. The string of a million letters is used both
 * in memory and as file content, and both must give the same digest.
 */
#include "core/base/sha256.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/support/temp_dir.hpp"

namespace mln {
namespace {

const std::string kMillionA(1000000, 'a');

TEST(Sha256, KnownVectors) {
  struct Case {
    std::string input;
    const char* digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {kMillionA, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  // A failure prints the length of the input, since the text itself can be a million characters
  // long.
  for (const Case& c : cases) EXPECT_EQ(sha256_hex(c.input), c.digest) << c.input.size();
}

TEST(Sha256, IncrementalMatchesOneShotAndRestartsAfterFinish) {
  Sha256 h;
  h.update("ab");
  h.update("");
  h.update("c");
  EXPECT_EQ(h.finish_hex(), sha256_hex("abc"));
  // Nothing was added since the last finish, so the digest of empty text proves that the state was
  // reset.
  EXPECT_EQ(h.finish_hex(), sha256_hex(""));
}

TEST(Sha256, FileDigestReadsPastOneBlock) {
  test::TempDir dir;
  const auto path = dir / "a.bin";
  // 1000000 / 65536 is about 15.3, so the last block is a partial one. The unnamed stream closes
  // at the end of this statement, which puts all bytes in the file before it is read.
  std::ofstream(path, std::ios::binary) << kMillionA;  // about 15 blocks of 64 KiB
  const auto digest = sha256_file_hex(path);
  ASSERT_TRUE(digest);
  EXPECT_EQ(*digest, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");

  const auto missing = sha256_file_hex(dir / "missing.bin");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
}

TEST(Sha256, DigestsCompareIgnoringCase) {
  EXPECT_TRUE(digests_equal("ABCdef01", "abcDEF01"));
  EXPECT_FALSE(digests_equal("abcdef01", "abcdef0"));
  EXPECT_FALSE(digests_equal("abcdef01", "abcdef02"));
  EXPECT_EQ(to_hex(std::array<std::uint8_t, 3>{0x00, 0xAB, 0x0F}), "00ab0f");
}

}  // namespace
}  // namespace mln
