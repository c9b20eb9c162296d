/*
 * Divides the canvas into lanes for one pass, converts between session time and x, and turns wheel
 * and pinch input into zoom and scroll actions. build_timeline_layout comes first, and the
 * mappings read the total, span and start it stores. They share one rule: the span must not exceed
 * the total, because the scroll range is their unsigned difference. Input passes through
 * timeline_zoom_scroll, which settles on one request, and the apply functions then turn that into
 * document actions.
 */
#include "app/views/timeline/timeline_layout.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/state/view_span.hpp"
#include "core/base/numeric.hpp"
#include "core/base/saturating_add.hpp"
#include "core/base/saturating_sub.hpp"
#include "engine/domain/tuning.hpp"

namespace mln::app {

namespace {

// Equal turns up and down cancel, since one line gives 1.18 and one line back gives 1/1.18. The
// clamp at 12 lines limits a single event to a factor of about 7.3.
float wheel_zoom_step(float dy, float line_height) noexcept {
  return std::pow(1.18f, std::clamp(dy / line_height, -12.0f, 12.0f));
}

}  // namespace

// Only the strings area flexes. The fixed lanes take 70, 105 or 129 points, so a canvas 240 high
// leaves 111 for the strings.
LaneHeights lane_heights_for(float h) noexcept {
  if (h < 195.0f) return {16.0f, 24.0f, 18.0f, 12.0f};
  if (h < 240.0f) return {24.0f, 40.0f, 26.0f, 15.0f};
  return {24.0f, 64.0f, 26.0f, 15.0f};
}

TimelineLayout build_timeline_layout(tessel::Rect full, const domain::SessionDocument& document) noexcept {
  TimelineLayout l;
  l.full = full;
  const float left = full.min.x;
  const float top = full.min.y;
  l.gutter = {{left, top}, {left + kTimelineGutter, full.max.y}};
  l.content = {{left + kTimelineGutter, top}, full.max};
  const float cl = l.content.min.x;
  const float cr = l.content.max.x;
  const LaneHeights h = lane_heights_for(full.height());
  l.bar_lane = {{cl, top}, {cr, top + h.bar}};
  l.wave_lane = {{cl, l.bar_lane.max.y}, {cr, l.bar_lane.max.y + h.wave}};
  l.chord_lane = {{cl, l.wave_lane.max.y}, {cr, l.wave_lane.max.y + h.chord}};
  const float strings_top = l.chord_lane.max.y;
  l.strings_area = {{cl, strings_top}, {cr, std::max(strings_top + 4.0f, full.max.y - h.nav)}};
  l.nav_lane = {{cl, l.strings_area.max.y}, {cr, full.max.y}};
  l.string_count = document.tuning == domain::Tuning::FiveString ? 5u : 4u;
  // An empty session still counts as 1000 ms, which keeps the divisions by total_ms away from
  // zero.
  l.total_ms = std::max<std::uint64_t>(domain::session_length_ms(document), 1000);
  l.span_ms = view_span_ms(l.total_ms, document.zoom);
  // The stored scroll can lie past the last valid start, for instance after zooming out, so the
  // view is held where its span still ends inside the session.
  l.view_start_ms = std::min(document.scroll_ms, l.total_ms - l.span_ms);
  return l;
}

float TimelineLayout::row_height() const noexcept {
  // Rows keep their minimum even when the area is too short for them: five rows in 40 points take
  // 55.
  return std::max(strings_area.height() / static_cast<float>(string_count), kMinStringRow);
}

float TimelineLayout::row_center(std::uint64_t string) const noexcept {
  return strings_area.min.y + (static_cast<float>(string) + 0.5f) * row_height();
}

float TimelineLayout::x_of(std::uint64_t ms) const noexcept {
  // Subtracting as doubles lets a time before the view come out negative instead of wrapping. The
  // result is not clamped, so times out of view land outside the content.
  const auto q = static_cast<float>((static_cast<double>(ms) - static_cast<double>(view_start_ms)) /
                                    static_cast<double>(span_ms));
  return content.min.x + q * content.width();
}

tessel::Rect TimelineLayout::nav_inner() const noexcept {
  return {{nav_lane.min.x + 3.0f, nav_lane.min.y + 2.5f}, {nav_lane.max.x - 3.0f, nav_lane.max.y - 2.5f}};
}

float TimelineLayout::nav_x_of(std::uint64_t ms) const noexcept {
  const tessel::Rect inner = nav_inner();
  return inner.min.x + inner.width() * static_cast<float>(static_cast<double>(ms) / static_cast<double>(total_ms));
}

// Inverse of x_of within the view; an x outside the content gives the nearest visible edge. With a
// start of 5000, a span of 10000 and 1000 points of width, 250 points in is 7500 ms.
std::uint64_t time_at_x(const TimelineLayout& l, float x) noexcept {
  const float share = std::clamp((x - l.content.min.x) / std::max(l.content.width(), 1.0f), 0.0f, 1.0f);
  const auto offset = round_saturating<std::uint64_t>(static_cast<double>(share) * static_cast<double>(l.span_ms));
  return std::min(l.total_ms, saturating_add(l.view_start_ms, offset));
}

tessel::Rect nav_viewport_rect(const TimelineLayout& l) noexcept {
  const tessel::Rect inner = l.nav_inner();
  const float w = std::max(inner.max.x - inner.min.x, 1.0f);
  // The box shows the visible share but stays at least 32 points wide, or the full width if that
  // is less. At 1/48 of 800 points it would be about 17, so it becomes 32.
  const float b = std::clamp(static_cast<float>(static_cast<double>(l.span_ms) / static_cast<double>(l.total_ms)) * w,
                             std::min(w, 32.0f), w);
  float s = 0.0f;
  // Position is the share of the scroll range, not of the total, so a widened box still reaches
  // the right end exactly at the last scroll position.
  if (l.span_ms < l.total_ms)
    s = std::min(1.0f, static_cast<float>(static_cast<double>(l.view_start_ms) /
                                          static_cast<double>(l.total_ms - l.span_ms)));
  const float x0 = inner.min.x + (w - b) * s;
  return {{x0, l.nav_lane.min.y + 2.5f}, {x0 + b, l.nav_lane.max.y - 2.5f}};
}

// Takes x as the wanted left edge of the viewport box. With 800 points inside, a 200 point box, a
// total of 100000 and a span of 25000, an edge 300 points in is half the travel and gives 37500.
std::uint64_t nav_scroll_for_x(const TimelineLayout& l, float x) noexcept {
  if (l.span_ms >= l.total_ms) return 0;
  const tessel::Rect inner = l.nav_inner();
  const float w = std::max(inner.max.x - inner.min.x, 1.0f);
  const tessel::Rect box = nav_viewport_rect(l);
  const float share = std::clamp((x - inner.min.x) / std::max(w - box.width(), 1.0f), 0.0f, 1.0f);
  return round_saturating<std::uint64_t>(static_cast<double>(l.total_ms - l.span_ms) * static_cast<double>(share));
}

ZoomScroll timeline_zoom_scroll(const ZoomScrollInput& input, float line_height, float page_height) noexcept {
  if (input.two_finger_zoom) {
    // A resting pinch still claims the frame, so wheel events are ignored while it lasts.
    if (*input.two_finger_zoom == 1.0f) return std::monostate{};
    return ZoomBy{*input.two_finger_zoom};
  }
  if (input.pointer_busy) return std::monostate{};
  float f = 1.0f;
  float a = 0.0f;
  for (const ZoomScrollEvent& event : input.events) {
    if (const auto* pinch = std::get_if<PinchEvent>(&event)) {
      f *= pinch->factor;
      continue;
    }
    const auto& wheel = std::get<WheelEvent>(event);
    if (!wheel.moving) continue;
    const float scale = wheel.unit == tessel::WheelUnit::Line ? line_height : wheel.unit == tessel::WheelUnit::Page ? page_height : 1.0f;
    const float dx = wheel.delta.x * scale;
    const float dy = wheel.delta.y * scale;
    if (wheel.ctrl) {
      f *= wheel_zoom_step(dy, line_height);
    } else if (wheel.shift) {
      // Shift scrolls by both axes, whichever one the wheel's motion arrives on.
      a += dx + dy;
    } else if (std::abs(dx) > std::abs(dy)) {
      // Without modifiers the larger axis decides, and a tie zooms.
      a += dx;
    } else {
      f *= wheel_zoom_step(dy, line_height);
    }
  }
  // Zoom wins: scroll gathered in the same frame is dropped unless the zoom factors multiply to
  // exactly 1.
  if (f != 1.0f) return ZoomBy{f};
  if (a != 0.0f) return ScrollBy{a};
  return std::monostate{};
}

void apply_timeline_zoom(const TimelineLayout& l, float document_zoom, float factor, float anchor_x,
                         std::vector<AppAction>& actions) {
  const float z = effective_zoom(document_zoom);
  const float next = std::clamp(z * factor, 1.0f, 48.0f);
  // Written as a negated comparison so that a NaN zoom also stops here.
  if (!(std::abs(next - z) > 0.005f)) return;
  actions.emplace_back(actions::SetZoom{next});
  const std::uint64_t next_span =
      std::max<std::uint64_t>(round_saturating<std::uint64_t>(static_cast<double>(l.total_ms) / next), 400);
  // Keeps the time under anchor_x in place. With a total of 100000, a view from 20000 spanning
  // 50000 and the anchor halfway, the anchor is 45000; a new span of 25000 puts 12500 before it,
  // so the view starts at 32500. At either end of the session the limits win and the anchor
  // shifts.
  const double p = std::clamp((anchor_x - l.content.min.x) / std::max(l.content.width(), 1.0f), 0.0f, 1.0f);
  const std::uint64_t anchor_ms =
      std::min(l.total_ms, saturating_add(l.view_start_ms, round_saturating<std::uint64_t>(static_cast<double>(l.span_ms) * p)));
  const std::uint64_t lead = round_saturating<std::uint64_t>(static_cast<double>(next_span) * p);
  const std::uint64_t start = saturating_sub(anchor_ms, lead);
  const std::uint64_t last = saturating_sub(l.total_ms, next_span);
  actions.emplace_back(actions::ScrollTo{std::min(start, last)});
}

void apply_timeline_scroll(const TimelineLayout& l, std::uint64_t document_scroll_ms, float amount,
                           std::vector<AppAction>& actions) {
  const double per_px = static_cast<double>(l.span_ms) / std::max(l.content.width(), 1.0f);
  // A positive amount moves to earlier times, at 1.6 times the pointer scale: at 10 ms per point,
  // 10 points go back 160 ms.
  const auto d = round_saturating<std::int64_t>(static_cast<double>(amount) * per_px * -1.6);
  const std::uint64_t last = l.total_ms - l.span_ms;
  std::uint64_t next = 0;
  if (d < 0) {
    // Adding one before negating avoids overflow when d is the smallest 64-bit value.
    const auto back = static_cast<std::uint64_t>(-(d + 1)) + 1;
    next = saturating_sub(document_scroll_ms, back);
  } else {
    next = saturating_add(document_scroll_ms, static_cast<std::uint64_t>(d));
  }
  next = std::min(next, last);
  if (next != document_scroll_ms) actions.emplace_back(actions::ScrollTo{next});
}

}  // namespace mln::app
