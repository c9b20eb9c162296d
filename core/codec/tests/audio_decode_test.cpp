#include "core/codec/audio_decode.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <numbers>
#include <string_view>

#include "core/codec/detail/stream_decoder.hpp"
#include "tests/support/encoded_clips.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/ogg_pages.hpp"
#include "tests/support/peak_memory.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/wav_bytes.hpp"

namespace mln::codec {
namespace {

pcm::AudioBuffer decoded(const std::vector<std::byte>& bytes) {
  auto r = decode_bytes(bytes, unlimited_decode_limits());
  EXPECT_TRUE(r.has_value()) << r.error().message();
  return r ? *r : pcm::AudioBuffer{};
}

TEST(WavDecode, IntegerAndFloatSamplesConvertAsTheirFormatSays) {
  const std::uint8_t u8[] = {0, 128, 255};
  const std::int16_t s16[] = {-32768, 32767};
  const std::int32_t s24[] = {-8388608, 8388607};
  const std::int32_t s32[] = {std::numeric_limits<std::int32_t>::min(), 1 << 30};
  const std::int64_t s64[] = {std::int64_t{1} << 62, -(std::int64_t{1} << 61)};
  const double f64[] = {0.25, -4.0};
  struct Case {
    const char* name;
    test::WavSpec spec;
    std::vector<float> expected;
  };
  const Case cases[] = {
      {"u8", {.format_tag = 1, .channels = 1, .bits_per_sample = 8, .data = test::pcm_u8(u8)},
       {-1.0f, 0.0f, 0.9921875f}},
      {"s16", {.format_tag = 1, .channels = 1, .bits_per_sample = 16, .data = test::pcm_s16(s16)},
       {-1.0f, 0.999969482421875f}},
      {"s24", {.format_tag = 1, .channels = 1, .bits_per_sample = 24, .data = test::pcm_s24(s24)},
       {-1.0f, 8388607.0f / 8388608.0f}},
      {"s32", {.format_tag = 1, .channels = 1, .bits_per_sample = 32, .data = test::pcm_s32(s32)},
       {-1.0f, 0.5f}},
      {"s64", {.format_tag = 1, .channels = 1, .bits_per_sample = 64, .data = test::pcm_s64(s64)},
       {0.5f, -0.25f}},
      {"f64", {.format_tag = 3, .channels = 1, .bits_per_sample = 64, .data = test::pcm_f64(f64)},
       {0.25f, -4.0f}},
  };
  for (const auto& c : cases) {
    const auto b = decoded(test::wav_bytes(c.spec));
    EXPECT_EQ(b.samples, c.expected) << c.name;
    EXPECT_TRUE(b.layout.is_mono()) << c.name;
    EXPECT_FALSE(b.planar);
  }
}

TEST(WavDecode, FloatSamplesBeyondFullScaleAndNonFinitePassUnchanged) {
  const float in[] = {2.0f, -3.0f, std::numeric_limits<float>::infinity(), NAN};
  const auto b = decoded(test::wav_bytes(
      {.format_tag = 3, .channels = 2, .bits_per_sample = 32, .data = test::pcm_f32(in)}));
  ASSERT_EQ(b.samples.size(), 4u);
  EXPECT_EQ(b.samples[0], 2.0f);
  EXPECT_EQ(b.samples[1], -3.0f);
  EXPECT_TRUE(std::isinf(b.samples[2]) && b.samples[2] > 0);
  EXPECT_TRUE(std::isnan(b.samples[3]));
}

TEST(WavDecode, ThreeChannelsGiveMultichannelFramesInOrder) {
  const auto b = decoded(test::wav_bytes(
      {.channels = 3, .sample_rate = 48000, .data = test::pcm_s16_ramp(50, 3)}));
  EXPECT_EQ(b.layout, pcm::ChannelLayout::multichannel(3));
  EXPECT_EQ(b.sample_rate, 48000u);
  ASSERT_EQ(b.samples.size(), 150u);
  for (std::uint64_t f : {0u, 1u, 49u}) {
    for (std::uint64_t c = 0; c < 3; ++c) {
      const auto expected = static_cast<float>(static_cast<std::int32_t>((f * 7 + c * 1000) % 65536) - 32768) / 32768.0f;
      EXPECT_EQ(b.samples[f * 3 + c], expected) << f << "," << c;
    }
  }
}

TEST(WavDecode, StreamWithoutPacketsGivesAnEmptyBufferAtTheDeclaredFormat) {
  const auto b = decoded(test::wav_bytes({.channels = 1, .sample_rate = 32000, .data = {}}));
  EXPECT_TRUE(b.samples.empty());
  EXPECT_EQ(b.sample_rate, 32000u);
  EXPECT_TRUE(b.layout.is_mono());
}

TEST(WavDecode, AHeaderClaimingFarMoreThanTheFileHoldsCostsNoMemory) {
  // The data size claims about a billion frames; 1000 are there.
  const auto b = decoded(test::wav_bytes(
      {.channels = 2, .data_size_field = 0xFFFFFFF0u, .data = test::pcm_s16_ramp(1000, 2)}));
  EXPECT_EQ(b.frame_count(), 1000u);
  EXPECT_LT(b.samples.capacity(), std::size_t{1} << 21);
}

TEST(WavDecode, AListEntryClaimingMoreThanTheFileHoldsCostsNoMemory) {
  // A list chunk claims 4 GiB; its one entry claims more than the file holds
  // and holds 4 bytes. The library zeroes a block of the entry's claimed size
  // before reading it: a gibibyte is past its overall cap, but 36 MiB was
  // zeroed for a 2 KiB file, a second of CPU. Before the samples (as fuzzing
  // found it) the list hides them, and the file has none.
  struct Case {
    const char* name;
    std::uint32_t entry_claim;
    bool list_before_samples;
  };
  const Case cases[] = {
      {"gibibyte entry after the samples", 0x40000000u, false},
      {"36 MiB entry after the samples", 36u << 20, false},
      {"36 MiB entry before the samples", 36u << 20, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto bytes = test::wav_bytes({.channels = 2, .data = test::pcm_s16_ramp(1000, 2)});
    std::vector<std::byte> list;
    const auto tag = [&](std::string_view t) {
      for (char ch : t) list.push_back(std::byte(ch));
    };
    const auto u32 = [&](std::uint32_t v) {
      for (int i = 0; i < 4; ++i) list.push_back(std::byte(static_cast<std::uint8_t>(v >> (8 * i))));
    };
    tag("LIST");
    u32(0xFFFFFFF0u);
    tag("INFO");
    tag("ICMT");
    u32(c.entry_claim);
    tag("abcd");
    const std::byte data_tag[] = {std::byte('d'), std::byte('a'), std::byte('t'), std::byte('a')};
    const auto at = c.list_before_samples ? std::search(bytes.begin() + 12, bytes.end(), std::begin(data_tag),
                                                        std::end(data_tag))
                                          : bytes.end();
    bytes.insert(at, list.begin(), list.end());
    const auto riff_size = static_cast<std::uint32_t>(bytes.size() - 8);
    for (int i = 0; i < 4; ++i) bytes[4 + i] = std::byte(static_cast<std::uint8_t>(riff_size >> (8 * i)));

    const std::uint64_t before = test::peak_resident_kib();
    const auto r = decode_bytes(bytes, unlimited_decode_limits());
    EXPECT_LT(test::peak_resident_kib() - before, 8u * 1024);
    if (c.list_before_samples) {
      EXPECT_FALSE(r.has_value());
    } else {
      ASSERT_TRUE(r.has_value()) << r.error().message();
      EXPECT_EQ(r->frame_count(), 1000u);
    }
  }
}

TEST(DecodeLimitsCheck, InvalidLimitsFailBeforeThePathIsOpened) {
  const auto text = "invalid input: audio decode limits must be non-zero and have an ordered sample-rate range";
  std::vector<DecodeLimits> bad;
  for (int field = 0; field < 5; ++field) {
    DecodeLimits l = unlimited_decode_limits();
    std::uint64_t* fields[] = {&l.max_encoded_bytes, &l.max_channels, &l.max_duration_seconds,
                               &l.max_frames, &l.max_samples};
    *fields[field] = 0;
    bad.push_back(l);
  }
  DecodeLimits zero_rate = unlimited_decode_limits();
  zero_rate.min_sample_rate = 0;
  bad.push_back(zero_rate);
  DecodeLimits reversed = unlimited_decode_limits();
  reversed.min_sample_rate = 48000;
  reversed.max_sample_rate = 44100;
  bad.push_back(reversed);
  for (const auto& l : bad) {
    // A missing path would give Io if it were opened first.
    const auto f = decode_file("/nonexistent/clip.wav", l);
    ASSERT_FALSE(f.has_value());
    EXPECT_EQ(f.error().message(), text);
    const auto b = decode_bytes({}, l);
    ASSERT_FALSE(b.has_value());
    EXPECT_EQ(b.error().message(), text);
  }
}

TEST(DecodeLimitsCheck, EncodedSizeAndDeclaredFormatAreBounded) {
  test::TempDir dir;
  const auto bytes = test::wav_bytes({.channels = 2, .data = test::pcm_s16_ramp(10, 2)});
  const auto path = dir / "clip.wav";
  test::write_file_bytes(path, bytes);

  DecodeLimits l = unlimited_decode_limits();
  l.max_encoded_bytes = bytes.size();
  EXPECT_TRUE(decode_file(path, l).has_value());
  EXPECT_TRUE(decode_bytes(bytes, l).has_value());
  l.max_encoded_bytes = bytes.size() - 1;
  const auto expected = "audio encoded byte count exceeds its limit (" + std::to_string(bytes.size()) +
                        " > " + std::to_string(bytes.size() - 1) + ")";
  EXPECT_EQ(decode_file(path, l).error().message(), expected);
  EXPECT_EQ(decode_bytes(bytes, l).error().message(), expected);

  DecodeLimits mono = unlimited_decode_limits();
  mono.max_channels = 1;
  EXPECT_EQ(decode_bytes(bytes, mono).error().message(),
            "audio decoded channel count exceeds its limit (2 > 1)");
  DecodeLimits low_rate = unlimited_decode_limits();
  low_rate.max_sample_rate = 22050;
  EXPECT_EQ(decode_bytes(bytes, low_rate).error().message(),
            "invalid input: decoded sample rate 44100 Hz is outside 1..=22050 Hz");
  // The declared length is only a hint: the refusal is the decoder's own
  // packet, whose buffer could hold more frames than the limit.
  DecodeLimits short_clip = unlimited_decode_limits();
  short_clip.max_frames = 9;
  EXPECT_EQ(decode_bytes(bytes, short_clip).error().message(),
            "audio decoded packet frame capacity exceeds its limit (32 > 9)");
}

TEST(FileDecode, MissingPathAndFolderAreReported) {
  test::TempDir dir;
  EXPECT_EQ(decode_file(dir / "missing.flac", unlimited_decode_limits()).error().message(),
            "io error: No such file or directory");
  EXPECT_EQ(decode_file(dir.path(), unlimited_decode_limits()).error().message(),
            "invalid input: audio source '" + dir.path().string() + "' is not a regular file");
}

TEST(FileDecode, AFileThatGrowsAfterOpeningIsReadOnlyToItsFirstLength) {
  test::TempDir dir;
  const auto path = dir / "growing.wav";
  // The data size claims more frames than are there yet; the reader reads
  // to the end of what it is given.
  auto spec = test::WavSpec{.channels = 1, .data_size_field = 6000,
                            .data = test::pcm_s16_ramp(1000, 1)};
  test::write_file_bytes(path, test::wav_bytes(spec));
  auto snapshot = FileSnapshot::open(path, unlimited_decode_limits());
  ASSERT_TRUE(snapshot.has_value());
  {
    const auto more = test::pcm_s16_ramp(2000, 1);
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out.write(reinterpret_cast<const char*>(more.data()), static_cast<std::streamsize>(more.size()));
  }
  const auto r = decode_file_snapshot(*snapshot, "wav", unlimited_decode_limits());
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->frame_count(), 1000u);
  // Opened afresh, the whole file is there.
  EXPECT_EQ(decode_file(path, unlimited_decode_limits())->frame_count(), 3000u);
}

TEST(FileDecode, ContainerHintIsTheFileNamesExtension) {
  EXPECT_EQ(container_hint("/music/song.flac"), "flac");
  EXPECT_EQ(container_hint("/music/a.b.M4A"), "M4A");
  EXPECT_EQ(container_hint("/music/.hidden"), std::nullopt);
  EXPECT_EQ(container_hint("/music/noext"), std::nullopt);
  EXPECT_EQ(container_hint("/music/.."), std::nullopt);
  EXPECT_EQ(container_hint("/music/x.\xff"), std::nullopt);
  EXPECT_EQ(container_hint("/music.d/song"), std::nullopt);
}

// A source whose seeks beyond a point are refused with the snapshot's text,
// as happens when a container's index points outside the file.
class RefusingSource final : public ByteSource {
 public:
  RefusingSource(std::span<const std::byte> bytes, std::uint64_t reach) : inner_(bytes), reach_(reach) {}
  std::expected<std::size_t, SourceError> read(std::span<std::byte> d) override { return inner_.read(d); }
  std::expected<std::uint64_t, SourceError> seek(SeekFrom from, std::int64_t offset) override {
    const auto before = *inner_.position();
    auto r = inner_.seek(from, offset);
    if (r && *r > reach_) {
      inner_.seek(SeekFrom::Start, static_cast<std::int64_t>(before));
      return std::unexpected(SourceError{std::errc::invalid_argument, kSeekOutsideSnapshotText});
    }
    return r;
  }
  std::expected<std::uint64_t, SourceError> position() const override { return inner_.position(); }
  std::uint64_t length() const noexcept override { return inner_.length(); }

 private:
  MemorySource inner_;
  std::uint64_t reach_;
};

TEST(FileDecode, ARefusedSeekReachesTheUserThroughTheProbeText) {
  // An MP4 with its index after the sample data: the probe must seek past
  // the data, and that seek is refused.
  test::ClipSpec spec{.muxer = "mp4", .tracks = {{.encoder = "alac", .frames = 441000}}};
  const auto bytes = test::encoded_clip_bytes(spec);
  RefusingSource source(bytes, 64);
  const auto r = detail::decode_stream(source, "m4a", unlimited_decode_limits());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(),
            "decode failed: Probe failed: audio decoder attempted to seek outside the inspected file snapshot");
}

// The reference signal: a sine per channel (440 Hz times channel + 1) at
// half scale, 1 second at 44100 Hz stereo.
struct ContainerCase {
  const char* name;
  const char* muxer;
  const char* encoder;
  const char* extension;
  bool lossless;
  std::uint64_t frames;       // expected decoded frames, the encoder's gaps trimmed
  std::uint64_t kept_frames;  // with the gaps kept
};

class EveryContainer : public ::testing::TestWithParam<ContainerCase> {};

double rms(const pcm::AudioBuffer& b, std::uint64_t channel, std::uint64_t from, std::uint64_t to) {
  double sum = 0;
  for (std::uint64_t f = from; f < to; ++f) {
    const double v = b.samples[f * b.channel_count() + channel];
    sum += v * v;
  }
  return std::sqrt(sum / static_cast<double>(to - from));
}

std::uint64_t zero_crossings(const pcm::AudioBuffer& b, std::uint64_t channel, std::uint64_t from,
                             std::uint64_t to) {
  std::uint64_t n = 0;
  for (std::uint64_t f = from + 1; f < to; ++f) {
    const float a = b.samples[(f - 1) * b.channel_count() + channel];
    const float c = b.samples[f * b.channel_count() + channel];
    if ((a < 0) != (c < 0)) ++n;
  }
  return n;
}

TEST_P(EveryContainer, DecodesTheReferenceSignal) {
  const auto& c = GetParam();
  if (!test::has_encoder(c.encoder)) GTEST_SKIP() << "no encoder " << c.encoder;
  test::TempDir dir;
  const auto path = dir / (std::string("clip.") + c.extension);
  const test::ClipTrack track{.encoder = c.encoder, .frames = 44100};
  test::write_encoded_clip(path, {.muxer = c.muxer, .tracks = {track}});

  const auto r = decode_file(path, unlimited_decode_limits());
  ASSERT_TRUE(r.has_value()) << r.error().message();
  const auto& b = *r;
  EXPECT_TRUE(b.layout.is_stereo());
  EXPECT_EQ(b.sample_rate, 44100u);
  EXPECT_FALSE(b.planar);
  EXPECT_EQ(b.frame_count(), c.frames);
  ASSERT_GE(b.frame_count(), c.lossless ? 44100u : 33075u);
  const auto kept = decode_file(path, unlimited_decode_limits(), EncoderGaps::Kept);
  ASSERT_TRUE(kept.has_value()) << kept.error().message();
  EXPECT_EQ(kept->frame_count(), c.kept_frames);
  if (c.lossless) EXPECT_EQ(kept->samples, b.samples);

  if (c.lossless) {
    // 16-bit quantisation of the source is the only difference.
    for (std::uint64_t f = 0; f < 44100; f += 97) {
      for (std::uint64_t ch = 0; ch < 2; ++ch) {
        const double t = static_cast<double>(f) / 44100.0;
        const double want = 0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * double(ch + 1) * t);
        ASSERT_NEAR(b.samples[f * 2 + ch], want, 1.0 / 32767.0) << f << "," << ch;
      }
    }
  } else {
    // Lossy codecs shift and colour the signal: compare level and pitch over
    // the middle of the clip, away from priming and padding.
    for (std::uint64_t ch = 0; ch < 2; ++ch) {
      EXPECT_NEAR(rms(b, ch, 11025, 33075), 0.5 / std::sqrt(2.0), 0.02) << c.name << " " << ch;
      const double crossings = static_cast<double>(zero_crossings(b, ch, 11025, 33075));
      EXPECT_NEAR(crossings, 2 * 440.0 * double(ch + 1) * 0.5, 4.0) << c.name << " " << ch;
    }
  }

  // The same bytes in memory, without a hint, decode the same.
  const auto m = decode_bytes(test::read_file_bytes(path), unlimited_decode_limits());
  ASSERT_TRUE(m.has_value()) << m.error().message();
  EXPECT_EQ(m->frame_count(), b.frame_count());
}

// Lossy frame counts, trimmed as the ffmpeg program decodes them: MP3's
// encoder header declares delay and padding, so it keeps the length; AAC in
// MP4 leaves out its 1024 priming frames but keeps the padding of its last
// 1024-frame block; Vorbis ends at its last granule. Kept, MP3 is 40 whole
// 1152-frame MPEG frames, AAC 45 blocks, Vorbis what lies beyond the last
// granule. Lossless formats decode the same either way.
INSTANTIATE_TEST_SUITE_P(
    Codecs, EveryContainer,
    ::testing::Values(ContainerCase{"wav", "wav", "pcm_s16le", "wav", true, 44100, 44100},
                      ContainerCase{"flac", "flac", "flac", "flac", true, 44100, 44100},
                      ContainerCase{"mp3", "mp3", "libmp3lame", "mp3", false, 44100, 46080},
                      ContainerCase{"aac_mp4", "mp4", "aac", "m4a", false, 45056, 46080},
                      ContainerCase{"alac_mp4", "mp4", "alac", "m4a", true, 44100, 44100},
                      ContainerCase{"alac_caf", "caf", "alac", "caf", true, 44100, 44100},
                      ContainerCase{"vorbis_ogg", "ogg", "libvorbis", "ogg", false, 43972, 44736},
                      ContainerCase{"flac_mkv", "matroska", "flac", "mkv", true, 44100, 44100}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(DurationLimit, AHeaderThatUnderstatesTheLengthIsCaughtAsFramesAreCounted) {
  if (!test::has_encoder("flac")) GTEST_SKIP();
  // Five seconds of audio whose header claims one.
  const auto bytes = test::with_flac_declared_frames(
      test::encoded_clip_bytes({.muxer = "flac", .tracks = {{.encoder = "flac", .frames = 5 * 44100}}}),
      44100);
  DecodeLimits limits = unlimited_decode_limits();
  limits.max_duration_seconds = 2;
  const auto r = decode_bytes(bytes, limits);
  ASSERT_FALSE(r.has_value());
  const auto* over = r.error().get_if<LimitExceeded>();
  ASSERT_NE(over, nullptr) << r.error().message();
  EXPECT_EQ(over->what, "decoded duration frame count");
  EXPECT_EQ(over->limit, 2u * 44100);
  EXPECT_GT(over->actual, 2u * 44100);
  EXPECT_LE(over->actual, 2u * 44100 + 4608);  // stopped at the packet that crossed the bound
}

TEST(DurationLimit, AHeaderThatOverstatesTheLengthIsOnlyAHint) {
  if (!test::has_encoder("flac")) GTEST_SKIP();
  // A tenth of a second whose header claims ten hours: counted within the
  // limits, then decoded as it is.
  const auto truthful =
      test::encoded_clip_bytes({.muxer = "flac", .tracks = {{.encoder = "flac", .frames = 4410}}});
  const auto bytes = test::with_flac_declared_frames(truthful, 36000ull * 44100);
  DecodeLimits limits = unlimited_decode_limits();
  limits.max_duration_seconds = 2;
  const auto r = decode_bytes(bytes, limits);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->samples, decode_bytes(truthful, limits)->samples);
  EXPECT_EQ(r->frame_count(), 4410u);
}

// A page in the middle of an Ogg stream whose granule the reader cannot
// place loses its own packets only: the pages after it play, and the decode
// notes the stretch it could not read. A healthy stream notes none.
TEST(DamagedContainer, AnOggPageInTheMiddleIsReadPastAndNoted) {
  if (!test::has_encoder("libopus")) GTEST_SKIP();
  const auto opus = test::encoded_clip_bytes(
      {.muxer = "ogg", .tracks = {{.encoder = "libopus", .sample_rate = 48000, .frames = 10 * 48000}}});
  DecodeNotes notes{.unreadable_stretches = 7};
  const auto whole = decode_bytes(opus, unlimited_decode_limits(), EncoderGaps::Trimmed, &notes);
  ASSERT_TRUE(whole) << whole.error().message();
  EXPECT_EQ(notes.unreadable_stretches, 0u);
  const std::size_t pages = test::ogg_page_offsets(opus).size();
  ASSERT_GE(pages, 10u);
  for (const std::uint64_t granule : {(std::uint64_t{1} << 63) - 1, ~std::uint64_t{0}}) {
    const auto damaged = test::with_ogg_page_granule(opus, pages / 2, granule);
    const auto read = decode_bytes(damaged, unlimited_decode_limits(), EncoderGaps::Trimmed, &notes);
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_TRUE(std::equal(whole->samples.begin(), whole->samples.begin() + 48000, read->samples.begin())) << granule;
    // One page of the 13 holds a second of the ten.
    EXPECT_GE(read->frame_count(), whole->frame_count() * 85 / 100) << granule;
    EXPECT_LT(read->frame_count(), whole->frame_count()) << granule;
    EXPECT_EQ(notes.unreadable_stretches, 1u) << granule;
  }
}

// A page on which no packet ends declares granule -1, as the format asks:
// nothing is at fault, and the stream decodes in full with nothing noted.
// FLAC frames of a sine span many segments (the lossy codecs' packets of one
// are too short to be cut), so a page is cut in two inside one.
TEST(DamagedContainer, AnOggPageOnWhichNoPacketEndsIsNoDamage) {
  const auto ogg = test::encoded_clip_bytes({.muxer = "ogg", .tracks = {{.encoder = "flac", .frames = 5 * 44100}}});
  const std::size_t pages = test::ogg_page_offsets(ogg).size();
  const auto split = test::with_ogg_page_split(ogg, test::ogg_page_with_full_first_segment(ogg, pages / 2));
  ASSERT_EQ(test::ogg_page_offsets(split).size(), pages + 1);
  const auto whole = decode_bytes(ogg, unlimited_decode_limits());
  ASSERT_TRUE(whole) << whole.error().message();
  DecodeNotes notes{.unreadable_stretches = 7};
  const auto read = decode_bytes(split, unlimited_decode_limits(), EncoderGaps::Trimmed, &notes);
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(read->samples, whole->samples);
  EXPECT_EQ(notes.unreadable_stretches, 0u);
}

TEST(TrackChoice, TheTrackMarkedDefaultIsDecodedAndTheOtherIgnored) {
  if (!test::has_encoder("flac")) GTEST_SKIP();
  test::TempDir dir;
  const auto path = dir / "two.mkv";
  const test::ClipTrack mono{.encoder = "flac", .sample_rate = 22050, .channels = 1,
                             .frames = 11025, .default_track = false};
  const test::ClipTrack stereo{.encoder = "flac", .sample_rate = 48000, .channels = 2,
                               .frames = 24000, .default_track = true};
  test::write_encoded_clip(path, {.muxer = "matroska",
                                  .muxer_options = {{"default_mode", "passthrough"}},
                                  .tracks = {mono, stereo}});
  const auto r = decode_file(path, unlimited_decode_limits());
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_TRUE(r->layout.is_stereo());
  EXPECT_EQ(r->sample_rate, 48000u);
  EXPECT_EQ(r->frame_count(), 24000u);

  // Without a default mark the first audio track is taken.
  test::ClipTrack unmarked = stereo;
  unmarked.default_track = false;
  test::write_encoded_clip(path, {.muxer = "matroska",
                                  .muxer_options = {{"default_mode", "passthrough"}},
                                  .tracks = {mono, unmarked}});
  const auto first = decode_file(path, unlimited_decode_limits());
  ASSERT_TRUE(first.has_value()) << first.error().message();
  EXPECT_TRUE(first->layout.is_mono());
  EXPECT_EQ(first->sample_rate, 22050u);
  EXPECT_EQ(first->frame_count(), 11025u);
}

TEST(StreamStability, ARateChangeBetweenPacketsFails) {
  if (!test::has_encoder("libmp3lame")) GTEST_SKIP();
  // Two raw MP3 streams back to back: 44100 Hz, then 48000 Hz.
  const std::vector<std::pair<std::string, std::string>> raw{{"write_xing", "0"},
                                                             {"id3v2_version", "0"}};
  auto bytes = test::encoded_clip_bytes(
      {.muxer = "mp3",
       .muxer_options = raw,
       .tracks = {{.encoder = "libmp3lame", .sample_rate = 44100, .frames = 11025}}});
  const auto second = test::encoded_clip_bytes(
      {.muxer = "mp3",
       .muxer_options = raw,
       .tracks = {{.encoder = "libmp3lame", .sample_rate = 48000, .frames = 12000}}});
  bytes.insert(bytes.end(), second.begin(), second.end());
  const auto r = decode_bytes(bytes, unlimited_decode_limits());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(),
            "decode failed: decoded stream changed sample rate or channel count between packets");
}

}  // namespace
}  // namespace mln::codec
