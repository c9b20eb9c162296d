#include "engine/infra/decode_audio.hpp"

#include <gtest/gtest.h>

#include "core/waveform/audio_metadata.hpp"
#include "core/waveform/waveform_overview.hpp"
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

}  // namespace
}  // namespace mln::infra
