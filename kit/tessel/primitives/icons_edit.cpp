// Icons 74-99: editing, alignment, text, colour.

#include <cmath>

#include "kit/tessel/primitives/detail/icon_shapes.hpp"

namespace tessel {

using namespace detail;

namespace {

// The hooked arrow of Undo; Redo is its mirror image.
void hook_arrow(const IconFrame& f, bool mirrored) {
  // Reflects about x = 10, so 4.2 becomes 15.8; y values are used unchanged.
  auto x = [mirrored](float v) { return mirrored ? 20.0f - v : v; };
  IconPath p;
  p.to(x(4.2f), 8.0f).to(x(11.4f), 8.0f);
  // Mirroring also reverses the turn, which x() can't do for angles. The arc therefore falls from
  // the top through the left to -3pi/2, which is the bottom, (8.6, 16.4), while the plain arrow
  // rises through the right to (11.4, 16.4).
  if (mirrored) p.arc(x(11.4f), 12.2f, 4.2f, -icon_pi / 2.0f, -3.0f * icon_pi / 2.0f, 12);
  else p.arc(11.4f, 12.2f, 4.2f, -icon_pi / 2.0f, icon_pi / 2.0f, 12);
  p.to(x(8.0f), 16.4f);
  p.stroke(f);
  polyline(f, {{x(7.6f), 4.6f}, {x(4.2f), 8.0f}, {x(7.6f), 11.4f}});
}

void copy_pair(const IconFrame& f) {
  icon_rect_centred(f, 7.0f, 7.0f, 16.6f, 16.6f, 1.8f);
  // The back sheet is an open path that stops at 6.8, just before the front sheet's edges at 7.0.
  // Nothing is masked here, so a full rectangle would show through the front one.
  polyline(f, {{6.8f, 13.0f}, {3.4f, 13.0f}, {3.4f, 3.4f}, {13.0f, 3.4f}, {13.0f, 6.8f}}, 1.6f);
}

// The bar at x = 7 leaves a pane from 7 to 17, whose middle, 12, is where both callers centre
// their sign.
void edge_panel(const IconFrame& f) {
  icon_rect_centred(f, 3.0f, 3.6f, 17.0f, 16.4f, 2.0f);
  seg(f, 7.0f, 3.6f, 7.0f, 16.4f);
}

}  // namespace

// Each case draws and breaks to the shared return of true; the default returns false before
// drawing, so a new case needs its own break.
bool paint_icons_edit(IconId id, const IconFrame& f) {
  switch (id) {
    case icon::Plus:
      seg(f, 10.0f, 4.0f, 10.0f, 16.0f);
      seg(f, 4.0f, 10.0f, 16.0f, 10.0f);
      break;
    case icon::Minus: seg(f, 4.0f, 10.0f, 16.0f, 10.0f); break;
    case icon::Close:
      seg(f, 5.0f, 5.0f, 15.0f, 15.0f);
      seg(f, 15.0f, 5.0f, 5.0f, 15.0f);
      break;
    case icon::Undo: hook_arrow(f, false); break;
    case icon::Redo: hook_arrow(f, true); break;
    case icon::Copy: copy_pair(f); break;
    case icon::CopyPlus:
      copy_pair(f);
      // 11.8 is the middle of the front sheet, (7.0 + 16.6) / 2, so the plus moves with that
      // rectangle.
      plus_sign(f, 11.8f, 11.8f, 2.2f);
      break;
    case icon::Trash:
      seg(f, 3.4f, 5.4f, 16.6f, 5.4f);
      polyline(f, {{7.6f, 5.2f}, {7.6f, 3.2f}, {12.4f, 3.2f}, {12.4f, 5.2f}}, 0.6f);
      // The bin is left open at the top because the lid line above closes it.
      polyline(f, {{5.0f, 5.6f}, {5.8f, 16.8f}, {14.2f, 16.8f}, {15.0f, 5.6f}}, 1.2f);
      seg(f, 8.4f, 8.8f, 8.4f, 13.6f);
      seg(f, 11.6f, 8.8f, 11.6f, 13.6f);
      break;
    case icon::Pencil:
      outline(f, {{13.6f, 3.4f}, {16.6f, 6.4f}, {7.0f, 16.0f}, {3.4f, 16.6f}, {4.0f, 13.0f}}, 0.5f);
      // This line is the blunt end moved 2 left and 2 down. Its ends stay on the barrel's long
      // edges, where x + y is 17 and 23.
      seg(f, 11.6f, 5.4f, 14.6f, 8.4f);
      break;
    case icon::Scissors:
      icon_ring(f, 5.8f, 6.0f, 2.4f);
      icon_ring(f, 5.8f, 14.0f, 2.4f);
      // Each blade starts near the ring on one side and ends on the other, so they cross at about
      // (11.1, 10). The two lines mirror each other about y = 10.
      seg(f, 7.9f, 12.7f, 16.6f, 5.4f);
      seg(f, 7.9f, 7.3f, 16.6f, 14.6f);
      break;
    case icon::Eraser:
      outline(f, {{11.2f, 3.4f}, {16.6f, 8.8f}, {9.2f, 16.2f}, {6.4f, 16.2f}, {3.4f, 13.2f}, {3.4f, 11.2f}}, 0.6f);
      // Both ends lie on the block's long edges, where x + y is 14.6 and 25.4, so the band spans
      // its full width.
      seg(f, 7.4f, 7.2f, 12.8f, 12.6f);
      seg(f, 9.2f, 16.4f, 16.6f, 16.4f);
      break;
    case icon::Wand:
      seg(f, 3.6f, 16.4f, 12.4f, 7.6f);
      plus_sign(f, 14.8f, 4.6f, 1.4f);
      icon_dot(f, 8.4f, 4.2f, 0.8f);
      icon_dot(f, 15.8f, 11.0f, 0.8f);
      break;
    case icon::Dice:
      icon_rect_centred(f, 3.2f, 3.2f, 16.8f, 16.8f, 2.6f);
      icon_dot(f, 6.8f, 6.8f, 1.05f);
      icon_dot(f, 13.2f, 6.8f, 1.05f);
      icon_dot(f, 10.0f, 10.0f, 1.05f);
      icon_dot(f, 6.8f, 13.2f, 1.05f);
      icon_dot(f, 13.2f, 13.2f, 1.05f);
      break;
    case icon::SplitLine:
      icon_rect_centred(f, 3.2f, 3.6f, 16.8f, 16.4f, 2.0f);
      // Three dashes of 1.1 units start 3.65 apart and are centred on y = 10; the round caps make
      // each look a little longer.
      seg(f, 10.0f, 5.8f, 10.0f, 6.9f);
      seg(f, 10.0f, 9.45f, 10.0f, 10.55f);
      seg(f, 10.0f, 13.1f, 10.0f, 14.2f);
      break;
    case icon::Merge:
      icon_rect_centred(f, 3.2f, 3.6f, 16.8f, 16.4f, 2.0f);
      seg(f, 10.0f, 3.6f, 10.0f, 16.4f);
      polyline(f, {{5.6f, 8.0f}, {7.6f, 10.0f}, {5.6f, 12.0f}});
      polyline(f, {{14.4f, 8.0f}, {12.4f, 10.0f}, {14.4f, 12.0f}});
      break;
    case icon::PanelPlus:
      edge_panel(f);
      plus_sign(f, 12.0f, 10.0f, 2.4f);
      break;
    case icon::PanelMinus:
      edge_panel(f);
      // The sign spans 12 ± 2.4, the same centre and size that the plus variant passes.
      seg(f, 9.6f, 10.0f, 14.4f, 10.0f);
      break;
    case icon::Filter:
      outline(f, {{3.0f, 4.0f}, {17.0f, 4.0f}, {11.6f, 10.4f}, {11.6f, 16.0f}, {8.4f, 14.4f}, {8.4f, 10.4f}}, 0.6f);
      break;
    case icon::SortVertical:
      seg(f, 6.4f, 4.0f, 6.4f, 16.0f);
      polyline(f, {{3.6f, 6.8f}, {6.4f, 4.0f}, {9.2f, 6.8f}});
      seg(f, 13.6f, 4.0f, 13.6f, 16.0f);
      polyline(f, {{10.8f, 13.2f}, {13.6f, 16.0f}, {16.4f, 13.2f}});
      break;
    case icon::Refresh: {
      // Clockwise (increasing screen angle) from below the right, the head
      // at the end just above it, pointing along the turn.
      constexpr float r = 6.2f, a0 = 0.5f, a1 = 2.0f * icon_pi - 0.6f;
      icon_arc(f, 20, 10.0f, 10.0f, r, a0, a1);
      // The head sits at the arc's end, about (15.1, 6.5). The pair (-sin, cos) is the direction
      // of travel for a rising angle, here about (0.56, 0.83), right and down.
      arrow_head(f, 10.0f + r * std::cos(a1), 10.0f + r * std::sin(a1), -std::sin(a1), std::cos(a1), 3.2f);
      break;
    }
    case icon::AlignLeft:
      seg(f, 3.4f, 5.0f, 16.6f, 5.0f);
      // The rows are 10/3 apart, from 5 to 15, with the second and fourth shortened. The
      // right-aligned icon mirrors these: 12.2 becomes 7.8 and 11.0 becomes 9.0.
      seg(f, 3.4f, 8.33f, 12.2f, 8.33f);
      seg(f, 3.4f, 11.67f, 16.6f, 11.67f);
      seg(f, 3.4f, 15.0f, 11.0f, 15.0f);
      break;
    case icon::AlignCenter:
      seg(f, 3.4f, 5.0f, 16.6f, 5.0f);
      seg(f, 6.0f, 8.33f, 14.0f, 8.33f);
      seg(f, 3.4f, 11.67f, 16.6f, 11.67f);
      seg(f, 6.6f, 15.0f, 13.4f, 15.0f);
      break;
    case icon::AlignRight:
      seg(f, 3.4f, 5.0f, 16.6f, 5.0f);
      seg(f, 7.8f, 8.33f, 16.6f, 8.33f);
      seg(f, 3.4f, 11.67f, 16.6f, 11.67f);
      seg(f, 9.0f, 15.0f, 16.6f, 15.0f);
      break;
    case icon::Text:
      polyline(f, {{4.2f, 6.2f}, {4.2f, 4.2f}, {15.8f, 4.2f}, {15.8f, 6.2f}}, 0.5f);
      seg(f, 10.0f, 4.2f, 10.0f, 16.0f);
      seg(f, 7.8f, 16.0f, 12.2f, 16.0f);
      break;
    case icon::Palette: {
      // Round board with a thumb notch at the lower right.
      IconPath p;
      // The end angle includes a full turn so that the arc goes the long way round, from about
      // (15.4, 14.5) to (17.0, 10.3). A plain 0.05 would trace only the short stretch where the
      // notch belongs.
      p.arc(10.0f, 10.0f, 7.0f, 0.7f, 2.0f * icon_pi + 0.05f, 24);
      p.to(14.6f, 10.6f).to(13.0f, 12.2f).to(13.2f, 14.2f);
      p.outline(f, 0.6f);
      icon_dot(f, 6.6f, 9.0f, 1.05f);
      icon_dot(f, 8.4f, 5.8f, 1.05f);
      icon_dot(f, 12.2f, 5.8f, 1.05f);
      icon_dot(f, 7.6f, 13.0f, 1.05f);
      break;
    }
    case icon::Droplet: {
      // A tip at the top whose sides meet the round bottom at its tangents.
      IconPath p;
      p.to(10.0f, 2.8f);
      // The 0.5 comes from the tangent condition: asin(4.6 / 9.6) is about 0.5, with 9.6 the
      // distance from the tip to the centre. A new tip height or radius needs a new angle, or the
      // sides meet the bottom with a kink.
      p.arc(10.0f, 12.4f, 4.6f, -0.5f, icon_pi + 0.5f, 18);
      p.outline(f, 0.45f);
      break;
    }
    default: return false;
  }
  return true;
}

}  // namespace tessel
