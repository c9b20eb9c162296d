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

std::vector<std::uint64_t> toast_ids(const EditorApp& app) {
  std::vector<std::uint64_t> ids;
  for (const ToastView& t : app.toasts_view) ids.push_back(t.id);
  return ids;
}

TEST(Toasts, AFifthToastPushesOutTheOldestAndIdsGoOn) {
  FakeClock clock;
  auto app = testing::make_test_app(clock);
  for (int i = 1; i <= 5; ++i) push_toast(*app, "t" + std::to_string(i), ToastLevel::Info);
  EXPECT_EQ(toast_ids(*app), (std::vector<std::uint64_t>{2, 3, 4, 5}));
  EXPECT_EQ(app->toasts_view.front().text, "t2");
  dismiss_toast(*app, 3);
  push_toast(*app, "t6", ToastLevel::Error);
  EXPECT_EQ(toast_ids(*app), (std::vector<std::uint64_t>{2, 4, 5, 6}));
  EXPECT_EQ(app->toasts_view.back().level, ToastLevel::Error);
}

TEST(Toasts, AToastLivesUntilItsWholeSecondAgePassesFive) {
  FakeClock clock;
  auto app = testing::make_test_app(clock);
  push_toast(*app, "saved", ToastLevel::Success);
  clock.advance(5900ms);
  expire_toasts(*app);
  EXPECT_EQ(app->toasts_view.size(), 1u);
  ASSERT_TRUE(next_toast_expiry(*app));
  EXPECT_EQ(*next_toast_expiry(*app), std::chrono::steady_clock::duration(100ms));
  clock.advance(100ms);
  expire_toasts(*app);
  EXPECT_TRUE(app->toasts_view.empty());
  EXPECT_FALSE(next_toast_expiry(*app));
}

TEST(Toasts, DismissingOneOfTwoEqualTextsRemovesOnlyThatId) {
  FakeClock clock;
  auto app = testing::make_test_app(clock);
  push_toast(*app, "same", ToastLevel::Info);
  push_toast(*app, "same", ToastLevel::Info);
  dismiss_toast(*app, 1);
  EXPECT_EQ(toast_ids(*app), (std::vector<std::uint64_t>{2}));
}

TEST(StatusLine, AnEmptySessionInvitesADrop) {
  FakeClock clock;
  auto app = testing::make_test_app(clock);
  EXPECT_EQ(app->status_main, "Ready · Drop an audio file or press Ctrl+O to begin");
  EXPECT_EQ(app->status_detail, "E A D G");
  app->settings.locale = Language::ZhHant;
  refresh_status_line(*app);
  EXPECT_EQ(app->status_main, "就绪 · 拖入音频文件或按 Ctrl+O 开始扒谱");
}

TEST(StatusLine, TheDetailCountsNotesWithTuningAndTempo) {
  domain::SessionDocument doc;
  doc.notes.resize(42);
  doc.tuning = domain::Tuning::DropD;
  EXPECT_EQ(status_detail_text(doc, Language::En), "42 notes · D A D G · 120 BPM");
  doc.tempo_bpm = 97.5f;
  EXPECT_EQ(status_detail_text(doc, Language::En), "42 notes · D A D G · 98 BPM");
  doc.tempo_bpm = 12.0f;  // too slow to be a tempo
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
  const CurrentJob idle;
  doc.transport_status.playing = static_cast<std::uint8_t>(playback::PlayingState::Playing);
  EXPECT_EQ(status_main_text(doc, idle, Language::En), "Playing");
  doc.title = "Take 2";
  EXPECT_EQ(status_main_text(doc, idle, Language::Ja), "Playing · Take 2");
  EXPECT_EQ(status_main_text(doc, idle, Language::ZhCn), "播放中 · Take 2");
  doc.transport_status.playing = 0;
  EXPECT_EQ(status_main_text(doc, idle, Language::En), "Ready · Take 2");
  doc.is_demo = true;
  EXPECT_EQ(status_main_text(doc, idle, Language::En), "Ready · Take 2 (Built-in Groove)");
}

TEST(WindowTitle, MarksUnsavedWorkOnlyWithATitle) {
  domain::SessionDocument doc;
  doc.dirty = true;
  EXPECT_EQ(window_title_text(doc), "Marrowline");
  doc.title = "Groove";
  EXPECT_EQ(window_title_text(doc), "Marrowline · Groove •");
  doc.dirty = false;
  EXPECT_EQ(window_title_text(doc), "Marrowline · Groove");
}

}  // namespace
}  // namespace mln::app
