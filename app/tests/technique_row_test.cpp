/*
 * Checks the row of technique buttons drawn for one note. The row reports a press in two ways: it
 * appends an action and it sets a flag that asks the menu to close. Tests draw a frame to learn
 * where the buttons are, click, and draw another frame in which the press is taken. The lookup
 * from technique to table position and text key is tested without drawing.
 */
#include "app/views/dock/technique_row.hpp"

#include <gtest/gtest.h>

#include "app/state/text_catalog.hpp"
#include "app/tests/scripted_app.hpp"
#include "kit/tessel/theme/theme.hpp"
#include "kit/tessel/ui/harness.hpp"
#include "tests/support/kit_access.hpp"
#include "tests/support/kit_shapes.hpp"

namespace mln::app {
namespace {

using mln::test::find_button;

// `actions` and `close` are handed to the row by reference and keep their contents from frame to
// frame, so a test with several presses has to clear them itself.
struct RowFixture {
  tessel::Harness h;
  domain::Note note = test::plain_note("note-1", 0, 500);
  std::vector<AppAction> actions;
  bool close = false;

  tessel::FrameOutput frame() {
    return h.run_panel([&](tessel::Region& ui) {
      technique_button_row(ui, app_catalog(tessel::Language::En), note, actions, close);
    });
  }
};

TEST(TechniqueRow, SixButtonsInOrderWithTheNotesOwnMarked) {
  RowFixture f;
  f.note.technique = domain::Technique::PullOff;
  const tessel::FrameOutput out = f.frame();
  float last_x = -1.0f;
  for (const char* label : {"Norm", "Ghost", "H-On", "P-Off", "Slide", "Slap"}) {
    const tessel::AccessNode* b = find_button(out, label);
    ASSERT_NE(b, nullptr) << label;
    EXPECT_GT(b->rect.min.x, last_x) << label;  // one row, left to right
    last_x = b->rect.min.x;
  }
  // Every button sits on the same line.
  EXPECT_FLOAT_EQ(find_button(out, "Norm")->rect.min.y, find_button(out, "Slap")->rect.min.y);
  // Only the note's own button is filled with the accent (the primary look).
  const tessel::Color32 accent = tessel::context_theme(f.h.ctx()).accent;
  // A label counts once if some accent-filled rectangle covers its button's centre, however many
  // such shapes were drawn.
  std::vector<std::string> filled;
  for (const char* label : {"Norm", "Ghost", "H-On", "P-Off", "Slide", "Slap"}) {
    for (const auto& r : mln::test::shapes_of<tessel::RectShape>(out)) {
      if (r.shape.fill == accent && r.shape.rect.contains(find_button(out, label)->rect.center())) {
        filled.emplace_back(label);
        break;
      }
    }
  }
  EXPECT_EQ(filled, std::vector<std::string>{"P-Off"});
  EXPECT_TRUE(f.actions.empty());
  EXPECT_FALSE(f.close);
}

TEST(TechniqueRow, APressPushesTheTechniqueAndClosesTheMenu) {
  RowFixture f;
  const tessel::FrameOutput out = f.frame();
  f.h.click(find_button(out, "Slide")->rect.center());
  f.frame();
  ASSERT_EQ(f.actions.size(), 1u);
  EXPECT_EQ(f.actions[0], AppAction(actions::SetTechnique{static_cast<std::uint8_t>(domain::Technique::Slide)}));
  EXPECT_TRUE(f.close);
  // Pressing the note's current technique still sets it and closes.
  f.actions.clear();
  // Left set from the first press, the flag would let the check below pass without a second one.
  f.close = false;
  // The first frame's positions still hold, as the row does not depend on the pushed actions and
  // the note is unchanged.
  f.h.click(find_button(out, "Norm")->rect.center());
  f.frame();
  ASSERT_EQ(f.actions.size(), 1u);
  EXPECT_EQ(f.actions[0], AppAction(actions::SetTechnique{0}));
  EXPECT_TRUE(f.close);
}

TEST(TechniqueRow, PositionsAndKeysFollowTheTable) {
  EXPECT_EQ(technique_position(domain::Technique::Normal), 0u);
  EXPECT_EQ(technique_position(domain::Technique::Slap), 5u);
  // A value outside the table, such as 9, falls back to position 0, the place of Normal.
  EXPECT_EQ(technique_position(static_cast<domain::Technique>(9)), 0u);
  EXPECT_EQ(technique_text_key(domain::Technique::HammerOn), "tech.hammer");
}

}  // namespace
}  // namespace mln::app
