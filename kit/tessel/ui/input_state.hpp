#pragma once
// This pass's input: the event list and what follows from it. Consuming a
// key press removes it from the list and hides it from the text editor for
// the rest of the frame. Only a frame's first pass sees its events.

#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "kit/tessel/ui/input.hpp"

namespace tessel {

class InputState {
 public:
  // Time and events of this pass.
  double time() const noexcept { return time_; }
  float unstable_dt() const noexcept { return dt_; }
  const std::vector<Event>& events() const noexcept { return events_; }
  std::vector<Event>& events_mut() noexcept { return events_; }
  Modifiers modifiers() const noexcept { return modifiers_; }
  bool window_focused() const noexcept { return viewport_.focused; }
  const ViewportInfo& viewport() const noexcept { return viewport_; }
  Vec2 screen_size() const noexcept { return screen_size_; }
  const std::vector<std::filesystem::path>& dropped_files() const noexcept { return dropped_files_; }
  bool files_hovered() const noexcept { return files_hovered_; }
  // The user asked to close the window since the last frame; the window
  // closes only when the application sends the close command.
  bool close_requested() const noexcept { return close_requested_; }

  // Keys.
  bool key_pressed(Key key) const noexcept;  // a press (or repeat) among the events
  bool key_down(Key key) const noexcept;     // held now
  // Removes every press of `key` whose modifiers equal `mods`; the count removed.
  int consume_key(Modifiers mods, Key key);
  int count_presses(Modifiers mods, Key key) const noexcept;

  // Pointer.
  std::optional<Vec2> latest_pos() const noexcept { return latest_pos_; }
  std::optional<Vec2> hover_pos() const noexcept { return hovering_ ? latest_pos_ : std::nullopt; }
  std::optional<Vec2> press_origin() const noexcept { return press_origin_; }
  double press_start_time() const noexcept { return press_start_time_; }
  bool button_down(PointerButton b) const noexcept { return down_[index(b)]; }
  bool button_pressed(PointerButton b) const noexcept { return pressed_[index(b)]; }
  bool button_released(PointerButton b) const noexcept { return released_[index(b)]; }
  bool any_click() const noexcept;    // a release that ended a click this pass
  bool primary_clicked() const noexcept;
  std::uint8_t click_count() const noexcept { return clicks_; }  // of the last primary press
  std::optional<Vec2> last_release_pos(PointerButton b) const noexcept;
  std::optional<Vec2> press_pos_this_pass(PointerButton b) const noexcept;
  Vec2 pointer_delta() const noexcept { return delta_; }
  bool pointer_moved_too_much_for_click() const noexcept { return moved_too_far_; }
  Vec2 wheel_delta() const noexcept { return wheel_; }
  float click_distance() const noexcept { return click_distance_; }

  // Called by the context at the start of a frame's first pass.
  void begin(const RawInput& raw, const InputState& previous, float click_distance);
  // At the start of a repeated pass of the same frame: the state this pass's
  // predecessor ended with (pointer, buttons and keys held, time), without
  // its events, presses, releases, clicks, wheel, pointer motion or dropped
  // files, which that pass has already acted on.
  void repeat_pass();
  // Keys consumed are reported here so that the text editor stops seeing them.
  std::function<void(Key)> on_consumed;

 private:
  static constexpr std::size_t index(PointerButton b) noexcept { return static_cast<std::size_t>(b); }

  double time_ = 0.0;
  float dt_ = 1.0f / 60.0f;
  std::vector<Event> events_;
  Modifiers modifiers_;
  ViewportInfo viewport_;
  Vec2 screen_size_;
  std::vector<std::filesystem::path> dropped_files_;
  bool files_hovered_ = false;
  bool close_requested_ = false;
  std::array<bool, static_cast<std::size_t>(Key::Count)> keys_down_{};
  std::optional<Vec2> latest_pos_;
  bool hovering_ = false;
  std::optional<Vec2> press_origin_;
  double press_start_time_ = 0.0;
  bool moved_too_far_ = false;
  std::array<bool, pointer_button_count> down_{};
  std::array<bool, pointer_button_count> pressed_{};
  std::array<bool, pointer_button_count> released_{};
  std::uint8_t clicks_ = 0;
  bool primary_click_ = false;
  bool any_click_ = false;
  Vec2 delta_;
  Vec2 wheel_;
  float click_distance_ = 6.0f;
  bool first_ = true;
};

}  // namespace tessel
