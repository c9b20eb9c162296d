/*
 * Turns pointer input on the timeline into queued actions and drag state, without editing the
 * document itself. timeline_interact takes one frame's input through hover, context click, pan
 * start, double click, drags and click, in that order. A drag is started by begin_timeline_drag,
 * fed by update_timeline_drag and finished by end_timeline_drag, which share
 * ui_state.timeline_drag. Seeks, loop edges and scrolls are queued while the pointer moves,
 * whereas note moves, resizes and band selections stay in the drag state until release.
 */
#include "app/views/timeline/timeline_interaction.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/views/timeline/note_context_menu.hpp"
#include "app/views/timeline/note_lanes.hpp"
#include "core/base/numeric.hpp"
#include "core/base/saturating_sub.hpp"
#include "engine/domain/chord_naming.hpp"
#include "engine/domain/note_ops.hpp"
#include "engine/domain/tuning.hpp"
#include "kit/tessel/components/channel_strip.hpp"

namespace mln::app {

namespace {

using tessel::CursorIcon;
using tessel::PointerButton;
using tessel::Rect;
using tessel::Vec2;

// A press of the secondary or middle button on the canvas; the kit tracks
// drags of the primary button only.
struct OtherButtonPress {
  // Stays at the press point; step 3 measures the travelled distance from here.
  Vec2 origin;
  // Set once the press has travelled past the click distance and not cleared if the pointer comes
  // back, so releasing a pan near its origin opens no context menu.
  bool panning = false;
};

// With these modifiers a click toggles one note and a band adds to the selection instead of
// replacing it.
bool multi_select(tessel::Modifiers m) noexcept { return m.shift || m.command(); }

// Without a selection this refers to one shared empty set, so callers need no null check. Copy the
// result before changing it, as the callers here do.
const domain::NoteSelection& selection_of(const FrameView& view) {
  static const domain::NoteSelection none;
  return view.selection != nullptr ? *view.selection : none;
}

// The context pointer may be null; the gesture then goes on without a cursor change.
void set_cursor(GestureContext& g, CursorIcon icon) {
  if (g.ctx != nullptr) g.ctx->set_cursor_icon(icon);
}

// The bar and waveform lanes act as one surface for seeking, scrubbing and the loop handles.
bool in_upper_lanes(const TimelineLayout& l, Vec2 p) noexcept {
  return l.bar_lane.contains(p) || l.wave_lane.contains(p);
}

// Within 8 px of the loop's span, in the given lanes.
bool near_loop(const TimelineLayout& l, const domain::LoopRegion& loop, float x) noexcept {
  return x >= l.x_of(loop.start_ms) - 8.0f && x <= l.x_of(loop.end_ms) + 8.0f;
}

// Positive pixels scroll later, and the result stays between 0 and the last scroll that still
// fills the view. With 10000 ms across 1000 px, -30 px is -300 ms, so a start of 200 ends at 0.
std::uint64_t scroll_by_px(const TimelineLayout& l, std::uint64_t start_scroll, float px) noexcept {
  // The lower bound of 1 px avoids dividing by zero when the content has no width.
  const double per_px = static_cast<double>(l.span_ms) / std::max(l.content.width(), 1.0f);
  const auto d = round_saturating<std::int64_t>(per_px * static_cast<double>(px));
  // Unsigned, so the layout must keep span_ms no larger than total_ms.
  const std::uint64_t last = l.total_ms - l.span_ms;
  if (d < 0) {
    // Adding 1 before negating and again after it keeps the most negative 64-bit value from
    // overflowing.
    const auto back = static_cast<std::uint64_t>(-(d + 1)) + 1;
    return start_scroll > back ? std::min(start_scroll - back, last) : 0;
  }
  const auto fwd = static_cast<std::uint64_t>(d);
  // Compares against the room that is left rather than the sum, which could wrap around.
  return start_scroll > last || fwd > last - start_scroll ? last : start_scroll + fwd;
}

// Subtracts the smaller from the larger, since unsigned a - b would wrap for a < b, and caps the
// size at the signed maximum: 200 and 500 give -300.
std::int64_t signed_difference(std::uint64_t a, std::uint64_t b) noexcept {
  constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (a >= b) return static_cast<std::int64_t>(std::min(a - b, max));
  return -static_cast<std::int64_t>(std::min(b - a, max));
}

// Linear search by id. The pointer leads into doc.notes, so it holds only while that vector is
// unchanged; null means the note is no longer there.
const domain::Note* find_note(const domain::SessionDocument& doc, std::string_view id) {
  for (const domain::Note& n : doc.notes) {
    if (n.id == id) return &n;
  }
  return nullptr;
}

actions::AuditionNote audition_of(const domain::Note& n) {
  return {n.pitch, n.velocity, static_cast<std::uint8_t>(n.technique)};
}

// The first area that matches takes the click, so the order of the tests matters: the loop's close
// box, for example, must come before the upper lanes or closing would seek instead.
void click(GestureContext& g, Vec2 p) {
  const TimelineLayout& l = g.layout;
  const domain::SessionDocument& doc = *g.view.document;
  g.ui_state.context_note.reset();
  if (l.gutter.contains(p) && p.y >= l.strings_area.min.y) {
    // Fret position 0 of the row under the pointer, so a click on the gutter sounds the open
    // string.
    const auto open = domain::pitch_at_position(doc.tuning, row_under(l, p.y), 0);
    g.actions.emplace_back(actions::AuditionNote{open.pitch, 108, static_cast<std::uint8_t>(domain::Technique::Normal)});
    return;
  }
  if (l.nav_lane.contains(p)) {
    // nav_scroll_for_x is given the left edge of the viewport box, so half its width is taken off
    // to centre the box on the click.
    g.actions.emplace_back(actions::ScrollTo{nav_scroll_for_x(l, p.x - nav_viewport_rect(l).width() / 2.0f)});
    return;
  }
  if (doc.loop_region) {
    if (const auto box = loop_close_box(l, *doc.loop_region); box && box->expand(1.0f).contains(p)) {
      g.actions.emplace_back(actions::ClearLoop{});
      return;
    }
  }
  if (in_upper_lanes(l, p)) {
    g.actions.emplace_back(actions::Seek{time_at_x(l, p.x)});
    return;
  }
  if (l.chord_lane.contains(p)) {
    const std::uint64_t t = time_at_x(l, p.x);
    const auto key = domain::effective_key(doc.chord_regions, doc.key_signature);
    const auto labels = domain::chord_lane_labels(doc.chord_regions, l.total_ms, key, doc.show_degrees,
                                                  doc.pitch_shift, doc.transport_status.position_ms);
    for (const auto& label : labels) {
      // Both ends count as inside, so where two labels touch the first in the list wins and the
      // loop stops there.
      if (label.start_ms <= t && t <= label.end_ms) {
        g.actions.emplace_back(actions::Seek{label.start_ms});
        break;
      }
    }
    return;
  }
  if (const auto hit = hit_test_note(l, doc.notes, p)) {
    const domain::Note& note = doc.notes[hit->index];
    domain::NoteSelection next;
    if (multi_select(g.modifiers)) {
      next = selection_of(g.view);
      // A failed erase means the note was not selected, which makes this a toggle. The note is
      // auditioned either way.
      if (!next.erase(note.id)) next.insert(note.id);
    } else {
      next.insert(note.id);
    }
    g.actions.emplace_back(actions::SetSelection{std::move(next)});
    g.actions.emplace_back(audition_of(note));
    return;
  }
  if (l.strings_area.contains(p)) g.actions.emplace_back(actions::ClearSelection{});
}

}  // namespace

// Picks the drag kind from what lies under the press, first match first. Navigator and Alt panning
// come before the loop handles, and those before scrubbing, since the handles lie in the same
// lanes.
void begin_timeline_drag(GestureContext& g, Vec2 p) {
  const TimelineLayout& l = g.layout;
  const domain::SessionDocument& doc = *g.view.document;
  g.ui_state.context_note.reset();
  if (l.nav_lane.contains(p)) {
    const Rect box = nav_viewport_rect(l);
    // Remembers where inside the box it was gripped, so the box does not jump under the pointer on
    // the first update.
    float grab = p.x - box.min.x;
    if (!box.contains(p)) {
      // A press beside the box first centres it on the pointer, then drags it from its middle.
      grab = box.width() / 2.0f;
      g.actions.emplace_back(actions::ScrollTo{nav_scroll_for_x(l, p.x - grab)});
    }
    g.ui_state.timeline_drag = timeline_drag::DragNavigator{grab};
    return;
  }
  if (g.modifiers.alt && l.content.contains(p)) {
    g.ui_state.timeline_drag = timeline_drag::DragPan{p.x, doc.scroll_ms};
    return;
  }
  if (doc.loop_region) {
    if (const auto box = loop_close_box(l, *doc.loop_region); box && box->expand(1.0f).contains(p)) {
      // No drag starts on the close box, although a loop handle may be within reach; clearing the
      // loop is left to click.
      g.ui_state.timeline_drag = timeline_drag::DragNone{};
      return;
    }
    if (in_upper_lanes(l, p)) {
      // The start edge is tested first, so it wins when both edges are within 9 px of the press.
      if (std::abs(p.x - l.x_of(doc.loop_region->start_ms)) <= 9.0f) {
        g.ui_state.timeline_drag = timeline_drag::DragLoopStart{};
        return;
      }
      if (std::abs(p.x - l.x_of(doc.loop_region->end_ms)) <= 9.0f) {
        g.ui_state.timeline_drag = timeline_drag::DragLoopEnd{};
        return;
      }
    }
  }
  if (in_upper_lanes(l, p)) {
    g.ui_state.timeline_drag = timeline_drag::DragScrub{};
    g.actions.emplace_back(actions::Seek{time_at_x(l, p.x)});
    return;
  }
  if (const auto hit = hit_test_note(l, doc.notes, p)) {
    const domain::Note& note = doc.notes[hit->index];
    if (hit->zone == NoteZone::ResizeEdge) {
      g.actions.emplace_back(actions::SetSelection{{note.id}});
      // The new end and the end at press begin equal, so a release without a change queues no
      // resize.
      g.ui_state.timeline_drag = timeline_drag::DragResize{note.end_ms, note.end_ms, note.id};
      return;
    }
    domain::NoteSelection moved;
    // Pressing a selected note moves the whole selection; pressing another one selects it alone
    // first, because the NudgeSelection sent at the end carries no ids.
    if (selection_of(g.view).contains(note.id)) {
      moved = selection_of(g.view);
    } else {
      moved.insert(note.id);
      g.actions.emplace_back(actions::SetSelection{{note.id}});
    }
    g.ui_state.timeline_drag = timeline_drag::DragMove{0, time_at_x(l, p.x), row_under(l, p.y), 0, std::move(moved)};
    return;
  }
  // The modifiers are read at the press, so letting go of Shift during the band does not change
  // its mode.
  if (l.strings_area.contains(p)) g.ui_state.timeline_drag = timeline_drag::DragBand{multi_select(g.modifiers), p, p};
}

// Visits the stored drag by reference, so what is written to it here is what end_timeline_drag
// reads.
void update_timeline_drag(GestureContext& g, Vec2 p) {
  const TimelineLayout& l = g.layout;
  const domain::SessionDocument& doc = *g.view.document;
  const auto& loop = doc.loop_region;
  std::visit(
      [&](auto& drag) {
        using T = std::decay_t<decltype(drag)>;
        if constexpr (std::is_same_v<T, timeline_drag::DragScrub>) {
          g.actions.emplace_back(actions::Seek{time_at_x(l, p.x)});
        } else if constexpr (std::is_same_v<T, timeline_drag::DragLoopStart>) {
          if (!loop) return;
          const std::uint64_t b = loop->end_ms;
          // Keeps the start at least 150 ms before the end: with the end at 1000, it stops at 850.
          g.actions.emplace_back(actions::SetLoop{std::min(time_at_x(l, p.x), saturating_sub(b, 150)), b});
        } else if constexpr (std::is_same_v<T, timeline_drag::DragLoopEnd>) {
          if (!loop) return;
          const std::uint64_t a = loop->start_ms;
          // Skips the 150 ms gap where adding it would overflow.
          const std::uint64_t floor = a > std::numeric_limits<std::uint64_t>::max() - 150 ? a : a + 150;
          g.actions.emplace_back(actions::SetLoop{a, std::min(l.total_ms, std::max(time_at_x(l, p.x), floor))});
        } else if constexpr (std::is_same_v<T, timeline_drag::DragPan>) {
          set_cursor(g, CursorIcon::Grabbing);
          // Works from the scroll and pointer position at the start of the pan, so errors do not
          // add up between frames. Dragging left scrolls later.
          g.actions.emplace_back(actions::ScrollTo{scroll_by_px(l, drag.start_scroll_ms, drag.start_x - p.x)});
        } else if constexpr (std::is_same_v<T, timeline_drag::DragNavigator>) {
          set_cursor(g, CursorIcon::Grabbing);
          g.actions.emplace_back(actions::ScrollTo{nav_scroll_for_x(l, p.x - drag.grab_offset)});
        } else if constexpr (std::is_same_v<T, timeline_drag::DragMove>) {
          set_cursor(g, CursorIcon::Grabbing);
          // Snapped before the limits below are applied, so a move stopped by a limit may end off
          // the grid.
          std::int64_t dt = snap_delta(signed_difference(time_at_x(l, p.x), drag.anchor_ms), snap_step_ms(doc));
          auto ds = static_cast<std::int64_t>(row_under(l, p.y)) - static_cast<std::int64_t>(drag.anchor_row);
          const auto last = static_cast<std::int64_t>(l.string_count) - 1;
          // Each moved note narrows the shared offsets, so the group keeps its shape at the
          // borders. With notes starting at 300 and 800, a move of -500 is cut to -300 for both.
          for (const domain::Note& n : doc.notes) {
            if (!drag.moved_ids.contains(n.id)) continue;
            const std::int64_t lo = -static_cast<std::int64_t>(std::min<std::uint64_t>(n.start_ms, INT64_MAX));
            // A note already past the end of the timeline allows no move to the right.
            const std::int64_t hi = n.end_ms > l.total_ms ? 0 : signed_difference(l.total_ms, n.end_ms);
            dt = std::clamp(dt, lo, std::max(lo, hi));
            const auto s = static_cast<std::int64_t>(std::min<std::uint64_t>(n.string, l.string_count - 1));
            ds = std::clamp(ds, -s, last - s);
          }
          drag.time_delta_ms = dt;
          drag.string_delta = static_cast<std::int32_t>(ds);
        } else if constexpr (std::is_same_v<T, timeline_drag::DragResize>) {
          set_cursor(g, CursorIcon::ResizeHorizontal);
          // Looked up again on each update, since only the id is stored; if the note is gone, the
          // last end stays.
          if (const domain::Note* n = find_note(doc, drag.note_id)) {
            const std::uint64_t shortest = n->start_ms + domain::kShortestNoteMs;
            drag.new_end_ms = std::min(l.total_ms, std::max(snap_time(time_at_x(l, p.x), doc), shortest));
          }
        } else if constexpr (std::is_same_v<T, timeline_drag::DragBand>) {
          drag.current = p;
        }
      },
      g.ui_state.timeline_drag);
}

void end_timeline_drag(GestureContext& g) {
  // Resets the state first, so the drag is over whichever branch follows, even when nothing is
  // queued.
  TimelineDrag drag = std::exchange(g.ui_state.timeline_drag, timeline_drag::DragNone{});
  if (const auto* move = std::get_if<timeline_drag::DragMove>(&drag)) {
    if (move->time_delta_ms != 0 || move->string_delta != 0)
      g.actions.emplace_back(actions::NudgeSelection{move->string_delta, move->time_delta_ms});
  } else if (const auto* resize = std::get_if<timeline_drag::DragResize>(&drag)) {
    if (resize->new_end_ms != resize->end_at_press_ms)
      g.actions.emplace_back(actions::ResizeNote{resize->new_end_ms, resize->note_id});
  } else if (const auto* band = std::get_if<timeline_drag::DragBand>(&drag)) {
    // Sorts the corners, so a band dragged up or to the left works too.
    const Rect r{{std::min(band->anchor.x, band->current.x), std::min(band->anchor.y, band->current.y)},
                 {std::max(band->anchor.x, band->current.x), std::max(band->anchor.y, band->current.y)}};
    domain::NoteSelection next = band->additive ? selection_of(g.view) : domain::NoteSelection{};
    for (const domain::Note& n : g.view.document->notes) {
      if (note_rect(g.layout, n).intersects(r)) next.insert(n.id);
    }
    // A plain band that touches no note queues an empty selection, which deselects everything.
    g.actions.emplace_back(actions::SetSelection{std::move(next)});
  }
}

void timeline_interact(tessel::Region& ui, const tessel::Response& response, const TimelineLayout& l,
                       const FrameView& view, ShellUiState& ui_state, std::vector<AppAction>& actions,
                       const TimelineTouch& touch) {
  if (view.document == nullptr) return;
  const domain::SessionDocument& doc = *view.document;
  tessel::Context& ctx = ui.ctx();
  const tessel::InputState& input = ctx.input();
  GestureContext g{l, view, ui_state, actions, input.modifiers(), &ctx};

  // 1. Hover and cursor.
  ui_state.timeline_hover_note.reset();
  if (const auto pos = input.latest_pos(); response.hovered && pos) {
    if (const auto hit = hit_test_note(l, doc.notes, *pos)) {
      ui_state.timeline_hover_note = doc.notes[hit->index].id;
      ctx.set_cursor_icon(hit->zone == NoteZone::ResizeEdge ? CursorIcon::ResizeHorizontal : CursorIcon::Grab);
    } else if (l.nav_lane.contains(*pos)) {
      ctx.set_cursor_icon(CursorIcon::Grab);
    } else if (in_upper_lanes(l, *pos) || l.chord_lane.contains(*pos) ||
               (l.gutter.contains(*pos) && pos->y >= l.strings_area.min.y)) {
      ctx.set_cursor_icon(CursorIcon::PointingHand);
    }
  }

  // The secondary and middle buttons: a press on the canvas, and whether it
  // has travelled far enough to pan.
  const tessel::Id press_id = response.id.with("other-button-press");
  tessel::Memory& memory = ctx.memory();
  for (PointerButton b : {PointerButton::Secondary, PointerButton::Middle}) {
    if (const auto at = input.press_pos_this_pass(b); at && response.contains_pointer && response.rect.contains(*at))
      memory.insert_temp(press_id, OtherButtonPress{*at, false});
  }
  const bool other_down = input.button_down(PointerButton::Secondary) || input.button_down(PointerButton::Middle);
  const bool other_released =
      input.button_released(PointerButton::Secondary) || input.button_released(PointerButton::Middle);
  OtherButtonPress* other = memory.get_temp_mut<OtherButtonPress>(press_id);
  // Read before step 3 may start a pan, so it tells whether the press was already panning when
  // this frame began.
  const bool other_was_panning = other != nullptr && other->panning;

  // 2. Context click (not the release of a right-drag).
  std::optional<Vec2> context_at = touch.long_touch;
  // A long touch takes precedence over a secondary click.
  if (!context_at && response.secondary_clicked && !other_was_panning)
    context_at = input.last_release_pos(PointerButton::Secondary).value_or(input.latest_pos().value_or(Vec2{}));
  if (context_at) {
    const Vec2 p = *context_at;
    if (doc.loop_region && in_upper_lanes(l, p) && near_loop(l, *doc.loop_region, p.x)) {
      ui_state.context_note.reset();
      actions.emplace_back(actions::ClearLoop{});
      return;
    }
    if (const auto hit = hit_test_note(l, doc.notes, p)) {
      const domain::Note& note = doc.notes[hit->index];
      // A note within the selection keeps the whole selection for the menu; another one replaces
      // it.
      if (!selection_of(view).contains(note.id)) actions.emplace_back(actions::SetSelection{{note.id}});
      ui_state.context_note = ContextNote{note.id, p.x, p.y};
      note_context_menu_opened(ctx);
      return;
    }
    ui_state.context_note.reset();
  }

  // 3. Pan start with the secondary or middle button.
  const std::optional<Vec2> pos = input.latest_pos();
  if (other != nullptr && !other->panning && other_down && pos &&
      (*pos - other->origin).length() > input.click_distance()) {
    other->panning = true;
    ui_state.context_note.reset();
    // Starts from the current position rather than the origin, so the view does not jump by the
    // distance already travelled.
    ui_state.timeline_drag = timeline_drag::DragPan{pos->x, doc.scroll_ms};
  }
  // Copied out because the next line may remove the entry; other must not be read after that.
  const bool other_panning = other != nullptr && other->panning;
  if (other != nullptr && other_released && !other_down) memory.remove<OtherButtonPress>(press_id);

  // 4. A press and release that the kit saw as no drag (both in one frame).
  if (const auto replay = tessel::track_press_drag(ui, response, ui_state.timeline_press)) {
    begin_timeline_drag(g, replay->first);
    update_timeline_drag(g, replay->second);
    end_timeline_drag(g);
    return;
  }

  const std::optional<Vec2> at = response.interact_pointer_pos ? response.interact_pointer_pos : pos;

  // 5. Double click.
  if (response.double_clicked && at) {
    const Vec2 p = *at;
    if (doc.loop_region && l.bar_lane.contains(p) && near_loop(l, *doc.loop_region, p.x)) {
      actions.emplace_back(actions::ClearLoop{});
      return;
    }
    if (l.strings_area.contains(p) && !hit_test_note(l, doc.notes, p)) {
      const std::uint64_t start = snap_time(time_at_x(l, p.x), doc);
      const double g_ms = domain::grid_step_ms(doc.quantize_grid, doc.tempo_bpm);
      // New notes last one grid step but at least 180 ms: a step of 125 ms gives 180, one of 500
      // gives 500.
      const std::uint64_t duration = std::max<std::uint64_t>(round_saturating<std::uint64_t>(g_ms), 180);
      actions.emplace_back(actions::AddNote{0, row_under(l, p.y), start, duration});
      return;
    }
  }

  // 6-8. Drags of the primary button, and pans of the other two.
  if (response.drag_started && at) begin_timeline_drag(g, *at);
  const bool other_stopped = other_panning && other_released && !other_down;
  // Also runs in the frame of the release, so the final pointer position counts before the drag is
  // ended.
  if ((response.dragged || response.drag_stopped || (other_panning && (other_down || other_stopped))) && pos)
    update_timeline_drag(g, response.dragged || response.drag_stopped ? at.value_or(*pos) : *pos);
  if (response.drag_stopped || other_stopped) end_timeline_drag(g);

  // 9. Click.
  if (response.clicked_by_pointer && at) click(g, *at);
}

}  // namespace mln::app
