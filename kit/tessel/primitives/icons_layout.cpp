// Icons 30-49: layout, lists, zoom, pins.

#include "kit/tessel/primitives/detail/icon_shapes.hpp"

namespace tessel {

using namespace detail;

namespace {

// The handle starts at (12.3, 12.3), which is 3.7 * sqrt(2) = 5.23 from the lens centre, just past
// the 5.1 radius, so it meets the rim without entering the lens.
void magnifier(const IconFrame& f) {
  icon_ring(f, 8.6f, 8.6f, 5.1f);
  seg(f, 12.3f, 12.3f, 17.0f, 17.0f);
}

// Spans x 3 to 17 and y 4 to 16. Callers end their dividers on exactly these edges, so changing
// the frame means changing their coordinates too.
void panel(const IconFrame& f) { icon_rect_centred(f, 3.0f, 4.0f, 17.0f, 16.0f, 2.0f); }

// The needle starts at y = 12.6, the bottom edge of the head's outline, so the two parts join.
void push_pin(const IconFrame& f) {
  outline(f, {{7.2f, 3.2f}, {12.8f, 3.2f}, {12.0f, 4.4f}, {12.0f, 8.4f}, {15.0f, 11.6f}, {15.0f, 12.6f}, {5.0f, 12.6f},
              {5.0f, 11.6f}, {8.0f, 8.4f}, {8.0f, 4.4f}});
  seg(f, 10.0f, 12.6f, 10.0f, 17.2f);
}

}  // namespace

// Returns true once a glyph has been drawn. An id with no case here falls to the default and
// returns false with nothing drawn, so the result tells the caller whether this group owns the id.
bool paint_icons_layout(IconId id, const IconFrame& f) {
  switch (id) {
    case icon::Grid:
      icon_rect_centred(f, 3.6f, 3.6f, 8.8f, 8.8f, 1.2f);
      icon_rect_centred(f, 11.2f, 3.6f, 16.4f, 8.8f, 1.2f);
      icon_rect_centred(f, 3.6f, 11.2f, 8.8f, 16.4f, 1.2f);
      icon_rect_centred(f, 11.2f, 11.2f, 16.4f, 16.4f, 1.2f);
      break;
    case icon::SidebarLeft:
      panel(f);
      seg(f, 8.0f, 4.0f, 8.0f, 16.0f);
      seg(f, 5.2f, 7.2f, 5.6f, 7.2f);
      seg(f, 5.2f, 9.8f, 5.6f, 9.8f);
      break;
    case icon::SidebarRight:
      panel(f);
      seg(f, 12.0f, 4.0f, 12.0f, 16.0f);
      seg(f, 14.4f, 7.2f, 14.8f, 7.2f);
      seg(f, 14.4f, 9.8f, 14.8f, 9.8f);
      break;
    case icon::PanelTop:
      panel(f);
      seg(f, 3.0f, 8.2f, 17.0f, 8.2f);
      break;
    case icon::PanelBottom:
      panel(f);
      seg(f, 3.0f, 11.8f, 17.0f, 11.8f);
      break;
    case icon::SplitHorizontal:
      icon_rect_centred(f, 2.8f, 4.0f, 17.2f, 16.0f, 2.0f);
      seg(f, 10.0f, 4.0f, 10.0f, 16.0f);
      polyline(f, {{7.4f, 8.0f}, {5.4f, 10.0f}, {7.4f, 12.0f}});
      polyline(f, {{12.6f, 8.0f}, {14.6f, 10.0f}, {12.6f, 12.0f}});
      break;
    case icon::SplitVertical:
      icon_rect_centred(f, 2.8f, 3.0f, 17.2f, 17.0f, 2.0f);
      seg(f, 2.8f, 10.0f, 17.2f, 10.0f);
      polyline(f, {{8.0f, 7.6f}, {10.0f, 5.6f}, {12.0f, 7.6f}});
      polyline(f, {{8.0f, 12.4f}, {10.0f, 14.4f}, {12.0f, 12.4f}});
      break;
    case icon::Columns:
      panel(f);
      // The dividers cut the 14-unit width of the panel into thirds: 3 + 14/3 = 7.67 and 3 + 28/3
      // = 12.33.
      seg(f, 7.67f, 4.0f, 7.67f, 16.0f);
      seg(f, 12.33f, 4.0f, 12.33f, 16.0f);
      break;
    case icon::Rows:
      icon_rect_centred(f, 3.0f, 3.2f, 17.0f, 16.8f, 2.0f);
      // Thirds again, here of a 13.6-unit height: 3.2 + 4.53 = 7.73, and 16.8 - 4.53 = 12.27.
      seg(f, 3.0f, 7.73f, 17.0f, 7.73f);
      seg(f, 3.0f, 12.27f, 17.0f, 12.27f);
      break;
    case icon::List:
      for (float y : {5.4f, 10.0f, 14.6f}) {
        icon_dot(f, 4.4f, y, 1.0f);
        seg(f, 7.6f, y, 16.4f, y);
      }
      break;
    case icon::ListTree:
      // The trunk and the lowest branch are one path that turns at (4.4, 15); the two upper
      // branches are separate segments off the trunk. Branch heights 5, 10 and 15 must match the
      // text rows in the loop below.
      polyline(f, {{4.4f, 3.4f}, {4.4f, 15.0f}, {7.0f, 15.0f}}, 0.8f);
      seg(f, 4.4f, 5.0f, 7.0f, 5.0f);
      seg(f, 4.4f, 10.0f, 7.0f, 10.0f);
      for (float y : {5.0f, 10.0f, 15.0f}) seg(f, 9.8f, y, 16.6f, y);
      break;
    case icon::Kanban:
      icon_rect_centred(f, 3.0f, 3.2f, 17.0f, 16.8f, 2.0f);
      seg(f, 6.6f, 6.4f, 6.6f, 13.4f, 1.8f);
      seg(f, 10.0f, 6.4f, 10.0f, 10.4f, 1.8f);
      seg(f, 13.4f, 6.4f, 13.4f, 12.0f, 1.8f);
      break;
    case icon::Table:
      panel(f);
      seg(f, 3.0f, 8.0f, 17.0f, 8.0f);
      seg(f, 3.0f, 12.0f, 17.0f, 12.0f);
      seg(f, 8.4f, 8.0f, 8.4f, 16.0f);
      break;
    case icon::Layers:
      outline(f, {{10.0f, 3.2f}, {17.0f, 7.0f}, {10.0f, 10.8f}, {3.0f, 7.0f}}, 0.6f);
      // The lower sheets show just their front edges. Both repeat the diamond's lower edge, which
      // drops 3.8 over 7 units, shifted down by 3.2 and then 6.4.
      polyline(f, {{3.0f, 10.2f}, {10.0f, 14.0f}, {17.0f, 10.2f}}, 0.6f);
      polyline(f, {{3.0f, 13.4f}, {10.0f, 17.2f}, {17.0f, 13.4f}}, 0.6f);
      break;
    case icon::ZoomIn:
      magnifier(f);
      plus_sign(f, 8.6f, 8.6f, 2.4f);
      break;
    case icon::ZoomOut:
      magnifier(f);
      // The bar covers 8.6 - 2.4 to 8.6 + 2.4, using the same 2.4 that ZoomIn passes to plus_sign,
      // so the two signs match in size.
      seg(f, 6.2f, 8.6f, 11.0f, 8.6f);
      break;
    case icon::Crosshair:
      icon_ring(f, 10.0f, 10.0f, 5.6f);
      // The four ticks straddle the rim: the ring's top is at 10 - 5.6 = 4.4 and this tick runs
      // from 2.8 to 6.6.
      seg(f, 10.0f, 2.8f, 10.0f, 6.6f);
      seg(f, 10.0f, 13.4f, 10.0f, 17.2f);
      seg(f, 2.8f, 10.0f, 6.6f, 10.0f);
      seg(f, 13.4f, 10.0f, 17.2f, 10.0f);
      break;
    case icon::Pin: push_pin(f); break;
    case icon::PinOff:
      push_pin(f);
      slash(f);
      break;
    case icon::AppWindow:
      icon_rect_centred(f, 2.8f, 3.6f, 17.2f, 16.4f, 2.0f);
      seg(f, 2.8f, 7.4f, 17.2f, 7.4f);
      // y = 5.5 is midway between the window's top edge at 3.6 and the title bar line at 7.4.
      for (float x : {5.2f, 7.2f, 9.2f}) icon_dot(f, x, 5.5f, 0.6f);
      break;
    default: return false;
  }
  return true;
}

}  // namespace tessel
