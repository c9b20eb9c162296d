#pragma once
// What a widget's interaction gave this pass.

#include <optional>

#include "kit/tessel/ui/geometry.hpp"
#include "kit/tessel/ui/id.hpp"
#include "kit/tessel/ui/shapes.hpp"

namespace tessel {

class Context;

struct Sense {
  bool click = false;
  bool drag = false;
  bool focusable = false;

  static constexpr Sense hover() noexcept { return {}; }
  static constexpr Sense clicks() noexcept { return {true, false, true}; }
  static constexpr Sense drags() noexcept { return {false, true, true}; }
  static constexpr Sense click_and_drag() noexcept { return {true, true, true}; }
  constexpr Sense without_focus() const noexcept { return {click, drag, false}; }
  constexpr bool interactive() const noexcept { return click || drag; }
};

struct Response {
  Context* ctx = nullptr;
  Id id;
  LayerId layer;
  Rect rect;
  Rect interact_rect;
  Sense sense;
  bool enabled = true;
  bool contains_pointer = false;
  bool hovered = false;
  bool is_pointer_button_down_on = false;
  bool pressed = false;          // primary press on it this pass
  bool clicked_by_pointer = false;
  bool secondary_clicked = false;
  bool middle_clicked = false;
  bool double_clicked = false;
  bool triple_clicked = false;
  bool fake_primary_click = false;  // Space or Enter on the focused widget
  bool drag_started = false;
  bool dragged = false;
  bool drag_stopped = false;
  Vec2 drag_delta;
  bool has_focus = false;
  bool changed = false;
  std::optional<Vec2> interact_pointer_pos;

  bool clicked() const noexcept { return clicked_by_pointer || fake_primary_click; }
  void mark_changed() noexcept { changed = true; }
  // Hovered long enough for a tooltip (the style's delay, pointer at rest).
  bool tooltip_due() const;
  Response& union_with(const Response& other);
};

}  // namespace tessel
