// Icons 131-152: status, visibility, security.

#include <cmath>

#include "kit/tessel/primitives/detail/icon_shapes.hpp"

namespace tessel {

using namespace detail;

namespace {

// An almond eye: two circular arcs through the corners (2.6, 10) and
// (17.4, 10), 5.4 units apart at the middle, and the pupil.
void eye(const IconFrame& f) {
  IconPath p;
  // Centred below the middle, this arc forms the upper lid and peaks at 12.37 - 7.77 = 4.6. The
  // next is centred above and dips to 15.4, running right to left so that the path continues from
  // the corner just reached.
  p.arc(10.0f, 12.37f, 7.77f, -2.831f, -0.31f, 12);
  p.arc(10.0f, 7.63f, 7.77f, 0.31f, 2.831f, 12);
  p.outline(f, 0.45f);
  icon_ring(f, 10.0f, 10.0f, 2.6f);
}

// The body's top edge is y = 9. Lock and Unlock add the shackle themselves and rely on that value
// for the legs that reach the body.
void padlock_body(const IconFrame& f) {
  icon_rect_centred(f, 4.0f, 9.0f, 16.0f, 17.0f, 1.8f);
  icon_dot(f, 10.0f, 13.0f, 1.0f);
}

// The points are symmetric about x = 10, so an edit to one side needs its counterpart: (15.4,
// 12.8) pairs with (4.6, 12.8).
void shield(const IconFrame& f) {
  outline(f, {{10.0f, 2.8f}, {16.0f, 5.0f}, {16.0f, 9.8f}, {15.4f, 12.8f}, {13.2f, 15.4f}, {10.0f, 17.2f},
              {6.8f, 15.4f}, {4.6f, 12.8f}, {4.0f, 9.8f}, {4.0f, 5.0f}}, 0.8f);
}

}  // namespace

// Follows the same contract as the other icon groups: false means the id has no case here and
// nothing was drawn.
bool paint_icons_status(IconId id, const IconFrame& f) {
  switch (id) {
    case icon::Check: polyline(f, {{4.0f, 10.2f}, {8.0f, 14.2f}, {16.0f, 6.0f}}); break;
    case icon::Info:
      circle_frame(f);
      icon_dot(f, 10.0f, 6.6f, 0.9f);
      seg(f, 10.0f, 9.4f, 10.0f, 14.0f);
      break;
    case icon::Warning:
      outline(f, {{10.0f, 2.9f}, {17.5f, 16.3f}, {2.5f, 16.3f}}, 1.45f);
      seg(f, 10.0f, 8.2f, 10.0f, 12.1f);
      icon_dot(f, 10.0f, 14.3f, 0.85f);
      break;
    case icon::Alert:
      // Info's layout turned upside down: here the bar is above and the dot below.
      circle_frame(f);
      seg(f, 10.0f, 6.2f, 10.0f, 11.2f);
      icon_dot(f, 10.0f, 13.8f, 0.9f);
      break;
    case icon::Eye: eye(f); break;
    case icon::EyeOff:
      eye(f);
      slash(f);
      break;
    case icon::Lock: {
      padlock_body(f);
      IconPath p;
      p.to(6.8f, 9.0f).to(6.8f, 6.4f);
      // The shackle is one path: up the left leg, over the top from (6.8, 6.4) to (13.2, 6.4), and
      // down to the body.
      p.arc(10.0f, 6.4f, 3.2f, icon_pi, 2.0f * icon_pi, 12);
      p.to(13.2f, 9.0f);
      p.stroke(f);
      break;
    }
    case icon::Unlock: {
      padlock_body(f);
      IconPath p;
      // Starts from the right leg, the one still attached. Going from 0 to -pi passes over the top
      // because y grows downward, and the left leg then stops at y = 7, two units above the body,
      // which reads as open.
      p.to(13.2f, 9.0f).to(13.2f, 6.4f);
      p.arc(10.0f, 6.4f, 3.2f, 0.0f, -icon_pi, 12);
      p.to(6.8f, 7.0f);
      p.stroke(f);
      break;
    }
    case icon::CheckCircle:
      circle_frame(f);
      check_mark(f, 10.0f, 10.1f, 0.55f);
      break;
    case icon::CloseCircle:
      circle_frame(f);
      seg(f, 7.4f, 7.4f, 12.6f, 12.6f);
      seg(f, 12.6f, 7.4f, 7.4f, 12.6f);
      break;
    case icon::Help: {
      circle_frame(f);
      IconPath p;
      // The hook goes from the left, (7.7, 8.2), over the top to about (11.9, 9.5), then cuts back
      // to the centre line for the short stem above the dot.
      p.arc(10.0f, 8.2f, 2.3f, -icon_pi, 0.6f, 12);
      p.to(10.0f, 10.8f).to(10.0f, 11.4f);
      p.stroke(f);
      icon_dot(f, 10.0f, 14.0f, 0.9f);
      break;
    }
    case icon::MinusCircle:
      circle_frame(f);
      seg(f, 6.6f, 10.0f, 13.4f, 10.0f);
      break;
    case icon::PlusCircle:
      circle_frame(f);
      plus_sign(f, 10.0f, 10.0f, 3.4f);
      break;
    case icon::Ban:
      circle_frame(f);
      seg(f, 4.9f, 4.9f, 15.1f, 15.1f);
      break;
    case icon::Shield: shield(f); break;
    case icon::ShieldCheck:
      shield(f);
      check_mark(f, 10.0f, 10.0f, 0.5f);
      break;
    case icon::ShieldAlert:
      shield(f);
      exclamation(f, 10.0f, 6.6f, 10.6f, 13.4f);
      break;
    case icon::Key:
      icon_ring(f, 6.6f, 13.4f, 3.4f);
      // The shaft starts at (9, 11), 2.4 * sqrt(2) = 3.39 from the bow's centre and so on its 3.4
      // rim. Both teeth begin on the shaft, where x + y = 20, and leave it at a right angle.
      seg(f, 9.0f, 11.0f, 16.4f, 3.6f);
      seg(f, 14.4f, 5.6f, 16.4f, 7.6f);
      seg(f, 12.4f, 7.6f, 14.0f, 9.2f);
      break;
    case icon::Fingerprint: {
      // The ridges share the centre (10, 11) with radii 6.4, 4.2 and 2.0, an even spacing of 2.2.
      // The uneven arc limits and leg lengths keep the pattern from looking mechanical.
      icon_arc(f, 14, 10.0f, 11.0f, 6.4f, -2.75f, -0.4f);
      IconPath mid;
      mid.to(5.8f, 14.4f).to(5.8f, 11.0f);
      mid.arc(10.0f, 11.0f, 4.2f, icon_pi, 2.0f * icon_pi, 12);
      mid.to(14.2f, 13.6f);
      mid.stroke(f);
      IconPath inner;
      inner.to(8.0f, 16.8f).to(8.0f, 11.0f);
      inner.arc(10.0f, 11.0f, 2.0f, icon_pi, 2.0f * icon_pi, 8);
      inner.to(12.0f, 16.2f);
      inner.stroke(f);
      seg(f, 10.0f, 11.6f, 10.0f, 15.0f);
      break;
    }
    case icon::BadgeCheck:
      star(f, 8, 10.0f, 10.0f, 7.4f, 6.0f, false, 0.9f);
      check_mark(f, 10.0f, 10.1f, 0.5f);
      break;
    case icon::Loader:
      for (int k = 0; k < 8; ++k) {
        // Eight spokes at 45 degree steps, from radius 3.2 to 6.8. All are drawn alike and no time
        // enters the calculation, so this call paints a still image.
        const float a = static_cast<float>(k) * icon_pi / 4.0f;
        seg(f, 10.0f + 3.2f * std::cos(a), 10.0f + 3.2f * std::sin(a), 10.0f + 6.8f * std::cos(a),
            10.0f + 6.8f * std::sin(a));
      }
      break;
    case icon::Hourglass:
      seg(f, 4.6f, 3.0f, 15.4f, 3.0f);
      seg(f, 4.6f, 17.0f, 15.4f, 17.0f);
      // Left half of the glass; the right half mirrors it through x = 10, and the two touch at the
      // neck (10, 10).
      polyline(f, {{6.4f, 3.0f}, {6.4f, 6.0f}, {10.0f, 10.0f}, {6.4f, 14.0f}, {6.4f, 17.0f}}, 0.8f);
      polyline(f, {{13.6f, 3.0f}, {13.6f, 6.0f}, {10.0f, 10.0f}, {13.6f, 14.0f}, {13.6f, 17.0f}}, 0.8f);
      break;
    default: return false;
  }
  return true;
}

}  // namespace tessel
