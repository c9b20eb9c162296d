// The command line with a fake acceptance run: what each shape of arguments
// prints, where, and with which status.

#include "app/command_line.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace mln::app {
namespace {

namespace fs = std::filesystem;

// The baseline with each flag true. Tests of failing reports start from it and turn single flags
// off, so the outcome can be traced to those flags.
service::SmokeReport passing_report() {
  service::SmokeReport report;
  report.notes_count = 58;
  report.chords_count = 8;
  report.bundle_roundtrip_verified = true;
  report.onnx_runtime_initialized = true;
  report.bass_separator_ready = true;
  report.basic_pitch_ready = true;
  report.crepe_ready = true;
  return report;
}

// Collects what one call did, including calls to the two fakes, so a test can also prove that a
// runner or window was not started. The status starts at -1, which none of the tests expects.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
  std::vector<fs::path> smoke_dirs;  // what the runner was called with
  std::vector<std::optional<fs::path>> windows;  // the start path of each window opened
};

// Runs the command line with string streams and two fakes in place of the acceptance run and the
// window. The fakes record their argument and return the prepared answer; by default both succeed,
// so a test passes only the result it wants to fail.
Outcome run(std::vector<std::string> args, Result<service::SmokeReport, TextError> answer = passing_report(),
            Result<void, TextError> window = {}) {
  Outcome r;
  std::ostringstream out, err;
  r.status = run_command_line(
      args, out, err,
      [&](const fs::path& dir) {
        r.smoke_dirs.push_back(dir);
        return answer;
      },
      [&](std::optional<fs::path> start) {
        r.windows.push_back(std::move(start));
        return window;
      });
  r.out = out.str();
  r.err = err.str();
  return r;
}

const std::string kSmokeUsage = "Usage: marrowline --acceptance-smoke --output-dir <directory>\n";

// Expected results for arguments that are answered with text alone, without a window or an
// acceptance run.
struct Case {
  std::vector<std::string> args;
  int status;
  std::string out;
  std::string err;
};

TEST(CommandLine, EachShapeOfArgumentsPrintsItsTextAndStatus) {
  // Help and version go to the output stream with status 0. An incomplete, overlong or misspelt
  // smoke command goes to the error stream with status 2.
  const std::vector<Case> cases{
      {{"--help"},
       0,
       "Marrowline\n\nUsage: marrowline [<audio-or-mlnproj-file> | --acceptance-smoke --output-dir <dir> | "
       "--version | --help]\n",
       ""},
      {{"--version"}, 0, "marrowline 0.1.14\n", ""},
      {{"--acceptance-smoke"}, 2, "", kSmokeUsage},
      {{"--acceptance-smoke", "--output-dir"}, 2, "", kSmokeUsage},
      {{"--acceptance-smoke", "--output-dir", "d", "more"}, 2, "", kSmokeUsage},
      {{"--acceptance-smoke", "--out", "d"}, 2, "", kSmokeUsage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Outcome r = run(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(r.smoke_dirs.empty()) << "the acceptance run never starts";
    EXPECT_TRUE(r.windows.empty());
  }
}

TEST(CommandLine, EverythingElseOpensTheWindowWithTheFirstPathOnly) {
  struct WindowCase {
    std::vector<std::string> args;
    std::optional<fs::path> start;
  };
  // The byte E4 followed by a plain letter is not valid UTF-8. File names on Linux are plain
  // bytes, so the path must get through without being converted or rejected.
  const std::string not_utf8 = "/music/b\xE4ss.wav";
  // Help and version count only as the sole argument; with anything after them the window opens.
  // Only the first argument can be the start path, and not if it begins with a dash, so "-x
  // song.wav" opens an empty window.
  const std::vector<WindowCase> cases{
      {{}, std::nullopt},
      {{"song.wav"}, fs::path("song.wav")},
      {{"a.wav", "b.wav"}, fs::path("a.wav")},
      {{"--help", "x"}, std::nullopt},
      {{"--version", "x"}, std::nullopt},
      {{"-x", "song.wav"}, std::nullopt},
      {{not_utf8}, fs::path(not_utf8)},
  };
  for (const WindowCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Outcome r = run(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out + r.err, "");
    ASSERT_EQ(r.windows.size(), 1u);
    EXPECT_EQ(r.windows[0], c.start);
    // Path equality compares element by element and can ignore differences such as doubled
    // slashes, so the raw strings are compared as well.
    if (c.start) {
      EXPECT_EQ(r.windows[0]->native(), c.start->native()) << "the bytes as given";
    }
  }
}

TEST(CommandLine, AWindowThatCannotOpenSaysWhyAndExitsOne) {
  const Outcome r = run({}, passing_report(), text_error("No available video device"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Marrowline could not start: No available video device\n");
}

TEST(CommandLine, APassingReportIsPrintedAsItsJsonAndExitsZero) {
  // The directory contains a space and must reach the runner as one path, not split.
  const Outcome r = run({"--acceptance-smoke", "--output-dir", "/tmp/a b"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.smoke_dirs, std::vector<fs::path>{"/tmp/a b"});
  EXPECT_EQ(r.out, service::smoke_report_json(passing_report()) + "\n");
  EXPECT_EQ(r.err, "");
}

TEST(CommandLine, AFailedRunPrintsItsTextAndExitsOne) {
  // The run ended in an error and there is no report, so the output stream stays empty and the
  // reason goes to the error stream.
  const Outcome r = run({"--acceptance-smoke", "--output-dir", "d"}, text_error("ONNX Runtime init failed: no"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Marrowline acceptance smoke failed: ONNX Runtime init failed: no\n");
}

TEST(CommandLine, OnlyABundleThatDoesNotReadBackFailsAReport) {
  struct FlagCase {
    const char* name;
    bool bundle;
    bool basic_pitch;
    bool crepe;
    int status;
    std::string err;
  };
  // Names the bundle flag alone, even in the case where CREPE is missing too, because a missing
  // pitch model does not count as a failure.
  const std::string failed = "Marrowline acceptance smoke failed: the report shows false for bundleRoundtripVerified\n";
  // The first three cases lack one or both pitch models and still exit 0. The last two fail the
  // bundle check and exit 1, whatever the models say.
  for (const FlagCase& c : {FlagCase{"no CREPE", true, true, false, 0, ""},
                            FlagCase{"no Basic Pitch", true, false, true, 0, ""},
                            FlagCase{"no pitch model", true, false, false, 0, ""},
                            FlagCase{"bundle", false, true, true, 1, failed},
                            FlagCase{"bundle and CREPE", false, true, false, 1, failed}}) {
    SCOPED_TRACE(c.name);
    service::SmokeReport report = passing_report();
    report.bundle_roundtrip_verified = c.bundle;
    report.basic_pitch_ready = c.basic_pitch;
    report.crepe_ready = c.crepe;
    const Outcome r = run({"--acceptance-smoke", "--output-dir", "d"}, report);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, service::smoke_report_json(report) + "\n") << "the report is printed either way";
    EXPECT_EQ(r.err, c.err);
  }
}

}  // namespace
}  // namespace mln::app
