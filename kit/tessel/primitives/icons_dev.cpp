// Icons 153-176: developer and hardware.

#include <cmath>

#include "kit/tessel/primitives/detail/icon_shapes.hpp"

namespace tessel {

using namespace detail;

namespace {

// Draws the developer and hardware icons by composing segments, rings, rectangles and curves in
// grid units, one switch case per id. Small helpers hold what is used more than once: the signal
// arcs serve both the plain and the struck-out icon, the digit serves two places in one icon, and
// the ring link joins three circles. Most joins work by giving two shapes the same edge
// coordinate, so moving one shape means moving its partner too. An id outside the range returns
// false with nothing drawn.
void wifi_arcs(const IconFrame& f) {
  // The angle -pi/2 points straight up, so each arc fans 0.75 radians to either side of it around
  // the dot. The largest peaks at y = 14.6 - 9.6 = 5.0 and spans about x = 3.5 to 16.5.
  for (float r : {3.2f, 6.4f, 9.6f}) icon_arc(f, 12, 10.0f, 14.6f, r, -icon_pi / 2.0f - 0.75f, -icon_pi / 2.0f + 0.75f);
  icon_dot(f, 10.0f, 14.6f, 1.1f);
}

// The digit one: a short flag and a stem from `top` to `bottom`.
void digit_one(const IconFrame& f, float x, float top, float bottom) {
  // For x = 5.8, top = 3.4 and bottom = 8.6 the points are (4.5, 4.4), (5.8, 3.4) and (5.8, 8.6).
  polyline(f, {{x - 1.3f, top + 1.0f}, {x, top}, {x, bottom}}, 0.3f);
}

// A ring of radius r cut back from both ends of the segment between two
// centres, so the link meets the rings' edges.
void ring_link(const IconFrame& f, Vec2 a, Vec2 b, float r) {
  // The two centres must differ, as the division by their distance gives the direction. They
  // should also lie more than 2r apart, or the trimmed ends pass each other. For (5.2, 14) and
  // (14.8, 14) with r = 2.2 the segment runs from x = 7.4 to 12.6.
  const Vec2 d = b - a;
  const float len = d.length();
  const Vec2 u = d / len;
  seg(f, a.x + u.x * r, a.y + u.y * r, b.x - u.x * r, b.y - u.y * r);
}

}  // namespace

bool paint_icons_dev(IconId id, const IconFrame& f) {
  switch (id) {
    case icon::Command:
      seg(f, 7.6f, 5.4f, 7.6f, 14.6f);
      seg(f, 12.4f, 5.4f, 12.4f, 14.6f);
      seg(f, 5.4f, 7.6f, 14.6f, 7.6f);
      seg(f, 5.4f, 12.4f, 14.6f, 12.4f);
      // Each corner loop covers three quarters of a turn and starts and ends on the tips of two
      // bars. This one leaves (7.6, 5.4), goes over the top and left, and arrives at (5.4, 7.6).
      // The sign of the sweep matters: the short way round would draw only the inner quarter.
      icon_arc(f, 12, 5.4f, 5.4f, 2.2f, 0.0f, -1.5f * icon_pi);
      icon_arc(f, 12, 14.6f, 5.4f, 2.2f, icon_pi, 2.5f * icon_pi);
      icon_arc(f, 12, 14.6f, 14.6f, 2.2f, -0.5f * icon_pi, icon_pi);
      icon_arc(f, 12, 5.4f, 14.6f, 2.2f, 0.0f, 1.5f * icon_pi);
      break;
    case icon::Terminal:
      icon_rect_centred(f, 2.8f, 3.6f, 17.2f, 16.4f, 2.0f);
      polyline(f, {{6.0f, 7.4f}, {8.6f, 10.0f}, {6.0f, 12.6f}});
      seg(f, 10.6f, 12.6f, 14.0f, 12.6f);
      break;
    case icon::Code:
      polyline(f, {{6.4f, 6.0f}, {2.8f, 10.0f}, {6.4f, 14.0f}});
      polyline(f, {{13.6f, 6.0f}, {17.2f, 10.0f}, {13.6f, 14.0f}});
      seg(f, 11.4f, 4.2f, 8.6f, 15.8f);
      break;
    case icon::Braces:
      polyline(f, {{8.2f, 3.4f}, {6.6f, 3.4f}, {5.8f, 4.6f}, {5.8f, 8.6f}, {4.0f, 10.0f}, {5.8f, 11.4f}, {5.8f, 15.4f},
                   {6.6f, 16.6f}, {8.2f, 16.6f}}, 0.8f);
      // The right brace is the left one with x replaced by 20 - x, so 8.2 becomes 11.8 and the
      // point at 4.0 becomes 16.0.
      polyline(f, {{11.8f, 3.4f}, {13.4f, 3.4f}, {14.2f, 4.6f}, {14.2f, 8.6f}, {16.0f, 10.0f}, {14.2f, 11.4f},
                   {14.2f, 15.4f}, {13.4f, 16.6f}, {11.8f, 16.6f}}, 0.8f);
      break;
    case icon::Brackets:
      polyline(f, {{7.6f, 3.4f}, {4.6f, 3.4f}, {4.6f, 16.6f}, {7.6f, 16.6f}}, 0.6f);
      polyline(f, {{12.4f, 3.4f}, {15.4f, 3.4f}, {15.4f, 16.6f}, {12.4f, 16.6f}}, 0.6f);
      break;
    case icon::Beetle:
      icon_ellipse(f, 18, 10.0f, 11.6f, 4.4f, 5.2f);
      // The head is the upper half of a circle centred on the body's top point, (10, 6.4), so it
      // rests on the body.
      icon_arc(f, 10, 10.0f, 6.4f, 2.4f, icon_pi, 2.0f * icon_pi);
      seg(f, 10.0f, 8.4f, 10.0f, 16.4f);
      seg(f, 8.6f, 4.4f, 7.2f, 2.9f);
      seg(f, 11.4f, 4.4f, 12.8f, 2.9f);
      // The sign s mirrors the three legs about x = 10: the middle leg runs from 5.4 to 2.8 on the
      // left and from 14.6 to 17.2 on the right.
      for (float s : {-1.0f, 1.0f}) {
        seg(f, 10.0f + s * 4.5f, 9.4f, 10.0f + s * 6.8f, 8.0f);
        seg(f, 10.0f + s * 4.6f, 12.2f, 10.0f + s * 7.2f, 12.2f);
        seg(f, 10.0f + s * 4.2f, 14.8f, 10.0f + s * 6.6f, 16.4f);
      }
      break;
    case icon::Cpu:
      icon_rect_centred(f, 5.4f, 5.4f, 14.6f, 14.6f, 1.6f);
      icon_rect_centred(f, 8.2f, 8.2f, 11.8f, 11.8f, 0.6f);
      // v serves as x for the top and bottom pins and as y for the side pins, giving two pins per
      // side. Their inner ends lie on the case edges at 5.4 and 14.6.
      for (float v : {8.0f, 12.0f}) {
        seg(f, v, 2.8f, v, 5.4f);
        seg(f, v, 14.6f, v, 17.2f);
        seg(f, 2.8f, v, 5.4f, v);
        seg(f, 14.6f, v, 17.2f, v);
      }
      break;
    case icon::Memory:
      icon_rect_centred(f, 2.8f, 5.2f, 17.2f, 13.4f, 1.4f);
      for (float x : {6.4f, 10.0f, 13.6f}) seg(f, x, 7.9f, x, 10.7f);
      for (float x : {5.2f, 8.4f, 11.6f, 14.8f}) seg(f, x, 13.4f, x, 16.2f);
      break;
    case icon::HardDrive:
      outline(f, {{2.8f, 11.0f}, {5.6f, 4.2f}, {14.4f, 4.2f}, {17.2f, 11.0f}, {17.2f, 15.8f}, {2.8f, 15.8f}}, 1.2f);
      seg(f, 2.8f, 11.0f, 17.2f, 11.0f);
      icon_dot(f, 6.0f, 13.4f, 0.85f);
      icon_dot(f, 9.0f, 13.4f, 0.85f);
      break;
    case icon::Database:
      icon_ellipse(f, 18, 10.0f, 5.0f, 6.6f, 2.4f);
      seg(f, 3.4f, 5.0f, 3.4f, 15.0f);
      seg(f, 16.6f, 5.0f, 16.6f, 15.0f);
      // The lower rims show only their front halves, since 0 to pi is the lower half with y
      // pointing down; the full ellipse is kept for the lid. The sides stand at 10 ± 6.6, where
      // the rims end.
      icon_elliptic_arc(f, 12, 10.0f, 10.0f, 6.6f, 2.4f, 0.0f, icon_pi);
      icon_elliptic_arc(f, 12, 10.0f, 15.0f, 6.6f, 2.4f, 0.0f, icon_pi);
      break;
    case icon::Server:
      icon_rect_centred(f, 2.8f, 3.2f, 17.2f, 9.2f, 1.6f);
      icon_rect_centred(f, 2.8f, 10.8f, 17.2f, 16.8f, 1.6f);
      icon_dot(f, 6.0f, 6.2f, 0.9f);
      icon_dot(f, 6.0f, 13.8f, 0.9f);
      seg(f, 10.0f, 6.2f, 14.0f, 6.2f);
      seg(f, 10.0f, 13.8f, 14.0f, 13.8f);
      break;
    case icon::Usb:
      seg(f, 10.0f, 3.6f, 10.0f, 13.8f);
      polyline(f, {{8.4f, 5.2f}, {10.0f, 3.4f}, {11.6f, 5.2f}});
      polyline(f, {{10.0f, 12.4f}, {6.0f, 10.0f}, {6.0f, 7.8f}}, 0.8f);
      icon_dot(f, 6.0f, 6.8f, 1.2f);
      polyline(f, {{10.0f, 10.8f}, {14.0f, 8.6f}, {14.0f, 7.2f}}, 0.8f);
      // The square's lower edge at 7.2 is where the right branch ends, and the ring below tops out
      // at 15.4 - 1.6 = 13.8, the foot of the trunk.
      icon_fill_rect(f, 13.0f, 5.2f, 15.0f, 7.2f, 0.3f);
      icon_ring(f, 10.0f, 15.4f, 1.6f);
      break;
    case icon::Plug:
      seg(f, 7.6f, 2.8f, 7.6f, 6.2f);
      seg(f, 12.4f, 2.8f, 12.4f, 6.2f);
      outline(f, {{4.6f, 6.4f}, {15.4f, 6.4f}, {15.4f, 9.6f}, {12.6f, 13.4f}, {7.4f, 13.4f}, {4.6f, 9.6f}}, 1.0f);
      seg(f, 10.0f, 13.4f, 10.0f, 17.2f);
      break;
    case icon::Wire:
      icon_rect_centred(f, 2.8f, 2.8f, 7.2f, 7.2f, 1.0f);
      icon_rect_centred(f, 12.8f, 12.8f, 17.2f, 17.2f, 1.0f);
      // The inner control points lie straight below the start and straight above the end, so the
      // wire leaves and enters the boxes vertically. The curve passes through (10, 10).
      icon_cubic(f, 12, {5.0f, 7.2f}, {5.0f, 13.0f}, {15.0f, 7.0f}, {15.0f, 12.8f});
      break;
    case icon::Wifi: wifi_arcs(f); break;
    case icon::WifiOff:
      wifi_arcs(f);
      slash(f);
      break;
    case icon::Broadcast:
      icon_dot(f, 10.0f, 10.0f, 1.5f);
      for (float r : {3.6f, 6.6f}) {
        // The arcs open around 0 (right) and pi (left), 0.8 radians to each side, which leaves the
        // top and bottom free.
        icon_arc(f, 10, 10.0f, 10.0f, r, -0.8f, 0.8f);
        icon_arc(f, 10, 10.0f, 10.0f, r, icon_pi - 0.8f, icon_pi + 0.8f);
      }
      break;
    case icon::Network:
      icon_rect_centred(f, 7.4f, 2.8f, 12.6f, 7.4f, 1.0f);
      icon_rect_centred(f, 2.8f, 12.6f, 8.0f, 17.2f, 1.0f);
      icon_rect_centred(f, 12.0f, 12.6f, 17.2f, 17.2f, 1.0f);
      seg(f, 10.0f, 7.4f, 10.0f, 10.0f);
      // The outer legs drop onto the middles of the lower boxes: (2.8 + 8.0) / 2 = 5.4 and (12.0 +
      // 17.2) / 2 = 14.6.
      polyline(f, {{5.4f, 12.6f}, {5.4f, 10.0f}, {14.6f, 10.0f}, {14.6f, 12.6f}}, 0.8f);
      break;
    case icon::GitBranch:
      seg(f, 6.0f, 3.0f, 6.0f, 12.2f);
      icon_ring(f, 6.0f, 14.6f, 2.2f);
      icon_ring(f, 14.0f, 5.6f, 2.2f);
      // The branch starts at the lower edge of the right ring, 5.6 + 2.2 = 7.8, and ends on the
      // top of the left one, 14.6 - 2.2 = 12.4.
      icon_cubic(f, 12, {14.0f, 7.8f}, {14.0f, 11.0f}, {7.4f, 10.0f}, {6.0f, 12.4f});
      break;
    case icon::GitCommit:
      icon_ring(f, 10.0f, 10.0f, 3.2f);
      // The line is drawn in two parts that stop at 10 ± 3.2, because the ring is unfilled and a
      // through line would show inside it.
      seg(f, 2.8f, 10.0f, 6.8f, 10.0f);
      seg(f, 13.2f, 10.0f, 17.2f, 10.0f);
      break;
    case icon::GitMerge:
      icon_ring(f, 6.0f, 4.8f, 2.0f);
      icon_ring(f, 6.0f, 15.2f, 2.0f);
      icon_ring(f, 14.6f, 11.0f, 2.0f);
      seg(f, 6.0f, 6.8f, 6.0f, 13.2f);
      // The curve leaves the upper ring downwards and arrives level at 14.6 - 2.0 = 12.6, the left
      // edge of the third ring.
      icon_cubic(f, 12, {6.0f, 6.8f}, {6.0f, 10.4f}, {9.0f, 11.0f}, {12.6f, 11.0f});
      break;
    case icon::Bits:
      digit_one(f, 5.8f, 3.4f, 8.6f);
      // The ellipse's half height of 2.6 around y = 6.0 spans 3.4 to 8.6, the same top and bottom
      // as the digit beside it; the lower pair shares 11.4 to 16.6.
      icon_ellipse(f, 18, 13.0f, 6.0f, 2.0f, 2.6f);
      icon_ellipse(f, 18, 6.2f, 14.0f, 2.0f, 2.6f);
      digit_one(f, 14.2f, 11.4f, 16.6f);
      break;
    case icon::QrCode:
      icon_rect_centred(f, 3.2f, 3.2f, 8.4f, 8.4f, 1.0f);
      icon_rect_centred(f, 11.6f, 3.2f, 16.8f, 8.4f, 1.0f);
      icon_rect_centred(f, 3.2f, 11.6f, 8.4f, 16.8f, 1.0f);
      icon_dot(f, 5.8f, 5.8f, 0.8f);
      icon_dot(f, 14.2f, 5.8f, 0.8f);
      icon_dot(f, 5.8f, 14.2f, 0.8f);
      icon_fill_rect(f, 11.0f, 11.0f, 13.2f, 13.2f, 0.3f);
      icon_fill_rect(f, 14.8f, 11.0f, 17.0f, 13.2f, 0.3f);
      // The middle square overlaps the corner of each of its four neighbours by 0.3, so the five
      // read as one joined pattern.
      icon_fill_rect(f, 12.9f, 12.9f, 15.1f, 15.1f, 0.3f);
      icon_fill_rect(f, 11.0f, 14.8f, 13.2f, 17.0f, 0.3f);
      icon_fill_rect(f, 14.8f, 14.8f, 17.0f, 17.0f, 0.3f);
      break;
    case icon::Webhook: {
      const Vec2 a{10.0f, 5.4f}, b{5.2f, 14.0f}, c{14.8f, 14.0f};
      // The rings must have the radius given to the links below, or the links would stop short of
      // them or run inside.
      for (Vec2 p : {a, b, c}) icon_ring(f, p.x, p.y, 2.2f);
      ring_link(f, a, b, 2.2f);
      ring_link(f, b, c, 2.2f);
      ring_link(f, a, c, 2.2f);
      break;
    }
    default: return false;
  }
  return true;
}

}  // namespace tessel
