// Names derived from titles and paths, the recent-files list and the
// worker's error texts.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/state/document_names.hpp"
#include "app/state/recent_files.hpp"
#include "app/state/worker_error_text.hpp"

namespace mln::app {
namespace {

using service::ExportKind;

TEST(DocumentNames, TitleBecomesAFileStem) {
  EXPECT_EQ(session_file_stem("Bass Line (take 2)!"), "Bass-Line--take-2");
  EXPECT_EQ(session_file_stem("¡¡"), "marrowline-session");
  EXPECT_EQ(session_file_stem(""), "marrowline-session");
  EXPECT_EQ(session_file_stem("my_song-01"), "my_song-01");
  // One dash per character, also for ill-formed bytes.
  EXPECT_EQ(session_file_stem("a\xC3\xA9z"), "a-z");
  EXPECT_EQ(session_file_stem("a\xFF\xFEz"), "a--z");
}

TEST(DocumentNames, DefaultNamesOfSavesAndExports) {
  const std::string title = "Bass Line (take 2)!";
  EXPECT_EQ(project_default_name(title), "Bass-Line--take-2.mlnproj");
  EXPECT_EQ(export_default_name(ExportKind::Midi, title), "Bass-Line--take-2.mid");
  EXPECT_EQ(export_default_name(ExportKind::TabPdf, title), "Bass-Line--take-2-tab.pdf");
  EXPECT_EQ(export_default_name(ExportKind::PlainText, title), "Bass-Line--take-2-tab.txt");
  EXPECT_EQ(export_default_name(ExportKind::BassStemWav, title), "Bass-Line--take-2-bass.wav");
  EXPECT_EQ(export_default_name(ExportKind::NoBassBackingWav, title), "Bass-Line--take-2-no-bass.wav");
  EXPECT_EQ(export_default_name(ExportKind::Midi, "¡¡"), "marrowline-session.mid");
}

TEST(DocumentNames, ExtensionDecidesProjectOrAudio) {
  EXPECT_TRUE(opens_as_project("/music/Song.MLNPROJ"));
  EXPECT_TRUE(opens_as_project("notes.json"));
  EXPECT_FALSE(opens_as_project("/music/track.wav"));
  EXPECT_FALSE(opens_as_project("/music/no-extension"));
  EXPECT_FALSE(opens_as_project("/music/mlnproj"));
}

TEST(RecentFiles, NewestFirstWithoutDuplicatesAtMostTen) {
  std::vector<std::string> recent;
  for (int i = 1; i <= 10; ++i) ASSERT_TRUE(remember_recent_path(recent, "/a/" + std::to_string(i) + ".wav"));
  ASSERT_TRUE(remember_recent_path(recent, "/a/3.wav"));
  EXPECT_EQ(recent.size(), 10u);
  EXPECT_EQ(recent.front(), "/a/3.wav");
  EXPECT_EQ(std::count(recent.begin(), recent.end(), "/a/3.wav"), 1);
  ASSERT_TRUE(remember_recent_path(recent, "/a/11.wav"));
  EXPECT_EQ(recent.size(), 10u);
  EXPECT_EQ(recent.front(), "/a/11.wav");
  EXPECT_EQ(std::find(recent.begin(), recent.end(), "/a/1.wav"), recent.end());  // the oldest went
}

TEST(RecentFiles, PathThatIsNotUtf8IsSkipped) {
  std::vector<std::string> recent{"/a/1.wav"};
  EXPECT_FALSE(remember_recent_path(recent, std::filesystem::path("/a/\xFF.wav")));
  EXPECT_EQ(recent, std::vector<std::string>{"/a/1.wav"});
}

TEST(WorkerErrorText, KnownCausesInEnglishAndChinese) {
  struct Case {
    std::string message;
    service::AppLocale locale;
    std::string expected;
  };
  const std::vector<Case> cases{
      {"Failed to load libonnxruntime.so: not found", 0,
       "Local AI runtime (ONNX Runtime) could not be loaded. Please reinstall Marrowline to restore the runtime "
       "library."},
      {"model missing: basic pitch", 0, "Basic Pitch AI model file is missing from application resources."},
      {"model missing: basic pitch", 1, "缺少本地 Basic Pitch AI 模型文件。"},
      {"CREPE model is MISSING", 2, "缺少本地 CREPE AI 模型文件。"},
      {"Transcription cancelled", 5, "Operation cancelled."},
      {"ONNX Runtime failed", 2,
       "本地 AI 运行库 (ONNX Runtime) 加载失败，请重新安装 Marrowline 以修复运行库完整性。"},
      {"This recording is 10 h 0 min long; Marrowline opens recordings of up to 1 h 40 min on this machine.", 0,
       "This recording is 10 h 0 min long; Marrowline opens recordings of up to 1 h 40 min on this machine."},
      {"This recording is 10 h 0 min long; Marrowline opens recordings of up to 1 h 40 min on this machine.", 1,
       "这段录音长 10 小时 0 分钟；Marrowline 在这台电脑上最多可打开 1 小时 40 分钟的录音。"},
      {"This recording is longer than 50 min; Marrowline opens recordings of up to 50 min on this machine.", 2,
       "这段录音超过 50 分钟；Marrowline 在这台电脑上最多可打开 50 分钟的录音。"},
  };
  for (const Case& c : cases) EXPECT_EQ(worker_error_text(c.message, c.locale), c.expected) << c.message;
}

TEST(WorkerErrorText, OtherMessagesShowTheirFirstLineCut) {
  EXPECT_EQ(worker_error_text("Bad input\nSearched: a, b", 0), "Bad input");
  EXPECT_EQ(worker_error_text("  Bad input Searched: a", 1), "Bad input");
  const std::string long_line(300, 'x');
  EXPECT_EQ(worker_error_text(long_line, 0), std::string(128, 'x') + "…");
  EXPECT_EQ(worker_error_text(std::string(128, 'x'), 0), std::string(128, 'x'));
  // Code points, not bytes, are counted.
  std::string wide;
  for (int i = 0; i < 130; ++i) wide += "é";
  std::string expected;
  for (int i = 0; i < 128; ++i) expected += "é";
  EXPECT_EQ(worker_error_text(wide, 0), expected + "…");
}

}  // namespace
}  // namespace mln::app
