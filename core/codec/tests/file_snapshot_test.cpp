/*
 * Checks that a file opened as a snapshot behaves as a fixed run of bytes. Opening settles the
 * length and refuses unsuitable sources, and reads and seeks then stay within that length even if
 * the file grows. Real files in a temporary directory are used throughout, with ten digits as
 * content, so that a position can be read off the bytes returned.
 */
#include "core/codec/file_snapshot.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <fstream>

#include "tests/support/encoded_clips.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/temp_dir.hpp"

namespace mln::codec {
namespace {

std::vector<std::byte> bytes_of(std::string_view s) {
  std::vector<std::byte> out;
  for (char c : s) out.push_back(static_cast<std::byte>(c));
  return out;
}

// Reads from the current position, not from the start, and leaves the snapshot at its end. The
// 3-byte buffer forces several reads: ten bytes come as at most 3 at a time, and a read of 0 marks
// the end.
std::string read_all(FileSnapshot& snap) {
  std::string out;
  std::array<std::byte, 3> buf{};
  for (;;) {
    auto r = snap.read(buf);
    EXPECT_TRUE(r.has_value());
    // The check above does not stop the test, so a failed read must leave the loop here, before
    // the result is dereferenced.
    if (!r || *r == 0) break;
    for (std::size_t i = 0; i < *r; ++i) out.push_back(static_cast<char>(buf[i]));
  }
  return out;
}

TEST(FileSnapshot, ReadsOnlyTheLengthSeenAtOpening) {
  test::TempDir dir;
  const auto path = dir / "grows.bin";
  test::write_file_bytes(path, bytes_of("0123456789"));
  auto snap = FileSnapshot::open(path, unlimited_decode_limits());
  ASSERT_TRUE(snap.has_value());
  {
    // The inner scope closes the stream, which flushes the six extra bytes to the file before the
    // snapshot is read.
    std::ofstream more(path, std::ios::binary | std::ios::app);
    more << "abcdef";
  }
  EXPECT_EQ(snap->length(), 10u);
  EXPECT_EQ(read_all(*snap), "0123456789");
}

TEST(FileSnapshot, SeeksStayInsideTheSnapshot) {
  test::TempDir dir;
  const auto path = dir / "ten.bin";
  test::write_file_bytes(path, bytes_of("0123456789"));
  auto snap = FileSnapshot::open(path, unlimited_decode_limits());
  ASSERT_TRUE(snap.has_value());

  EXPECT_EQ(snap->seek(SeekFrom::End, 0), 10u);  // the end itself is allowed
  EXPECT_EQ(snap->position(), 10u);
  EXPECT_EQ(snap->seek(SeekFrom::Start, 4), 4u);
  // Relative to the 4 set just before: 4 - 2 = 2, so the read below starts at the digit 2.
  EXPECT_EQ(snap->seek(SeekFrom::Current, -2), 2u);
  EXPECT_EQ(read_all(*snap), "23456789");

  // The targets are 11, 10 + 1, 0 - 11 and -1, so both ends are crossed, and from different
  // origins.
  for (auto [from, offset] : {std::pair{SeekFrom::Start, std::int64_t{11}},
                              std::pair{SeekFrom::End, std::int64_t{1}},
                              std::pair{SeekFrom::Current, std::int64_t{-11}},
                              std::pair{SeekFrom::Start, std::int64_t{-1}}}) {
    // Gives each refused seek a known start, which the Current case needs for its target and the
    // position check below needs for its 0.
    snap->seek(SeekFrom::Start, 0);
    const auto r = snap->seek(from, offset);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, std::errc::invalid_argument);
    EXPECT_EQ(r.error().text, "audio decoder attempted to seek outside the inspected file snapshot");
    EXPECT_EQ(snap->position(), 0u);  // a refused seek moves nothing
  }
}

TEST(FileSnapshot, OpeningRefusesWhatIsNotARegularFileWithinTheLimit) {
  test::TempDir dir;
  const auto missing = FileSnapshot::open(dir / "missing.wav", unlimited_decode_limits());
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "io error: No such file or directory");

  const auto folder = FileSnapshot::open(dir.path(), unlimited_decode_limits());
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().message(),
            "invalid input: audio source '" + dir.path().string() + "' is not a regular file");

  // A FIFO is refused without waiting for a writer.
  const auto fifo = dir / "pipe.wav";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A plain blocking open for reading would wait for a writer, and none ever comes here, so such a
  // wait would hang the test.
  const auto piped = FileSnapshot::open(fifo, unlimited_decode_limits());
  ASSERT_FALSE(piped.has_value());
  EXPECT_EQ(piped.error().kind(), CodecErrorKind::InvalidInput);

  // A symbolic link counts by its target.
  const auto file = dir / "ten.bin";
  test::write_file_bytes(file, bytes_of("0123456789"));
  std::filesystem::create_symlink(file, dir / "link.bin");
  EXPECT_TRUE(FileSnapshot::open(dir / "link.bin", unlimited_decode_limits()).has_value());

  DecodeLimits exact = unlimited_decode_limits();
  // The limit is inclusive: ten bytes pass at 10 and are refused at 9, with both numbers in the
  // message.
  exact.max_encoded_bytes = 10;
  EXPECT_TRUE(FileSnapshot::open(file, exact).has_value());
  exact.max_encoded_bytes = 9;
  const auto big = FileSnapshot::open(file, exact);
  ASSERT_FALSE(big.has_value());
  EXPECT_EQ(big.error().message(), "audio encoded byte count exceeds its limit (10 > 9)");
}

}  // namespace
}  // namespace mln::codec
