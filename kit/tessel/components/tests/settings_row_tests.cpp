/*
 * Pins down the row widths at which a settings row moves its control from beside the labels to
 * below them. The helper lays out one row in a harness panel and hands back the rectangles of row
 * and control, and the test reads the placement from the distance between their left edges.
 */
#include <gtest/gtest.h>

#include "kit/tessel/components/settings_row.hpp"
#include "kit/tessel/ui/harness.hpp"

namespace tessel {
namespace {

// Where the control landed, relative to the row, for a row `room` wide.
struct Placement {
  Rect row;
  Rect control;
};

Placement place(float room, std::string_view description, float control_height = 12.0f) {
  Harness h;
  Placement p;
  h.run_panel([&](Region& panel) {
    ChildSpec spec;
    spec.max_rect = Rect::from_min_size(panel.cursor(), {room, 400});
    panel.child(spec, [&](Region& r) {
      p.row = settings_row(r, icon::Search, "Language", description, [&](Region& c) {
                p.control = c.allocate_exact_size({60, control_height}, Sense::hover()).first;
              }).rect;
    });
  });
  return p;
}

TEST(SettingsRow, TheControlGoesBelowUnderTheThresholdAndBesideTheLabelsAbove) {
  struct Case {
    float room;
    bool description;
    bool below;
  };
  // The widths sit on both sides of each threshold: 439 and 440 with a description, 299 and 300
  // without. The last case shows that 439 is wide enough once the description is empty.
  for (const Case c : {Case{439, true, true}, Case{440, true, false}, Case{299, false, true},
                       Case{300, false, false}, Case{439, false, false}}) {
    const Placement p = place(c.room, c.description ? "Menus and messages" : "");
    EXPECT_EQ(p.control.left() - p.row.left() < 1.0f, c.below) << c.room;
    if (!c.below) {
      // At 440 the labels get 0.48 * 440 = 211.2, so the control must start between 211.2 and
      // 219.2.
      const float label = std::max(0.48f * c.room, 120.0f);
      EXPECT_GE(p.control.left() - p.row.left(), label) << c.room;
      EXPECT_LE(p.control.left() - p.row.left(), label + 8.0f) << c.room;  // item spacing
      EXPECT_GE(p.row.height(), 28.0f) << c.room;
    }
  }
  // 0.48 * 200 is only 96, so the floor of 120 applies.
  EXPECT_FLOAT_EQ(settings_row_label_width(200), 120);
  EXPECT_FLOAT_EQ(settings_row_label_width(1000), 480);
}

}  // namespace
}  // namespace tessel
