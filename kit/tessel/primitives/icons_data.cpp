// Icons 177-194: charts, money, commerce.

#include <cmath>

#include "kit/tessel/primitives/detail/icon_shapes.hpp"

namespace tessel {

using namespace detail;

namespace {

// Turns one id into strokes, rings and filled dots given in grid units, which the frame scales to
// pixels. The switch picks the icon and its calls draw straight away, so later shapes land on top
// of earlier ones; an id outside the range falls to the default, which returns false before
// anything is drawn. Shapes mixing lines and arcs are gathered point by point in a local path, so
// the order of its calls is the order of the contour. The axis helper is shared by the bar and
// line charts.
void chart_axis(const IconFrame& f) { polyline(f, {{3.2f, 3.2f}, {3.2f, 16.8f}, {16.8f, 16.8f}}, 0.8f); }

}  // namespace

bool paint_icons_data(IconId id, const IconFrame& f) {
  switch (id) {
    case icon::Activity:
      polyline(f, {{2.8f, 10.0f}, {6.4f, 10.0f}, {8.6f, 4.0f}, {11.4f, 16.0f}, {13.6f, 10.0f}, {17.2f, 10.0f}});
      break;
    case icon::TrendingUp:
      polyline(f, {{2.8f, 14.8f}, {7.6f, 10.0f}, {10.6f, 13.0f}, {17.0f, 6.6f}});
      polyline(f, {{12.6f, 6.6f}, {17.0f, 6.6f}, {17.0f, 11.0f}});
      break;
    case icon::TrendingDown:
      // Each point is the rising trend's with y replaced by 20 - y, for example 14.8 becomes 5.2,
      // so a change to one icon needs the same change in the other.
      polyline(f, {{2.8f, 5.2f}, {7.6f, 10.0f}, {10.6f, 7.0f}, {17.0f, 13.4f}});
      polyline(f, {{12.6f, 13.4f}, {17.0f, 13.4f}, {17.0f, 9.0f}});
      break;
    case icon::BarChart:
      chart_axis(f);
      // The bars share the foot y = 13.6 and grow towards smaller y. The width of 1.75 adds a
      // round cap of 0.875, so the feet reach about 14.5 and stay clear of the axis line at 16.8.
      seg(f, 7.2f, 13.6f, 7.2f, 10.0f, 1.75f);
      seg(f, 10.8f, 13.6f, 10.8f, 5.8f, 1.75f);
      seg(f, 14.4f, 13.6f, 14.4f, 8.4f, 1.75f);
      break;
    case icon::LineChart:
      chart_axis(f);
      polyline(f, {{6.4f, 12.8f}, {9.4f, 8.6f}, {12.0f, 11.0f}, {16.0f, 5.6f}});
      break;
    case icon::PieChart: {
      IconPath pie;
      // Falling angles run counter-clockwise on screen: from the top (9.4, 4.2) through left and
      // bottom to the right (15.8, 10.6), three quarters of a turn. The centre point then makes
      // the closed outline cut out the upper right quarter.
      pie.arc(9.4f, 10.6f, 6.4f, -icon_pi / 2.0f, -2.0f * icon_pi, 20);
      pie.to(9.4f, 10.6f);
      pie.outline(f, 0.45f);
      IconPath slice;
      // The slice's centre is moved 1.6 right and 1.6 up from the pie's, which opens the gap
      // between them. The arc fills the quarter left free above, from (11, 3) to (17, 9).
      slice.to(11.0f, 9.0f);
      slice.arc(11.0f, 9.0f, 6.0f, -icon_pi / 2.0f, 0.0f, 8);
      slice.outline(f, 0.45f);
      break;
    }
    case icon::Gauge:
      icon_arc(f, 16, 10.0f, 12.4f, 7.0f, icon_pi, 2.0f * icon_pi);
      // Ticks point at the upper left, top and upper right, since negative angles lie above the
      // centre. The middle one runs from (10, 7.8) to (10, 7.0), inside the dial of radius 7.
      for (float a : {-0.75f * icon_pi, -0.5f * icon_pi, -0.25f * icon_pi}) {
        seg(f, 10.0f + 4.6f * std::cos(a), 12.4f + 4.6f * std::sin(a), 10.0f + 5.4f * std::cos(a),
            12.4f + 5.4f * std::sin(a));
      }
      seg(f, 10.0f, 12.4f, 13.4f, 8.2f);
      icon_dot(f, 10.0f, 12.4f, 1.3f);
      seg(f, 5.0f, 15.8f, 15.0f, 15.8f);
      break;
    case icon::Percent:
      seg(f, 15.2f, 4.8f, 4.8f, 15.2f);
      icon_ring(f, 6.0f, 6.0f, 2.1f);
      icon_ring(f, 14.0f, 14.0f, 2.1f);
      break;
    case icon::Dollar: {
      seg(f, 10.0f, 2.8f, 10.0f, 17.2f);
      IconPath s;
      // The S is one open stroke whose bowls turn opposite ways: the upper goes counter-clockwise
      // through the left from (8.8, 5.2) to (8.8, 10), the lower clockwise through the right from
      // (11.2, 10) to (11.2, 14.8). Each arc starts where the line before it ends.
      s.to(14.4f, 5.2f).to(8.8f, 5.2f);
      s.arc(8.8f, 7.6f, 2.4f, -icon_pi / 2.0f, -1.5f * icon_pi, 10);
      s.to(11.2f, 10.0f);
      s.arc(11.2f, 12.4f, 2.4f, -icon_pi / 2.0f, icon_pi / 2.0f, 10);
      s.to(5.6f, 14.8f);
      s.stroke(f);
      break;
    }
    case icon::Coins:
      icon_ring(f, 12.8f, 12.6f, 4.4f);
      icon_ellipse(f, 18, 7.6f, 5.2f, 4.8f, 2.0f);
      seg(f, 2.8f, 5.2f, 2.8f, 11.6f);
      // Only the lower left quarter of each rim is drawn, from (7.6, 10.4) to (2.8, 8.4) for the
      // first, because the other coin's ring takes up the space to the right.
      icon_elliptic_arc(f, 8, 7.6f, 8.4f, 4.8f, 2.0f, icon_pi / 2.0f, icon_pi);
      icon_elliptic_arc(f, 8, 7.6f, 11.6f, 4.8f, 2.0f, icon_pi / 2.0f, icon_pi);
      break;
    case icon::CreditCard:
      icon_rect_centred(f, 2.8f, 4.6f, 17.2f, 15.4f, 1.8f);
      seg(f, 2.8f, 8.2f, 17.2f, 8.2f);
      seg(f, 5.6f, 12.4f, 8.4f, 12.4f);
      break;
    case icon::Receipt:
      outline(f, {{4.6f, 2.8f}, {15.4f, 2.8f}, {15.4f, 17.0f}, {13.6f, 15.8f}, {11.8f, 17.0f}, {10.0f, 15.8f},
                  {8.2f, 17.0f}, {6.4f, 15.8f}, {4.6f, 17.0f}}, 0.45f);
      seg(f, 7.4f, 6.6f, 12.6f, 6.6f);
      seg(f, 7.4f, 9.6f, 12.6f, 9.6f);
      seg(f, 7.4f, 12.6f, 11.0f, 12.6f);
      break;
    case icon::Wallet:
      icon_rect_centred(f, 2.8f, 5.4f, 16.4f, 16.2f, 2.0f);
      outline(f, {{12.0f, 8.8f}, {17.2f, 8.8f}, {17.2f, 12.8f}, {12.0f, 12.8f}}, 1.0f);
      icon_dot(f, 14.2f, 10.8f, 0.7f);
      polyline(f, {{4.4f, 5.4f}, {13.0f, 3.0f}, {14.0f, 5.4f}}, 0.6f);
      break;
    case icon::Calculator:
      icon_rect_centred(f, 4.2f, 2.8f, 15.8f, 17.2f, 2.0f);
      icon_rect_centred(f, 6.6f, 5.2f, 13.4f, 8.2f, 0.6f);
      for (float y : {11.0f, 13.1f, 15.2f}) {
        for (float x : {7.2f, 10.0f, 12.8f}) icon_dot(f, x, y, 0.8f);
      }
      break;
    case icon::Scale:
      seg(f, 10.0f, 3.2f, 10.0f, 16.4f);
      seg(f, 6.4f, 16.6f, 13.6f, 16.6f);
      seg(f, 4.0f, 5.4f, 16.0f, 5.4f);
      for (float cx : {5.0f, 15.0f}) {
        // Each hanger's top sits on the beam at y = 5.4, and its feet at cx ± 2.2 are the ends of
        // the pan's lower half circle, so the 2.2 must match in both calls.
        polyline(f, {{cx - 2.2f, 11.4f}, {cx, 5.4f}, {cx + 2.2f, 11.4f}}, 0.3f);
        icon_arc(f, 10, cx, 11.4f, 2.2f, 0.0f, icon_pi);
      }
      break;
    case icon::Briefcase:
      icon_rect_centred(f, 2.8f, 6.2f, 17.2f, 16.4f, 2.0f);
      polyline(f, {{7.4f, 6.2f}, {7.4f, 3.8f}, {12.6f, 3.8f}, {12.6f, 6.2f}}, 0.8f);
      seg(f, 2.8f, 10.8f, 17.2f, 10.8f);
      break;
    case icon::Package:
      outline(f, {{10.0f, 2.8f}, {16.8f, 6.4f}, {16.8f, 13.6f}, {10.0f, 17.2f}, {3.2f, 13.6f}, {3.2f, 6.4f}}, 0.8f);
      polyline(f, {{3.4f, 6.5f}, {10.0f, 10.0f}, {16.6f, 6.5f}}, 0.4f);
      seg(f, 10.0f, 10.0f, 10.0f, 17.0f);
      // The band crosses the top face from the midpoint of the back left edge, (6.6, 4.6), to a
      // point on the front right fold.
      seg(f, 6.6f, 4.6f, 13.4f, 8.2f);
      break;
    case icon::ShoppingBag: {
      outline(f, {{4.6f, 6.2f}, {15.4f, 6.2f}, {16.4f, 17.0f}, {3.6f, 17.0f}}, 1.0f);
      IconPath handle;
      // The handle's legs stand at 10 ± 2.8, the ends of the arc, and start at y = 8.6, below the
      // bag's top edge at 6.2.
      handle.to(7.2f, 8.6f).to(7.2f, 6.2f);
      handle.arc(10.0f, 6.2f, 2.8f, icon_pi, 2.0f * icon_pi, 10);
      handle.to(12.8f, 8.6f);
      handle.stroke(f);
      break;
    }
    default: return false;
  }
  return true;
}

}  // namespace tessel
