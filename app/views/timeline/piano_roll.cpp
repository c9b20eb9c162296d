// The piano roll's pane, wheel and pointer handling. Sections: helpers ·
// wheel · pointer (hover, pan, grid gestures, header, velocity, clicks) ·
// the pane.

#include "app/views/timeline/piano_roll.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/state/view_span.hpp"
#include "app/views/timeline/timeline_canvas.hpp"
#include "core/base/numeric.hpp"
#include "core/base/saturating_add.hpp"
#include "core/base/saturating_sub.hpp"
#include "engine/domain/note_ops.hpp"
#include "engine/domain/tuning.hpp"
#include "kit/tessel/components/channel_strip.hpp"

namespace mln::app {

namespace {

using tessel::PointerButton;
using tessel::Vec2;

constexpr std::int64_t kMaxI64 = std::numeric_limits<std::int64_t>::max();

// Caps at the int64 maximum. The result is never negative, so subtracting one from another can't
// overflow.
std::int64_t signed_ms(std::uint64_t ms) noexcept {
  return ms > static_cast<std::uint64_t>(kMaxI64) ? kMaxI64 : static_cast<std::int64_t>(ms);
}

// base + delta, kept within [0, last].
std::uint64_t offset_within(std::uint64_t base, std::int64_t delta, std::uint64_t last) noexcept {
  std::uint64_t out = 0;
  if (delta < 0) {
    // Adding 1 before negating avoids overflow at the lowest int64; -700 becomes 699 + 1 = 700.
    const auto back = static_cast<std::uint64_t>(-(delta + 1)) + 1;
    out = saturating_sub(base, back);
  } else {
    out = saturating_add(base, static_cast<std::uint64_t>(delta));
  }
  return std::min(out, last);
}

// Drops points with a coordinate that is infinite or not a number, so the layout conversions below
// don't receive them from the pointer.
std::optional<Vec2> finite_point(std::optional<Vec2> p) noexcept {
  if (!p || !std::isfinite(p->x) || !std::isfinite(p->y)) return std::nullopt;
  return p;
}

Vec2 clamp_into(Vec2 p, const tessel::Rect& r) noexcept {
  return {std::clamp(p.x, r.min.x, r.max.x), std::clamp(p.y, r.min.y, r.max.y)};
}

// The tuning's range, and the offsets that keep every dragged note inside
// the song and that range.
void clamp_move(const RollLayout& l, const domain::SessionDocument& doc, roll_drag::Move& move) {
  const domain::PitchRange range = domain::tuning_pitch_range(doc.tuning);
  for (const domain::Note& note : doc.notes) {
    if (!move.ids.contains(note.id)) continue;
    const std::int64_t earliest = -signed_ms(note.start_ms);
    // A note that already reaches the song's end or passes it allows no later move, and the
    // unsigned subtraction is skipped.
    const std::int64_t latest = note.end_ms < l.total_ms ? signed_ms(l.total_ms - note.end_ms) : 0;
    // Each note's limits contain 0, so every clamp can only pull the offset towards 0 and never
    // breaks the limit of an earlier note. Notes starting at 300 and 100 hold an offset of -400
    // first to -300, then to -100.
    move.time_offset_ms = std::clamp(move.time_offset_ms, earliest, latest);
    // The min and max with 0 keep the bounds in order for a note already outside the tuning's
    // range, which may then stay put or move towards the range.
    move.pitch_offset = std::clamp(move.pitch_offset, std::min(range.lowest - note.pitch, 0),
                                   std::max(range.highest - note.pitch, 0));
  }
}

void update_move(const RollLayout& l, const domain::SessionDocument& doc, Vec2 at, roll_drag::Move& move) {
  // Measured from the press point each time rather than added up per pass, so rounding doesn't
  // build up during a long drag.
  std::int64_t time = signed_ms(roll_ms_at_x(l, at.x)) - signed_ms(roll_ms_at_x(l, move.start.x));
  if (doc.snap_to_grid) {
    // Whole grid steps relative to the notes' own positions.
    const double g = domain::grid_step_ms(doc.quantize_grid, doc.tempo_bpm);
    time = round_saturating<std::int64_t>(std::round(static_cast<double>(time) / g) * g);
  }
  move.time_offset_ms = time;
  move.pitch_offset = roll_pitch_at_y(l, at.y) - roll_pitch_at_y(l, move.start.y);
  // Clamping comes after snapping, so the song's edge wins over the grid: with a 125 ms step, a
  // note at 100 dragged one step left moves by -100.
  clamp_move(l, doc, move);
}

// A move that ends where it began pushes nothing. A band pushes a selection even when it caught no
// notes, so an empty one that isn't additive clears the selection. MoveNotes carries offsets
// without ids, which is why the start of a drag selects the note first.
void finish_gesture(const RollLayout& l, const FrameView& view, RollDrag gesture, std::vector<AppAction>& actions) {
  if (const auto* move = std::get_if<roll_drag::Move>(&gesture)) {
    if (move->pitch_offset != 0 || move->time_offset_ms != 0)
      push_action(actions, actions::MoveNotes{move->pitch_offset, move->time_offset_ms});
  } else if (const auto* band = std::get_if<roll_drag::Band>(&gesture)) {
    const tessel::Rect r{{std::min(band->anchor.x, band->current.x), std::min(band->anchor.y, band->current.y)},
                         {std::max(band->anchor.x, band->current.x), std::max(band->anchor.y, band->current.y)}};
    domain::NoteSelection set;
    if (band->additive && view.selection != nullptr) set = *view.selection;
    collect_notes_in_rect(view.document->notes, l, r, set);
    push_action(actions, actions::SetSelection{std::move(set)});
  }
}

bool selected(const FrameView& view, const std::string& id) {
  return view.selection != nullptr && view.selection->contains(id);
}

void set_cursor(tessel::Region& ui, tessel::CursorIcon icon) { ui.ctx().set_cursor_icon(icon); }

}  // namespace

// --- wheel ---------------------------------------------------------------------

void piano_roll_wheel(const tessel::Region& ui, const tessel::Response& response, const RollLayout& l,
                      const FrameView& view, std::vector<AppAction>& actions) {
  // The document is dereferenced unchecked here and in piano_roll_interact; show_piano_roll
  // returns early when it is null.
  const domain::SessionDocument& doc = *view.document;
  const ZoomScroll input = canvas_wheel_input(ui, response, view.first_pass);
  if (const auto* zoom = std::get_if<ZoomBy>(&input)) {
    // The factor multiplies the effective zoom, and the result is held between 1 and 48.
    push_action(actions, actions::SetZoom{std::clamp(zoom->factor * effective_zoom(doc.zoom), 1.0f, 48.0f)});
  } else if (const auto* scroll = std::get_if<ScrollBy>(&input)) {
    const double per_px = static_cast<double>(l.span_ms) / std::max(l.notes.width(), 1.0f);
    // The minus sign makes a positive amount scroll back in time. With 8000 ms over 800 px, one px
    // is 10 ms, so an amount of 5 moves the view by -80 ms.
    const auto d = round_saturating<std::int64_t>(static_cast<double>(scroll->amount) * per_px * -1.6);
    // The last valid scroll position puts the song's end at the view's right edge. The subtraction
    // needs a span no longer than the song.
    push_action(actions, actions::ScrollTo{offset_within(doc.scroll_ms, d, l.total_ms - l.span_ms)});
  }
}

// --- pointer -------------------------------------------------------------------

void piano_roll_interact(tessel::Region& ui, const tessel::Response& response, const RollLayout& l,
                         const FrameView& view, ShellUiState& st, std::vector<AppAction>& actions) {
  const domain::SessionDocument& doc = *view.document;
  const std::span<const domain::Note> notes = doc.notes;
  tessel::Context& ctx = ui.ctx();
  const tessel::InputState& in = ctx.input();
  const std::optional<Vec2> pointer = finite_point(response.interact_pointer_pos);
  const bool primary_down = in.button_down(PointerButton::Primary);

  // Hover feedback.
  st.roll_hover_pitch.reset();
  if (const auto pos = finite_point(in.latest_pos()); pos && response.hovered) {
    const Vec2 p = *pos;
    if (l.header.contains(p)) {
      set_cursor(ui, tessel::CursorIcon::PointingHand);
    } else if (l.gutter.contains(p) && p.y >= l.notes.min.y && p.y < l.velocity.min.y) {
      set_cursor(ui, tessel::CursorIcon::PointingHand);
      st.roll_hover_pitch = roll_pitch_at_y(l, p.y);
    } else if (l.velocity.contains(p)) {
      set_cursor(ui, tessel::CursorIcon::ResizeVertical);
    } else if (l.notes.contains(p)) {
      set_cursor(ui, piano_roll_note_at(l, notes, p) ? tessel::CursorIcon::Grab : tessel::CursorIcon::Crosshair);
    }
  }

  // Pan with the secondary or middle button: the kit's drags follow the
  // primary button only, so a held button over the pane counts.
  if ((in.button_down(PointerButton::Secondary) || in.button_down(PointerButton::Middle)) && response.contains_pointer) {
    set_cursor(ui, tessel::CursorIcon::Grabbing);
    float dx = in.pointer_delta().x;
    // Scales the pointer's movement by the layer's zoom, when it has one, before converting it to
    // time.
    if (const auto zoom = ctx.layer_zoom(response.layer)) dx *= *zoom;
    if (dx != 0.0f && std::isfinite(dx)) {
      const double per_px = static_cast<double>(l.span_ms) / std::max(l.notes.width(), 1.0f);
      // Negated so the content follows the pointer: at 10 ms per px, dragging 5 px right scrolls
      // 50 ms back.
      const auto d = round_saturating<std::int64_t>(static_cast<double>(-dx) * per_px);
      push_action(actions, actions::ScrollTo{offset_within(doc.scroll_ms, d, l.total_ms - l.span_ms)});
    }
    // Panning takes the whole pass, so no gesture starts, moves or ends below while the button is
    // held over the pane.
    return;
  }

  // Begin a grid gesture: a quick press-drag the tracker saw end this
  // frame, or a drag the kit reports as started.
  const auto finished = tessel::track_press_drag(ui, response, st.roll_press);
  std::optional<Vec2> press;
  if (finished) {
    press = finished->first;
  } else if (response.drag_started && primary_down) {
    // Uses where the button went down, not where the pointer is now, so the note that was pressed
    // is the one picked up even if the pointer has since left it.
    press = finite_point(in.press_origin());
  }
  if (press && l.notes.contains(*press)) {
    if (const domain::Note* note = piano_roll_note_at(l, notes, *press)) {
      domain::NoteSelection dragged;
      // Dragging a selected note takes the whole selection along. An unselected note replaces the
      // selection and moves alone.
      if (selected(view, note->id)) {
        dragged = *view.selection;
      } else {
        dragged.insert(note->id);
        push_action(actions, actions::SetSelection{dragged});
      }
      st.roll_gesture = roll_drag::Move{0, *press, std::move(dragged), 0};
    } else {
      const bool additive = in.modifiers().shift || in.modifiers().command();
      st.roll_gesture = roll_drag::Band{additive, *press, *press};
    }
  }

  // Continue and finish it.
  if (!std::holds_alternative<roll_drag::Idle>(st.roll_gesture)) {
    const std::optional<Vec2> at = finished ? std::optional<Vec2>(finished->second) : pointer;
    if (at) {
      // Holding the point inside the grid lets a gesture go on when the pointer leaves it,
      // stopping at the border.
      const Vec2 c = clamp_into(*at, l.notes);
      if (auto* band = std::get_if<roll_drag::Band>(&st.roll_gesture)) {
        band->current = c;
      } else if (auto* move = std::get_if<roll_drag::Move>(&st.roll_gesture)) {
        set_cursor(ui, tessel::CursorIcon::Grabbing);
        update_move(l, doc, c, *move);
      }
    }
    if (finished || (response.drag_stopped && in.button_released(PointerButton::Primary))) {
      // The state is set back to idle before the actions are pushed, so the gesture is finished
      // once.
      RollDrag gesture = std::exchange(st.roll_gesture, roll_drag::Idle{});
      finish_gesture(l, view, std::move(gesture), actions);
    } else if (!primary_down) {
      // The button is up but no end was reported, so the gesture is dropped without any action.
      st.roll_gesture = roll_drag::Idle{};
    } else {
      // While a gesture is under way, the header, velocity and click handling below must not react
      // to the same pointer.
      return;
    }
  }

  // Here `roll_hover_note` names the stem of a velocity drag. It survives between passes just
  // while the primary button is held and no dialog is open.
  if (!(primary_down && !dialog_open(st))) st.roll_hover_note.reset();
  if (!pointer) return;
  const Vec2 p = *pointer;

  // The header scrubs, except under a velocity drag, which follows the
  // pointer anywhere while the button is held.
  if (l.header.contains(p) && !st.roll_hover_note &&
      (response.clicked_by_pointer || (response.dragged && primary_down))) {
    push_action(actions, actions::Seek{roll_ms_at_x(l, p.x)});
    return;
  }

  // A plain click counts as a press too, so clicking in the velocity lane sets a value without any
  // dragging.
  const bool primary_press = (response.drag_started && primary_down) || response.clicked_by_pointer;
  if (primary_press && l.velocity.contains(p)) {
    // The stem is chosen on the press alone. Later passes reuse the stored id, so moving sideways
    // doesn't jump to another note.
    const domain::Note* stem = nearest_note_at_x(l, notes, p.x);
    st.roll_hover_note = stem ? std::optional<std::string>(stem->id) : std::nullopt;
  }
  if (st.roll_hover_note) {
    const std::string id = *st.roll_hover_note;
    if (!selected(view, id)) push_action(actions, actions::SetSelection{domain::NoteSelection{id}});
    // The flag is 1 on a pass with a press and 0 while the drag goes on.
    push_action(actions, actions::DragVelocity{roll_velocity_at_y(l, p.y), primary_press ? std::uint8_t{1} : std::uint8_t{0}, id});
    // After a click the button is already up, so the stem is let go in the same pass that set it.
    if (!primary_down) st.roll_hover_note.reset();
    return;
  }

  // Only clicks from here on.
  if (response.double_clicked && l.notes.contains(p) && piano_roll_note_at(l, notes, p) == nullptr) {
    const double g = domain::grid_step_ms(doc.quantize_grid, doc.tempo_bpm);
    std::uint64_t start = roll_ms_at_x(l, p.x);
    if (doc.snap_to_grid) start = domain::snap_to_grid_line(start, domain::document_bar_grid(doc), doc.quantize_grid);
    // The new note is one grid step long but at least 160 ms: a 125 ms step gives 160, a 250 ms
    // step gives 250. The step sets the length even when snapping is off.
    const std::uint64_t length = std::max<std::uint64_t>(round_saturating<std::uint64_t>(g), 160);
    push_action(actions, actions::AddNoteAt{roll_pitch_at_y(l, p.y), start, length});
    // Returns before the click handling, which would otherwise clear the selection and seek on the
    // same pass.
    return;
  }
  if (!response.clicked_by_pointer) return;
  if (l.gutter.contains(p) && p.y >= l.notes.min.y && p.y < l.velocity.min.y) {
    push_action(actions, actions::AuditionNote{roll_pitch_at_y(l, p.y), 108,
                                               static_cast<std::uint8_t>(domain::Technique::Normal)});
    return;
  }
  if (!l.notes.contains(p)) return;
  if (const domain::Note* note = piano_roll_note_at(l, notes, p)) {
    domain::NoteSelection set;
    if ((in.modifiers().shift || in.modifiers().command()) && view.selection != nullptr) set = *view.selection;
    // Without a modifier the set starts empty, so the erase finds nothing and the clicked note
    // becomes the whole selection. With one, the note is toggled: clicking B in {A, B} leaves {A}.
    if (!set.erase(note->id)) set.insert(note->id);
    push_action(actions, actions::SetSelection{std::move(set)});
    push_action(actions, actions::AuditionNote{note->pitch, note->velocity, static_cast<std::uint8_t>(note->technique)});
  } else {
    push_action(actions, actions::ClearSelection{});
    push_action(actions, actions::Seek{roll_ms_at_x(l, p.x)});
  }
}

// --- the pane ------------------------------------------------------------------

void show_piano_roll(tessel::Region& ui, const FrameView& view, ShellUiState& ui_state,
                     std::vector<AppAction>& actions) {
  if (view.document == nullptr) return;
  const tessel::Theme theme = tessel::current_theme(ui);
  const tessel::Vec2 avail = ui.available_size();
  // The roll keeps its minimum size even when less room is available, so it can extend past the
  // visible area.
  const tessel::Vec2 size{std::max(kRollMinWidth, avail.x), std::max(kRollMinHeight, avail.y)};
  tessel::ChildSpec spec;
  spec.max_rect = tessel::Rect::from_min_size(ui.next_widget_rect({0.0f, 0.0f}).min, size);
  spec.id_salt = "mr-piano-roll";
  ui.child(spec, [&](tessel::Region& pane) {
    const auto [rect, response] = pane.allocate_exact_size(size, pane.make_id("roll"), tessel::Sense::click_and_drag());
    const RollLayout layout = build_roll_layout(rect, *view.document);
    // Wheel and pointer handling share one layout and put their changes in the action list, so the
    // geometry holds for the whole pass.
    piano_roll_wheel(pane, response, layout, view, actions);
    piano_roll_interact(pane, response, layout, view, ui_state, actions);
    // Painting comes last so it shows the hover and gesture state just updated. It is skipped when
    // the pane is out of sight, but input is still handled so that a running gesture can end.
    if (pane.is_visible() && pane.clip_rect().intersects(rect))
      paint_piano_roll(pane.painter(), layout, view, ui_state, theme);
  });
}

}  // namespace mln::app
