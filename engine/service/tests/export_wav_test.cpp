/*
 * Checks that exporting a stem as WAV either replaces the target whole or leaves it as it was,
 * with no staging file remaining. The export writes to a temporary file beside the target and then
 * renames it into place. A replaceable file system records the staged names or makes a chosen
 * publishing step fail, while other failures are provoked on the real disk. Error texts are
 * compared in full, since they tell staging, encoding and publishing failures apart.
 */
#include "engine/service/export_wav.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/faulty_file_system.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/temp_dir.hpp"

namespace mln::service {
namespace {

namespace fs = std::filesystem;

// Matches by the shared name prefix and looks at the directory itself, not at subdirectories. An
// empty result means the staging file was renamed or removed.
std::vector<std::string> staging_leftovers(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename();
    if (name.starts_with(".marrowline-")) names.push_back(name);
  }
  return names;
}

pcm::AudioBuffer stem(pcm::ChannelLayout layout, std::uint64_t frames) {
  pcm::AudioBuffer buffer{.layout = layout, .samples = {}, .sample_rate = 44100, .planar = false};
  // Samples are interleaved, so the count is frames times channels: 100 stereo frames need 200
  // values.
  buffer.samples.assign(frames * layout.channel_count(), 0.25f);
  return buffer;
}

TEST(WavExport, ReplacesAnExistingFileWholeThroughAWavStagingFile) {
  test::TempDir dir;
  const fs::path target = dir / "bass.wav";
  // The old file is far longer than the new one, so writing over it in place without truncating
  // would leave a tail and fail the size check. The temporary stream closes at the end of this
  // statement, which puts the bytes on disk before the export.
  std::ofstream(target) << std::string(100000, 'o');
  test::FaultyFileSystem recording;
  ASSERT_TRUE(export_wav_stem(target, stem(pcm::ChannelLayout::stereo(), 100), &recording));
  const auto bytes = test::read_file_bytes(target);
  // A 44-byte header plus 100 frames of two 16-bit samples, 444 bytes in all.
  ASSERT_EQ(bytes.size(), 44u + 100 * 4);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), 4), "RIFF");
  ASSERT_EQ(recording.created.size(), 1u);
  const std::string staged = recording.created[0].filename();
  EXPECT_TRUE(staged.starts_with(".marrowline-wav-") && staged.ends_with(".wav")) << staged;
  // Six characters that vary sit between the prefix and the extension: 16 + 6 + 4 = 26.
  EXPECT_EQ(staged.size(), std::string(".marrowline-wav-").size() + 6 + 4);
  EXPECT_TRUE(staging_leftovers(dir.path()).empty());
}

TEST(WavExport, FailuresGiveTheirTextsAndLeaveNothingBehind) {
  test::TempDir dir;
  // A directory under the target's name lets staging and encoding succeed and makes the final
  // rename fail.
  fs::create_directory(dir / "taken.wav");
  const fs::path missing = dir / "missing";

  auto r = export_wav_stem(missing / "bass.wav", stem(pcm::ChannelLayout::mono(), 10));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Failed to stage WAV export: No such file or directory");
  EXPECT_FALSE(fs::exists(missing));

  r = export_wav_stem(dir / "taken.wav", stem(pcm::ChannelLayout::mono(), 10));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Failed to publish WAV '" + (dir / "taken.wav").string() + "': Is a directory");
  EXPECT_TRUE(fs::is_directory(dir / "taken.wav"));

  r = export_wav_stem(dir / "surround.wav", stem(pcm::ChannelLayout::multichannel(3), 10));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "Failed to encode WAV: unsupported channel layout: Only mono and stereo are supported for WAV export");
  EXPECT_FALSE(fs::exists(dir / "surround.wav"));

  EXPECT_TRUE(staging_leftovers(dir.path()).empty());
}

class WavExportStepFailure : public testing::TestWithParam<PublishStep> {};

TEST_P(WavExportStepFailure, GivesItsTextKeepsTheOldFileAndLeavesNoStagingFile) {
  const PublishStep step = GetParam();
  test::TempDir dir;
  const fs::path target = dir / "backing.wav";
  std::ofstream(target) << "old";
  test::FaultyFileSystem faulty(step);
  const auto r = export_wav_stem(target, stem(pcm::ChannelLayout::stereo(), 10), &faulty);
  ASSERT_FALSE(r);
  const std::string system_text = test::FaultyFileSystem::fault_code().message();
  // Mode, sync and close failures carry the bare system text; creating the staging file and
  // renaming it add their own prefix.
  std::string expected = system_text;
  if (step == PublishStep::CreateTemp) expected = "Failed to stage WAV export: " + system_text;
  if (step == PublishStep::Rename) expected = "Failed to publish WAV '" + target.string() + "': " + system_text;
  EXPECT_EQ(r.error().message(), expected);
  EXPECT_EQ(test::read_file_bytes(target), (std::vector<std::byte>{std::byte{'o'}, std::byte{'l'}, std::byte{'d'}}));
  EXPECT_TRUE(staging_leftovers(dir.path()).empty());
}

// The samples go straight to the staged descriptor, so the seam's write step
// is not among them; an encoder failure is covered above.
INSTANTIATE_TEST_SUITE_P(EachStep, WavExportStepFailure,
                         testing::Values(PublishStep::CreateTemp, PublishStep::SetMode, PublishStep::Sync,
                                         PublishStep::Close, PublishStep::Rename),
                         [](const testing::TestParamInfo<PublishStep>& param) {
                           // GoogleTest accepts only letters, digits and underscores in parameter
                           // names, so the spaces in the step's text have to go.
                           std::string name(to_string(param.param));
                           std::erase(name, ' ');
                           return name;
                         });

TEST(WavExport, AWriteFailureInsideTheEncoderIsAnEncodeFailure) {
  // A file size limit makes the write fail part way, as a full disk would.
  // (Each test case runs in its own process, so the limit stays here.)
  test::TempDir dir;
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default SIGXFSZ ends the process. With the signal ignored, the write returns an error that
  // the encoder can report.
  const auto previous_handler = ::signal(SIGXFSZ, SIG_IGN);
  // Copying the saved limits keeps the hard limit unchanged, so the soft one can be raised again
  // afterwards.
  rlimit limited = saved;
  // The mono file needs 44 + 20000 x 2 = 40044 bytes, so the write stops about half way. The odd
  // limit falls inside a 16-bit sample.
  limited.rlim_cur = 20001;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  const auto r = export_wav_stem(dir / "bass.wav", stem(pcm::ChannelLayout::mono(), 20000));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, previous_handler);
  // Assertions wait until the limit and handler are restored, because a failing ASSERT returns
  // from the test at once.
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Failed to encode WAV: io error: File too large");
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
}  // namespace mln::service
