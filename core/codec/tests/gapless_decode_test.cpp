// Lossy files made from one WAV decode to the WAV's samples in time: the
// encoder's declared delay and padding are left out, as the ffmpeg program's
// own decode leaves them out.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "core/codec/audio_decode.hpp"
#include "tests/support/encoded_clips.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/run_program.hpp"
#include "tests/support/temp_dir.hpp"

namespace mln::codec {
namespace {

const std::filesystem::path kFfmpeg = "/usr/bin/ffmpeg";

struct GaplessCase {
  const char* name;
  const char* muxer;
  const char* encoder;
  const char* extension;
  int sample_rate;
  bool keeps_length;  // decoded to the WAV's frame count (FFmpeg 5.1 keeps AAC's last
                      // block padded and ends Vorbis short of it)
};

class Gapless : public ::testing::TestWithParam<GaplessCase> {};

// Frames of the ffmpeg program's default decode; none without the program.
std::optional<std::uint64_t> ffmpeg_frames(const std::filesystem::path& path, std::uint64_t channels) {
  if (!test::program_installed(kFfmpeg)) return std::nullopt;
  const auto run = test::run_program(
      {kFfmpeg.string(), "-nostdin", "-v", "error", "-i", path.string(), "-f", "s16le", "-"});
  if (!run || run->exit_status != 0) return std::nullopt;
  return run->output.size() / (2 * channels);
}

// The first frame whose left sample reaches half the sine's amplitude.
std::uint64_t first_onset(const pcm::AudioBuffer& b) {
  const std::uint64_t channels = b.channel_count();
  for (std::uint64_t f = 0; f < b.frame_count(); ++f) {
    if (std::fabs(b.samples[f * channels]) >= 0.25f) return f;
  }
  return b.frame_count();
}

TEST_P(Gapless, DecodesToTheLengthAndTimingOfTheWavItWasMadeFrom) {
  const auto& c = GetParam();
  if (!test::has_encoder(c.encoder)) GTEST_SKIP() << "no encoder " << c.encoder;
  test::TempDir dir;
  const test::ClipTrack track{.encoder = c.encoder,
                              .sample_rate = c.sample_rate,
                              .frames = static_cast<std::uint64_t>(c.sample_rate),
                              .silent_frames = static_cast<std::uint64_t>(c.sample_rate) * 3 / 10};
  test::ClipTrack pcm = track;
  pcm.encoder = "pcm_s16le";
  const auto wav_path = dir / "take.wav";
  const auto path = dir / (std::string("take.") + c.extension);
  test::write_encoded_clip(wav_path, {.muxer = "wav", .tracks = {pcm}});
  test::write_encoded_clip(path, {.muxer = c.muxer, .tracks = {track}});

  const auto wav = decode_file(wav_path, unlimited_decode_limits());
  ASSERT_TRUE(wav.has_value()) << wav.error().message();
  const auto lossy = decode_file(path, unlimited_decode_limits());
  ASSERT_TRUE(lossy.has_value()) << lossy.error().message();

  if (const auto reference = ffmpeg_frames(path, lossy->channel_count())) {
    EXPECT_EQ(lossy->frame_count(), *reference) << c.name;
  }
  if (c.keeps_length) EXPECT_EQ(lossy->frame_count(), wav->frame_count()) << c.name;
  const auto onset = static_cast<double>(first_onset(*lossy));
  const auto wav_onset = static_cast<double>(first_onset(*wav));
  EXPECT_NEAR(onset, wav_onset, c.sample_rate / 1000.0) << c.name;

  // Bytes without a container hint (a bundle's embedded source) decode the same.
  const auto embedded = decode_bytes(test::read_file_bytes(path), unlimited_decode_limits());
  ASSERT_TRUE(embedded.has_value()) << embedded.error().message();
  EXPECT_EQ(embedded->samples, lossy->samples) << c.name;

  // Kept, the delay is decoded as sound: the onset comes late.
  const auto kept = decode_file(path, unlimited_decode_limits(), EncoderGaps::Kept);
  ASSERT_TRUE(kept.has_value()) << kept.error().message();
  EXPECT_GT(kept->frame_count(), lossy->frame_count()) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, Gapless,
    ::testing::Values(GaplessCase{"mp3", "mp3", "libmp3lame", "mp3", 44100, true},
                      GaplessCase{"aac_m4a", "ipod", "aac", "m4a", 44100, false},
                      GaplessCase{"opus", "ogg", "libopus", "opus", 48000, true},
                      GaplessCase{"vorbis", "ogg", "libvorbis", "ogg", 44100, false}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace mln::codec
