#include "engine/infra/decode_audio.hpp"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <functional>

#include "core/waveform/audio_metadata.hpp"
#include "core/waveform/waveform_overview.hpp"
#include "engine/infra/bundle_open.hpp"
#include "engine/infra/bundle_save.hpp"
#include "engine/infra/tests/bundle_fixtures.hpp"
#include "tests/support/encoded_clips.hpp"
#include "tests/support/file_bytes.hpp"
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


// --- the recording length bound ---------------------------------------------

// A short FLAC clip whose STREAMINFO declares `total` frames.
std::vector<std::byte> flac_declaring(std::uint64_t total) {
  return test::with_flac_declared_frames(
      test::encoded_clip_bytes({.muxer = "flac", .tracks = {{.encoder = "flac", .frames = 4410}}}), total);
}

std::uint32_t ogg_crc(const std::vector<std::byte>& page) {
  std::uint32_t crc = 0;
  for (const std::byte byte : page) {
    crc ^= std::to_integer<std::uint32_t>(byte) << 24;
    for (int k = 0; k < 8; ++k) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

// A short Opus clip whose last Ogg page declares granule `granule`.
std::vector<std::byte> opus_declaring(std::uint64_t granule) {
  auto b = test::encoded_clip_bytes(
      {.muxer = "ogg", .tracks = {{.encoder = "libopus", .sample_rate = 48000, .frames = 4800}}});
  std::size_t last = 0;
  for (std::size_t i = 0; i + 4 <= b.size(); ++i) {
    if (b[i] == std::byte{'O'} && b[i + 1] == std::byte{'g'} && b[i + 2] == std::byte{'g'} &&
        b[i + 3] == std::byte{'S'}) {
      last = i;
    }
  }
  for (std::size_t i = 0; i < 8; ++i) b[last + 6 + i] = std::byte(static_cast<std::uint8_t>(granule >> (8 * i)));
  std::vector<std::byte> page(b.begin() + static_cast<std::ptrdiff_t>(last), b.end());
  for (std::size_t i = 22; i < 26; ++i) page[i] = std::byte{0};
  const std::uint32_t crc = ogg_crc(page);
  for (std::size_t i = 0; i < 4; ++i) b[last + 22 + i] = std::byte(static_cast<std::uint8_t>(crc >> (8 * i)));
  return b;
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

std::string refusal_of(const std::string& length) {
  return "This recording is " + length + " long; Marrowline opens recordings of up to " +
         recording_length_text(recording_length_limit_seconds()) + " on this machine.";
}

TEST(RecordingLength, TheBoundFollowsTheMachineWithinItsRange) {
  const std::uint64_t limit = recording_length_limit_seconds();
  EXPECT_GE(limit, 10u * 60);
  EXPECT_LE(limit, 3u * 3600);
  EXPECT_EQ(limit % 60, 0u);
  EXPECT_EQ(recording_length_text(36000), "10 h 0 min");
  EXPECT_EQ(recording_length_text(45 * 60 + 59), "45 min");
  EXPECT_EQ(recording_length_text(1'000'000), "277 h 46 min");
}

TEST(RecordingLength, TenHourFilesAreRefusedBeforeTheirSamplesAreAllocated) {
  if (!test::has_encoder("flac") || !test::has_encoder("libopus")) GTEST_SKIP();
  test::TempDir dir;
  struct Case {
    const char* name;
    std::vector<std::byte> bytes;
  };
  const Case cases[] = {
      {"silence.flac", flac_declaring(36000ull * 44100)},
      // Opus counts its granules at 48 kHz, pre-skip included.
      {"silence.opus", opus_declaring(36001ull * 48000)},
  };
  for (const Case& c : cases) {
    const auto path = dir / c.name;
    test::write_file_bytes(path, c.bytes);
    const std::string file_text = under_one_more_gib([&] {
      auto r = decode_audio_file(path);
      return r ? std::string("decoded") : r.error().message();
    });
    EXPECT_EQ(file_text, refusal_of("10 h 0 min")) << c.name;
    const std::string bytes_text = under_one_more_gib([&] {
      auto r = decode_embedded_audio(c.bytes);
      return r ? std::string("decoded") : r.error().message();
    });
    EXPECT_EQ(bytes_text, refusal_of("10 h 0 min")) << c.name;
  }
}

TEST(RecordingLength, ATwoMegabyteWavAtOneHertzIsRefusedByItsSeconds) {
  test::TempDir dir;
  const auto path = dir / "slow.wav";
  test::write_file_bytes(path, test::wav_bytes({.channels = 1, .sample_rate = 1,
                                                .data = test::pcm_s16_ramp(1'000'000, 1)}));
  const auto r = decode_audio_file(path);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), refusal_of("277 h 46 min"));
}

TEST(RecordingLength, ABundleWhoseSourceIsTooLongIsRefusedTheSameWay) {
  if (!test::has_encoder("flac")) GTEST_SKIP();
  test::TempDir dir;
  const auto source = dir / "silence.flac";
  test::write_file_bytes(source, flac_declaring(36000ull * 44100));
  BundleContent content;
  content.source = SourceFile{source};
  auto saved = save_project_bundle(dir / "long.mlnproj", test_fixtures::document(), std::move(content));
  ASSERT_TRUE(saved) << saved.error().text;
  auto opened = open_project_bundle(saved->path);
  ASSERT_TRUE(opened) << opened.error().text;
  const auto audio = decode_bundle_audio(*opened->bundle);
  ASSERT_FALSE(audio.has_value());
  EXPECT_EQ(audio.error().message(), refusal_of("10 h 0 min"));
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
