/*
 * Drives the speed and pitch controls the way a user would and checks what they show and which
 * actions they push. A test writes values into `doc`, draws a run, sends pointer or key input and
 * draws again, because the control answers input only while it is drawn. The helpers then read the
 * last pushed action. Two further tests call the text and range functions directly, and the last
 * one builds a slider of its own.
 */
#include "app/views/deck/speed_pitch_panel.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "app/state/text_catalog.hpp"
#include "app/tests/view_harness.hpp"
#include "app/views/deck/step_slider.hpp"

namespace mln::app {
namespace {

using tessel::AccessRole;
using tessel::Key;

// `doc` is read again inside each run, so a value written by a test shows up only after the next
// show_panel().
struct SpeedPitchFixture : ::testing::Test, testing::ViewHarness {
  void show_panel() {
    run({400.0f, 200.0f}, [&](tessel::Region& pane) {
      speed_pitch_panel(pane, speed_pitch_values(doc), app_catalog(std::uint8_t{0}), actions);
    });
  }
  void show_readout() {
    run({400.0f, 40.0f}, [&](tessel::Region& pane) {
      speed_pitch_readout(pane, view, app_catalog(std::uint8_t{0}), actions);
    });
  }
  // The reference lives in the output of the last run, so read it before drawing again.
  const tessel::AccessNode& slider(std::string_view label) { return at(label, AccessRole::Slider); }
  // A point `t` of the way along a slider's track.
  tessel::Vec2 along(std::string_view label, float t) {
    // The usable track is inset by 6 px at both ends. On a slider 208 px wide, t = 0.25 lies 6 +
    // 0.25 * 196 = 55 px from its left edge.
    const tessel::Rect r = slider(label).rect;
    return {r.min.x + 6.0f + t * (r.width() - 12.0f), r.center().y};
  }
  // The last push wins, and none means that no speed was pushed at all, which differs from a push
  // of the unchanged value.
  std::optional<double> pushed_speed() const {
    const auto s = pushed<actions::SetSpeed>();
    return s.empty() ? std::nullopt : std::optional<double>(s.back().speed);
  }
  std::optional<float> pushed_pitch() const {
    const auto s = pushed<actions::SetPitch>();
    return s.empty() ? std::nullopt : std::optional<float>(s.back().semitones);
  }
};

TEST(SpeedPitchReadout, TextsFromTheDocument) {
  auto text = [](double speed, float pitch) {
    domain::SessionDocument doc = domain::new_session_document(false, true);
    doc.speed = speed;
    doc.pitch_shift = pitch;
    return speed_pitch_text(speed_pitch_values(doc));
  };
  EXPECT_EQ(text(1.0, 0.0f), "100%");
  EXPECT_EQ(text(0.85, -2.0f), "85% -2");
  EXPECT_EQ(text(1.0, 3.0f), "100% +3");
  // The pitch is rounded to whole semitones and left out when that gives 0, so 0.4 shows the speed
  // alone.
  EXPECT_EQ(text(1.0, -2.5f), "100% -3") << "halves away from zero";
  EXPECT_EQ(text(0.5, 0.4f), "50%");
  // NaN in either value must not reach the text: the speed reads as 0 and the pitch as no shift.
  EXPECT_EQ(text(std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN()), "0%");
}

TEST_F(SpeedPitchFixture, ResetIsOffAtTheDefaultsAndResets) {
  show_panel();
  EXPECT_FALSE(at("Reset", AccessRole::Button).enabled);
  EXPECT_EQ(slider("Speed").value, "100 %");
  EXPECT_EQ(slider("Pitch").value, "0 st");
  doc.pitch_shift = 2.0f;
  show_panel();
  EXPECT_EQ(slider("Pitch").value, "+2 st");
  ASSERT_TRUE(at("Reset", AccessRole::Button).enabled);
  // The click is only sent here; the button takes it in the show_panel() that follows.
  h.click(at("Reset", AccessRole::Button).rect.center());
  show_panel();
  EXPECT_EQ(pushed<actions::ResetSpeedPitch>().size(), 1u);
  // With the pitch back at 0, the speed alone has to enable the button.
  doc.pitch_shift = 0.0f;
  doc.speed = 0.9;
  show_panel();
  EXPECT_TRUE(at("Reset", AccessRole::Button).enabled);
}

TEST_F(SpeedPitchFixture, DoubleClickRestoresTheDefaults) {
  doc.speed = 1.3;
  doc.pitch_shift = -4.0f;
  show_panel();
  for (const char* label : {"Speed", "Pitch"}) {
    // A plain click at 0.9 would give 140 % or +4 st, so the defaults expected below can only come
    // from the double click.
    const tessel::Vec2 p = along(label, 0.9f);
    h.press_pointer(p, tessel::PointerButton::Primary, 2);
    h.release_pointer(p, tessel::PointerButton::Primary, 2);
    show_panel();
  }
  // Exactly one push: the press and release must not also set the value under the pointer.
  ASSERT_EQ(pushed<actions::SetPitch>().size(), 1u);
  EXPECT_EQ(pushed_pitch(), 0.0f);
  doc.pitch_shift = -4.0f;
  // The loop's last run was the one for Pitch, so the speed is reset once more to be read from the
  // latest run.
  const tessel::Vec2 p = along("Speed", 0.9f);
  h.press_pointer(p, tessel::PointerButton::Primary, 2);
  h.release_pointer(p, tessel::PointerButton::Primary, 2);
  show_panel();
  EXPECT_EQ(pushed_speed(), 1.0);
}

TEST_F(SpeedPitchFixture, ClicksOnTheTrackTruncateTowardZero) {
  struct Case {
    const char* slider;
    float t;
    double expected;
  };
  // The value is min + t * (max - min), cut toward zero. On the pitch range of -6 to 6, t = 0.45
  // gives -0.6 and so 0, where rounding down would give -1; t = 0.30 gives -2.4 and so -2.
  const Case cases[] = {
      {"Speed", 0.25f, 75.0}, {"Speed", 0.0f, 50.0}, {"Speed", 1.0f, 150.0},
      {"Pitch", 0.45f, 0.0},  {"Pitch", 0.30f, -2.0}, {"Pitch", 0.9f, 4.0},
  };
  for (const Case& c : cases) {
    // No case expects 110 % or +1 st, so each click has to change the value.
    doc.speed = 1.1;
    doc.pitch_shift = 1.0f;
    show_panel();
    h.click(along(c.slider, c.t));
    show_panel();
    if (std::string_view(c.slider) == "Speed") {
      EXPECT_EQ(pushed_speed(), c.expected / 100.0) << c.slider << " at " << c.t;
    } else {
      EXPECT_EQ(pushed_pitch(), static_cast<float>(c.expected)) << c.slider << " at " << c.t;
    }
    h.click({700.0f, 150.0f});  // elsewhere: the next case starts unfocused
    show_panel();
  }
}

TEST_F(SpeedPitchFixture, KeyboardStepsWhileFocused) {
  struct Case {
    const char* slider;
    Key key;
    tessel::Modifiers mods;
    std::optional<double> expected;  // none: nothing pushed
  };
  const tessel::Modifiers none{}, shift{.shift = true}, ctrl{.ctrl = true};
  // The rows fit a step that is a share of the range, with the sum cut toward zero. A hundredth of
  // the speed range is 1, giving 101, but of the 12 semitones it is 0.12, and a page's twentieth
  // is 0.6, so both leave the pitch at 0. A Shift step is below 1 %: downward it cuts to 99,
  // upward back to 100, and an unchanged value is not pushed.
  const Case cases[] = {
      {"Speed", Key::ArrowRight, none, 101.0}, {"Speed", Key::PageDown, none, 95.0},
      {"Speed", Key::End, none, 150.0},        {"Speed", Key::Home, none, 50.0},
      {"Speed", Key::ArrowLeft, shift, 99.0},  {"Speed", Key::ArrowRight, shift, std::nullopt},
      {"Speed", Key::ArrowUp, none, 101.0},    {"Speed", Key::ArrowRight, ctrl, std::nullopt},
      {"Pitch", Key::ArrowRight, none, std::nullopt}, {"Pitch", Key::ArrowLeft, none, std::nullopt},
      {"Pitch", Key::PageUp, none, std::nullopt},     {"Pitch", Key::PageDown, none, std::nullopt},
      {"Pitch", Key::Home, none, -6.0},               {"Pitch", Key::End, none, 6.0},
  };
  for (const Case& c : cases) {
    doc.speed = 1.0;
    doc.pitch_shift = 0.0f;
    show_panel();
    // Focus is requested by id because a click on the track would also move the value. The id
    // comes from the run just drawn.
    h.ctx().request_focus(slider(c.slider).id, true);
    h.set_modifiers(c.mods);
    h.press_key(c.key, c.mods);
    show_panel();
    h.set_modifiers({});
    const bool speed = std::string_view(c.slider) == "Speed";
    // Speed is pushed as a factor and pitch as a float; both become doubles in the units of the
    // table.
    const auto got = speed ? pushed_speed().transform([](double s) { return s * 100.0; })
                           : pushed_pitch().transform([](float p) { return static_cast<double>(p); });
    // This has to stop the test on a mismatch, since `c.expected` is dereferenced below whenever
    // `got` holds a value.
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.slider << " key " << int(c.key);
    if (got) {
      EXPECT_NEAR(*got, *c.expected, 1e-9) << c.slider << " key " << int(c.key);
    }
  }
}

TEST_F(SpeedPitchFixture, UnfocusedSlidersIgnoreKeys) {
  show_panel();
  // With focus, End would push the top of the range.
  h.press_key(Key::End);
  show_panel();
  EXPECT_TRUE(actions.empty());
}

TEST_F(SpeedPitchFixture, TheReadoutOpensThePanelInAPopup) {
  doc.speed = 0.85;
  doc.pitch_shift = -2.0f;
  show_readout();
  // A copy: the next run replaces the output the node lives in.
  const tessel::AccessNode button = at("85% -2", AccessRole::Button);
  EXPECT_EQ(node("Speed", AccessRole::Slider), nullptr);
  h.click(button.rect.center());
  show_readout();
  show_readout();  // a new popup is measured first
  ASSERT_NE(node("Speed", AccessRole::Slider), nullptr);
  EXPECT_EQ(slider("Speed").value, "85 %");
  EXPECT_EQ(slider("Pitch").value, "-2 st");
  // Measured against the copied button: the panel must open below it, not over it.
  EXPECT_GE(slider("Speed").rect.min.y, button.rect.max.y);
  EXPECT_FLOAT_EQ(slider("Speed").rect.width(), 208.0f);
  h.click({900.0f, 600.0f});  // outside
  show_readout();
  show_readout();
  EXPECT_EQ(node("Speed", AccessRole::Slider), nullptr);
}

TEST(SliderRange, MappingAndSteps) {
  const SliderRange speed = *slider_range(50, 150);
  EXPECT_DOUBLE_EQ(slider_fraction(speed, 75), 0.25);
  EXPECT_DOUBLE_EQ(slider_fraction(speed, 10), 0.0);
  EXPECT_EQ(slider_value_at(speed, std::numeric_limits<double>::infinity()), std::nullopt);
  EXPECT_EQ(slider_value_at(speed, std::numeric_limits<double>::quiet_NaN()), std::nullopt);
  EXPECT_EQ(slider_stepped(speed, 100, 0.0), std::nullopt);
  // The step is a share of the range: -0.6 * 100 takes 100 to 40, which is held at the minimum of
  // 50.
  EXPECT_EQ(slider_stepped(speed, 100, -0.6), 50);
  const SliderRange one = *slider_range(3, 3);
  // A range of one value has zero width, so the fraction is set to 0 instead of dividing 0 by 0.
  EXPECT_DOUBLE_EQ(slider_fraction(one, 3), 0.0);
  EXPECT_EQ(slider_stepped(one, 3, 0.5), std::nullopt);
  EXPECT_EQ(slider_range(2, 1), std::nullopt);
}

TEST_F(SpeedPitchFixture, ASliderWithoutARangeIsShownButDoesNotReact) {
  std::int32_t value = 4;
  bool changed = false;
  auto show = [&] {
    run({300.0f, 60.0f}, [&](tessel::Region& pane) {
      StepSliderConfig c;
      c.id = tessel::Id::from_text("broken");
      c.value = &value;
      c.label = "Broken";
      // min above max makes no range, as in slider_range(2, 1) above.
      c.min = 5;
      c.max = 1;
      // Overwritten by each run, so it tells only about the last one; focus, click and key are
      // therefore all sent before a single show().
      changed = step_slider(pane, c).changed;
    });
  };
  show();
  ASSERT_NE(node("Broken", AccessRole::Slider), nullptr);
  EXPECT_FALSE(slider("Broken").enabled);
  h.ctx().request_focus(slider("Broken").id, true);
  h.click(slider("Broken").rect.center());
  h.press_key(Key::End);
  show();
  EXPECT_FALSE(changed);
  EXPECT_EQ(value, 4);
  EXPECT_FALSE(h.ctx().has_focus(slider("Broken").id));
}

}  // namespace
}  // namespace mln::app
