// Toasts (limits, ages, dismissal), the two status texts and the window
// title.

#include <gtest/gtest.h>

#include "app/state/status_line.hpp"
#include "app/state/toasts.hpp"
#include "app/tests/app_fixture.hpp"

namespace mln::app {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;

// Lists the ids in the order of the view, which runs from the oldest toast to the newest.
std::vector<std::uint64_t> toast_ids(const EditorApp& app) {
  std::vector<std::uint64_t> ids;
  for (const ToastView& t : app.toasts_view) ids.push_back(t.id);
  return ids;
}

TEST(Toasts, AFifthToastPushesOutTheOldestAndIdsGoOn) {
  FakeClock clock;
  auto app = testing::make_test_app(clock);
  // Ids start at 1 and at most four toasts stay, so the fifth push drops id 1.
  for (int i = 1; i <= 5; ++i) push_toast(*app, "t" + std::to_string(i), ToastLevel::Info);
  EXPECT_EQ(toast_ids(*app), (std::vector<std::uint64_t>{2, 3, 4, 5}));
  EXPECT_EQ(app->toasts_view.front().text, "t2");
  dismiss_toast(*app, 3);
  // Dismissing 3 left three toasts, so this one fits without pushing any out. It gets 6: a freed
  // id is not used again.
  push_toast(*app, "t6", ToastLevel::Error);
  EXPECT_EQ(toast_ids(*app), (std::vector<std::uint64_t>{2, 4, 5, 6}));
  EXPECT_EQ(app->toasts_view.back().level, ToastLevel::Error);
}

TEST(Toasts, AToastLivesUntilItsWholeSecondAgePassesFive) {
  FakeClock clock;
  auto app = testing::make_test_app(clock);
  push_toast(*app, "saved", ToastLevel::Success);
  // At 5900 ms the age is 5 whole seconds, which is not yet past five. It becomes 6 at 6000 ms, so
  // the toast has 100 ms left.
  clock.advance(5900ms);
  expire_toasts(*app);
  EXPECT_EQ(app->toasts_view.size(), 1u);
  ASSERT_TRUE(next_toast_expiry(*app));
  EXPECT_EQ(*next_toast_expiry(*app), std::chrono::steady_clock::duration(100ms));
  clock.advance(100ms);
  expire_toasts(*app);
  EXPECT_TRUE(app->toasts_view.empty());
  // With no toasts there is no expiry to wait for, so the result is empty and not a zero duration.
  EXPECT_FALSE(next_toast_expiry(*app));
}

TEST(Toasts, DismissingOneOfTwoEqualTextsRemovesOnlyThatId) {
  FakeClock clock;
  auto app = testing::make_test_app(clock);
  push_toast(*app, "same", ToastLevel::Info);
  push_toast(*app, "same", ToastLevel::Info);
  // The first push got id 1 and the second id 2; the equal text plays no part in the choice.
  dismiss_toast(*app, 1);
  EXPECT_EQ(toast_ids(*app), (std::vector<std::uint64_t>{2}));
}

TEST(StatusLine, AnEmptySessionInvitesADrop) {
  FakeClock clock;
  auto app = testing::make_test_app(clock);
  EXPECT_EQ(app->status_main, "Ready · Drop an audio file or press Ctrl+O to begin");
  EXPECT_EQ(app->status_detail, "E A D G");
  app->settings.locale = Language::ZhHant;
  // The status texts are stored in the app, so a new locale shows only after they have been built
  // again.
  refresh_status_line(*app);
  EXPECT_EQ(app->status_main, "就绪 · 拖入音频文件或按 Ctrl+O 开始扒谱");
}

TEST(StatusLine, TheDetailCountsNotesWithTuningAndTempo) {
  domain::SessionDocument doc;
  // The notes stay at their defaults, as the text needs nothing but their number.
  doc.notes.resize(42);
  doc.tuning = domain::Tuning::DropD;
  EXPECT_EQ(status_detail_text(doc, Language::En), "42 notes · D A D G · 120 BPM");
  doc.tempo_bpm = 97.5f;
  // The tempo is shown as a whole number, and 97.5 goes up to 98.
  EXPECT_EQ(status_detail_text(doc, Language::En), "42 notes · D A D G · 98 BPM");
  doc.tempo_bpm = 12.0f;  // too slow to be a tempo
  // A tempo out of range is not shown as it is: the text falls back to 120.
  EXPECT_EQ(status_detail_text(doc, Language::ZhCn), "42 音符 · D A D G · 120 BPM");
}

TEST(StatusLine, TheMainTextFollowsJobPlaybackAndDemo) {
  domain::SessionDocument doc;
  CurrentJob job;
  job.label = "Opening audio…";
  job.progress = 0.08f;  // 0.08f * 100 is just below 8 in float
  EXPECT_EQ(status_main_text(doc, job, Language::En), "Opening audio… (8%)");
  job.progress = 0.25f;
  EXPECT_EQ(status_main_text(doc, job, Language::En), "Opening audio… (25%)");
  // A job without a label is no job, so from here on the text comes from the playback state and
  // the title.
  const CurrentJob idle;
  doc.transport_status.playing = static_cast<std::uint8_t>(playback::PlayingState::Playing);
  EXPECT_EQ(status_main_text(doc, idle, Language::En), "Playing");
  doc.title = "Take 2";
  // Japanese gets the English wording here, while Chinese has its own.
  EXPECT_EQ(status_main_text(doc, idle, Language::Ja), "Playing · Take 2");
  EXPECT_EQ(status_main_text(doc, idle, Language::ZhCn), "播放中 · Take 2");
  doc.transport_status.playing = 0;
  EXPECT_EQ(status_main_text(doc, idle, Language::En), "Ready · Take 2");
  // The demo mark is added after the title and does not replace it.
  doc.is_demo = true;
  EXPECT_EQ(status_main_text(doc, idle, Language::En), "Ready · Take 2 (Built-in Groove)");
}

// The stall notice is worded in the user's language: each count it names,
// in whole milliseconds below a tenth of a second, else in tenths of seconds
// with the language's decimal mark.
TEST(StallNotice, NamesWhatFellBehindInEveryLanguage) {
  // Frames turn into seconds through the rate of 48000: 24000 frames are 0.5 s and 96000 are 2.0
  // s. With three counts set, the notice has to name all three, in a fixed order.
  const infra::PlaybackStall all{{.underruns = 3, .stand_in_frames = 24000, .held_frames = 96000}, 48000};
  const std::pair<Language, std::string_view> worded[] = {
      {Language::En, "Playback fell behind on a busy computer: the sound output ran dry 3 times, a track played "
                     "unconverted for 0.5 s, playback waited 2.0 s for a track"},
      {Language::ZhCn, "电脑繁忙，播放未能跟上：音频输出断流 3 次，一条音轨未经转换播放了 0.5 秒，播放等待音轨 2.0 秒"},
      {Language::ZhHant, "電腦忙碌，播放未能跟上：音訊輸出斷流 3 次，一條音軌未經轉換播放了 0.5 秒，播放等待音軌 2.0 秒"},
      {Language::Ja, "コンピューターが混み合っているため再生が遅れました：音声出力の途切れ 3 回、未変換のトラックを 0.5 秒再生、"
                     "トラックを 2.0 秒待機"},
      {Language::Ko, "컴퓨터가 바빠 재생이 밀렸습니다: 사운드 출력이 3번 끊김, 트랙이 0.5초 동안 변환 없이 재생됨, 트랙을 "
                     "기다리느라 재생이 2.0초 멈춤"},
      {Language::De, "Die Wiedergabe kam auf dem ausgelasteten Computer nicht mit: die Tonausgabe lief 3-mal leer, eine "
                     "Spur lief 0,5 s lang unkonvertiert, die Wiedergabe wartete 2,0 s auf eine Spur"},
      {Language::Fr, "La lecture a pris du retard sur un ordinateur très occupé : la sortie son a manqué de données 3 "
                     "fois, une piste a été lue sans conversion pendant 0,5 s, la lecture a attendu une piste pendant 2,0 s"},
      {Language::Es, "La reproducción se retrasó porque el equipo está muy ocupado: la salida de sonido se quedó sin "
                     "datos 3 veces, una pista sonó sin convertir durante 0,5 s, la reproducción esperó 2,0 s a una pista"},
      {Language::Pt, "A reprodução atrasou porque o computador está sobrecarregado: a saída de som ficou sem dados 3 "
                     "vezes, uma faixa tocou sem conversão por 0,5 s, a reprodução esperou 2,0 s por uma faixa"},
      {Language::Ru, "Воспроизведение не успевало на загруженном компьютере: число перебоев звукового вывода — 3, "
                     "дорожка 0,5 с звучала без преобразования, воспроизведение 2,0 с ждало дорожку"},
  };
  // One stall is worded in each listed language, so an entry shows both the translation and the
  // decimal mark, as in 0.5 against 0,5.
  for (const auto& [language, text] : worded) EXPECT_EQ(stall_notice_text(all, language), text);

  // Counts left at zero are not mentioned, and a single dry run reads as a word of its own instead
  // of a number.
  EXPECT_EQ(stall_notice_text({{.underruns = 1}, 48000}, Language::En),
            "Playback fell behind on a busy computer: the sound output ran dry once");
  EXPECT_EQ(stall_notice_text({{.underruns = 1}, 48000}, Language::De),
            "Die Wiedergabe kam auf dem ausgelasteten Computer nicht mit: die Tonausgabe lief einmal leer");
  // 480 / 48000 = 0.01 s, which is below a tenth of a second and so is given as 10 ms.
  EXPECT_EQ(stall_notice_text({{.stand_in_frames = 480}, 48000}, Language::En),
            "Playback fell behind on a busy computer: a track played unconverted for 10 ms");
  EXPECT_EQ(stall_notice_text({{.held_frames = 480}, 48000}, Language::Ru),
            "Воспроизведение не успевало на загруженном компьютере: воспроизведение 10 мс ждало дорожку");
  // Stops of the output, with their length.
  EXPECT_EQ(stall_notice_text({{.stops = 1, .stopped_frames = 96000}, 48000}, Language::En),
            "Playback fell behind on a busy computer: the sound stopped once for 2.0 s");
  // The stops share one total length: 36000 / 48000 = 0.75 s, shown in tenths as 0.8. With more
  // than one stop the text says that the length is for all of them together.
  EXPECT_EQ(stall_notice_text({{.underruns = 1, .stops = 3, .stopped_frames = 36000}, 48000}, Language::En),
            "Playback fell behind on a busy computer: the sound output ran dry once, the sound stopped 3 times, "
            "0.8 s in all");
  // 24000 / 48000 = 0.5 s, again as a total, with the German decimal comma.
  EXPECT_EQ(stall_notice_text({{.stops = 2, .stopped_frames = 24000}, 48000}, Language::De),
            "Die Wiedergabe kam auf dem ausgelasteten Computer nicht mit: der Ton setzte 2-mal aus, insgesamt 0,5 s");
}

TEST(WindowTitle, MarksUnsavedWorkOnlyWithATitle) {
  domain::SessionDocument doc;
  doc.dirty = true;
  // Without a title the unsaved mark is left out too, even though the document is dirty; it
  // returns once there is a title for it to follow.
  EXPECT_EQ(window_title_text(doc), "Marrowline");
  doc.title = "Groove";
  EXPECT_EQ(window_title_text(doc), "Marrowline · Groove •");
  doc.dirty = false;
  EXPECT_EQ(window_title_text(doc), "Marrowline · Groove");
}

}  // namespace
}  // namespace mln::app
