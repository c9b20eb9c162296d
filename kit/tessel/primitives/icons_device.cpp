// Icons 195-212: settings, time, devices, cloud, power.

#include <array>
#include <cmath>

#include "kit/tessel/primitives/detail/icon_shapes.hpp"

namespace tessel {

using namespace detail;

// Draws the settings, time, device, cloud and power icons, with the id choosing the shapes and the
// frame mapping their grid units to pixels. Round motifs such as the gear and the sun's rays are
// computed with sine and cosine, while the others use fixed coordinates. Angles grow clockwise
// because y points down, and many arc limits are worked out from neighbouring shapes, so they must
// change together. The result is false, with nothing drawn, for an id outside the range.
bool paint_icons_device(IconId id, const IconFrame& f) {
  switch (id) {
    case icon::Settings: {
      // Eight teeth, four points each, around the hub.
      std::array<Vec2, 32> pts;
      // The four entries trace one tooth: up from the root circle, across the tip and back down.
      // The tip's angles are narrower than the root's, so the tooth tapers slightly. For the first
      // tooth, the first two points are about (15.32, 8.84) and (17.27, 8.94).
      constexpr float spread[] = {-0.215f, -0.145f, 0.145f, 0.215f};
      constexpr float radius[] = {5.45f, 7.35f, 7.35f, 5.45f};
      for (int k = 0; k < 8; ++k) {
        const float b = static_cast<float>(k) * icon_pi / 4.0f;
        for (int j = 0; j < 4; ++j) {
          const float a = b + spread[j];
          // The index k * 4 + j runs from 0 to 31 without gaps and in order of rising angle. The
          // outline joins points in array order, so another order would make its edges cross.
          pts[static_cast<std::size_t>(k * 4 + j)] = {10.0f + radius[j] * std::cos(a), 10.0f + radius[j] * std::sin(a)};
        }
      }
      icon_outline(f, pts, 0.42f);
      icon_ring(f, 10.0f, 10.0f, 2.4f);
      break;
    }
    case icon::Globe:
      circle_frame(f);
      seg(f, 2.8f, 10.0f, 17.2f, 10.0f);
      icon_ellipse(f, 18, 10.0f, 10.0f, 3.4f, 7.2f);
      break;
    case icon::Clock:
      circle_frame(f);
      polyline(f, {{10.0f, 5.6f}, {10.0f, 10.0f}, {13.2f, 12.0f}});
      break;
    case icon::Timer:
      icon_ring(f, 10.0f, 11.2f, 5.8f);
      seg(f, 8.2f, 3.0f, 11.8f, 3.0f);
      seg(f, 10.0f, 3.0f, 10.0f, 5.4f);
      seg(f, 10.0f, 11.2f, 12.4f, 8.4f);
      seg(f, 14.8f, 5.8f, 15.8f, 6.8f);
      break;
    case icon::Calendar:
      icon_rect_centred(f, 3.0f, 4.4f, 17.0f, 16.8f, 2.0f);
      seg(f, 3.0f, 8.4f, 17.0f, 8.4f);
      seg(f, 7.0f, 2.8f, 7.0f, 6.0f);
      seg(f, 13.0f, 2.8f, 13.0f, 6.0f);
      for (float x : {6.8f, 10.0f, 13.2f}) icon_dot(f, x, 11.4f, 0.8f);
      // The second row stops after two dots, leaving the last day's place empty.
      for (float x : {6.8f, 10.0f}) icon_dot(f, x, 14.2f, 0.8f);
      break;
    case icon::Sun:
      icon_ring(f, 10.0f, 10.0f, 3.2f);
      for (int k = 0; k < 8; ++k) {
        const float a = static_cast<float>(k) * icon_pi / 4.0f;
        // Rays start at radius 5.4, clear of the ring at 3.2. The first, at angle 0, runs from
        // (15.4, 10) to (17, 10).
        seg(f, 10.0f + 5.4f * std::cos(a), 10.0f + 5.4f * std::sin(a), 10.0f + 7.0f * std::cos(a),
            10.0f + 7.0f * std::sin(a));
      }
      break;
    case icon::Moon: {
      // The disc around (10, 10) less the disc around (13.6, 6.8) of radius
      // 5.2; the two arcs meet where the circles cross.
      IconPath p;
      // The angles are the crossing points as seen from each centre: 0.140 here and 0.924 below
      // both give about (16.73, 10.95), and 4.690 and 3.905 both give about (9.85, 3.2). The first
      // arc goes round the bottom and left, the second runs backwards along the inner edge.
      // Changing a centre or radius means working out all four again.
      p.arc(10.0f, 10.0f, 6.8f, 0.140f, 4.690f, 18);
      p.arc(13.6f, 6.8f, 5.2f, 3.905f, 0.924f, 12);
      p.outline(f, 0.45f);
      break;
    }
    case icon::Monitor:
      icon_rect_centred(f, 2.8f, 3.4f, 17.2f, 13.4f, 1.8f);
      seg(f, 10.0f, 13.4f, 10.0f, 16.4f);
      seg(f, 6.6f, 16.6f, 13.4f, 16.6f);
      break;
    case icon::Laptop:
      icon_rect_centred(f, 4.4f, 4.2f, 15.6f, 12.6f, 1.4f);
      outline(f, {{4.4f, 12.8f}, {15.6f, 12.8f}, {17.2f, 15.8f}, {2.8f, 15.8f}}, 0.6f);
      break;
    case icon::Smartphone:
      icon_rect_centred(f, 5.6f, 2.8f, 14.4f, 17.2f, 2.2f);
      icon_dot(f, 10.0f, 14.6f, 0.9f);
      break;
    case icon::Keyboard:
      icon_rect_inside(f, 2.2f, 5.0f, 17.8f, 15.4f, 1.8f);
      for (float y : {8.2f, 10.6f}) {
        for (float x : {5.4f, 8.4f, 11.6f, 14.6f}) icon_dot(f, x, y, 0.75f);
      }
      seg(f, 6.8f, 13.0f, 13.2f, 13.0f);
      break;
    case icon::Printer:
      polyline(f, {{6.0f, 7.0f}, {6.0f, 3.0f}, {14.0f, 3.0f}, {14.0f, 7.0f}}, 0.6f);
      icon_rect_centred(f, 2.8f, 7.0f, 17.2f, 14.0f, 1.8f);
      icon_rect_centred(f, 6.0f, 11.4f, 14.0f, 17.0f, 0.6f);
      icon_dot(f, 14.4f, 9.4f, 0.8f);
      break;
    case icon::Cloud: icon_cloud_path(f, false, 12.0f); break;
    case icon::CloudUpload:
      // The open cloud sits one unit higher than the plain one, and the arrow runs through the gap
      // down to 17.2.
      icon_cloud_path(f, true, 11.0f);
      seg(f, 10.0f, 17.2f, 10.0f, 10.2f);
      polyline(f, {{7.5f, 12.6f}, {10.0f, 10.0f}, {12.5f, 12.6f}});
      break;
    case icon::CloudDownload:
      icon_cloud_path(f, true, 11.0f);
      seg(f, 10.0f, 10.0f, 10.0f, 17.0f);
      polyline(f, {{7.5f, 14.6f}, {10.0f, 17.2f}, {12.5f, 14.6f}});
      break;
    // The bolt maps onto itself under a half turn about (10, 10): (11.6, 2.6) pairs with (8.4,
    // 17.4). Move points in pairs to keep that balance.
    case icon::Zap:
      // Concave: filled by ear clipping.
      fill(f, {{11.6f, 2.6f}, {4.4f, 11.4f}, {9.6f, 11.4f}, {8.4f, 17.4f}, {15.6f, 8.6f}, {10.4f, 8.6f}});
      break;
    case icon::Power:
      // The sweep leaves 0.7 radians free on each side of the top, a gap about 8 units wide for
      // the bar to pass through.
      icon_arc(f, 18, 10.0f, 10.8f, 6.2f, -icon_pi / 2.0f + 0.7f, 1.5f * icon_pi - 0.7f);
      seg(f, 10.0f, 2.8f, 10.0f, 9.6f);
      break;
    case icon::Battery:
      icon_rect_centred(f, 2.8f, 6.0f, 15.4f, 14.0f, 1.8f);
      // At width 1.8 the terminal's left side is at 16.1, which just meets the outer edge of the
      // body's stroke, 15.4 plus half of 1.42.
      seg(f, 17.0f, 8.6f, 17.0f, 11.4f, 1.8f);
      icon_fill_rect(f, 5.4f, 8.6f, 10.4f, 11.4f, 0.5f);
      break;
    default: return false;
  }
  return true;
}

}  // namespace tessel
