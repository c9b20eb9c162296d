#include "engine/infra/decode_audio.hpp"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <functional>
#include <span>
#include <stdexcept>

#include <fmt/format.h>

#include "core/waveform/audio_metadata.hpp"
#include "core/waveform/waveform_overview.hpp"
#include "engine/infra/bundle_open.hpp"
#include "engine/infra/bundle_save.hpp"
#include "engine/infra/tests/bundle_fixtures.hpp"
#include "tests/support/encoded_clips.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/flac_bytes.hpp"
#include "tests/support/ogg_pages.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/wav_bytes.hpp"

namespace mln::infra {
namespace {

TEST(DecodeAudio, FailuresCarryTheEngineTextAroundTheDecoderText) {
  test::TempDir dir;
  const auto missing = dir / "take 1.wav";
  const auto r = decode_audio_file(missing);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(),
            "Failed to decode '" + missing.string() + "': io error: No such file or directory");

  const auto bad_name = dir / "take\xff.wav";
  EXPECT_EQ(decode_audio_file(bad_name).error().message(),
            "Failed to decode '" + (dir / "take\xEF\xBF\xBD.wav").string() +
                "': io error: No such file or directory");

  const std::vector<std::byte> junk(40, std::byte{0x5a});
  EXPECT_EQ(decode_embedded_audio(junk).error().message(),
            "Failed to decode embedded audio: decode failed: Probe failed: Invalid data found when "
            "processing input");
}

TEST(DecodeAudio, ARecordingYieldsItsBufferMetadataAndOverview) {
  test::TempDir dir;
  const auto path = dir / "take.flac";
  test::write_encoded_clip(path, {.muxer = "flac",
                                  .tracks = {{.encoder = "flac", .frames = 2 * 44100}}});
  const auto b = decode_audio_file(path);
  ASSERT_TRUE(b.has_value()) << b.error().message();
  EXPECT_FALSE(b->planar);

  const auto meta = waveform::audio_metadata_from_buffer(path.string(), *b);
  EXPECT_EQ(meta.sample_rate, 44100u);
  EXPECT_EQ(meta.channels, 2u);
  EXPECT_EQ(meta.total_frames, 88200u);
  EXPECT_EQ(meta.duration_ms, 2000u);
  EXPECT_NEAR(meta.peak_amplitude, 0.5f, 1e-3f);

  const auto count = waveform::waveform_column_count(*b);
  EXPECT_EQ(count, 480u);
  const auto columns = waveform::waveform_columns(*b, count);
  EXPECT_EQ(columns.size(), 480u);
  EXPECT_EQ(waveform::build_waveform_levels(columns).size(), 2u);  // 480, 240

  const auto embedded = decode_embedded_audio(test::read_file_bytes(path));
  ASSERT_TRUE(embedded.has_value());
  EXPECT_EQ(embedded->samples, b->samples);
}


// --- the recording bound ---------------------------------------------------

// A short FLAC clip whose STREAMINFO declares `total` frames.
std::vector<std::byte> flac_declaring(std::uint64_t total) {
  return test::with_flac_declared_frames(
      test::encoded_clip_bytes({.muxer = "flac", .tracks = {{.encoder = "flac", .frames = 4410}}}), total);
}

// Ogg bytes whose last page declares granule `granule`, its checksum redone.
std::vector<std::byte> with_last_granule(std::vector<std::byte> b, std::uint64_t granule) {
  const std::size_t pages = test::ogg_page_offsets(b).size();
  return test::with_ogg_page_granule(std::move(b), pages - 1, granule);
}

// MP3 bytes whose Xing (or Info) header counts `frames` MPEG frames.
std::vector<std::byte> with_xing_frames(std::vector<std::byte> b, std::uint32_t frames) {
  for (std::size_t i = 0; i + 12 <= b.size(); ++i) {
    const auto at = [&](const char* tag) {
      for (std::size_t k = 0; k < 4; ++k) {
        if (b[i + k] != std::byte(static_cast<unsigned char>(tag[k]))) return false;
      }
      return true;
    };
    if (!at("Xing") && !at("Info")) continue;
    if ((std::to_integer<unsigned>(b[i + 7]) & 1) == 0) break;  // no frame count
    for (std::size_t k = 0; k < 4; ++k) b[i + 8 + k] = std::byte(static_cast<std::uint8_t>(frames >> (24 - 8 * k)));
    return b;
  }
  throw std::runtime_error("no Xing frame count");
}

std::uint64_t virtual_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmSize:")) return std::stoull(line.substr(7));
  }
  return 0;
}

// Runs `work` in a child whose address space may grow by at most 1 GiB and
// gives back the text it returned (an allocation past the cap fails there).
std::string under_one_more_gib(const std::function<std::string()>& work) {
  std::array<int, 2> pipe_fds{};
  if (::pipe(pipe_fds.data()) != 0) return "no pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    const rlimit cap{.rlim_cur = (virtual_kib() << 10) + (rlim_t{1} << 30), .rlim_max = RLIM_INFINITY};
    std::string text = ::setrlimit(RLIMIT_AS, &cap) == 0 ? work() : "no limit";
    const ssize_t written = ::write(pipe_fds[1], text.data(), text.size());
    ::_exit(written == static_cast<ssize_t>(text.size()) ? 0 : 1);
  }
  ::close(pipe_fds[1]);
  std::string out;
  std::array<char, 512> buf{};
  for (ssize_t n; (n = ::read(pipe_fds[0], buf.data(), buf.size())) > 0;) out.append(buf.data(), std::size_t(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return out;
}

// What a decode gave, as one text: its frame count, or its error with the
// refusal's text when it is one.
std::string outcome_text(const std::expected<pcm::AudioBuffer, DecodeFailure>& r) {
  if (r) return fmt::format("{} frames", r->frame_count());
  if (r.error().refusal) return "refused: " + decode_refusal_text(*r.error().refusal);
  return r.error().text;
}

std::string file_outcome(const std::filesystem::path& path) {
  return under_one_more_gib([&] { return outcome_text(decode_audio_file(path)); });
}

std::string bytes_outcome(std::span<const std::byte> bytes) {
  return under_one_more_gib([&] { return outcome_text(decode_embedded_audio(bytes)); });
}

std::string length_refusal() {
  const std::uint64_t limit = recording_length_limit_seconds();
  return "refused: " + decode_refusal_text(RecordingTooLong{.seconds = limit, .limit_seconds = limit});
}

std::string memory_refusal() {
  return "refused: " + decode_refusal_text(RecordingTooLong{.measure = RecordingTooLong::Measure::Memory,
                                                            .limit_seconds = recording_length_limit_seconds(),
                                                            .limit_bytes = recording_sample_limit() * 4});
}

TEST(RecordingLength, TheBoundFollowsTheMachineWithinItsRange) {
  const std::uint64_t limit = recording_length_limit_seconds();
  EXPECT_GE(limit, 10u * 60);
  EXPECT_LE(limit, 3u * 3600);
  EXPECT_EQ(limit % 60, 0u);
  EXPECT_EQ(recording_sample_limit(), limit * 96000);  // stereo at 48 kHz
  EXPECT_EQ(recording_length_text(36000), "10 h 0 min");
  EXPECT_EQ(recording_length_text(45 * 60 + 59), "45 min");
  EXPECT_EQ(recording_length_text(1'000'000), "277 h 46 min");
  EXPECT_EQ(recording_size_text(2'322'000'000), "2.3 GB");
  EXPECT_EQ(recording_size_text(999'999'999), "999 MB");
}

std::uint64_t frames_of(const std::string& outcome) {
  return outcome.ends_with(" frames") ? std::stoull(outcome) : 0;
}

// A declared length is a hint: a clip of a tenth of a second whose header
// claims hours opens with what it holds, in a fraction of the memory the
// claim would take. Where the false end also sets the padding to trim, the
// clip keeps at most its whole codec frames.
TEST(RecordingLength, AHeaderThatOverstatesTheLengthOpensWithWhatTheFileHolds) {
  if (!test::has_encoder("flac") || !test::has_encoder("libmp3lame") || !test::has_encoder("libvorbis") ||
      !test::has_encoder("libopus")) {
    GTEST_SKIP();
  }
  const auto clip = [](const char* muxer, const char* encoder, int rate) {
    return test::encoded_clip_bytes(
        {.muxer = muxer, .tracks = {{.encoder = encoder, .sample_rate = rate, .frames = std::uint64_t(rate) / 10}}});
  };
  const auto mp3 = clip("mp3", "libmp3lame", 44100);
  const auto vorbis = clip("ogg", "libvorbis", 44100);
  const auto opus = clip("ogg", "libopus", 48000);
  struct Case {
    const char* name;
    std::vector<std::byte> truthful;
    std::vector<std::byte> hostile;
  };
  const std::vector<Case> cases{
      {"10 h in STREAMINFO", flac_declaring(4410), flac_declaring(36000ull * 44100)},
      {"Xing frame count 0xFFFFFFFF", mp3, with_xing_frames(mp3, 0xFFFFFFFFu)},
      {"Vorbis end granule at 10 h", vorbis, with_last_granule(vorbis, 36000ull * 44100)},
      {"Opus end granule at 10 h", opus, with_last_granule(opus, 36000ull * 48000)},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    const std::uint64_t trimmed = frames_of(bytes_outcome(c.truthful));
    const auto kept = decode_embedded_audio(c.truthful, codec::EncoderGaps::Kept);
    ASSERT_TRUE(trimmed > 0 && kept) << c.name;
    const auto path = dir / "hostile.audio";
    test::write_file_bytes(path, c.hostile);
    for (const std::string& outcome : {bytes_outcome(c.hostile), file_outcome(path)}) {
      const std::uint64_t frames = frames_of(outcome);
      EXPECT_GE(frames, trimmed) << c.name << ": " << outcome;
      EXPECT_LE(frames, kept->frame_count()) << c.name << ": " << outcome;
    }
  }
}

// An Ogg page whose granule cannot be placed (-1 on a page where packets
// end, or 2^63 - 1 beyond what the reader takes) loses its own packets: as
// the last page, it leaves the pages before it.
TEST(RecordingLength, AnOpusFileWhoseLastPageIsBrokenOpensWithThePagesBeforeIt) {
  if (!test::has_encoder("libopus")) GTEST_SKIP();
  const auto opus = test::encoded_clip_bytes(
      {.muxer = "ogg", .tracks = {{.encoder = "libopus", .sample_rate = 48000, .frames = 2 * 48000}}});
  const auto whole = decode_embedded_audio(opus);
  ASSERT_TRUE(whole.has_value()) << whole.error().text;
  for (const std::uint64_t granule : {~std::uint64_t{0}, (std::uint64_t{1} << 63) - 1}) {
    const auto kept = decode_embedded_audio(with_last_granule(opus, granule));
    ASSERT_TRUE(kept.has_value()) << kept.error().text;
    EXPECT_GT(kept->frame_count(), 48000u) << granule;  // the first second's page
    EXPECT_LT(kept->frame_count(), whole->frame_count()) << granule;
    EXPECT_TRUE(std::equal(kept->samples.begin(), kept->samples.end(), whole->samples.begin())) << granule;
  }
}

// A recording that truly passes the bound is counted as far as the bound,
// keeping no samples, and refused by the measure it passes: 100 minutes of
// eight channels at 96 kHz (18.4 GB of samples) by its memory, a stereo
// recording at 44.1 kHz a minute past the bound by its length.
TEST(RecordingLength, ARecordingPastTheBoundIsRefusedByWhatItDecodesToWithoutKeepingIt) {
  test::TempDir dir;
  struct Case {
    const char* name;
    test::SilentFlacSpec spec;
    std::string expected;
  };
  const std::uint64_t limit = recording_length_limit_seconds();
  const Case cases[] = {
      {"7.1 at 96 kHz", {.sample_rate = 96000, .channels = 8, .frames = 6000ull * 96000}, memory_refusal()},
      {"stereo at 44.1 kHz", {.sample_rate = 44100, .channels = 2, .frames = (limit + 60) * 44100}, length_refusal()},
  };
  for (const Case& c : cases) {
    const auto bytes = test::silent_flac_bytes(c.spec);
    const auto path = dir / "long.flac";
    test::write_file_bytes(path, bytes);
    EXPECT_EQ(file_outcome(path), c.expected) << c.name;
    EXPECT_EQ(bytes_outcome(bytes), c.expected) << c.name;
  }
}

TEST(RecordingLength, ATwoMegabyteWavAtOneHertzIsRefusedByItsSeconds) {
  test::TempDir dir;
  const auto path = dir / "slow.wav";
  test::write_file_bytes(path, test::wav_bytes({.channels = 1, .sample_rate = 1,
                                                .data = test::pcm_s16_ramp(1'000'000, 1)}));
  const auto r = decode_audio_file(path);
  ASSERT_FALSE(r.has_value());
  ASSERT_TRUE(r.error().refusal);
  const auto& over = std::get<RecordingTooLong>(*r.error().refusal);
  EXPECT_EQ(over.measure, RecordingTooLong::Measure::Length);
  EXPECT_EQ(over.limit_seconds, recording_length_limit_seconds());
  EXPECT_GT(over.seconds, over.limit_seconds);
  EXPECT_EQ(r.error().text, length_refusal().substr(9));
}

TEST(RecordingLength, ABundleWhoseSourceIsTooLongIsRefusedTheSameWay) {
  test::TempDir dir;
  const auto source = dir / "silence.flac";
  const std::uint64_t limit = recording_length_limit_seconds();
  test::write_file_bytes(source, test::silent_flac_bytes({.frames = (limit + 60) * 44100}));
  BundleContent content;
  content.source = SourceFile{source};
  auto saved = save_project_bundle(dir / "long.mlnproj", test_fixtures::document(), std::move(content));
  ASSERT_TRUE(saved) << saved.error().text;
  auto opened = open_project_bundle(saved->path);
  ASSERT_TRUE(opened) << opened.error().text;
  const auto audio = decode_bundle_audio(*opened->bundle);
  ASSERT_FALSE(audio.has_value());
  ASSERT_TRUE(audio.error().refusal);
  EXPECT_EQ("refused: " + decode_refusal_text(*audio.error().refusal), length_refusal());
}

TEST(RecordingLength, AFileThatDecodesToNoAudioIsRefusedAsHoldingNone) {
  test::TempDir dir;
  const auto path = dir / "empty take.wav";
  test::write_file_bytes(path, test::wav_bytes({.channels = 2, .sample_rate = 44100, .data = {}}));
  const auto r = decode_audio_file(path);
  ASSERT_FALSE(r.has_value());
  ASSERT_TRUE(r.error().refusal);
  EXPECT_EQ(*r.error().refusal, DecodeRefusal(RecordingHoldsNoAudio{"empty take.wav"}));
  EXPECT_EQ(r.error().text, "The file 'empty take.wav' holds no audio.");
}

// A project saved before lossy sources were trimmed stored the frame count of
// the whole codec frames, and its notes and stems are timed against them.
TEST(ProjectAudio, AProjectSavedBeforeTrimmingDecodesItsSourceAsThen) {
  if (!test::has_encoder("libmp3lame")) GTEST_SKIP();
  test::TempDir dir;
  const auto source = dir / "take.mp3";
  test::write_encoded_clip(source, {.muxer = "mp3", .tracks = {{.encoder = "libmp3lame", .frames = 44100}}});
  const auto trimmed = decode_audio_file(source);
  const auto kept = decode_audio_file(source, codec::EncoderGaps::Kept);
  ASSERT_TRUE(trimmed && kept);
  ASSERT_EQ(trimmed->frame_count(), 44100u);
  ASSERT_GT(kept->frame_count(), 44100u);

  BundleContent content;
  content.source = SourceFile{source};
  auto saved = save_project_bundle(dir / "song.mlnproj", test_fixtures::document(), std::move(content));
  ASSERT_TRUE(saved) << saved.error().text;
  const auto frames_with = [&](std::optional<std::uint64_t> stored) {
    auto audio = decode_bundle_audio(*saved, stored);
    EXPECT_TRUE(audio && *audio) << (audio ? "" : audio.error().text);
    return audio && *audio ? (**audio).source.frame_count() : 0;
  };
  EXPECT_EQ(frames_with(kept->frame_count()), kept->frame_count());
  EXPECT_EQ(frames_with(trimmed->frame_count()), 44100u);
  EXPECT_EQ(frames_with(std::nullopt), 44100u);
  EXPECT_EQ(frames_with(12345), 44100u);  // neither matches: trimmed

  // A legacy project names its recording by path.
  const auto legacy = decode_project_audio_file(source, kept->frame_count());
  ASSERT_TRUE(legacy);
  EXPECT_EQ(legacy->samples, kept->samples);
}

}  // namespace
}  // namespace mln::infra
