/*
 * Checks the masked text field: hiding and revealing its text, the status glow and message, and
 * the editor's size and text position. A fixture shows one field at a fixed place and reads the
 * result from the accessibility nodes and painted shapes of the latest pass. A click on the eye
 * shows up one pass late, because each pass draws with the state it started with; tests therefore
 * run two passes after a click before looking. The last test compares glyph positions between two
 * harnesses.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "kit/tessel/components/masked_field.hpp"
#include "kit/tessel/theme/colors.hpp"
#include "kit/tessel/ui/harness.hpp"
#include "tests/support/kit_shapes.hpp"

namespace tessel {
namespace {

using mln::test::shapes_of;

// One masked field at (20, 20).
struct MaskedFixture {
  Harness h;
  // Must not be empty, since an empty accessibility value is how masked() tells that the text is
  // hidden.
  std::string text = "hunter2";
  MaskedFieldConfig config{.id_salt = 4, .placeholder = "API key", .show_label = "Show", .hide_label = "Hide",
                           .secret = true};
  bool disabled = false;
  bool shown = true;
  Id editor;
  Theme theme;

  // Runs one pass and refreshes the theme and editor id. The field is skipped while shown is
  // false, but the id is still computed.
  FrameOutput frame() {
    return h.run_panel([&](Region& panel) {
      theme = current_theme(panel);
      ChildSpec spec;
      spec.max_rect = Rect::from_min_size({20, 20}, {400, 200});
      panel.child(spec, [&](Region& r) {
        if (disabled) r.disable();
        // Uses the same region and the same salt, 4, as the config; with either one different the
        // id would not be the editor's.
        editor = masked_field_editor_id(r, 4);
        MaskedFieldConfig c = config;
        // Set on a copy in each pass, so the config members can be changed freely by a test while
        // the pointer leads to the fixture's text.
        c.text = &text;
        if (shown) masked_text_field(r, c);
      });
    });
  }
  // The eye is centred 14 px in from the right edge, half the field's height.
  Vec2 eye() const { return {20 + 260 - 14, 20 + 14}; }  // 260 wide, 28 high (comfortable)
  // Returns the first node of the role in the latest pass, or null; the pointer refers to the
  // harness's last output, so take it again after another pass.
  const AccessNode* node(AccessRole role) const {
    for (const AccessNode& n : h.last().access_nodes) {
      if (n.role == role) return &n;
    }
    return nullptr;
  }
  std::string eye_label() const { return node(AccessRole::Button) ? node(AccessRole::Button)->label : "<none>"; }
  // Call it after a pass that showed the field, since it reads the text input's node directly.
  bool masked() const { return node(AccessRole::TextInput)->value.empty(); }
  // Outside strokes are the glow.
  std::optional<Color32> glow(const FrameOutput& out) const {
    // The glow is recognised as a 3 px stroke drawn outside its rectangle; nothing is returned
    // when no such stroke was painted.
    for (const auto& r : shapes_of<RectShape>(out)) {
      if (r.shape.stroke_kind == StrokeKind::Outside && r.shape.stroke.width == 3.0f) return r.shape.stroke.color;
    }
    return std::nullopt;
  }
};

TEST(MaskedField, StartsMaskedAndTheEyeTogglesWithLabelsOfThePassStart) {
  MaskedFixture f;
  f.frame();
  EXPECT_TRUE(f.masked());
  EXPECT_EQ(f.eye_label(), "Show");
  // The click flips the state during the next pass, which has already drawn "Show"; the pass after
  // it is the first to say "Hide".
  f.h.click(f.eye());
  f.frame();
  EXPECT_EQ(f.eye_label(), "Show");  // the state at the start of the pass
  f.frame();
  EXPECT_FALSE(f.masked());
  EXPECT_EQ(f.eye_label(), "Hide");
  f.h.click(f.eye());
  f.frame();
  f.frame();
  EXPECT_TRUE(f.masked());
}

TEST(MaskedField, AReShownFieldIsMaskedAgain) {
  MaskedFixture f;
  f.frame();
  f.h.click(f.eye());
  f.frame();
  f.frame();
  ASSERT_FALSE(f.masked());
  // A single pass without the field is enough to drop the revealed state, so a secret does not
  // reappear in the clear when its field comes back.
  f.shown = false;
  f.frame();
  f.shown = true;
  f.frame();
  EXPECT_TRUE(f.masked());
}

TEST(MaskedField, ADisabledFieldIgnoresTheEyeAndHasNoGlow) {
  MaskedFixture f;
  f.disabled = true;
  // An error status glows on an enabled field, so the missing glow below is due to the disabled
  // state.
  f.config.status = FieldStatus::Error;
  f.frame();
  f.h.click(f.eye());
  f.frame();
  const FrameOutput out = f.frame();
  EXPECT_TRUE(f.masked());
  EXPECT_FALSE(f.glow(out).has_value());
}

TEST(MaskedField, ValidShowsACheckOnlyWithoutSecretMode) {
  for (const bool secret : {false, true}) {
    MaskedFixture f;
    f.config.secret = secret;
    f.config.status = FieldStatus::Valid;
    const FrameOutput out = f.frame();
    const Color32 success = f.theme.success;
    bool check = false;
    // The check may be drawn as a path, line segments or circles, so the success colour is looked
    // for in all three.
    for (const auto& p : shapes_of<PathShape>(out)) check = check || p.shape.fill == success || p.shape.stroke.color == success;
    for (const auto& l : shapes_of<LineSegmentShape>(out)) check = check || l.shape.stroke.color == success;
    for (const auto& c : shapes_of<CircleShape>(out)) check = check || c.shape.fill == success;
    EXPECT_EQ(check, !secret) << secret;
    // The accessible button is the eye, which exists in secret mode alone, the mode that leaves
    // out the check.
    EXPECT_EQ(f.node(AccessRole::Button) != nullptr, secret);
  }
}

TEST(MaskedField, WarningAndErrorGlowFaintlyAndShowTheirMessage) {
  struct Case {
    FieldStatus status;
    std::string message;
    bool glow;
    bool line;
  };
  const Case cases[] = {
      {FieldStatus::None, "x", false, false},      {FieldStatus::Valid, "x", false, false},
      {FieldStatus::Warning, "Check it", true, true}, {FieldStatus::Error, "Wrong", true, true},
      {FieldStatus::Error, "", true, false},
  };
  for (const Case& c : cases) {
    MaskedFixture f;
    f.config.secret = false;
    f.config.status = c.status;
    f.config.message = c.message;
    const FrameOutput out = f.frame();
    const auto g = f.glow(out);
    EXPECT_EQ(g.has_value(), c.glow) << static_cast<int>(c.status);
    if (g) EXPECT_EQ(g->a, 17);
    // An empty message is ruled out first, or a label with empty text could pass for the message
    // line. That matters for the last case: an error without a message glows but adds no line.
    const bool line = std::any_of(out.access_nodes.begin(), out.access_nodes.end(), [&](const AccessNode& n) {
      return n.role == AccessRole::Label && !c.message.empty() && n.label == c.message;
    });
    EXPECT_EQ(line, c.line) << static_cast<int>(c.status);
  }
}

TEST(MaskedField, FocusShowsTheGlowAtNearFullStrengthAtOnce) {
  MaskedFixture f;
  f.frame();
  f.h.ctx().request_focus(f.editor, true);
  // The first pass after the request is tested directly, so a glow that faded in from nothing
  // would fail.
  const FrameOutput out = f.frame();
  const auto g = f.glow(out);
  ASSERT_TRUE(g.has_value());
  EXPECT_GE(g->a, 32);  // round(38 x 0.85)
}

TEST(MaskedField, MonospaceIsHalfAPointSmaller) {
  const Theme theme = dark_theme();
  MaskedFieldConfig c{.size = ControlSize::Medium};
  EXPECT_EQ(masked_field_font(c, theme), FontId::proportional(13.0f));
  c.monospace = true;
  EXPECT_EQ(masked_field_font(c, theme), FontId::monospace(12.5f));
}

TEST(MaskedField, TheEditorKeepsAtLeast24Pixels) {
  MaskedFixture f;
  f.config.secret = false;
  f.config.width = 90;
  // The prefix of 60 characters would take up the whole 90 px field; the editor must keep its 24
  // px and still end at the field's right edge, x = 110.
  f.config.prefix = std::string(60, 'p');
  f.frame();
  const AccessNode* ed = f.node(AccessRole::TextInput);
  ASSERT_NE(ed, nullptr);
  EXPECT_GE(ed->rect.width(), 24.0f);
  EXPECT_FLOAT_EQ(ed->rect.max.x, 20.0f + 90.0f);
}

// The editor's glyphs against those of a kit label of the same text whose
// top is the field's top plus the margin: equal glyph tops put the editor's
// line at that margin.
TEST(MaskedField, TextStartsAtTheTopMarginOfTheDensity) {
  struct Case {
    bool comfortable;
    ControlSize size;
    float height, margin;
  };
  // The margin follows the density alone, 4 px when comfortable and 2 px otherwise, while the size
  // changes the height: Large without comfortable density is 34 high and still starts its text at
  // 2.
  for (const Case c : {Case{true, ControlSize::Auto, 28, 4}, {false, ControlSize::Auto, 24, 2},
                       {false, ControlSize::Large, 34, 2}, {true, ControlSize::Small, 24, 4}}) {
    Theme theme = dark_theme();
    theme.comfortable_density = c.comfortable;
    std::string text = "Bass 42";
    MaskedFieldConfig config{.id_salt = 4, .text = &text, .placeholder = "Key", .size = c.size};
    const FontId font = masked_field_font(config, theme);
    Harness field;
    for (int i = 0; i < 2; ++i) {
      field.run_panel([&](Region& panel) {
        install_theme(theme, panel.ctx());
        ChildSpec spec;
        spec.max_rect = Rect::from_min_size({20, 20}, {400, 200});
        panel.child(spec, [&](Region& r) { masked_text_field(r, config); });
      });
    }
    const AccessNode* editor = nullptr;
    for (const AccessNode& n : field.last().access_nodes) {
      if (n.role == AccessRole::TextInput) editor = &n;
    }
    ASSERT_NE(editor, nullptr);
    // The editor's rectangle covers the whole field, so its top says nothing about where the line
    // of text sits; the glyph bounds below do.
    EXPECT_EQ(editor->rect.min.y, 20.0f);
    EXPECT_EQ(editor->rect.height(), c.height) << "the editor spans the field";

    Harness label;
    for (int i = 0; i < 2; ++i) {
      label.run_panel([&](Region& panel) {
        // Drawn in the same font at the expected top. The x of 200 plays no part, as only vertical
        // positions are compared.
        panel.painter().text({200, 20 + c.margin}, Align2::left_top(), text, font, theme.text);
      });
    }
    // Editor glyphs and kit glyphs are reported separately, so each harness is asked for the kind
    // it drew.
    const auto drawn = field.glyph_bounds().editors;
    const auto expected = label.glyph_bounds().kit;
    ASSERT_TRUE(drawn && expected);
    EXPECT_EQ(drawn->min.y, expected->min.y) << "margin " << c.margin << ", height " << c.height;
    EXPECT_EQ(drawn->max.y, expected->max.y);
  }
}

}  // namespace
}  // namespace tessel
