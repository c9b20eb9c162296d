// Names derived from titles and paths, the recent-files list and the
// worker's error texts.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/state/document_names.hpp"
#include "app/state/recent_files.hpp"
#include "app/state/text_catalog.hpp"
#include "app/state/worker_error_text.hpp"

namespace mln::app {
namespace {

using service::ExportKind;

// Calls the text helpers directly, with no app or worker: titles become file names, paths are
// sorted into project or audio and kept in a recent list, and worker failures become messages in
// the user's language. Saves and exports share one stem made from the title, and differ in what is
// appended to it. For failures, the kind and the refusal's values decide the wording when they are
// set; otherwise the message text is searched for known causes and, failing that, shown shortened.
TEST(DocumentNames, TitleBecomesAFileStem) {
  // The space and the bracket before "take" each become a dash, hence the double one. The closing
  // ")!" would give two more, but dashes at the end are stripped.
  EXPECT_EQ(session_file_stem("Bass Line (take 2)!"), "Bass-Line--take-2");
  // Two replaced characters leave nothing but dashes, so the title falls back to the fixed name
  // just as an empty one does.
  EXPECT_EQ(session_file_stem("¡¡"), "marrowline-session");
  EXPECT_EQ(session_file_stem(""), "marrowline-session");
  EXPECT_EQ(session_file_stem("my_song-01"), "my_song-01");
  // One dash per character, also for ill-formed bytes.
  EXPECT_EQ(session_file_stem("a\xC3\xA9z"), "a-z");
  // The two bytes C3 A9 above form one character and give one dash. FF and FE can't belong to any
  // UTF-8 character, so each counts by itself and gives its own.
  EXPECT_EQ(session_file_stem("a\xFF\xFEz"), "a--z");
}

TEST(DocumentNames, DefaultNamesOfSavesAndExports) {
  const std::string title = "Bass Line (take 2)!";
  EXPECT_EQ(project_default_name(title), "Bass-Line--take-2.mlnproj");
  EXPECT_EQ(export_default_name(ExportKind::Midi, title), "Bass-Line--take-2.mid");
  EXPECT_EQ(export_default_name(ExportKind::TabPdf, title), "Bass-Line--take-2-tab.pdf");
  EXPECT_EQ(export_default_name(ExportKind::PlainText, title), "Bass-Line--take-2-tab.txt");
  // The two WAV exports carry different suffixes, so saving both to one folder doesn't make one
  // overwrite the other.
  EXPECT_EQ(export_default_name(ExportKind::BassStemWav, title), "Bass-Line--take-2-bass.wav");
  EXPECT_EQ(export_default_name(ExportKind::NoBassBackingWav, title), "Bass-Line--take-2-no-bass.wav");
  EXPECT_EQ(export_default_name(ExportKind::Midi, "¡¡"), "marrowline-session.mid");
}

TEST(DocumentNames, ExtensionDecidesProjectOrAudio) {
  EXPECT_TRUE(opens_as_project("/music/Song.MLNPROJ"));
  EXPECT_TRUE(opens_as_project("notes.json"));
  EXPECT_FALSE(opens_as_project("/music/track.wav"));
  EXPECT_FALSE(opens_as_project("/music/no-extension"));
  // A file named just "mlnproj" has no dot and therefore no extension, so the end of the name
  // alone must not decide.
  EXPECT_FALSE(opens_as_project("/music/mlnproj"));
}

TEST(RecentFiles, NewestFirstWithoutDuplicatesAtMostTen) {
  std::vector<std::string> recent;
  for (int i = 1; i <= 10; ++i) ASSERT_TRUE(remember_recent_path(recent, "/a/" + std::to_string(i) + ".wav"));
  // The list runs from 10 down to 1 here. Path 3 moves to the front instead of being added again,
  // so the size stays at ten and path 1 is still last, which makes it the one that path 11 pushes
  // out.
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
  // The byte FF never occurs in UTF-8. The path is turned away with false and the list stays as it
  // was.
  EXPECT_FALSE(remember_recent_path(recent, std::filesystem::path("/a/\xFF.wav")));
  EXPECT_EQ(recent, std::vector<std::string>{"/a/1.wav"});
}

TEST(WorkerErrorText, KnownCausesInEnglishAndChinese) {
  struct Case {
    std::string message;
    service::AppLocale locale;
    std::string expected;
  };
  // The causes are recognised by words in any letter case and in either order, as "model missing"
  // and "model is MISSING" show. Locales 1 and 2 both give Chinese.
  const std::vector<Case> cases{
      {"Failed to load libonnxruntime.so: not found", 0,
       "Local AI runtime (ONNX Runtime) could not be loaded. Please reinstall Marrowline to restore the runtime "
       "library."},
      {"model missing: basic pitch", 0, "Basic Pitch AI model file is missing from application resources."},
      {"model missing: basic pitch", 1, "缺少本地 Basic Pitch AI 模型文件。"},
      {"CREPE model is MISSING", 2, "缺少本地 CREPE AI 模型文件。"},
      {"ONNX Runtime failed", 2,
       "本地 AI 运行库 (ONNX Runtime) 加载失败，请重新安装 Marrowline 以修复运行库完整性。"},
  };
  for (const Case& c : cases) EXPECT_EQ(worker_error_text(c.message, c.locale), c.expected) << c.message;
}

// Cancellation and refusals are worded from the failure's kind and values,
// never from its English text.
TEST(WorkerErrorText, ClassifiedFailuresAreWordedInTheActiveLanguage) {
  using service::events::Failed;
  using service::events::FailureKind;
  // 6060 s is 101 minutes, the 1 h 41 min in the expected texts, which name the limit and not the
  // recording's own length.
  const infra::RecordingTooLong length{.seconds = 6060, .limit_seconds = 6060};
  // The limit equals 6060 s of stereo at 48 kHz with 4 bytes a sample: 6060 * 48000 * 2 * 4 =
  // 2,327,040,000 bytes, shown as 2.3 GB. That is why the text can give the same 1 h 41 min as a
  // comparison.
  const infra::RecordingTooLong memory{.measure = infra::RecordingTooLong::Measure::Memory,
                                       .limit_seconds = 6060, .bytes = 2'400'000'000, .limit_bytes = 2'327'040'000};
  const infra::RecordingHoldsNoAudio none{"empty.wav"};
  // The English text goes in as the message too, so code that merely passed the message on would
  // satisfy language 0 but fail the others.
  const auto refused = [](const infra::DecodeRefusal& r) {
    return Failed{.message = infra::decode_refusal_text(r), .kind = FailureKind::Refused, .refusal = r};
  };
  struct Case {
    Failed failure;
    service::AppLocale locale;
    std::string expected;
  };
  const std::vector<Case> cases{
      {Failed{.message = "operation cancelled", .kind = FailureKind::Cancelled}, 0, "Operation cancelled."},
      {Failed{.message = "Stage aborted", .kind = FailureKind::Cancelled}, 1, "操作已取消。"},
      // The word in a path is no cancellation.
      {Failed{.message = "Failed to decode '/takes/cancelled.wav': io error: No such file or directory"}, 0,
       "Failed to decode '/takes/cancelled.wav': io error: No such file or directory"},
      {refused(length), 0, "This recording is longer than the 1 h 41 min Marrowline opens on this machine."},
      {refused(length), 1, "这段录音超过了 Marrowline 在这台电脑上可打开的 1 小时 41 分钟。"},
      {refused(length), 5, "Diese Aufnahme ist länger als die 1 h 41 min, die Marrowline auf diesem Rechner öffnet."},
      {refused(memory), 0,
       "This recording's channels and sample rate decode to more than the 2.3 GB of samples Marrowline opens on "
       "this machine (as much as 1 h 41 min of stereo at 48 kHz)."},
      {refused(memory), 9,
       "Из-за числа каналов и частоты дискретизации эта запись после декодирования занимает больше 2.3 GB "
       "сэмплов, которые Marrowline открывает на этом компьютере (столько же, сколько 1 ч 41 мин стерео при 48 кГц)."},
      {refused(none), 0, "The file 'empty.wav' holds no audio."},
      {refused(none), 3, "ファイル「empty.wav」には音声がありません。"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(worker_error_text(c.failure, c.locale), c.expected) << c.failure.message;
  }
  // The English text of the engine and of the catalogue agree.
  for (const infra::DecodeRefusal& r : {infra::DecodeRefusal(length), infra::DecodeRefusal(memory),
                                        infra::DecodeRefusal(none)}) {
    // The two functions share a name: the unqualified one takes a language and reads the
    // catalogue, the qualified one is the engine's own.
    EXPECT_EQ(decode_refusal_text(r, 0), infra::decode_refusal_text(r));
  }
}

// Every language words the refusals itself.
TEST(WorkerErrorText, RefusalsHaveATextInEveryLanguage) {
  for (const std::string_view key :
       {"worker_error.recording_longer_than", "worker_error.recording_memory", "worker_error.no_audio"}) {
    // Language 0 is the English reference, so the loop starts at 1. The index is printed as an int
    // because a uint8_t would come out as a character.
    for (std::uint8_t language = 1; language < tessel::language_count; ++language) {
      EXPECT_NE(app_text(language, key), app_text(0, key)) << key << " " << int(language);
    }
  }
}

TEST(WorkerErrorText, OtherMessagesShowTheirFirstLineCut) {
  EXPECT_EQ(worker_error_text("Bad input\nSearched: a, b", 0), "Bad input");
  // "Searched:" ends the text even without a line break before it, and the spaces around what is
  // left are trimmed.
  EXPECT_EQ(worker_error_text("  Bad input Searched: a", 1), "Bad input");
  const std::string long_line(300, 'x');
  EXPECT_EQ(worker_error_text(long_line, 0), std::string(128, 'x') + "…");
  // Exactly 128 characters still fit, so nothing is cut and no ellipsis is added.
  EXPECT_EQ(worker_error_text(std::string(128, 'x'), 0), std::string(128, 'x'));
  // Code points, not bytes, are counted.
  std::string wide;
  // Each "é" takes two bytes, so 130 of them are 260 bytes. A limit counted in bytes would stop
  // after 64 of them, not 128.
  for (int i = 0; i < 130; ++i) wide += "é";
  std::string expected;
  for (int i = 0; i < 128; ++i) expected += "é";
  EXPECT_EQ(worker_error_text(wide, 0), expected + "…");
}

}  // namespace
}  // namespace mln::app
