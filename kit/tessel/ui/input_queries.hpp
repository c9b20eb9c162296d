#pragma once
// This pass's input as the kit asks for it: key presses it may remove so
// that no later handler sees them, input-method activity, the pointer, and
// the window's own flags. Each call reads (or changes) the input once.
//
// Sections: keyboard · pointer · window.

#include <optional>

#include "kit/tessel/ui/context.hpp"

namespace tessel {

// --- keyboard -------------------------------------------------------------------

bool consume_plain_key(Context& ctx, Key key);  // presses with no modifier held
bool consume_escape_key(Context& ctx);
bool consume_enter_key(Context& ctx);
bool consume_activate_key(Context& ctx);         // Space, then Enter
std::optional<int> consume_arrow_step(Context& ctx);  // Down +1, else Up -1
bool consume_command_s(Context& ctx);
// Escape of the window `viewport` (one window per context).
bool consume_escape(Context& ctx, Id viewport);
bool escape_pressed(const Context& ctx);
bool pointer_press_or_tab_this_frame(const Context& ctx);

struct ImeScan {
  bool activity = false;              // any input-method event this pass
  std::optional<bool> composing;      // set by pre-edit (true) or commit/enable/disable (false)
};
ImeScan scan_ime_commit(const Context& ctx);

// --- pointer --------------------------------------------------------------------

bool pointer_any_click(const Context& ctx);
bool pointer_button_down(const Context& ctx, PointerButton b);
std::optional<Vec2> pointer_latest_pos(const Context& ctx);
std::optional<Vec2> pointer_hover_pos(const Context& ctx);
std::optional<Vec2> press_origin(const Context& ctx);
float click_distance(const Context& ctx);
bool pointer_is_still(const Context& ctx);

struct ScrimPointer {
  bool pressed = false;
  bool released = false;
  std::optional<Vec2> pos;
};
ScrimPointer scrim_pointer_input(const Context& ctx);

struct SplitHandleInput {
  bool window_focused = false;
  bool pressed = false;
  bool down = false;
  std::optional<Vec2> release_pos;
};
SplitHandleInput split_handle_input(const Context& ctx);

struct PressRelease {
  std::optional<Vec2> press_pos;
  std::optional<Vec2> release_pos;
  bool released = false;
  bool down = false;
  bool stop = false;  // Escape this frame, or the window lost keyboard focus
};
PressRelease primary_press_release(const Context& ctx);

// --- window ---------------------------------------------------------------------

struct WindowFlags {
  bool maximized = false;
  bool fullscreen = false;
};
WindowFlags viewport_window_flags(const Context& ctx);

struct TitleBarInput {
  std::optional<Vec2> pointer;
  bool maximized = false;
  bool fullscreen = false;
  bool primary_pressed = false;
};
TitleBarInput title_bar_input(const Context& ctx);

}  // namespace tessel
