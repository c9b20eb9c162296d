/*
 * Pins down how an export gets its file name and reaches its folder: the extension rule first,
 * then the publish, which writes a staging file beside the target and renames it into place. The
 * publish tests work in a fresh TempDir, then look at the target, the error text and any staging
 * names left behind. A FaultyFileSystem handed in as the last argument records the files created,
 * and can also be told to fail one step. Together they hold the publish to one promise: the target
 * has its old content or the whole new content, not a mixture.
 */
#include "engine/service/export_publish.hpp"
#include "engine/service/export_wav.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/faulty_file_system.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/temp_dir.hpp"

namespace mln::service {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
  const auto bytes = test::read_file_bytes(path);
  // Built from pointer and length, so a zero byte in the file does not cut the text short.
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Names in `dir` that a publish could have left behind.
std::vector<std::string> staging_leftovers(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename();
    // This prefix is shorter than the ".marrowline-export-" that publishing uses, so a staging
    // file with another word after the dash is caught too.
    if (name.starts_with(".marrowline-")) names.push_back(name);
  }
  return names;
}

TEST(ExportExtension, KeepsAMatchingExtensionAndReplacesOrAppendsOthers) {
  struct Case {
    const char* path;
    const char* wanted;
    const char* expected;
  };
  // The match ignores case and accepts "midi" for "mid", and a matching name keeps its own
  // spelling. Otherwise whatever follows the last dot is replaced, even the "1" of "take.1", while
  // a dot in a folder name such as "v1.2" does not count. A leading dot starts a name rather than
  // an extension, so ".mid" becomes ".mid.mid". A path that ends in a slash has no file name and
  // comes back unchanged.
  const Case cases[] = {
      {"song.MID", "mid", "song.MID"},
      {"song.midi", "mid", "song.midi"},
      {"song.MiDi", "mid", "song.MiDi"},
      {"song.midi", "txt", "song.txt"},
      {"song.wav", "mid", "song.mid"},
      {"song", "txt", "song.txt"},
      {"song", "mid", "song.mid"},
      {"take.1", "pdf", "take.pdf"},
      {"/exports/Bass.WAV", "wav", "/exports/Bass.WAV"},
      {"/exports/v1.2/groove", "wav", "/exports/v1.2/groove.wav"},
      {".mid", "mid", ".mid.mid"},
      {"song.", "txt", "song.txt"},
      {"song.\xff", "txt", "song.txt"},
      {"/exports/", "mid", "/exports/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(path_with_export_extension(c.path, c.wanted), fs::path(c.expected)) << c.path << " + " << c.wanted;
  }
}

TEST(ExportPublish, ReplacesAnExistingFileWholeAndLeavesNoStagingFile) {
  test::TempDir dir;
  const fs::path target = dir / "song.mid";
  // The stream is a temporary, closed at the end of this statement, so all 10000 bytes are in the
  // file before the publish. The new content is far shorter, so writing over the old file without
  // cutting it would leave a tail of 'o'.
  std::ofstream(target) << std::string(10000, 'o');
  ASSERT_TRUE(publish_export_file(target, std::string_view("new")));
  EXPECT_EQ(read_text(target), "new");
  EXPECT_TRUE(staging_leftovers(dir.path()).empty());
}

TEST(ExportPublish, StagesUnderTheExportPrefix) {
  test::TempDir dir;
  test::FaultyFileSystem recording;
  ASSERT_TRUE(publish_export_file(dir / "tab.txt", std::string_view("x"), &recording));
  ASSERT_EQ(recording.created.size(), 1u);
  const std::string staged = recording.created[0].filename();
  // The staging file has to share the target's folder, since a rename cannot cross from one file
  // system to another.
  EXPECT_EQ(recording.created[0].parent_path(), dir.path());
  EXPECT_TRUE(staged.starts_with(".marrowline-export-") && staged.ends_with(".tmp")) << staged;
  // Six characters vary between the prefix and the four of ".tmp": 19 + 6 + 4 = 29.
  EXPECT_EQ(staged.size(), std::string(".marrowline-export-").size() + 6 + 4);
}

TEST(ExportPublish, ABareFileNameLandsInTheWorkingFolder) {
  test::TempDir dir;
  const fs::path previous = fs::current_path();
  fs::current_path(dir.path());
  const auto published = publish_export_file("out.mid", std::string_view("MThd"));
  // The working folder belongs to the whole process. It is put back before the first ASSERT, which
  // would leave the test early and strand later tests in a folder that TempDir removes.
  fs::current_path(previous);
  ASSERT_TRUE(published) << published.error().message();
  EXPECT_EQ(read_text(dir / "out.mid"), "MThd");
  EXPECT_TRUE(staging_leftovers(dir.path()).empty());
}

// One recorder serves all four calls. The three refused ones must add nothing to its list, so the
// count of 1 at the end comes from the link that is accepted.
TEST(ExportPublish, FolderAndTargetAreCheckedBeforeAnythingIsCreated) {
  test::TempDir dir;
  fs::create_directory(dir / "taken.mid");
  std::ofstream(dir / "plain") << "x";
  test::FaultyFileSystem recording;

  auto r = publish_export_file(dir / "taken.mid", std::string_view("x"), &recording);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Export path must name a regular file.");

  const fs::path missing = dir / "missing";
  r = publish_export_file(missing / "song.mid", std::string_view("x"), &recording);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Export folder '" + missing.string() + "' does not exist.");

  // A file where the folder should be is no folder either.
  r = publish_export_file(dir / "plain" / "song.mid", std::string_view("x"), &recording);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Export folder '" + (dir / "plain").string() + "' does not exist.");

  // A link to a regular file is followed and may be replaced.
  fs::create_symlink(dir / "plain", dir / "link.txt");
  EXPECT_TRUE(publish_export_file(dir / "link.txt", std::string_view("y"), &recording));

  EXPECT_EQ(recording.created.size(), 1u);
  EXPECT_TRUE(staging_leftovers(dir.path()).empty());
}

// A target that is a loop of links names the file and what failed, for the
// exports built in memory and for the WAV export alike.
TEST(ExportPublish, ALoopOfLinksNamesTheFileAndWhatFailed) {
  test::TempDir dir;
  const fs::path target = dir / "song.mid";
  // Each link names the other, so following either never reaches a file. The first can be made
  // before its target exists, because a symbolic link just stores a path.
  fs::create_symlink(dir / "other.mid", target);
  fs::create_symlink(target, dir / "other.mid");
  const std::string expected =
      "could not follow the link for '" + target.string() + "': Too many levels of symbolic links";

  const auto bytes = publish_export_file(target, std::string_view("x"));
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error().message(), expected);

  const pcm::AudioBuffer stem{.layout = pcm::ChannelLayout::mono(), .samples = {0.0f}, .sample_rate = 44100};
  const auto wav = export_wav_stem(target, stem);
  ASSERT_FALSE(wav);
  EXPECT_EQ(wav.error().message(), expected);

  // The refused exports must leave the link itself in place, not put a file where it stood.
  EXPECT_TRUE(fs::is_symlink(target));
  EXPECT_TRUE(staging_leftovers(dir.path()).empty());
}

// The parameter is the step that fails. The steps listed below run up to and including the rename,
// so the old file must survive each of them.
class ExportPublishStepFailure : public testing::TestWithParam<PublishStep> {};

TEST_P(ExportPublishStepFailure, GivesItsTextKeepsTheOldFileAndLeavesNoStagingFile) {
  const PublishStep step = GetParam();
  test::TempDir dir;
  const fs::path target = dir / "song.mid";
  std::ofstream(target) << "old";
  test::FaultyFileSystem faulty(step);
  const auto r = publish_export_file(target, std::string_view("new"), &faulty);
  ASSERT_FALSE(r);
  const std::string system_text = test::FaultyFileSystem::fault_code().message();
  // Just the rename puts words of its own before the system's text; the other steps pass that text
  // on as it is.
  EXPECT_EQ(r.error().message(), step == PublishStep::Rename ? "Cannot publish export: " + system_text : system_text);
  EXPECT_EQ(read_text(target), "old");
  EXPECT_TRUE(staging_leftovers(dir.path()).empty());
}

// SyncDirectory is left out because it comes after the rename and counts as a success, which has
// its own test below. The lambda strips spaces from the step names, since GoogleTest takes only
// letters, digits and underscores in a parameter name.
INSTANTIATE_TEST_SUITE_P(EachStep, ExportPublishStepFailure,
                         testing::Values(PublishStep::CreateTemp, PublishStep::Write, PublishStep::SetMode,
                                         PublishStep::Sync, PublishStep::Close, PublishStep::Rename),
                         [](const testing::TestParamInfo<PublishStep>& param) {
                           std::string name(to_string(param.param));
                           std::erase(name, ' ');
                           return name;
                         });

// By the time the folder is synced the new file already has its final name, so reporting a failure
// would tell the caller that nothing was published when it was.
TEST(ExportPublish, AFolderThatCannotBeSyncedAfterTheRenameIsASuccess) {
  test::TempDir dir;
  test::FaultyFileSystem faulty(PublishStep::SyncDirectory);
  ASSERT_TRUE(publish_export_file(dir / "song.mid", std::string_view("new"), &faulty));
  EXPECT_EQ(read_text(dir / "song.mid"), "new");
}

}  // namespace
}  // namespace mln::service
