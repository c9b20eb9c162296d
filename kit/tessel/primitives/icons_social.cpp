// Icons 213-229: notifications, people, messages, favourites.

#include "kit/tessel/primitives/detail/icon_shapes.hpp"

namespace tessel {

using namespace detail;

namespace {

void bell(const IconFrame& f) {
  IconPath body;
  body.to(3.6f, 14.4f).to(5.4f, 12.2f).to(5.4f, 8.2f);
  body.arc(10.0f, 8.2f, 4.6f, icon_pi, 2.0f * icon_pi, 14);
  body.to(14.6f, 12.2f).to(16.4f, 14.4f);
  body.outline(f, 0.8f);
  icon_arc(f, 8, 10.0f, 15.4f, 1.8f, 0.0f, icon_pi);
}

// Head and shoulders centred on x = cx.
void person(const IconFrame& f, float cx, float head_y, float head_r, float rx, float ry) {
  icon_ring(f, cx, head_y, head_r);
  // Angles pi to 2 pi give the upper half of an ellipse based at y = 17.2, so the shoulders peak
  // at 17.2 - ry. For User that is 12.2, leaving 2.2 units below the head, whose lowest point is
  // 6.6 + 3.4 = 10.
  icon_elliptic_arc(f, 14, cx, 17.2f, rx, ry, icon_pi, 2.0f * icon_pi);
}

}  // namespace

// True after drawing; false, with nothing drawn, when the id has no case here.
bool paint_icons_social(IconId id, const IconFrame& f) {
  switch (id) {
    case icon::Bell: bell(f); break;
    case icon::BellOff:
      bell(f);
      slash(f);
      break;
    case icon::Tag:
      outline(f, {{3.0f, 3.0f}, {10.4f, 3.0f}, {17.0f, 9.6f}, {9.6f, 17.0f}, {3.0f, 10.4f}}, 0.9f);
      icon_dot(f, 6.8f, 6.8f, 1.1f);
      break;
    case icon::Hash:
      // Both uprights lean by the same 1.6 units from top to bottom, which keeps them parallel.
      seg(f, 8.2f, 3.4f, 6.6f, 16.6f);
      seg(f, 13.4f, 3.4f, 11.8f, 16.6f);
      seg(f, 3.6f, 7.4f, 16.6f, 7.4f);
      seg(f, 3.4f, 12.6f, 16.4f, 12.6f);
      break;
    case icon::SparklePlus:
      star(f, 4, 8.8f, 11.2f, 6.0f, 1.8f, false, 0.6f);
      plus_sign(f, 14.8f, 5.2f, 2.0f);
      break;
    case icon::Star: star(f, 5, 10.0f, 10.6f, 7.4f, 3.0f, true, 0.45f); break;
    case icon::Heart: {
      // Two lobes tangent to the lines from the tip; concave at the top,
      // so it is ear-clipped.
      IconPath p;
      p.to(10.0f, 16.8f);
      // The lobe starts near (4.1, 10.6), the tangent point of the line from the tip, and ends at
      // about (10, 5.5), where the right lobe begins. The right lobe's angles mirror these: pi -
      // 5.630 + 2 pi = 3.795 and 3 pi - 2.380 = 7.045.
      p.arc(6.9f, 7.9f, 3.9f, 2.380f, 5.630f, 14);
      p.arc(13.1f, 7.9f, 3.9f, 3.795f, 7.045f, 14);
      p.fill(f, 0.45f);
      break;
    }
    case icon::User: person(f, 10.0f, 6.6f, 3.4f, 6.2f, 5.0f); break;
    case icon::Users:
      person(f, 7.6f, 7.0f, 3.0f, 5.0f, 4.6f);
      // The second person is drawn in part, so it appears to stand behind the first: the right
      // side of a head, then a quarter ellipse from the top of the shoulder down to the right.
      icon_arc(f, 10, 13.4f, 6.6f, 2.7f, -icon_pi / 2.0f - 0.3f, icon_pi / 2.0f);
      icon_elliptic_arc(f, 8, 12.6f, 17.2f, 4.6f, 4.8f, -icon_pi / 2.0f, 0.0f);
      break;
    case icon::UserPlus:
      person(f, 8.0f, 6.8f, 3.2f, 5.4f, 4.8f);
      plus_sign(f, 15.0f, 8.4f, 2.2f);
      break;
    case icon::Mail:
      icon_rect_centred(f, 2.8f, 4.4f, 17.2f, 15.6f, 1.8f);
      polyline(f, {{3.2f, 5.4f}, {10.0f, 10.6f}, {16.8f, 5.4f}}, 0.6f);
      break;
    case icon::Send:
      outline(f, {{17.0f, 3.0f}, {2.8f, 8.6f}, {8.8f, 11.2f}, {11.4f, 17.2f}}, 0.6f);
      // The fold joins two vertices of the outline, the nose (17, 3) and the inner corner (8.8,
      // 11.2), so these values must follow the outline.
      seg(f, 17.0f, 3.0f, 8.8f, 11.2f);
      break;
    case icon::Message:
      // The tail interrupts the bottom edge at y = 13.4, leaving it at x = 8.8 and rejoining it at
      // 5.4.
      outline(f, {{3.0f, 3.6f}, {17.0f, 3.6f}, {17.0f, 13.4f}, {8.8f, 13.4f}, {5.0f, 16.8f}, {5.4f, 13.4f},
                  {3.0f, 13.4f}}, 1.4f);
      break;
    case icon::Flag:
      seg(f, 4.4f, 3.0f, 4.4f, 17.2f);
      outline(f, {{4.4f, 3.8f}, {15.8f, 3.8f}, {13.2f, 7.6f}, {15.8f, 11.4f}, {4.4f, 11.4f}}, 0.6f);
      break;
    case icon::Award:
      icon_ring(f, 10.0f, 7.6f, 4.8f);
      // The ribbon starts at y = 11.6, where the medal's rim lies at x = 7.2: 7.6 + sqrt(4.8^2 -
      // 2.8^2) = 11.5.
      polyline(f, {{7.2f, 11.6f}, {6.0f, 17.2f}, {10.0f, 15.2f}, {14.0f, 17.2f}, {12.8f, 11.6f}}, 0.6f);
      break;
    case icon::Flame:
      outline(f, {{10.0f, 2.8f}, {13.4f, 6.4f}, {15.4f, 10.2f}, {15.2f, 13.2f}, {13.4f, 16.0f}, {10.0f, 17.2f},
                  {6.6f, 16.0f}, {4.8f, 13.2f}, {4.8f, 10.2f}, {6.2f, 7.2f}, {7.8f, 9.4f}}, 1.2f);
      // The inner drop has its own flick, so it is concave and ear-clipped.
      fill(f, {{9.6f, 8.8f}, {12.2f, 12.2f}, {12.0f, 14.4f}, {10.0f, 15.6f}, {8.0f, 14.4f}, {7.8f, 12.4f},
               {8.6f, 11.0f}, {9.4f, 12.0f}}, 0.5f);
      break;
    case icon::Lightbulb: {
      IconPath bulb;
      // The arc exceeds a half circle by 0.75 rad at either end, running from about (6.2, 11.7)
      // over the top to (13.8, 11.7). It finishes on the right, so the neck points that follow go
      // from right to left.
      bulb.arc(10.0f, 8.2f, 5.2f, icon_pi - 0.75f, 2.0f * icon_pi + 0.75f, 20);
      bulb.to(12.4f, 13.8f).to(12.4f, 14.2f).to(7.6f, 14.2f).to(7.6f, 13.8f);
      bulb.outline(f, 0.8f);
      seg(f, 7.8f, 16.4f, 12.2f, 16.4f);
      break;
    }
    default: return false;
  }
  return true;
}

}  // namespace tessel
