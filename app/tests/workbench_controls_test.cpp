// The deck bar, the speed and pitch panel and the mixer inside the running
// workbench: what they push reaches the document through the dispatcher.

#include <gtest/gtest.h>

#include "app/tests/app_fixture.hpp"
#include "tests/support/kit_access.hpp"
#include "tests/support/kit_shapes.hpp"

namespace mln::app {
namespace {

// The harness and clock are declared before the app because the app is built from them. node()
// searches `out`, which frame() replaces, so a node is looked up again after each frame instead of
// being kept.
struct WorkbenchControls : ::testing::Test {
  testing::FakeClock clock;
  tessel::Harness h{tessel::HarnessSpec{.screen_size = {1600.0f, 1000.0f}}};
  std::unique_ptr<EditorApp> app = testing::make_windowed_test_app(h, clock);
  tessel::FrameOutput out;

  WorkbenchControls() { app->ui_state.startup_open = false; }
  void frame() { out = testing::run_app_frame(h, *app); }
  const tessel::AccessNode* node(std::string_view label, tessel::AccessRole role) const {
    return mln::test::find_access_node(out, role, label);
  }
};

TEST_F(WorkbenchControls, TheSpeedPanelSetsThePlaybackSpeed) {
  frame();
  frame();
  const tessel::AccessNode* readout = node("100%", tessel::AccessRole::Button);
  ASSERT_NE(readout, nullptr);
  ASSERT_NE(node("Open Audio", tessel::AccessRole::Button), nullptr);
  h.click(readout->rect.center());
  frame();
  frame();  // the popup's measuring frame, then the shown one
  const tessel::AccessNode* speed = node("Speed", tessel::AccessRole::Slider);
  ASSERT_NE(speed, nullptr);
  // The slider's travel is inset by 6 px at each end, hence the 12 px taken off the width. A
  // quarter of the way along gives 0.75 and the middle gives 1.0 in the next test, which fits a
  // straight scale from 0.5 to 1.5.
  h.click({speed->rect.min.x + 6.0f + 0.25f * (speed->rect.width() - 12.0f), speed->rect.center().y});
  frame();
  EXPECT_DOUBLE_EQ(app->document.speed, 0.75);
  frame();
  EXPECT_NE(node("75%", tessel::AccessRole::Button), nullptr);
}

TEST_F(WorkbenchControls, AClickedSpeedSliderTakesTheArrowKeys) {
  frame();
  frame();
  const tessel::AccessNode* readout = node("100%", tessel::AccessRole::Button);
  ASSERT_NE(readout, nullptr);
  h.click(readout->rect.center());
  frame();
  frame();
  const tessel::AccessNode* speed = node("Speed", tessel::AccessRole::Slider);
  ASSERT_NE(speed, nullptr);
  // The middle is the speed already set, so this click only moves the keyboard focus to the
  // slider.
  h.click(speed->rect.center());
  frame();
  ASSERT_DOUBLE_EQ(app->document.speed, 1.0);
  // Each key press is one step of 0.01.
  for (const double expected : {0.99, 0.98}) {
    h.press_key(tessel::Key::ArrowLeft);
    frame();
    EXPECT_DOUBLE_EQ(app->document.speed, expected);
  }
  ASSERT_NE(node("Speed", tessel::AccessRole::Slider), nullptr) << "the panel stays open";
}

TEST_F(WorkbenchControls, TheMastersUnityButtonResetsItsGain) {
  app->document.master_gain = 1.5f;
  frame();
  frame();
  ASSERT_NE(node("Orig", tessel::AccessRole::RadioButton), nullptr);
  std::optional<tessel::Vec2> unity;
  // The button is found by its painted text; its middle is the text's position plus half its size.
  for (const auto& t : test::shapes_of<tessel::TextShape>(out)) {
    if (t.shape.galley->text == "0 dB") unity = t.shape.pos + t.shape.galley->size * 0.5f;
  }
  ASSERT_TRUE(unity);
  h.click(*unity);
  frame();
  EXPECT_FLOAT_EQ(app->document.master_gain, 1.0f);
}

}  // namespace
}  // namespace mln::app
