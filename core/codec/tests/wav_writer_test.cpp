/*
 * Checks the WAV writer mainly by writing files into temporary folders and comparing the bytes
 * that come back. Small helpers at the top build an audio buffer and decode little-endian fields
 * at fixed offsets, and one table of sample rules feeds both the conversion test and the
 * byte-for-byte file test. The remaining cases cover header fields, channel order, refused
 * buffers, size limits, the ways of opening a file, and writes that fail part way. The decoding
 * helpers do no bounds checks, so a test must assert the file length before it reads a field.
 */
#include "core/codec/wav_writer.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "core/base/publish.hpp"
#include "tests/support/temp_dir.hpp"

namespace mln::codec {
namespace {

namespace fs = std::filesystem;
using pcm::AudioBuffer;
using pcm::ChannelLayout;

// The expected messages are spelled out in full. The part before the colon is not in the text the
// writer passes in, so these strings also pin the prefix that the error type adds.
constexpr const char* kChannelText =
    "unsupported channel layout: Only mono and stereo are supported for WAV export";
constexpr const char* kInvalidText =
    "invalid input: WAV export needs a valid sample rate, complete channel frames, and "
    "RIFF-bounded length";

// A file that cannot be opened gives an empty vector, so a missing output shows up as a failed
// size assertion.
std::vector<std::uint8_t> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The top byte is widened to 32 unsigned bits before the shift; as a plain int, a value of 0x80 or
// more would be shifted into the sign bit.
std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}
std::uint16_t u16_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
// Counts samples, not frames, from the end of the 44-byte header: in a stereo file, index 2 is the
// left sample of the second frame, at byte 48.
std::int16_t sample_at(const std::vector<std::uint8_t>& b, std::size_t index) {
  return static_cast<std::int16_t>(u16_at(b, 44 + 2 * index));
}

// The samples are taken exactly as they lie in memory, so with `planar` set the caller lists the
// whole first channel before the second.
AudioBuffer make(ChannelLayout layout, std::vector<float> samples, std::uint32_t rate = 44100,
                 bool planar = false) {
  return AudioBuffer{.layout = layout, .samples = std::move(samples), .sample_rate = rate,
                     .planar = planar};
}

// Each value with the integer the file must hold for it.
struct SampleRule {
  float x;
  std::int16_t written;
};
// The integers are written by hand instead of computed, so the table does not share a mistake with
// the conversion. For example, 0.5 * 32768 is 16384, while 1.0 would give 32768, one more than 16
// bits can hold, and is therefore 32767.
const SampleRule kRules[] = {
    {1.0f, 32767},
    {0.5f, 16384},
    {-0.5f, -16384},
    {-1.0f, -32768},
    {2.0f, 32767},
    {-3.0f, -32768},
    {0.0f, 0},
    {-0.0f, 0},
    {std::numeric_limits<float>::quiet_NaN(), 0},
    {std::numeric_limits<float>::infinity(), 32767},
    {-std::numeric_limits<float>::infinity(), -32768},
    {0.99999f, 32767},       // 32767.67 rounds to 32768, limited to 32767
    {0.49999f, 16384},       // 16383.67 rounds up
    {-0.00002f, -1},         // -0.66 rounds to nearest
    {1.0f / 32768.0f, 1},
    {-32767.0f / 32768.0f, -32767},
};

TEST(WavWriter, SampleValuesClipScaleAndRound) {
  for (const SampleRule& rule : kRules) {
    EXPECT_EQ(wav_sample_value(rule.x), rule.written) << rule.x;
  }
}

TEST(WavWriter, GoldenBytesOfOneSecondMono) {
  test::TempDir dir;
  const fs::path path = dir / "bass.wav";
  std::vector<float> samples;
  std::vector<std::int16_t> expected_samples;
  for (int i = 0; i < 44100; ++i) {
    // Cycling through the 16 rows uses every rule at least 2756 times. The resulting 88244 bytes
    // also fill the writer's 8192-byte buffer ten times and leave a remainder, so both the full
    // and the final flush are exercised.
    const SampleRule& rule = kRules[i % std::size(kRules)];
    samples.push_back(rule.x);
    expected_samples.push_back(rule.written);
  }
  ASSERT_TRUE(write_wav_file(path, make(ChannelLayout::mono(), samples)));

  std::vector<std::uint8_t> expected = {
      'R', 'I', 'F', 'F', 0xAC, 0x58, 0x01, 0x00,  // 36 + 88200
      'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
      16, 0, 0, 0,                                 // fmt chunk size
      1, 0,                                        // integer PCM
      1, 0,                                        // mono
      0x44, 0xAC, 0x00, 0x00,                      // 44100 Hz
      0x88, 0x58, 0x01, 0x00,                      // byte rate 88200
      2, 0,                                        // block align
      16, 0,                                       // bits per sample
      'd', 'a', 't', 'a', 0x88, 0x58, 0x01, 0x00,  // data size 88200
  };
  for (const std::int16_t v : expected_samples) {
    // Going through the unsigned type keeps the two's complement bits for the split: -16384
    // becomes 0xC000 and is stored as 00 C0.
    const auto u = static_cast<std::uint16_t>(v);
    expected.push_back(static_cast<std::uint8_t>(u & 0xFF));
    expected.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  // 44 header bytes plus 44100 samples of 2 bytes; this catches a slip in the handwritten header
  // before the long comparison.
  ASSERT_EQ(expected.size(), 88244u);
  EXPECT_EQ(read_bytes(path), expected);
}

TEST(WavWriter, HeaderFieldsForEachShape) {
  struct Case {
    std::string name;
    AudioBuffer buffer;
    std::size_t file_bytes;
    std::uint16_t channels;
    std::uint32_t byte_rate;
    std::uint16_t block_align;
  };
  // The expected numbers follow from the shape. One second of stereo is 88200 samples, so 176400
  // data bytes and a 176444-byte file, with a byte rate of 44100 * 2 channels * 2 bytes = 176400.
  const std::vector<Case> cases = {
      {"empty mono", make(ChannelLayout::mono(), {}), 44, 1, 88200, 2},
      {"one second stereo", make(ChannelLayout::stereo(), std::vector<float>(88200, 0.25f)),
       176444, 2, 176400, 4},
      {"multichannel 2 as stereo", make(ChannelLayout::multichannel(2), {0.1f, 0.2f}, 8000), 48,
       2, 32000, 4},
      {"multichannel 1 as mono", make(ChannelLayout::multichannel(1), {0.1f}, 8000), 46, 1, 16000,
       2},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    const fs::path path = dir / (c.name + ".wav");
    ASSERT_TRUE(write_wav_file(path, c.buffer)) << c.name;
    const auto b = read_bytes(path);
    ASSERT_EQ(b.size(), c.file_bytes) << c.name;
    // The RIFF size leaves out the first 8 bytes of the file and the data size leaves out all 44
    // of the header, so a 48-byte file holds 40 here and 4 at offset 40.
    EXPECT_EQ(u32_at(b, 4), c.file_bytes - 8) << c.name;
    EXPECT_EQ(u16_at(b, 22), c.channels) << c.name;
    EXPECT_EQ(u32_at(b, 24), c.buffer.sample_rate) << c.name;
    EXPECT_EQ(u32_at(b, 28), c.byte_rate) << c.name;
    EXPECT_EQ(u16_at(b, 32), c.block_align) << c.name;
    EXPECT_EQ(u32_at(b, 40), c.file_bytes - 44) << c.name;
  }
}

TEST(WavWriter, PlanarStereoIsInterleavedLeftFirst) {
  test::TempDir dir;
  const fs::path path = dir / "planar.wav";
  // With two frames, the left channel is {1.0, 0.5} and the right is {-1.0, -0.5}. The file must
  // take the input indices in the order 0, 2, 1, 3; writing them straight through would put 0.5
  // second.
  ASSERT_TRUE(write_wav_file(path, make(ChannelLayout::stereo(), {1.0f, 0.5f, -1.0f, -0.5f},
                                        48000, true)));
  const auto b = read_bytes(path);
  ASSERT_EQ(b.size(), 52u);
  EXPECT_EQ(sample_at(b, 0), 32767);
  EXPECT_EQ(sample_at(b, 1), -32768);
  EXPECT_EQ(sample_at(b, 2), 16384);
  EXPECT_EQ(sample_at(b, 3), -16384);
}

TEST(WavWriter, RefusedBuffersCreateNothing) {
  struct Case {
    std::string name;
    AudioBuffer buffer;
    const char* message;
  };
  // The byte rate case is the smallest stereo rate that fails: 1073741824 * 2 * 2 is 4294967296,
  // one more than 32 bits can hold.
  const std::vector<Case> cases = {
      {"three channels", make(ChannelLayout::multichannel(3), {0, 0, 0}), kChannelText},
      {"no channels", make(ChannelLayout::multichannel(0), {}), kChannelText},
      {"odd stereo count", make(ChannelLayout::stereo(), {0, 0, 0}), kInvalidText},
      {"rate 0", make(ChannelLayout::mono(), {0}, 0), kInvalidText},
      {"stereo byte rate past 32 bits", make(ChannelLayout::stereo(), {0, 0}, 1073741824),
       kInvalidText},
      // Channels are checked first, even when the rate is bad too.
      {"channels before rate", make(ChannelLayout::multichannel(4), {}, 0), kChannelText},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    // The cases can share one name because none of them may create it; a file left by one would
    // also fail the checks of the next.
    const fs::path path = dir / "refused.wav";
    const auto r = write_wav_file(path, c.buffer);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().message(), c.message) << c.name;
    EXPECT_FALSE(fs::exists(path)) << c.name;
    const auto staged = write_wav_file_exclusive(path, c.buffer);
    ASSERT_FALSE(staged) << c.name;
    EXPECT_EQ(staged.error().message(), c.message) << c.name;
    EXPECT_FALSE(fs::exists(path)) << c.name;
  }
}

TEST(WavWriter, SizeChecksBoundTheSampleCountWithoutWriting) {
  const auto mono = ChannelLayout::mono();
  const auto stereo = ChannelLayout::stereo();
  // The largest accepted mono count is one below the limit. Its data size is 2 * 2147483583 =
  // 4294967166, and adding 36 gives the RIFF size 4294967202, or 0xFFFFFFA2, whose lowest byte
  // comes first.
  const auto largest = check_wav_shape(mono, 44100, 2147483583);
  ASSERT_TRUE(largest);
  EXPECT_EQ(largest->data_bytes, 4294967166u);
  EXPECT_EQ(wav_header_bytes(*largest)[4], 0xA2);  // RIFF size 4294967202 fits
  EXPECT_FALSE(check_wav_shape(mono, 44100, 2147483584));
  // A stereo count must be even as well as below the limit, so its largest value is one lower than
  // for mono.
  EXPECT_TRUE(check_wav_shape(stereo, 44100, 2147483582));
  EXPECT_FALSE(check_wav_shape(stereo, 44100, 2147483584));
  // Doubling this count would wrap in 64 bits, so it has to be refused by the count itself and not
  // by the byte size.
  EXPECT_FALSE(check_wav_shape(mono, 44100, UINT64_MAX));
  // Byte rate: the largest mono rate fits, the stereo one does not.
  EXPECT_TRUE(check_wav_shape(mono, 2147483647, 0));
  EXPECT_FALSE(check_wav_shape(mono, 2147483648u, 0));
  // 1073741823 * 4 is 4294967292, the highest stereo byte rate that still fits its field.
  EXPECT_TRUE(check_wav_shape(stereo, 1073741823, 0));
  // The rate of 0 is wrong too, so the error kind shows which check comes first.
  EXPECT_EQ(check_wav_shape(ChannelLayout::multichannel(3), 0, 1).error().kind(),
            CodecErrorKind::UnsupportedChannelLayout);
  EXPECT_EQ(check_wav_shape(mono, 0, 0).error().kind(), CodecErrorKind::InvalidInput);
}

TEST(WavWriter, ByPathTruncatesAnExistingFile) {
  test::TempDir dir;
  const fs::path path = dir / "stem.wav";
  // The temporary stream closes at the end of this statement, so all 1000 bytes are in the file
  // before the writer opens it. Without truncation, the 954 bytes after the new 46 would remain.
  std::ofstream(path, std::ios::binary) << std::string(1000, 'x');
  ASSERT_TRUE(write_wav_file(path, make(ChannelLayout::mono(), {0.5f})));
  EXPECT_EQ(read_bytes(path).size(), 46u);
}

TEST(WavWriter, MissingFolderIsAnIoErrorAndCreatesNothing) {
  test::TempDir dir;
  const fs::path path = dir / "missing" / "stem.wav";
  // Both calls finish before the loop body starts. The buffers are valid, so the error comes from
  // opening the file and not from the shape checks.
  for (const auto& r : {write_wav_file(path, make(ChannelLayout::mono(), {0})),
                        write_wav_file_exclusive(path, make(ChannelLayout::mono(), {0}))}) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), CodecErrorKind::Io);
    EXPECT_EQ(r.error().message(), "io error: No such file or directory");
  }
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(WavWriter, ExclusiveStagingRefusesExistingNamesAndSymlinks) {
  test::TempDir dir;
  const AudioBuffer buffer = make(ChannelLayout::mono(), {0.5f});

  const fs::path staged = dir / "bass.wav";
  ASSERT_TRUE(write_wav_file_exclusive(staged, buffer));
  EXPECT_EQ(read_bytes(staged).size(), 46u);
  struct stat st{};
  ASSERT_EQ(::stat(staged.c_str(), &st), 0);
  // No mode was passed, so this is the default one: access for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // This buffer has two samples and would make a 48-byte file, so finding 46 bytes afterwards
  // proves that the first file was left alone.
  const auto again = write_wav_file_exclusive(staged, make(ChannelLayout::mono(), {0, 0}));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind(), CodecErrorKind::Io);
  EXPECT_EQ(read_bytes(staged).size(), 46u);

  // A name swapped for a link must not redirect the data to its target.
  const fs::path victim = dir / "victim.txt";
  std::ofstream(victim) << "keep";
  const fs::path link = dir / "swapped.wav";
  fs::create_symlink(victim, link);
  const auto through = write_wav_file_exclusive(link, buffer);
  ASSERT_FALSE(through);
  EXPECT_EQ(through.error().kind(), CodecErrorKind::Io);
  EXPECT_EQ(read_bytes(victim), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p'}));

  const fs::path dangling = dir / "dangling.wav";
  // Creating a file through a link without a target would normally create that target, so the test
  // also checks that `nowhere.wav` does not appear.
  fs::create_symlink(dir / "nowhere.wav", dangling);
  EXPECT_FALSE(write_wav_file_exclusive(dangling, buffer));
  EXPECT_FALSE(fs::exists(dir / "nowhere.wav"));
}

TEST(WavWriter, WritesIntoAPublishingTemporaryFile) {
  test::TempDir dir;
  const fs::path target = dir / "bass-stem.wav";
  const AudioBuffer buffer = make(ChannelLayout::stereo(), {0.5f, -0.5f});
  // The writer fills the descriptor lent by the sink and leaves it open. Its error is turned into
  // a string because that is the error type this callback returns.
  const auto published = publish_file_with(target, [&](PublishSink& sink) -> std::expected<void, std::string> {
    if (auto r = write_wav_to_fd(sink.fd(), buffer); !r) return std::unexpected(r.error().message());
    return {};
  });
  ASSERT_TRUE(published) << published.error().message();
  const auto b = read_bytes(target);
  ASSERT_EQ(b.size(), 48u);
  EXPECT_EQ(u32_at(b, 4), 40u);
  EXPECT_EQ(sample_at(b, 0), 16384);
  EXPECT_EQ(sample_at(b, 1), -16384);
}

TEST(WavWriter, WriteFailureIsAnIoError) {
  // On Linux, writes to this device fail with ENOSPC, which gives a full disk on demand.
  const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (fd < 0) GTEST_SKIP() << "no /dev/full";
  // 10000 samples make 20044 bytes, more than the writer's buffer, so the failure already occurs
  // while samples are being added and not at the last flush.
  const auto r = write_wav_to_fd(fd, make(ChannelLayout::mono(), std::vector<float>(10000, 0.1f)));
  ::close(fd);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "io error: No space left on device");
}

TEST(WavWriter, PartialFileKeepsAHeaderForWhatReachedIt) {
  // A file size limit makes the write fail part way, as a full disk would.
  // (Each test case runs in its own process, so the limit stays here.)
  test::TempDir dir;
  const fs::path path = dir / "partial.wav";
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Ignoring SIGXFSZ must come before the limit is lowered: its default action ends the process,
  // while an ignored signal lets the write return EFBIG.
  const auto previous_handler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = saved;
  // Lowering just the soft limit allows it to be raised again later. The odd value cuts a sample
  // in half: 20001 - 44 leaves 19957 data bytes, or 9978 samples and one stray byte.
  limited.rlim_cur = 20001;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  const auto r = write_wav_file(path, make(ChannelLayout::mono(), std::vector<float>(20000, 0.5f)));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, previous_handler);

  // The assertions wait until the limit and the handler are restored, because a failed ASSERT
  // returns from the test at once.
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "io error: File too large");
  const auto b = read_bytes(path);
  ASSERT_EQ(b.size(), 20001u);
  EXPECT_EQ(u32_at(b, 40), 19956u);  // whole samples only
  EXPECT_EQ(u32_at(b, 4), 19992u);
  // Index 9977 is the last whole sample, at bytes 19998 and 19999.
  EXPECT_EQ(sample_at(b, 9977), 16384);
}

}  // namespace
}  // namespace mln::codec
