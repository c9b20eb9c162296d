/*
 * Tests the timeline's arithmetic without drawing anything. A layout is built from a canvas
 * rectangle and a document, and the conversions between x and time, the navigator and the grid
 * lines all work from it. Wheel and pinch events are first reduced to one zoom or scroll, which is
 * then turned into actions. Those actions do not touch the document, so a test that needs their
 * effect writes it back and builds a new layout.
 */
#include "app/views/timeline/timeline_layout.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "app/views/timeline/timeline_canvas.hpp"

namespace mln::app {
namespace {

domain::SessionDocument blank() { return domain::new_session_document(false, true); }

domain::SessionDocument ten_seconds() {
  auto doc = blank();
  // The metadata is optional and has to exist before its duration can be set.
  doc.audio_metadata.emplace();
  doc.audio_metadata->duration_ms = 10000;
  return doc;
}

// The content starts 54 px from the left. At 1000 px, a span of 5000 ms makes 5 ms per pixel,
// which the expected times below rely on.
const tessel::Rect kCanvas{{0.0f, 0.0f}, {1054.0f, 300.0f}};  // content 1000 px wide

TEST(TimelineLayout, EmptySessionShowsItsWholeLength) {
  const auto l = build_timeline_layout(kCanvas, blank());
  EXPECT_EQ(l.total_ms, 16000u);
  EXPECT_EQ(l.span_ms, 16000u);
  EXPECT_EQ(l.view_start_ms, 0u);
  const tessel::Rect box = nav_viewport_rect(l);
  EXPECT_FLOAT_EQ(box.min.x, l.nav_inner().min.x);
  EXPECT_FLOAT_EQ(box.max.x, l.nav_inner().max.x);
  // With the whole session in view there is nowhere to scroll, so any x gives 0.
  EXPECT_EQ(nav_scroll_for_x(l, 500.0f), 0u);
}

TEST(TimelineLayout, ZoomLimitsTheSpanAndScrollIsKeptInView) {
  auto doc = ten_seconds();
  doc.zoom = 48.0f;
  // 10000 / 48 would be about 208 ms; the span is held at 400 instead.
  EXPECT_EQ(build_timeline_layout(kCanvas, doc).span_ms, 400u);
  doc.zoom = 2.0f;
  // At zoom 2 the span is 5000 ms, so the latest possible start is 10000 - 5000 and a scroll of
  // 9000 is pulled back to it.
  doc.scroll_ms = 9000;
  const auto l = build_timeline_layout(kCanvas, doc);
  EXPECT_EQ(l.view_start_ms, 5000u) << "T - S";
  // An x outside the content is held at the nearer edge of the view.
  EXPECT_EQ(time_at_x(l, l.content.min.x - 50.0f), 5000u);
  EXPECT_EQ(time_at_x(l, l.content.max.x + 50.0f), 10000u);
  EXPECT_EQ(time_at_x(l, l.content.min.x + 250.0f), 6250u);
  EXPECT_FLOAT_EQ(l.x_of(6250), l.content.min.x + 250.0f);
  // The navigator box sits at the right end; dragging it to the left edge scrolls to 0.
  EXPECT_FLOAT_EQ(nav_viewport_rect(l).max.x, l.nav_inner().max.x);
  EXPECT_EQ(nav_scroll_for_x(l, l.nav_inner().min.x), 0u);
}

TEST(TimelineLayout, LaneHeightsAndRowsAtTheMinimumHeight) {
  const auto l = build_timeline_layout({{0.0f, 0.0f}, {400.0f, 108.0f}}, blank());
  EXPECT_FLOAT_EQ(l.bar_lane.height(), 16.0f);
  EXPECT_FLOAT_EQ(l.wave_lane.height(), 24.0f);
  EXPECT_FLOAT_EQ(l.chord_lane.height(), 18.0f);
  EXPECT_FLOAT_EQ(l.nav_lane.height(), 12.0f);
  // What the other lanes leave: 108 - (16 + 24 + 18 + 12) = 38. Four rows would get 9.5 px each
  // but keep 11, so they take 44 and overrun by 6.
  EXPECT_FLOAT_EQ(l.strings_area.height(), 38.0f);
  EXPECT_FLOAT_EQ(l.row_height(), 11.0f);
  EXPECT_FLOAT_EQ(l.row_center(3) + 5.5f, l.strings_area.max.y + 6.0f) << "rows run 6 px into the navigator";
  EXPECT_FLOAT_EQ(lane_heights_for(200.0f).wave, 40.0f);
  EXPECT_FLOAT_EQ(lane_heights_for(240.0f).wave, 64.0f);
}

TEST(TimelineLayout, FiveStringTuningHasFiveRowsAndNames) {
  auto doc = blank();
  doc.tuning = domain::Tuning::FiveString;
  EXPECT_EQ(build_timeline_layout(kCanvas, doc).string_count, 5u);
  EXPECT_EQ(string_badge_name(domain::Tuning::FiveString, 4), "B");
  EXPECT_EQ(string_badge_name(domain::Tuning::DropD, 3), "D");
  // Index 4 is a fifth string, which this tuning does not have.
  EXPECT_EQ(string_badge_name(domain::Tuning::Standard, 4), "?");
}

TEST(TimelineInput, WheelZoomsScrollsOrDoesNothing) {
  const float line = 40.0f;
  const auto run = [&](std::vector<ZoomScrollEvent> events) {
    ZoomScrollInput in;
    in.events = std::move(events);
    return timeline_zoom_scroll(in, line, 300.0f);
  };
  const auto zoom_of = [](const ZoomScroll& z) { return std::get<ZoomBy>(z).factor; };
  EXPECT_FLOAT_EQ(zoom_of(run({WheelEvent{{0.0f, 1.0f}, tessel::WheelUnit::Line, true, true, false}})), 1.18f);
  // Each line multiplies the zoom by 1.18, but one call counts at most 12 lines, so 20 act like
  // 12.
  EXPECT_FLOAT_EQ(zoom_of(run({WheelEvent{{0.0f, 20.0f}, tessel::WheelUnit::Line, true, true, false}})),
                  std::pow(1.18f, 12.0f));
  EXPECT_FLOAT_EQ(zoom_of(run({WheelEvent{{0.0f, 1.0f}}, WheelEvent{{0.0f, 1.0f}}})), 1.18f * 1.18f);
  // Three lines of 40 px each make 120.
  EXPECT_EQ(run({WheelEvent{{0.0f, 3.0f}, tessel::WheelUnit::Line, true, false, true}}), ZoomScroll{ScrollBy{120.0f}});
  // The larger axis decides: mostly sideways scrolls, while the tie in the next check zooms.
  EXPECT_EQ(run({WheelEvent{{-5.0f, 1.0f}, tessel::WheelUnit::Point}}), ZoomScroll{ScrollBy{-5.0f}});
  EXPECT_TRUE(std::holds_alternative<ZoomBy>(run({WheelEvent{{4.0f, 4.0f}, tessel::WheelUnit::Point}})));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(run({WheelEvent{{0.0f, 2.0f}, tessel::WheelUnit::Line, false}})));
  EXPECT_FLOAT_EQ(zoom_of(run({PinchEvent{1.5f}})), 1.5f);

  ZoomScrollInput busy;
  busy.pointer_busy = true;
  busy.events = {WheelEvent{{0.0f, 1.0f}}};
  EXPECT_TRUE(std::holds_alternative<std::monostate>(timeline_zoom_scroll(busy, line, 300.0f)));
  ZoomScrollInput pinch;
  // A busy pointer blocks the wheel but not the two-finger zoom; a factor of exactly 1 still
  // counts as nothing.
  pinch.pointer_busy = true;
  pinch.two_finger_zoom = 0.8f;
  EXPECT_FLOAT_EQ(zoom_of(timeline_zoom_scroll(pinch, line, 300.0f)), 0.8f);
  pinch.two_finger_zoom = 1.0f;
  EXPECT_TRUE(std::holds_alternative<std::monostate>(timeline_zoom_scroll(pinch, line, 300.0f)));
}

TEST(TimelineInput, ZoomKeepsTheTimeUnderTheAnchor) {
  auto doc = ten_seconds();
  doc.zoom = 2.0f;
  doc.scroll_ms = 2000;
  const auto l = build_timeline_layout(kCanvas, doc);
  const float anchor = l.content.min.x + 0.25f * l.content.width();
  const std::uint64_t before = time_at_x(l, anchor);
  std::vector<AppAction> actions;
  // The anchor lies at 2000 + 0.25 * 5000 = 3250 ms. At zoom 4 the span is 2500, so the start must
  // become 3250 - 625 = 2625. The zoom action comes first and the scroll second.
  apply_timeline_zoom(l, doc.zoom, 2.0f, anchor, actions);
  ASSERT_EQ(actions.size(), 2u);
  doc.zoom = std::get<actions::SetZoom>(actions[0]).zoom;
  doc.scroll_ms = std::get<actions::ScrollTo>(actions[1]).position_ms;
  EXPECT_FLOAT_EQ(doc.zoom, 4.0f);
  EXPECT_EQ(time_at_x(build_timeline_layout(kCanvas, doc), anchor), before);

  actions.clear();
  apply_timeline_zoom(l, 48.0f, 1.0001f, anchor, actions);
  EXPECT_TRUE(actions.empty()) << "no change of zoom";
}

TEST(TimelineInput, ScrollStaysInsideTheSong) {
  auto doc = ten_seconds();
  doc.zoom = 2.0f;
  const auto l = build_timeline_layout(kCanvas, doc);
  std::vector<AppAction> actions;
  apply_timeline_scroll(l, 0, 100.0f, actions);
  EXPECT_TRUE(actions.empty()) << "already at 0";
  apply_timeline_scroll(l, 0, -100.0f, actions);
  ASSERT_EQ(actions.size(), 1u);
  // A negative delta moves later in the song. Here 100 px move it by 800 ms, more than the 500 ms
  // they cover on screen.
  EXPECT_EQ(std::get<actions::ScrollTo>(actions[0]).position_ms, 800u);
  actions.clear();
  // The huge delta must be limited to the last start, 5000, before it becomes an unsigned time.
  apply_timeline_scroll(l, 4900, -1e30f, actions);
  EXPECT_EQ(std::get<actions::ScrollTo>(actions.at(0)).position_ms, 5000u);
}

TEST(TimelineGrid, BarsFromOneAndNothingAtAbsurdTempo) {
  auto doc = blank();
  const auto lines = timeline_grid_lines(build_timeline_layout(kCanvas, doc), doc);
  ASSERT_FALSE(lines.empty());
  // The bar field counts from 0.
  EXPECT_EQ(lines.front().bar, 0u);
  EXPECT_FLOAT_EQ(lines.front().x, kCanvas.min.x + 54.0f);
  std::size_t bars = 0;
  for (const auto& g : lines) bars += g.kind == GridLineKind::Bar ? 1 : 0;
  EXPECT_EQ(bars, 9u) << "eight bars of 2 s and the closing line";

  // Bars become so short that lines could not be told apart or counted, so the grid is left empty.
  doc.tempo_bpm = 1e30f;
  EXPECT_TRUE(timeline_grid_lines(build_timeline_layout(kCanvas, doc), doc).empty());
}

}  // namespace
}  // namespace mln::app
