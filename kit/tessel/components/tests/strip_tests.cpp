/*
 * Tests the channel strip with its fader, meter and buttons, then the light effects, the fader
 * thumb and the press and drag tracker it is used alongside. Strip and PressDrag are small
 * fixtures that keep state across frames: a test queues pointer or key input, calls run() and
 * inspects the value, the response or the painted shapes. Parts of the strip are found by colour,
 * corner radius or paint order, so a change of style can break tests about behaviour. Fader
 * positions are derived from the track rectangle of an earlier frame.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "kit/tessel/components/channel_strip.hpp"
#include "kit/tessel/theme/colors.hpp"
#include "kit/tessel/ui/harness.hpp"
#include "tests/support/kit_shapes.hpp"

namespace tessel {
namespace {

using mln::test::painted_texts;
using mln::test::shapes_of;

constexpr ThemeSetting dark = ThemeSetting::make(true, false, 2, 0);
const Color32 strip_colour = Color32::hex(0x4ADE80);

struct Strip {
  Harness h;
  float value = 1.0f;
  StripConfig config;
  StripResponse resp;
  FrameOutput out;

  Strip() {
    config.id = 42;
    config.label = "Bass";
    // The config points into this same object, so a copied Strip would still read and write the
    // value of the one it was copied from.
    config.value = &value;
    config.colour = strip_colour;
    // A value of false still shows the button, only switched off. Resetting the optional is what
    // removes it.
    config.solo = false;
    config.mute = false;
  }
  void run() {
    out = h.run_panel([&](Region& r) {
      // Applied before the strip is drawn, because the tests compare its colours with those of
      // dark_theme().
      apply_appearance(dark, r);
      resp = channel_strip(config, r);
    });
  }
  // The fader's track: the first rect in the track colour.
  Rect track() const {
    const Theme t = dark_theme();
    const Color32 c = mix_colors(t.background, t.text, 0.1f);
    for (const auto& r : shapes_of<RectShape>(out)) {
      if (r.shape.fill == c) return r.shape.rect;
    }
    // Records a failure without stopping the test, so the caller carries on with an empty
    // rectangle.
    ADD_FAILURE() << "no track";
    return {};
  }
  std::vector<RectShape> meter_segments() const {
    std::vector<RectShape> segs;
    for (const auto& r : shapes_of<RectShape>(out)) {
      // A corner radius of 1 singles out the meter's segments, returned in the order they were
      // painted.
      if (r.shape.radius == CornerRadius::same(1)) segs.push_back(r.shape);
    }
    return segs;
  }
};

TEST(ChannelStrip, ReadoutTicksAndADoubleClickBackToUnity) {
  Strip s;
  s.run();
  const auto texts = painted_texts(s.out);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "100%"), texts.end());
  const Rect track = s.track();
  // The thumb sits at mid-track at unity.
  bool mid = false;
  for (const auto& r : shapes_of<RectShape>(s.out)) {
    // 22 is the width of the thumb. Its centre must match that of the track because 1.0 is the
    // middle of the range 0..2.
    mid |= r.shape.rect.width() == 22.0f && std::abs(r.shape.rect.center().y - track.center().y) < 1e-3f;
  }
  EXPECT_TRUE(mid);
  s.value = 1.7f;
  s.run();
  // A point near the top, away from unity, so the clicks themselves do not land on the value that
  // the double click should restore.
  const Vec2 at{track.center().x, track.top() + 10};
  s.h.press_pointer(at, PointerButton::Primary, 1);
  s.h.release_pointer(at, PointerButton::Primary, 1);
  s.run();
  s.h.press_pointer(at, PointerButton::Primary, 2);
  s.h.release_pointer(at, PointerButton::Primary, 2);
  s.run();
  EXPECT_EQ(s.value, 1.0f);
  EXPECT_TRUE(s.resp.changed);
  // The value is already 1.0, so another double click has nothing to change and must not report a
  // change.
  s.h.press_pointer(at, PointerButton::Primary, 2);
  s.h.release_pointer(at, PointerButton::Primary, 2);
  s.run();
  EXPECT_FALSE(s.resp.changed);
}

TEST(ChannelStrip, DragsAbsoluteShiftAtAQuarterAndSlowDragsAccumulate) {
  Strip s;
  s.run();
  const Rect track = s.track();
  // The area that takes the pointer reaches 7 beyond the track at both ends. Drag distances are
  // scaled by this height, not by the track's.
  const Rect fader{{track.left(), track.top() - 7}, {track.right(), track.bottom() + 7}};
  // Plain drag to the top of the fader rect: max.
  s.h.press_pointer({track.center().x, track.center().y});
  s.run();
  // 20 above the fader, so the absolute position has to be clamped to the maximum of 2.
  s.h.move_pointer({track.center().x, fader.top() - 20});
  s.run();
  EXPECT_EQ(s.value, 2.0f);
  s.h.release_pointer({track.center().x, fader.top() - 20});
  s.run();
  EXPECT_TRUE(s.resp.drag_stopped);

  // Shift: up by the fader's height raises by a quarter of the range.
  s.value = 1.0f;
  s.h.set_modifiers({.shift = true});
  Vec2 p{track.center().x, track.center().y};
  s.h.press_pointer(p);
  s.run();
  p.y -= 10;  // past the click distance: the drag begins
  s.h.move_pointer(p);
  s.run();
  EXPECT_TRUE(s.value > 1.0f);
  // With Shift a full fader height is worth 0.25 * 2 = 0.5, so 10 units add 0.5 * 10 / height. The
  // strip rounds the result to hundredths, and so does the expectation.
  const float after_first = 1.0f + 0.25f * 2.0f * 10.0f / fader.height();
  EXPECT_NEAR(s.value, std::round(after_first * 100) / 100, 1e-6);
  // The rest of the height: both moves together cover it exactly once, which must end at 1.0 + 0.5
  // = 1.5.
  const float step = fader.height() - 10.0f;
  p.y -= step;
  s.h.move_pointer(p);
  s.run();
  EXPECT_NEAR(s.value, 1.5f, 1e-6);
  s.h.release_pointer(p);
  s.run();

  // 0.002 per pass never rounds up alone, but adds up to a 0.01 step.
  s.value = 1.0f;
  p = {track.center().x, track.center().y};
  s.h.press_pointer(p);
  s.run();
  p.y -= 7;
  s.h.move_pointer(p);
  s.run();
  // The baseline is read once the drag is under way, so the first 7 units do not count. Shift is
  // still held from above.
  const float start = s.value;
  // Solved for a raise of 0.002: 0.002 / 0.5 is 0.004 of the fader's height in each pass. Ten
  // passes add 0.02, while rounding each pass by itself would drop every one of them and leave the
  // value at the start.
  const float dy = 0.002f / (0.25f * 2.0f) * fader.height();
  for (int i = 0; i < 10; ++i) {
    p.y -= dy;
    s.h.move_pointer(p);
    s.run();
  }
  EXPECT_NEAR(s.value - start, 0.02f, 1e-5);
  s.h.release_pointer(p);
  s.run();
}

TEST(ChannelStrip, AShiftDragIsMappedThroughTheLayerZoom) {
  auto raise_after = [](std::optional<float> zoom) {
    Strip s;
    s.run();
    // The zoom is set on the layer the harness panel draws into, after a first frame at normal
    // size has given the track's position.
    if (zoom) s.h.ctx().set_layer_zoom({Order::Background, Id::from_text("harness-central")}, zoom);
    const Rect track = s.track();
    s.h.set_modifiers({.shift = true});
    Vec2 p = track.center();
    s.h.press_pointer(p);
    s.run();
    p.y -= 8;
    s.h.move_pointer(p);
    s.run();
    // The first 8 units only get the drag going. The result covers just the 80 that follow.
    const float first = s.value;
    p.y -= 80;
    s.h.move_pointer(p);
    s.run();
    return s.value - first;
  };
  const float plain = raise_after(std::nullopt);
  // Guards the comparison below: with a raise above 0.1, halving it makes a difference of more
  // than 0.05, well over the tolerance of 0.011.
  ASSERT_GT(plain, 0.1f);
  // At a zoom of 2 the pointer's 80 units are 40 in the layer, hence half the raise.
  EXPECT_NEAR(raise_after(2.0f), plain / 2, 0.011f);  // 0.01 steps
}

TEST(ChannelStrip, MutedStripsAreGreyWithADarkMeter) {
  Strip s;
  s.config.meter = 0.9f;
  s.run();
  const Theme t = dark_theme();
  auto segs = s.meter_segments();
  ASSERT_EQ(segs.size(), 12u);
  // An unlit segment has the track's colour mixed with 35 percent of the border colour.
  const Color32 unlit = mix_colors(mix_colors(t.background, t.text, 0.1f), t.border, 0.35f);
  // 0.9 * 12 = 10.8 lights eleven segments: ten in the strip's colour and the eleventh in the
  // danger colour, while the twelfth stays dark.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(segs[i].fill, strip_colour) << i;
  EXPECT_EQ(segs[10].fill, t.danger);
  EXPECT_EQ(segs[11].fill, unlit);
  // The vertical axis points down, so segment 1 lying above segment 0 means that its bottom is no
  // lower than the other's top.
  EXPECT_LT(segs[1].rect.bottom(), segs[0].rect.top() + 1e-3f);  // bottom up

  s.config.mute = true;
  s.run();
  segs = s.meter_segments();
  // The meter's level is still 0.9, so it is the mute alone that darkens all the segments.
  for (const auto& seg : segs) EXPECT_EQ(seg.fill, unlit);
  const auto rects = shapes_of<RectShape>(s.out);
  EXPECT_EQ(rects[1].shape.fill, t.border);  // the top bar
  bool faded_fill = false;
  for (const auto& r : rects) faded_fill |= r.shape.fill == fade_color(strip_colour, 0.32f);
  EXPECT_TRUE(faded_fill);
  const auto texts = shapes_of<TextShape>(s.out);
  EXPECT_EQ(texts[0].shape.color, t.text_muted);  // title
  EXPECT_EQ(texts[1].shape.color, t.border);      // readout
  EXPECT_EQ(texts[1].shape.galley->font.family, FontFamily::monospace());
}

TEST(ChannelStrip, HeightsRowsAndButtons) {
  Strip s;
  s.config.height = 100;
  s.config.solo.reset();
  s.config.mute.reset();
  s.run();
  const Rect frame = shapes_of<RectShape>(s.out)[0].shape.rect;
  // The requested 100 ends up as 114: 96 for the content plus 16 and 2 around it. The bottom share
  // of those 18 is the 9 subtracted further down.
  EXPECT_FLOAT_EQ(frame.height(), 96 + 16 + 2);
  // The 14 are the 7 by which the fader extends past the track at each end, so the fader itself
  // keeps at least 20.
  EXPECT_GE(s.track().height() + 14, 20.0f);
  const std::vector<std::string> no_row_texts = painted_texts(s.out);
  EXPECT_TRUE(std::none_of(no_row_texts.begin(), no_row_texts.end(), [](const std::string& t) { return t == "S" || t == "M"; }));
  // Without a row the fader reaches the content's bottom.
  EXPECT_NEAR(s.track().bottom() + 7, frame.bottom() - 9, 1e-3);

  s.config.solo = true;
  s.config.mute = false;
  s.run();
  // An active solo shows in the outline of the whole strip as well as in its button.
  EXPECT_EQ(shapes_of<RectShape>(s.out)[0].shape.stroke.color, dark_theme().warning);
  const auto texts = painted_texts(s.out);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "S"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "M"), texts.end());

  EXPECT_EQ(strip_label_colour(Color32::hex(0xFBBF24)), Color32::hex(0x101218));  // luminance ~ 192
  EXPECT_EQ(strip_label_colour(Color32::hex(0xC42622)), Color32::white());
  // A grey's luminance equals its level, so these two greys pin the switch from white to dark text
  // between 141 and 142.
  EXPECT_EQ(strip_label_colour(Color32::rgb(142, 142, 142)), Color32::hex(0x101218));
  EXPECT_EQ(strip_label_colour(Color32::rgb(141, 141, 141)), Color32::white());
}

TEST(ChannelStrip, TheMasterToggleReportsItsClick) {
  Strip s;
  s.config.solo.reset();
  s.config.mute.reset();
  s.config.toggle_on = true;
  s.config.toggle_label = "0 dB";
  s.run();
  const auto texts = shapes_of<TextShape>(s.out);
  const auto label = std::find_if(texts.begin(), texts.end(), [](const auto& t) { return t.shape.galley->text == "0 dB"; });
  ASSERT_NE(label, texts.end());
  // The label's centre serves as the click position, so the test does not depend on where the
  // toggle is laid out.
  const Vec2 at = label->shape.pos + label->shape.galley->size * 0.5f;
  s.run();
  s.h.click(at);
  s.run();
  EXPECT_TRUE(s.resp.toggle_clicked);
  // The toggle reports through its own flag and leaves the fader's value alone.
  EXPECT_FALSE(s.resp.changed);
}

TEST(LightEffects, SheenSpanAndGlowMesh) {
  Harness h;
  const auto out = h.run([&](Context& ctx) {
    Painter p(&ctx, {Order::Middle, Id::from_text("l")}, Rect::everything());
    paint_edge_sheen(p, Rect::from_min_size({10, 0}, {36, 20}), Color32::white(), 1.0f);
    paint_edge_sheen(p, Rect::from_min_size({10, 0}, {20, 20}), Color32::white(), 1.0f);
    paint_edge_sheen(p, Rect::from_min_size({10, 0}, {80, 20}), Color32::white(), 0.001f);
    paint_radial_glow(p, {50, 50}, 40, 3.0f, Color32::white());
    paint_radial_glow(p, {50, 50}, 1, 1.0f, Color32::white());
  });
  const auto meshes = shapes_of<MeshShape>(out);
  // Five calls yield two meshes: the sheen 20 wide, the sheen with an intensity of 0.001 and the
  // glow with a radius of 1 paint nothing.
  ASSERT_EQ(meshes.size(), 2u);
  const auto& sheen = meshes[0].shape;
  EXPECT_EQ(sheen.vertices.size(), 6u);
  EXPECT_EQ(sheen.indices.size(), 12u);
  // The rectangle spans 10..46 and the sheen stays 8 inside it at both ends, from 18 to 38.
  EXPECT_FLOAT_EQ(sheen.vertices.front().pos.x, 18.0f);
  EXPECT_FLOAT_EQ(sheen.vertices.back().pos.x, 38.0f);
  const auto& glow = meshes[1].shape;
  // The counts fit a centre vertex and two rings of 28: 1 + 56 = 57 vertices, with 28 triangles
  // around the centre and 56 between the rings, 84 in all.
  EXPECT_EQ(glow.vertices.size(), 57u);
  EXPECT_EQ(glow.indices.size(), 84u * 3u);
  EXPECT_EQ(glow.vertices[0].color, fade_color(Color32::white(), 0.44f));  // intensity capped at 1
  EXPECT_EQ(glow.vertices[56].color, Color32{});
}

TEST(FaderThumb, ANarrowTrackCentresTheThumb) {
  Harness h;
  const auto out = h.run([&](Context& ctx) {
    Painter p(&ctx, {Order::Middle, Id::from_text("l")}, Rect::everything());
    // The track is 10 wide and the thumb 18, so there is no range to clamp to and the thumb sits
    // in the middle, at 105.
    paint_fader_thumb(p, dark_theme(), Rect::from_min_size({100, 0}, {10, 6}), 0.0f, 3.0f, Response{});
    // The track ends at 300 and the thumb needs 9 on either side of its centre, so the position
    // 500 is held at 291.
    paint_fader_thumb(p, dark_theme(), Rect::from_min_size({100, 0}, {200, 6}), 500.0f, 3.0f, Response{});
  });
  const auto shadows = shapes_of<ShadowShape>(out);
  ASSERT_EQ(shadows.size(), 2u);
  EXPECT_FLOAT_EQ(shadows[0].shape.rect.center().x, 105.0f);
  EXPECT_FLOAT_EQ(shadows[1].shape.rect.center().x, 291.0f);
  EXPECT_FLOAT_EQ(shadows[1].shape.rect.width(), 18.0f);
}

struct PressDrag {
  Harness h;
  PressDragState state;
  std::vector<std::optional<std::pair<Vec2, Vec2>>> results;  // one per pass
  bool discard_first = false;

  explicit PressDrag(int passes = 1) : h(HarnessSpec{.max_passes = passes}) {}
  void run() {
    results.clear();
    h.run_panel([&](Region& r) {
      const auto [rect, resp] = r.allocate_exact_size({200, 100}, r.make_id("pad"), Sense::clicks());
      results.push_back(track_press_drag(r, resp, state));
      // Discarding the first pass makes the harness run the frame again with the same input,
      // provided max_passes allows a second one. The result is stored before that, so both passes
      // are on record.
      if (discard_first && r.ctx().pass_nr() == 0) r.ctx().request_discard("measure");
    });
  }
};

TEST(PressDrag, ReportsAFinishedDragButNotAClickOrARepeatedPass) {
  PressDrag d;
  d.run();
  d.h.press_pointer({20, 20});
  d.run();
  EXPECT_EQ(d.state.armed, 1u);
  // About 3.2 away from the press, so this counts as a click: the tracker disarms but reports no
  // drag.
  d.h.release_pointer({23, 21});  // inside the click distance
  d.run();
  EXPECT_FALSE(d.results[0].has_value());
  EXPECT_EQ(d.state.armed, 0u);

  // A quick drag whose press and release fall in one frame of two passes:
  // only the first pass reports it.
  PressDrag two(2);
  two.discard_first = true;
  two.run();
  // No frame runs between these three events, so the tracker has to recognise the drag from press,
  // move and release seen together.
  two.h.press_pointer({20, 20});
  two.h.move_pointer({120, 60});
  two.h.release_pointer({120, 60});
  two.run();
  ASSERT_EQ(two.results.size(), 2u);
  ASSERT_TRUE(two.results[0].has_value());
  EXPECT_EQ(two.results[0]->first, (Vec2{20, 20}));
  EXPECT_EQ(two.results[0]->second, (Vec2{120, 60}));
  // The second pass sees the same release again. Since the first one has already disarmed the
  // state, the drag is not handed out twice.
  EXPECT_FALSE(two.results[1].has_value());
  EXPECT_EQ(two.state.armed, 0u);
}

TEST(PressDrag, EscapeDisarms) {
  PressDrag d;
  d.run();
  d.h.press_pointer({20, 20});
  d.run();
  // Escape and a long move arrive in the same frame. The later release is far beyond the click
  // distance, so without the disarming it would be reported as a finished drag.
  d.h.press_key(Key::Escape);
  d.h.move_pointer({150, 80});
  d.run();
  EXPECT_EQ(d.state.armed, 0u);
  d.h.release_pointer({150, 80});
  d.run();
  EXPECT_FALSE(d.results[0].has_value());
}

}  // namespace
}  // namespace tessel
