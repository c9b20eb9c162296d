/*
 * Runs file publishing against real temporary folders. Content goes into a temporary file beside
 * the target and is then renamed over it, so a failure before the rename must leave the old file
 * and nothing else; the tests check this by reading the target back and listing its folder. A
 * substitute file system passed in the options makes one chosen step fail, forces name collisions
 * or records the names created. Child processes play the part of publishers that are killed
 * half-way or still hold their temporary file.
 */
#include "core/base/publish.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/base/leftovers.hpp"
#include "core/base/log.hpp"
#include "tests/support/faulty_file_system.hpp"
#include "tests/support/forked_lock_holder.hpp"
#include "tests/support/killed_child.hpp"
#include "tests/support/temp_dir.hpp"

namespace mln {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives empty text and no error, so only a comparison with non-empty
// text proves that the file exists.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Hidden names are listed too, which is what makes a forgotten temporary file visible. The order
// is unspecified, so a list of several names must be sorted before it is compared.
std::vector<std::string> folder_names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  return names;
}

using test::FaultyFileSystem;

TEST(Publish, WritesNewFileWithModeAndNoTemporaryLeft) {
  test::TempDir dir;
  const fs::path target = dir / "song.json";
  ASSERT_TRUE(publish_file(target, std::string_view("first"), {.mode = 0640}));
  EXPECT_EQ(read_text(target), "first");
  struct stat st{};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  ASSERT_TRUE(publish_file(target, std::string_view("second")));
  EXPECT_EQ(read_text(target), "second");
  // Two publishes have run by now, so this covers both the creation of a new file and the
  // replacement of an existing one.
  EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"song.json"});
}

// A link at the target is followed to the file it names, through a chain
// whose relative steps are read against each link's own folder, and that
// file is replaced in its folder: the links stay links.
TEST(Publish, ALinkAtTheTargetReplacesTheFileBehindIt) {
  test::TempDir dir;
  fs::create_directories(dir / "desk");
  fs::create_directories(dir / "real");
  fs::create_directories(dir / "mid");
  { std::ofstream(dir / "real/song.txt") << "old"; }
  fs::create_symlink("../real/song.txt", dir / "mid/song.txt");
  // The chain has two steps: desk/song.txt leads to mid/song.txt, which leads to real/song.txt.
  fs::create_symlink(dir / "mid/song.txt", dir / "desk/song.txt");
  ASSERT_TRUE(publish_file(dir / "desk/song.txt", std::string_view("new")));
  EXPECT_TRUE(fs::is_symlink(dir / "desk/song.txt"));
  EXPECT_TRUE(fs::is_symlink(dir / "mid/song.txt"));
  EXPECT_EQ(read_text(dir / "real/song.txt"), "new");
  EXPECT_EQ(folder_names(dir / "desk"), std::vector<std::string>{"song.txt"}) << "no temporary beside the link";
  EXPECT_EQ(folder_names(dir / "real"), std::vector<std::string>{"song.txt"});

  // Asked not to follow, the link itself is replaced.
  ASSERT_TRUE(publish_file(dir / "desk/song.txt", std::string_view("own"), {.follow_links = false}));
  EXPECT_FALSE(fs::is_symlink(dir / "desk/song.txt"));
  EXPECT_EQ(read_text(dir / "real/song.txt"), "new");
  // The publish above turned the link into a plain file. It has to go first, because
  // create_symlink fails on a name that exists.
  fs::remove(dir / "desk/song.txt");
  fs::create_symlink(dir / "mid/song.txt", dir / "desk/song.txt");

  // A link to nothing yet makes the file it names.
  fs::create_symlink("made.txt", dir / "desk/dangling.txt");
  ASSERT_TRUE(publish_file(dir / "desk/dangling.txt", std::string_view("made")));
  EXPECT_TRUE(fs::is_symlink(dir / "desk/dangling.txt"));
  EXPECT_EQ(read_text(dir / "desk/made.txt"), "made");

  // A loop is refused, and nothing is written.
  fs::create_symlink("b.txt", dir / "desk/a.txt");
  fs::create_symlink("a.txt", dir / "desk/b.txt");
  const auto looped = publish_file(dir / "desk/a.txt", std::string_view("x"));
  ASSERT_FALSE(looped);
  EXPECT_EQ(looped.error().step, PublishStep::FollowLink);
  EXPECT_EQ(looped.error().message(),
            fmt::format("could not follow the link for '{}': Too many levels of symbolic links", (dir / "desk/a.txt").string()));
  // The five names are song.txt, dangling.txt, made.txt, a.txt and b.txt; a sixth would be a
  // leftover temporary file.
  EXPECT_EQ(folder_names(dir / "desk").size(), 5u);
}

TEST(Publish, RelativeTargetPublishesInTheWorkingFolder) {
  test::TempDir dir;
  const fs::path previous = fs::current_path();
  fs::current_path(dir.path());
  const auto r = publish_file("plain.txt", std::string_view("x"));
  // The working folder belongs to the whole process. It is put back before the first assertion,
  // since a failed ASSERT returns at once and would leave later tests running in the temporary
  // folder.
  fs::current_path(previous);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(read_text(dir / "plain.txt"), "x");
}

// The parameter is the step that is made to fail, so one test body holds for each step in the list
// below.
class PublishStepFailure : public testing::TestWithParam<PublishStep> {};

TEST_P(PublishStepFailure, KeepsOldFileAndLeavesNoTemporary) {
  const PublishStep step = GetParam();
  test::TempDir dir;
  const fs::path target = dir / "project.mlnproj";
  // This goes through the default file system, so that there is an old file to keep when the
  // faulty one is used next.
  ASSERT_TRUE(publish_file(target, std::string_view("old")));

  FaultyFileSystem faulty(step);
  const auto r = publish_file(target, std::string_view("new"), {.file_system = &faulty});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().step, step);
  // The error names the file the caller asked for, not the temporary file that was being worked on
  // when the step failed.
  EXPECT_EQ(r.error().path, target);
  EXPECT_EQ(r.error().message(),
            fmt::format("could not {} for '{}': {}", to_string(step), target.string(),
                        std::make_error_code(std::errc::io_error).message()));
  EXPECT_EQ(read_text(target), "old");
  EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"project.mlnproj"});
}

// SyncDirectory is not in the list because it comes after the rename, where a failure no longer
// undoes the publish; the test after this one covers it. FollowLink is covered by the link loop
// above.
INSTANTIATE_TEST_SUITE_P(EachStep, PublishStepFailure,
                         testing::Values(PublishStep::CreateTemp, PublishStep::Write,
                                         PublishStep::SetMode, PublishStep::Sync,
                                         PublishStep::Close, PublishStep::Rename),
                         [](const testing::TestParamInfo<PublishStep>& param) {
                           std::string name(to_string(param.param));
                           // GoogleTest does not accept spaces in the names of parameterized
                           // tests.
                           std::erase(name, ' ');
                           return name;
                         });

TEST(Publish, FolderSyncFailureAfterTheRenameIsASuccessWithAWarning) {
  test::TempDir dir;
  const fs::path target = dir / "project.mlnproj";
  ASSERT_TRUE(publish_file(target, std::string_view("old")));
  // The capture starts after the first publish, so the single record expected below can only come
  // from the second.
  LogCapture capture;
  FaultyFileSystem faulty(PublishStep::SyncDirectory);
  const auto r = publish_file(target, std::string_view("new"), {.file_system = &faulty});
  // By this step the new content already stands under the target's name. An error would tell the
  // caller that the old file was kept, so the problem is only logged.
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(read_text(target), "new");
  EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"project.mlnproj"});
  ASSERT_EQ(capture.records().size(), 1u);
  EXPECT_EQ(capture.records()[0].level, LogLevel::Warn);
  EXPECT_TRUE(capture.contains("publish", "could not sync its folder"));
}

TEST(Publish, TemporaryNameTakesTheCallersPrefixAndSuffix) {
  const fs::path temp = temporary_path_for("/data/exports/song.mid", ".marrowline-export-", ".tmp");
  EXPECT_EQ(temp.parent_path(), fs::path("/data/exports"));
  const std::string name = temp.filename();
  // Six characters stand between prefix and suffix, and the 4 is the length of ".tmp".
  ASSERT_EQ(name.size(), std::string(".marrowline-export-").size() + 6 + 4);
  EXPECT_TRUE(name.starts_with(".marrowline-export-"));
  EXPECT_TRUE(name.ends_with(".tmp"));
  // The prefix is 19 characters long, so the variable part starts at index 19. The cast is needed
  // because isalnum is undefined for negative char values.
  for (char c : name.substr(19, 6)) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << name;

  // The file a prefixed publish stages is the one renamed over the target.
  FaultyFileSystem recording(std::nullopt);
  test::TempDir dir;
  ASSERT_TRUE(publish_file(dir / "a.wav", std::string_view("x"),
                           {.file_system = &recording, .temp_prefix = ".marrowline-wav-", .temp_suffix = ".wav"}));
  ASSERT_EQ(recording.created.size(), 1u);
  const std::string staged = recording.created[0].filename();
  EXPECT_TRUE(staged.starts_with(".marrowline-wav-") && staged.ends_with(".wav")) << staged;
  // ".marrowline-wav-" has 16 characters, followed by the six variable ones and the four of
  // ".wav".
  EXPECT_EQ(staged.size(), 16u + 6 + 4);
}

TEST(Publish, WriterErrorTextIsReportedAndNothingIsLeft) {
  test::TempDir dir;
  const fs::path target = dir / "tab.txt";
  // The writer fails after some bytes have gone out, so a temporary file with partial content
  // exists at that moment and has to be removed.
  const auto r = publish_file_with(target, [](PublishSink& sink) -> std::expected<void, std::string> {
    (void)sink.write(std::string_view("partial"));
    return std::unexpected(std::string("stem encoding failed"));
  });
  ASSERT_FALSE(r);
  // An error returned by the writer counts as a failure of the Write step, and its own text takes
  // the place of a system error message.
  EXPECT_EQ(r.error().step, PublishStep::Write);
  EXPECT_EQ(r.error().message(), fmt::format("could not write for '{}': stem encoding failed",
                                             target.string()));
  // There was no target before, so the folder must be empty: neither the temporary file nor a
  // partial target may appear.
  EXPECT_TRUE(folder_names(dir.path()).empty());
}

TEST(Publish, ThrowingWriterLeavesNoTemporary) {
  test::TempDir dir;
  const fs::path target = dir / "out.wav";
  ASSERT_TRUE(publish_file(target, std::string_view("old")));
  // The exception has to reach the caller unchanged, which means the temporary file must be
  // removed while the stack unwinds and not only on the normal error path.
  EXPECT_THROW((void)publish_file_with(target,
                                       [](PublishSink& sink) -> std::expected<void, std::string> {
                                         (void)sink.write(std::string_view("half"));
                                         throw std::runtime_error("encoder bug");
                                       }),
               std::runtime_error);
  EXPECT_EQ(read_text(target), "old");
  EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"out.wav"});
}

TEST(Publish, RetriesATemporaryNameThatExists) {
  test::TempDir dir;
  const fs::path target = dir / "a.txt";
  FaultyFileSystem colliding(std::nullopt);
  colliding.collisions_left = 3;
  ASSERT_TRUE(publish_file(target, std::string_view("ok"), {.file_system = &colliding}));
  EXPECT_EQ(read_text(target), "ok");

  FaultyFileSystem always(std::nullopt);
  // The number of attempts is limited: more than three, as shown above, but not more than 1000. A
  // folder in which each name collides therefore ends in file_exists and not in an endless loop.
  always.collisions_left = 1000;
  const auto r = publish_file(target, std::string_view("no"), {.file_system = &always});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().step, PublishStep::CreateTemp);
  EXPECT_EQ(r.error().code, std::errc::file_exists);
  EXPECT_EQ(read_text(target), "ok");
}

TEST(Publish, TemporaryNameSitsBesideTheTargetAndIsHidden) {
  const fs::path temp = temporary_path_for("/data/exports/bass.wav");
  EXPECT_EQ(temp.parent_path(), fs::path("/data/exports"));
  const std::string name = temp.filename();
  // The default name is a dot, the target's name, a dot, 16 variable characters and ".tmp"; for
  // bass.wav that makes 10 + 16 + 4 = 30 characters.
  ASSERT_EQ(name.size(), std::string(".bass.wav.").size() + 16 + 4);
  EXPECT_TRUE(name.starts_with(".bass.wav."));
  EXPECT_TRUE(name.ends_with(".tmp"));
  // Two calls for the same target must differ, or two publishers of one file would write into the
  // same temporary file.
  EXPECT_NE(temporary_path_for("/data/exports/bass.wav"), temp);
}

// Publishing does not create missing parent folders. The first step to notice is the creation of
// the temporary file, since it goes into the target's own folder.
TEST(Publish, MissingFolderFailsAtCreate) {
  test::TempDir dir;
  const auto r = publish_file(dir / "missing" / "x.txt", std::string_view("x"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().step, PublishStep::CreateTemp);
  EXPECT_EQ(r.error().code, std::errc::no_such_file_or_directory);
}

TEST(TemporaryPattern, MatchesOnlyPrefixSixLettersOrDigitsAndSuffix) {
  const TemporaryPattern p{".marrowline-export-", ".tmp"};
  EXPECT_TRUE(p.matches(".marrowline-export-aZ09xQ.tmp"));
  // Each name breaks one part of the pattern: five variable characters, seven, a dash among the
  // six, text after the suffix, no leading dot, another kind's prefix and suffix, and nothing at
  // all.
  for (const std::string_view other : {".marrowline-export-aZ09x.tmp", ".marrowline-export-aZ09xQ7.tmp",
                                       ".marrowline-export-aZ-9xQ.tmp", ".marrowline-export-aZ09xQ.tmp.bak",
                                       "marrowline-export-aZ09xQ.tmp", ".marrowline-wav-aZ09xQ.wav", ""}) {
    EXPECT_FALSE(p.matches(other)) << other;
  }
}

// A publish killed half-way leaves its temporary file; the next publish of
// the same kind into the folder removes exactly that file: not another
// scheme's, not a near miss, not one a live process holds, not a folder.
TEST(Publish, NextPublishRemovesTheLeftoverOfAKilledOne) {
  // A way of naming temporary files, with two names to test it by: held fits the scheme but is
  // locked by a live process, while other_owner belongs to a different scheme or a different
  // target.
  struct Scheme {
    std::string_view prefix, suffix, held, other_owner;
  };
  // The second entry has neither prefix nor suffix and so uses the default names. These contain
  // the target's name, which is why a temporary file of other.mid counts as foreign to song.mid.
  const Scheme schemes[] = {
      {".marrowline-export-", ".tmp", ".marrowline-export-HELD01.tmp", ".marrowline-wav-ABCDEF.wav"},
      {"", "", ".song.mid.00000000000000ab.tmp", ".other.mid.00000000000000ab.tmp"},
  };
  for (const Scheme& scheme : schemes) {
    SCOPED_TRACE(scheme.held);
    test::TempDir dir;
    const fs::path target = dir / "song.mid";
    const PublishOptions options{.temp_prefix = scheme.prefix, .temp_suffix = scheme.suffix};
    ASSERT_TRUE(publish_file(target, std::string_view("old"), options));
    // None of these may be touched: the first has three variable characters where six are needed,
    // the second goes on after the suffix, and the third has no prefix.
    const std::vector<std::string> kept = {".marrowline-export-ABC.tmp", ".marrowline-export-ABCDEF.tmp.bak",
                                           "notes.tmp", std::string(scheme.other_owner)};
    for (const std::string& name : kept) std::ofstream(dir / name) << "theirs";
    // For the first scheme this name fits the pattern exactly, so only the check that it is a
    // folder can save it.
    fs::create_directory(dir / ".marrowline-export-DIR000.tmp");
    // The lock lasts until the end of this pass of the loop, so it is in force during each publish
    // below. Only the lock tells this file from a real leftover.
    test::ForkedLockHolder live(dir / scheme.held);

    for (int kill = 0; kill < 3; ++kill) {
      // The child stops after writing and before the rename, and being killed there it runs no
      // cleanup of its own. Three rounds are needed to show that leftovers do not pile up.
      ASSERT_TRUE(test::kill_child_mid_work([&](const test::StopHere& stop_here) {
        (void)publish_file_with(
            target,
            [&](PublishSink& sink) -> std::expected<void, std::string> {
              (void)sink.write(std::string_view("half of the new"));
              stop_here();
              return {};
            },
            options);
      }));
    }
    // Each killed publish cleared the one before: one temporary is left.
    EXPECT_EQ(folder_names(dir.path()).size(), 1 + kept.size() + 2 + 1);

    // This publish runs to its end: it removes the last leftover, and its own temporary file
    // becomes the target.
    ASSERT_TRUE(publish_file(target, std::string_view("new"), options));
    EXPECT_EQ(read_text(target), "new");
    std::vector<std::string> expected = kept;
    expected.insert(expected.end(), {"song.mid", ".marrowline-export-DIR000.tmp", std::string(scheme.held)});
    std::vector<std::string> names = folder_names(dir.path());
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    // The names alone would not show whether a file had been emptied or written over.
    for (const std::string& name : kept) EXPECT_EQ(read_text(dir / name), "theirs") << name;
  }
}

}  // namespace
}  // namespace mln
