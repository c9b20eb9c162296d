#pragma once
// The timeline canvas's geometry and time mapping, rebuilt every pass, and
// the wheel input that zooms and scrolls it (shared with the piano roll).

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "app/state/actions/app_action.hpp"
#include "engine/domain/session_document.hpp"
#include "kit/tessel/ui/geometry.hpp"
#include "kit/tessel/ui/input.hpp"

namespace mln::app {

inline constexpr float kTimelineGutter = 54.0f;
inline constexpr float kMinStringRow = 11.0f;

struct LaneHeights {
  float bar = 0.0f;
  float wave = 0.0f;
  float chord = 0.0f;
  float nav = 0.0f;
};
LaneHeights lane_heights_for(float canvas_height) noexcept;

struct TimelineLayout {
  tessel::Rect full;
  tessel::Rect gutter;
  tessel::Rect content;
  tessel::Rect bar_lane;
  tessel::Rect wave_lane;
  tessel::Rect chord_lane;
  tessel::Rect strings_area;
  tessel::Rect nav_lane;
  std::uint32_t string_count = 4;
  std::uint64_t total_ms = 1000;
  std::uint64_t view_start_ms = 0;
  std::uint64_t span_ms = 1000;

  float row_height() const noexcept;
  float row_center(std::uint64_t string) const noexcept;
  float x_of(std::uint64_t ms) const noexcept;
  // The navigator's inner area.
  tessel::Rect nav_inner() const noexcept;
  float nav_x_of(std::uint64_t ms) const noexcept;
};

TimelineLayout build_timeline_layout(tessel::Rect full, const domain::SessionDocument& document) noexcept;

std::uint64_t time_at_x(const TimelineLayout& layout, float x) noexcept;
tessel::Rect nav_viewport_rect(const TimelineLayout& layout) noexcept;
std::uint64_t nav_scroll_for_x(const TimelineLayout& layout, float x) noexcept;

// One raw input event the canvas's wheel handling reads.
struct WheelEvent {
  tessel::Vec2 delta;
  tessel::WheelUnit unit = tessel::WheelUnit::Line;
  bool moving = true;  // the phase that carries motion
  bool ctrl = false;
  bool shift = false;
};
struct PinchEvent {
  float factor = 1.0f;
};
using ZoomScrollEvent = std::variant<WheelEvent, PinchEvent>;

// What a frame's input asks of the view.
struct ZoomScrollInput {
  std::optional<float> two_finger_zoom;  // a pinch in progress: this frame's factor
  bool pointer_busy = false;             // a button held or released this frame
  std::vector<ZoomScrollEvent> events;
};

struct ZoomBy {
  float factor = 1.0f;
  friend bool operator==(const ZoomBy&, const ZoomBy&) = default;
};
struct ScrollBy {
  float amount = 0.0f;  // points
  friend bool operator==(const ScrollBy&, const ScrollBy&) = default;
};
using ZoomScroll = std::variant<std::monostate, ZoomBy, ScrollBy>;

ZoomScroll timeline_zoom_scroll(const ZoomScrollInput& input, float line_height, float page_height) noexcept;

// The actions of a zoom around `anchor_x` (nothing for a change of 0.005 or less).
void apply_timeline_zoom(const TimelineLayout& layout, float document_zoom, float factor, float anchor_x,
                         std::vector<AppAction>& actions);
// The action of a scroll by `amount` points (none when the view stays).
void apply_timeline_scroll(const TimelineLayout& layout, std::uint64_t document_scroll_ms, float amount,
                           std::vector<AppAction>& actions);

}  // namespace mln::app
