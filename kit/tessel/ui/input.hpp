#pragma once
// This frame's input as the kit sees it: an ordered list of events (keys,
// text, input-method pre-edit and commit, pointer moves and buttons with
// their click counts, wheel) plus the state derived from them. Widgets may
// remove key presses from the list ("consume" them) so that outer handlers
// and the text editor later in the pass do not see them.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kit/tessel/ui/geometry.hpp"

namespace tessel {

enum class Key : std::uint8_t {
  Unknown,
  ArrowDown, ArrowLeft, ArrowRight, ArrowUp,
  Escape, Tab, Backspace, Enter, Space, Insert, Delete, Home, End, PageUp, PageDown,
  Minus, Plus, Equals, Comma, Period, Slash, Backslash, Semicolon, Quote, Backtick,
  OpenBracket, CloseBracket,
  Num0, Num1, Num2, Num3, Num4, Num5, Num6, Num7, Num8, Num9,
  A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  Count
};

// The key's name as shortcut labels write it ("Enter", "A", "F5"), and its
// symbol where it has one ("↓", "=", ","); the symbol falls back to the name.
std::string_view key_name(Key key) noexcept;
std::string_view key_symbol(Key key) noexcept;

struct Modifiers {
  bool alt = false;
  bool ctrl = false;
  bool shift = false;
  bool super = false;

  // Ctrl is the command modifier on Linux.
  constexpr bool command() const noexcept { return ctrl; }
  constexpr bool any() const noexcept { return alt || ctrl || shift || super; }
  friend constexpr bool operator==(Modifiers, Modifiers) = default;
};

// A key with the modifiers that must be held for it.
struct KeyboardShortcut {
  Modifiers modifiers;
  Key key = Key::Unknown;
  friend constexpr bool operator==(KeyboardShortcut, KeyboardShortcut) = default;
};

// The platform's text of a shortcut: on Linux "Ctrl" (ctrl or command),
// "Alt", "Shift", each followed by "+", then the key's name ("Ctrl+Shift+S").
std::string format_shortcut(KeyboardShortcut shortcut);

enum class PointerButton : std::uint8_t { Primary, Secondary, Middle, Extra1, Extra2 };
inline constexpr int pointer_button_count = 5;

enum class ImeKind : std::uint8_t { Enabled, Preedit, Commit, Disabled };
enum class WheelUnit : std::uint8_t { Point, Line, Page };

struct KeyEvent {
  Key key = Key::Unknown;
  bool pressed = true;
  bool repeat = false;
  Modifiers modifiers;
};
struct TextEvent {
  std::string text;
};
struct ImeEvent {
  ImeKind kind = ImeKind::Preedit;
  std::string text;
};
struct PointerMovedEvent {
  Vec2 pos;
};
struct PointerButtonEvent {
  Vec2 pos;
  PointerButton button = PointerButton::Primary;
  bool pressed = true;
  std::uint8_t clicks = 1;  // 2 on the second press of a double click
  Modifiers modifiers;
};
struct PointerGoneEvent {};
struct WheelEvent {
  Vec2 delta;
  WheelUnit unit = WheelUnit::Line;
  Modifiers modifiers;
};
struct CopyEvent {};
struct CutEvent {};
struct PasteEvent {
  std::string text;
};
struct WindowFocusEvent {
  bool focused = true;
};

using Event = std::variant<KeyEvent, TextEvent, ImeEvent, PointerMovedEvent, PointerButtonEvent,
                           PointerGoneEvent, WheelEvent, CopyEvent, CutEvent, PasteEvent,
                           WindowFocusEvent>;

// What the window reports about itself.
struct ViewportInfo {
  bool maximized = false;
  bool fullscreen = false;
  bool focused = true;
};

// One frame's raw input, from the window or the harness.
struct RawInput {
  double time = 0.0;      // seconds, monotonic
  Vec2 screen_size{1340.0f, 860.0f};
  std::vector<Event> events;
  Modifiers modifiers;     // held at the end of the batch
  ViewportInfo viewport;
  std::vector<std::filesystem::path> dropped_files;  // paths dropped on the window, as given
  bool files_hovered = false;   // a drag of files is over the window
  bool close_requested = false; // the window's close button or a quit signal
};

}  // namespace tessel
