// Icons 0-29: navigation, arrows, window sizing.

#include "kit/tessel/primitives/detail/icon_shapes.hpp"

namespace tessel {

using namespace detail;

// Glyph coordinates are laid out around (10, 10) with y growing downward, as ArrowDown's tip at y
// = 16 shows. Returns true after drawing, and false with nothing drawn for an id that has no case
// here.
bool paint_icons_nav(IconId id, const IconFrame& f) {
  switch (id) {
    case icon::Home:
      polyline(f, {{2.8f, 9.6f}, {10.0f, 3.4f}, {17.2f, 9.6f}});
      // Walls and doorway are one open path with no top edge; the roof closes it visually. At x =
      // 4.8 the roof line is at about y = 7.9, so the wall top at 8.2 tucks just under the eave.
      polyline(f, {{4.8f, 8.2f}, {4.8f, 16.6f}, {8.2f, 16.6f}, {8.2f, 12.2f}, {11.8f, 12.2f}, {11.8f, 16.6f},
                   {15.2f, 16.6f}, {15.2f, 8.2f}}, 0.8f);
      break;
    case icon::Search:
      // Same numbers as the magnifier helper in the layout icons, so Search, ZoomIn and ZoomOut
      // show an identical lens. Change them together.
      icon_ring(f, 8.6f, 8.6f, 5.1f);
      seg(f, 12.3f, 12.3f, 17.0f, 17.0f);
      break;
    // The four single chevrons share one shape, 5 deep and 10 across, with 45 degree arms. The box
    // is nudged 0.3 towards the tip: here it spans x 7.2 to 12.2, centred on 9.7.
    case icon::ChevronLeft: polyline(f, {{12.2f, 5.0f}, {7.2f, 10.0f}, {12.2f, 15.0f}}); break;
    case icon::ChevronRight: polyline(f, {{7.8f, 5.0f}, {12.8f, 10.0f}, {7.8f, 15.0f}}); break;
    case icon::ChevronUp: polyline(f, {{5.0f, 12.2f}, {10.0f, 7.2f}, {15.0f, 12.2f}}); break;
    case icon::ChevronDown: polyline(f, {{5.0f, 7.8f}, {10.0f, 12.8f}, {15.0f, 7.8f}}); break;
    case icon::ChevronsLeft:
      // The second chevron is the first moved right by 4.4. ChevronsRight is the mirror image
      // through x = 10.
      polyline(f, {{10.8f, 5.0f}, {5.8f, 10.0f}, {10.8f, 15.0f}});
      polyline(f, {{15.2f, 5.0f}, {10.2f, 10.0f}, {15.2f, 15.0f}});
      break;
    case icon::ChevronsRight:
      polyline(f, {{4.8f, 5.0f}, {9.8f, 10.0f}, {4.8f, 15.0f}});
      polyline(f, {{9.2f, 5.0f}, {14.2f, 10.0f}, {9.2f, 15.0f}});
      break;
    case icon::ChevronsUpDown:
      polyline(f, {{6.0f, 7.8f}, {10.0f, 3.8f}, {14.0f, 7.8f}});
      polyline(f, {{6.0f, 12.2f}, {10.0f, 16.2f}, {14.0f, 12.2f}});
      break;
    case icon::ArrowLeft:
      // Shaft and head share the point (4, 10). In the straight arrows the head's middle vertex
      // has to stay on the shaft's end, or the tip comes apart.
      seg(f, 4.0f, 10.0f, 16.0f, 10.0f);
      polyline(f, {{9.0f, 5.0f}, {4.0f, 10.0f}, {9.0f, 15.0f}});
      break;
    case icon::ArrowRight:
      seg(f, 4.0f, 10.0f, 16.0f, 10.0f);
      polyline(f, {{11.0f, 5.0f}, {16.0f, 10.0f}, {11.0f, 15.0f}});
      break;
    case icon::ArrowUp:
      seg(f, 10.0f, 4.0f, 10.0f, 16.0f);
      polyline(f, {{5.0f, 9.0f}, {10.0f, 4.0f}, {15.0f, 9.0f}});
      break;
    case icon::ArrowDown:
      seg(f, 10.0f, 4.0f, 10.0f, 16.0f);
      polyline(f, {{5.0f, 11.0f}, {10.0f, 16.0f}, {15.0f, 11.0f}});
      break;
    case icon::ArrowUpRight:
      seg(f, 5.0f, 15.0f, 15.0f, 5.0f);
      // For a diagonal shaft the 45 degree barbs become horizontal and vertical, meeting at the
      // shaft's end (15, 5).
      polyline(f, {{7.0f, 5.0f}, {15.0f, 5.0f}, {15.0f, 13.0f}});
      break;
    case icon::ArrowDownLeft:
      seg(f, 15.0f, 5.0f, 5.0f, 15.0f);
      polyline(f, {{5.0f, 7.0f}, {5.0f, 15.0f}, {13.0f, 15.0f}});
      break;
    case icon::CornerDownRight:
      polyline(f, {{5.0f, 3.4f}, {5.0f, 12.6f}, {16.0f, 12.6f}}, 2.0f);
      polyline(f, {{12.2f, 8.8f}, {16.0f, 12.6f}, {12.2f, 16.4f}});
      break;
    case icon::CornerUpLeft:
      // CornerDownRight turned by half a revolution about (10, 10): (5, 3.4) becomes (15, 16.6)
      // and the tip (16, 12.6) becomes (4, 7.4).
      polyline(f, {{15.0f, 16.6f}, {15.0f, 7.4f}, {4.0f, 7.4f}}, 2.0f);
      polyline(f, {{7.8f, 3.6f}, {4.0f, 7.4f}, {7.8f, 11.2f}});
      break;
    case icon::ExternalLink:
      // The box is left open at its upper right, ending at x = 8.6 on the top edge and y = 11.4 on
      // the right edge, so the arrow can leave through the gap.
      polyline(f, {{8.6f, 4.4f}, {4.2f, 4.4f}, {4.2f, 15.8f}, {15.6f, 15.8f}, {15.6f, 11.4f}}, 1.4f);
      seg(f, 9.6f, 10.4f, 16.2f, 3.8f);
      polyline(f, {{11.4f, 3.8f}, {16.2f, 3.8f}, {16.2f, 8.6f}});
      break;
    case icon::MoreHorizontal:
      for (float x : {4.6f, 10.0f, 15.4f}) icon_dot(f, x, 10.0f, 1.25f);
      break;
    case icon::MoreVertical:
      for (float y : {4.6f, 10.0f, 15.4f}) icon_dot(f, 10.0f, y, 1.25f);
      break;
    case icon::Move:
      seg(f, 10.0f, 3.0f, 10.0f, 17.0f);
      seg(f, 3.0f, 10.0f, 17.0f, 10.0f);
      // The four heads have their tips on the ends of the cross, at 3 and 17 on either axis.
      polyline(f, {{7.6f, 5.4f}, {10.0f, 3.0f}, {12.4f, 5.4f}});
      polyline(f, {{7.6f, 14.6f}, {10.0f, 17.0f}, {12.4f, 14.6f}});
      polyline(f, {{5.4f, 7.6f}, {3.0f, 10.0f}, {5.4f, 12.4f}});
      polyline(f, {{14.6f, 7.6f}, {17.0f, 10.0f}, {14.6f, 12.4f}});
      break;
    case icon::GripVertical:
      // Two columns by three rows; GripHorizontal swaps the axes and keeps the same spacing.
      for (float y : {5.4f, 10.0f, 14.6f}) {
        icon_dot(f, 7.6f, y, 1.15f);
        icon_dot(f, 12.4f, y, 1.15f);
      }
      break;
    case icon::GripHorizontal:
      for (float x : {5.4f, 10.0f, 14.6f}) {
        icon_dot(f, x, 7.6f, 1.15f);
        icon_dot(f, x, 12.4f, 1.15f);
      }
      break;
    case icon::Expand:
      // Both arrows have their heads at the outer ends, (16.4, 3.6) and (3.6, 16.4). Shrink puts
      // them at the inner ends, which is what reverses the meaning.
      seg(f, 11.4f, 8.6f, 16.4f, 3.6f);
      polyline(f, {{11.6f, 3.6f}, {16.4f, 3.6f}, {16.4f, 8.4f}});
      seg(f, 8.6f, 11.4f, 3.6f, 16.4f);
      polyline(f, {{3.6f, 11.6f}, {3.6f, 16.4f}, {8.4f, 16.4f}});
      break;
    case icon::Shrink:
      seg(f, 16.6f, 3.4f, 11.4f, 8.6f);
      polyline(f, {{11.4f, 4.2f}, {11.4f, 8.6f}, {15.8f, 8.6f}});
      seg(f, 3.4f, 16.6f, 8.6f, 11.4f);
      polyline(f, {{4.2f, 11.4f}, {8.6f, 11.4f}, {8.6f, 15.8f}});
      break;
    case icon::Fullscreen:
      // Four corner brackets with 4.2-unit arms, leaving a 4.8-unit gap from 7.6 to 12.4 in the
      // middle of each side.
      polyline(f, {{3.4f, 7.6f}, {3.4f, 3.4f}, {7.6f, 3.4f}}, 0.8f);
      polyline(f, {{12.4f, 3.4f}, {16.6f, 3.4f}, {16.6f, 7.6f}}, 0.8f);
      polyline(f, {{16.6f, 12.4f}, {16.6f, 16.6f}, {12.4f, 16.6f}}, 0.8f);
      polyline(f, {{7.6f, 16.6f}, {3.4f, 16.6f}, {3.4f, 12.4f}}, 0.8f);
      break;
    case icon::WindowRestore:
      icon_rect_centred(f, 3.4f, 6.6f, 13.4f, 16.6f, 1.6f);
      // The rear window is an open path that stops 0.2 short of the front window's top edge (6.6)
      // and right edge (13.4). The hidden part is simply left out, so nothing has to be painted
      // over it.
      polyline(f, {{6.6f, 6.4f}, {6.6f, 3.4f}, {16.6f, 3.4f}, {16.6f, 13.4f}, {13.6f, 13.4f}}, 1.4f);
      break;
    case icon::LogIn:
      polyline(f, {{12.0f, 3.4f}, {16.0f, 3.4f}, {16.0f, 16.6f}, {12.0f, 16.6f}}, 1.4f);
      // The arrow comes from outside and ends level with the tips of the door frame at x = 12.
      // LogOut mirrors the frame but not the arrow, which still points right and starts at the
      // frame's opening.
      seg(f, 3.6f, 10.0f, 12.0f, 10.0f);
      polyline(f, {{8.6f, 6.4f}, {12.2f, 10.0f}, {8.6f, 13.6f}});
      break;
    case icon::LogOut:
      polyline(f, {{8.0f, 3.4f}, {4.0f, 3.4f}, {4.0f, 16.6f}, {8.0f, 16.6f}}, 1.4f);
      seg(f, 8.0f, 10.0f, 16.4f, 10.0f);
      polyline(f, {{12.8f, 6.4f}, {16.4f, 10.0f}, {12.8f, 13.6f}});
      break;
    case icon::Compass:
      circle_frame(f);
      // The needle is a rhombus on the rising diagonal, with its points at (13, 7) and (7, 13) and
      // its narrow waist at (11.3, 11.3) and (8.7, 8.7).
      outline(f, {{13.0f, 7.0f}, {11.3f, 11.3f}, {7.0f, 13.0f}, {8.7f, 8.7f}});
      break;
    default: return false;
  }
  return true;
}

}  // namespace tessel
