/*
 * Answers widgets' input questions by forwarding to the context's InputState. The consume
 * functions take matching presses out of the event list, so the order in which handlers call them
 * decides who gets a key, and the read-only queries see just what earlier consumers left. The
 * struct-returning pointer and window queries gather several readings from the same InputState in
 * one call.
 */
#include "kit/tessel/ui/input_queries.hpp"

namespace tessel {

// --- keyboard -------------------------------------------------------------------

bool consume_plain_key(Context& ctx, Key key) { return ctx.input().consume_key({}, key) > 0; }
bool consume_escape_key(Context& ctx) { return consume_plain_key(ctx, Key::Escape); }
bool consume_enter_key(Context& ctx) { return consume_plain_key(ctx, Key::Enter); }
// Both keys are consumed before the results are combined; joining the two calls directly with ||
// would leave an Enter press in the list whenever Space was pressed too.
bool consume_activate_key(Context& ctx) {
  const bool space = consume_plain_key(ctx, Key::Space);
  const bool enter = consume_plain_key(ctx, Key::Enter);
  return space || enter;
}
// One call yields one step however many presses it removes: three repeated Down presses give 1.
// With both arrows pressed Down wins and the Up press stays in the list.
std::optional<int> consume_arrow_step(Context& ctx) {
  if (consume_plain_key(ctx, Key::ArrowDown)) return 1;
  if (consume_plain_key(ctx, Key::ArrowUp)) return -1;
  return std::nullopt;
}
bool consume_command_s(Context& ctx) {
  Modifiers cmd;
  cmd.ctrl = true;
  return ctx.input().consume_key(cmd, Key::S) > 0;
}
bool consume_escape(Context& ctx, Id /*viewport: one window per context*/) { return consume_escape_key(ctx); }
bool escape_pressed(const Context& ctx) { return ctx.input().key_pressed(Key::Escape); }

bool pointer_press_or_tab_this_frame(const Context& ctx) {
  for (const Event& e : ctx.input().events()) {
    if (const auto* b = std::get_if<PointerButtonEvent>(&e); b && b->pressed) return true;
    if (const auto* k = std::get_if<KeyEvent>(&e); k && k->pressed && k->key == Key::Tab) return true;
  }
  return false;
}

// The last deciding event wins: pre-edit text followed by a commit ends as false, a commit
// followed by new pre-edit text as true.
ImeScan scan_ime_commit(const Context& ctx) {
  ImeScan scan;
  for (const Event& e : ctx.input().events()) {
    const auto* ime = std::get_if<ImeEvent>(&e);
    if (!ime) continue;
    scan.activity = true;
    if (ime->kind == ImeKind::Preedit) {
      // An empty pre-edit counts as activity but leaves composing as earlier events set it, or
      // unset.
      if (!ime->text.empty()) scan.composing = true;
    } else {
      scan.composing = false;
    }
  }
  return scan;
}

// --- pointer --------------------------------------------------------------------

bool pointer_any_click(const Context& ctx) { return ctx.input().any_click(); }
bool pointer_button_down(const Context& ctx, PointerButton b) { return ctx.input().button_down(b); }
std::optional<Vec2> pointer_latest_pos(const Context& ctx) { return ctx.input().latest_pos(); }
std::optional<Vec2> pointer_hover_pos(const Context& ctx) { return ctx.input().hover_pos(); }
std::optional<Vec2> press_origin(const Context& ctx) { return ctx.input().press_origin(); }
float click_distance(const Context& ctx) { return ctx.input().click_distance(); }

ScrimPointer scrim_pointer_input(const Context& ctx) {
  const InputState& in = ctx.input();
  return {in.button_pressed(PointerButton::Primary), in.button_released(PointerButton::Primary), in.latest_pos()};
}

SplitHandleInput split_handle_input(const Context& ctx) {
  const InputState& in = ctx.input();
  return {in.window_focused(), in.button_pressed(PointerButton::Primary), in.button_down(PointerButton::Primary),
          in.last_release_pos(PointerButton::Primary)};
}

// A press and release within one pass give both positions, released true and down false.
PressRelease primary_press_release(const Context& ctx) {
  const InputState& in = ctx.input();
  PressRelease r;
  r.press_pos = in.press_pos_this_pass(PointerButton::Primary);
  r.release_pos = in.last_release_pos(PointerButton::Primary);
  r.released = in.button_released(PointerButton::Primary);
  r.down = in.button_down(PointerButton::Primary);
  r.stop = in.key_pressed(Key::Escape) || !in.window_focused();
  return r;
}
// Looks at net motion over the pass, so a pointer that leaves and returns to the same point counts
// as still.
bool pointer_is_still(const Context& ctx) {
  const Vec2 d = ctx.input().pointer_delta();
  return d.x == 0.0f && d.y == 0.0f;
}

// --- window ---------------------------------------------------------------------

WindowFlags viewport_window_flags(const Context& ctx) {
  const ViewportInfo& v = ctx.input().viewport();
  return {v.maximized, v.fullscreen};
}

TitleBarInput title_bar_input(const Context& ctx) {
  const InputState& in = ctx.input();
  return {in.latest_pos(), in.viewport().maximized, in.viewport().fullscreen, in.button_pressed(PointerButton::Primary)};
}

}  // namespace tessel
