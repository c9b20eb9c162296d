#pragma once
// Toasts: short notices in a floating column at a corner or the bottom
// centre of the window. The caller owns the list and every timer; the
// stack only draws it and reports which buttons were clicked this pass.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kit/tessel/primitives/icons.hpp"
#include "kit/tessel/theme/theme.hpp"

namespace tessel {

enum class ToastPlacement : std::uint8_t { BottomRight = 0, TopRight = 1, BottomCentre = 2 };

struct ToastStack {
  std::string dismiss_label = "Dismiss";
  std::optional<float> offset{};  // from the window edge; 40 at the bottom, 54 at the top
  Id id;
  float max_width = 328.0f;
  ToastPlacement placement = ToastPlacement::TopRight;
};

struct Toast {
  std::optional<std::string> detail{};  // one label per non-empty line
  std::optional<std::string> action_label{};
  std::string message{};
  std::uint64_t id = 0;
  NoticeTone tone = NoticeTone::Neutral;
  bool dismissible = false;
};

inline constexpr std::uint64_t toast_action_clicked = 0;
inline constexpr std::uint64_t toast_close_clicked = 1;

struct ToastEvent {
  std::uint64_t kind = 0;   // toast_action_clicked or toast_close_clicked
  std::uint64_t index = 0;  // position in the list passed in
  friend bool operator==(const ToastEvent&, const ToastEvent&) = default;
};

// The icon of a tone for toasts and callouts; other tones count as neutral.
IconId toast_tone_icon(NoticeTone tone) noexcept;

// Width and top-left corner of the stack in a window (before the window
// keeps a bottom placement inside).
float toast_stack_width(Rect window, float max_width) noexcept;

// Nothing at all (no area) for an empty list. Events come in list order,
// a toast's action before its close button.
std::vector<ToastEvent> show_toast_stack(Context& ctx, ToastStack stack, std::span<const Toast> toasts);

}  // namespace tessel
