/*
 * Draws the update dialog and its menu row through a headless UI harness and checks the text,
 * buttons and actions that come back. DialogHost keeps one input across frames and records a
 * response for each run of the dialog, while free helpers search a frame's shapes and access
 * nodes. A test sets the phase, lets the dialog settle, takes a button's rectangle from that
 * frame, queues a click and runs one more frame to read the result. The host never applies the
 * returned actions, so the phase stays as the test set it.
 */
#include "kit/update/update_dialog.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kit/tessel/ui/harness.hpp"

namespace mln::update {
namespace {

// The default of 1234567 bytes is what the dialog tests expect to see as "1.2 MB". Fields not set
// here keep their defaults.
Download offered(std::uint64_t size = 1234567) {
  Download d;
  d.version = "2.0.1";
  d.file_name = "marrowline-2.0.1-linux-x64.AppImage";
  d.size = size;
  return d;
}

std::vector<std::string> texts_of(const tessel::FrameOutput& out) {
  std::vector<std::string> texts;
  for (const tessel::ClippedShape& s : out.shapes) {
    if (const auto* t = std::get_if<tessel::TextShape>(&s.shape); t && t->galley) texts.push_back(t->galley->text);
  }
  return texts;
}

// A case-sensitive substring search within one text shape at a time. The case matters:
// "Automatically check for updates" on the switch does not count as "Check for updates", so a
// phase can be checked for lacking the button. A phrase split over two shapes would not be found.
bool shows(const tessel::FrameOutput& out, std::string_view text) {
  const auto texts = texts_of(out);
  return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.find(text) != std::string::npos; });
}

// Unlike shows(), this needs the whole label to match and returns the first such node, or nullopt
// when there is none.
std::optional<tessel::Rect> node_rect(const tessel::FrameOutput& out, std::string_view label) {
  for (const tessel::AccessNode& n : out.access_nodes) {
    if (n.label == label) return n.rect;
  }
  return std::nullopt;
}

struct DialogHost {
  tessel::Harness h;
  UpdateDialogInput input{update_dialog_id(), "0.1.14", true, phase::Idle{}, &update_texts_for(std::nullopt)};
  std::vector<UpdateDialogResponse> responses;

  tessel::FrameOutput frame() {
    return h.run([&](tessel::Context& ctx) { responses.push_back(show_update_dialog(ctx, input)); });
  }
  // Past the hidden sizing pass and the entrance motion.
  tessel::FrameOutput settle() {
    // The clock moves one second ahead of both frames, and the second frame's output is returned,
    // so callers click on final positions.
    h.advance_time(1.0);
    frame();
    h.advance_time(1.0);
    return frame();
  }
};

TEST(UpdateDialog, EachPhaseShowsItsBlockAndFooter) {
  struct Case {
    UpdatePhase phase;
    std::vector<std::string_view> texts;
    std::vector<std::string_view> absent;
  };
  // Sizes carry one decimal: 500000 of 1234567 bytes reads "0.5 / 1.2 MB". The 0 of 0 row covers a
  // download whose total is zero, and the absent lists pin buttons and notices that must not show
  // in that phase.
  const Case cases[] = {
      {phase::Idle{}, {"Software Update", "v0.1.14", "Automatically check for updates", "Check for updates", "Close"}, {}},
      {phase::Checking{}, {"Checking…"}, {"Check for updates"}},
      {phase::UpToDate{}, {"You are up to date", "Check for updates"}, {}},
      {phase::Available{offered()}, {"New version", "1.2 MB", "v2.0.1", "Download update"}, {}},
      {phase::Downloading{500000, 1234567}, {"Downloading", "0.5 / 1.2 MB"}, {"Download update"}},
      {phase::Downloading{0, 0}, {"0.0 / 0.0 MB"}, {}},
      {phase::Ready{offered(), "/tmp/x.AppImage", std::nullopt}, {"Show downloaded installer", "Install update"},
       {"Update did not complete"}},
      {phase::Ready{offered(), "/tmp/x.AppImage", "The saved installer failed verification."},
       {"Update did not complete", "The saved installer failed verification.", "Install update"}, {}},
      {phase::Preparing{}, {"Preparing installation…"}, {"Install update"}},
      {phase::Done{}, {"Update ready. Save your work"}, {"Check for updates"}},
      {phase::Error{"HTTP status 503"}, {"Update did not complete", "HTTP status 503", "Check for updates"}, {}},
      {phase::Incomplete{}, {"Update did not complete", "Check for updates"}, {}},
  };
  for (const Case& c : cases) {
    // A fresh host for each row keeps UI memory of one phase from reaching the next.
    DialogHost d;
    d.input.phase = c.phase;
    const tessel::FrameOutput out = d.settle();
    for (std::string_view t : c.texts) EXPECT_TRUE(shows(out, t)) << "phase " << c.phase.index() << ": " << t;
    for (std::string_view t : c.absent) EXPECT_FALSE(shows(out, t)) << "phase " << c.phase.index() << ": " << t;
    // Drawing without input must neither close the dialog nor ask for anything.
    EXPECT_FALSE(d.responses.back().closed);
    EXPECT_TRUE(d.responses.back().actions.empty());
  }
}

TEST(UpdateDialog, TraditionalChineseTexts) {
  DialogHost d;
  d.input.texts = &update_texts_for(tessel::Language::ZhHant);
  d.input.phase = phase::Available{offered()};
  const tessel::FrameOutput out = d.settle();
  EXPECT_TRUE(shows(out, "可更新至"));
  EXPECT_TRUE(shows(out, "軟體更新"));
}

TEST(UpdateDialog, DownloadAndCloseInOneFrameGiveBoth) {
  DialogHost d;
  d.input.phase = phase::Available{offered()};
  const tessel::FrameOutput out = d.settle();
  const auto download = node_rect(out, "Download update");
  ASSERT_TRUE(download);
  // The pointer presses Download; Escape asks to close in the same frame.
  d.h.click(download->center());
  d.h.press_key(tessel::Key::Escape);
  d.frame();
  const UpdateDialogResponse& r = d.responses.back();
  // The size is asserted first because the next lines index the vector. Closing must not swallow
  // the action pressed in the same frame.
  ASSERT_EQ(r.actions.size(), 1u);
  ASSERT_TRUE(std::holds_alternative<dialog_action::StartDownload>(r.actions[0]));
  EXPECT_EQ(std::get<dialog_action::StartDownload>(r.actions[0]).download.version, "2.0.1");
  EXPECT_TRUE(r.closed);
}

TEST(UpdateDialog, FooterButtonsAndTheSwitchGiveTheirActions) {
  DialogHost d;
  d.input.phase = phase::Ready{offered(), "/tmp/u.AppImage", std::nullopt};
  tessel::FrameOutput out = d.settle();
  d.h.click(node_rect(out, "Install update")->center());
  d.frame();
  ASSERT_EQ(d.responses.back().actions.size(), 1u);
  // This reference points into the responses vector, so it must not be used after the settle()
  // below, which appends and may reallocate.
  const auto& install = std::get<dialog_action::StartInstall>(d.responses.back().actions[0]);
  EXPECT_EQ(install.path, "/tmp/u.AppImage");

  // The phase is still Ready after the install click, so the same footer is drawn again and its
  // positions are read afresh.
  out = d.settle();
  d.h.click(node_rect(out, "Show downloaded installer")->center());
  d.frame();
  ASSERT_EQ(d.responses.back().actions.size(), 1u);
  EXPECT_EQ(std::get<dialog_action::ShowInstaller>(d.responses.back().actions[0]).path, "/tmp/u.AppImage");

  // The switch: one SetAutomatic with the new value.
  out = d.settle();
  std::optional<tessel::Rect> toggle;
  for (const tessel::AccessNode& n : out.access_nodes) {
    // Found by role instead of label; with several check boxes the last one would win.
    if (n.role == tessel::AccessRole::CheckBox) toggle = n.rect;
  }
  ASSERT_TRUE(toggle);
  d.h.click(toggle->center());
  d.frame();
  ASSERT_EQ(d.responses.back().actions.size(), 1u);
  // The input has the automatic setting on, so a click asks for off.
  EXPECT_FALSE(std::get<dialog_action::SetAutomatic>(d.responses.back().actions[0]).value);

  out = d.settle();
  d.h.click(node_rect(out, "Close")->center());
  d.frame();
  EXPECT_TRUE(d.responses.back().closed);
  EXPECT_TRUE(d.responses.back().actions.empty());
}

TEST(UpdateMenuRow, NothingBeforeTheControllerThenTheIconByPhaseAndAClickOpens) {
  tessel::Harness h;
  bool clicked = false;
  auto row = [&](tessel::Region& r) { clicked = update_menu_row(r); };
  tessel::FrameOutput out = h.run_panel(row);
  // With no controller stored in the harness memory the row draws nothing at all, so it leaves no
  // access nodes.
  EXPECT_TRUE(out.access_nodes.empty());

  UpdateControllerState state;
  state.phase = phase::Available{offered()};
  auto controller = std::make_shared<UpdateController>(state, UpdateControllerSpec{}, RepaintNotifier([] {}));
  // The row finds the controller under this key. The test keeps its own shared pointer to change
  // the phase and read the state afterwards.
  h.memory().insert_temp(update_controller_key(), controller);
  struct Case {
    UpdatePhase phase;
    std::uint16_t icon;
  };
  const Case cases[] = {{phase::Available{offered()}, 61}, {phase::Ready{offered(), "/tmp/a", {}}, 61},
                        {phase::Idle{}, 93},    {phase::Downloading{}, 93},
                        {phase::Error{"x"}, 93}, {phase::Incomplete{}, 93}};
  for (const Case& c : cases) {
    // The icon is computed from the phase alone. Storing the phase as well means the controller
    // ends the loop in Incomplete, which is the state the row is drawn with below.
    controller->with_state([&](UpdateControllerState& s) { s.phase = c.phase; });
    EXPECT_EQ(update_menu_icon(c.phase), c.icon);
  }
  out = h.run_panel(row);
  const auto rect = node_rect(out, "Software Update");
  ASSERT_TRUE(rect);
  EXPECT_FALSE(controller->snapshot().dialog_open);
  h.click(rect->center());
  // The queued click is handled in this frame: the row reports it to its caller and also opens the
  // dialog through the controller's state.
  h.run_panel(row);
  EXPECT_TRUE(clicked);
  EXPECT_TRUE(controller->snapshot().dialog_open);
}

TEST(UpdateDialog, ProgressBarNewIsAThinAccentBar) {
  // A fraction above the range is clamped, here 1.5 to 1.0.
  const tessel::ProgressConfig a = progress_bar_new("mr-busy-progress", 1.5f);
  EXPECT_EQ(a.id, tessel::Id::from_text("mr-busy-progress").value());
  EXPECT_EQ(a.fraction, 1.0f);
  EXPECT_FALSE(a.label);
  EXPECT_FALSE(a.detail);
  EXPECT_EQ(a.height, 6.0f);
  EXPECT_EQ(a.tone, tessel::NoticeTone::Info);
  EXPECT_EQ(a.busy, 0);
  // NaN needs its own case because comparisons with it are false, so std::clamp would hand it back
  // unchanged.
  EXPECT_EQ(progress_bar_new("x", std::numeric_limits<float>::quiet_NaN()).fraction, 0.0f);
  EXPECT_EQ(progress_bar_new("x", -2.0f).fraction, 0.0f);
}

}  // namespace
}  // namespace mln::update
