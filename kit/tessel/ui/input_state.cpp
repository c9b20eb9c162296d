/*
 * Turns a frame's raw events into the pointer, button and key state that queries read. begin
 * copies the raw batch, carries held state over from the previous InputState and replays the
 * events in order on top of it; repeat_pass strips what belonged to that batch when the same frame
 * runs again. Key-press and press or release position queries scan the event list instead, so a
 * consumed press is gone for them while the state begin built stays.
 */
#include "kit/tessel/ui/input_state.hpp"

namespace tessel {

bool InputState::key_pressed(Key key) const noexcept {
  for (const Event& e : events_) {
    if (const auto* k = std::get_if<KeyEvent>(&e); k && k->pressed && k->key == key) return true;
  }
  return false;
}

// Consuming a press does not change this, since begin has already recorded the key as held. The
// bounds check makes Key::Count, whose index equals the array size, answer false.
bool InputState::key_down(Key key) const noexcept {
  const auto i = static_cast<std::size_t>(key);
  return i < keys_down_.size() && keys_down_[i];
}

// Modifiers are compared for equality, so asking for Ctrl+S leaves Ctrl+Shift+S in place. Releases
// stay, and on_consumed runs once after the removal, however many events went.
int InputState::consume_key(Modifiers mods, Key key) {
  int removed = 0;
  std::erase_if(events_, [&](const Event& e) {
    const auto* k = std::get_if<KeyEvent>(&e);
    if (k && k->pressed && k->key == key && k->modifiers == mods) {
      ++removed;
      return true;
    }
    return false;
  });
  if (removed > 0 && on_consumed) on_consumed(key);
  return removed;
}

int InputState::count_presses(Modifiers mods, Key key) const noexcept {
  int n = 0;
  for (const Event& e : events_) {
    const auto* k = std::get_if<KeyEvent>(&e);
    if (k && k->pressed && k->key == key && k->modifiers == mods) ++n;
  }
  return n;
}

bool InputState::any_click() const noexcept { return any_click_; }
bool InputState::primary_clicked() const noexcept { return primary_click_; }

// The last release wins, whereas press_pos_this_pass stops at the first press: two clicks at x 10
// and x 40 give press 10 and release 40.
std::optional<Vec2> InputState::last_release_pos(PointerButton b) const noexcept {
  std::optional<Vec2> pos;
  for (const Event& e : events_) {
    const auto* p = std::get_if<PointerButtonEvent>(&e);
    if (p && !p->pressed && p->button == b) pos = p->pos;
  }
  return pos;
}

std::optional<Vec2> InputState::press_pos_this_pass(PointerButton b) const noexcept {
  for (const Event& e : events_) {
    const auto* p = std::get_if<PointerButtonEvent>(&e);
    if (p && p->pressed && p->button == b) return p->pos;
  }
  return std::nullopt;
}

// previous has to be a different object, because time_ is overwritten before previous.time_ is
// read for the interval.
void InputState::begin(const RawInput& raw, const InputState& previous, float click_distance) {
  const bool had_previous = !previous.first_;
  time_ = raw.time;
  dt_ = had_previous ? static_cast<float>(raw.time - previous.time_) : 1.0f / 60.0f;
  // The negated comparison also catches NaN. A step that is zero, negative or above one second
  // becomes 1/60, so a 2.5 s pause is reported as about 0.0167.
  if (!(dt_ > 0.0f) || dt_ > 1.0f) dt_ = 1.0f / 60.0f;
  events_ = raw.events;
  modifiers_ = raw.modifiers;
  viewport_ = raw.viewport;
  screen_size_ = raw.screen_size;
  dropped_files_ = raw.dropped_files;
  files_hovered_ = raw.files_hovered;
  close_requested_ = raw.close_requested;
  click_distance_ = click_distance;
  first_ = false;

  keys_down_ = previous.keys_down_;
  latest_pos_ = previous.latest_pos_;
  hovering_ = previous.hovering_;
  press_origin_ = previous.press_origin_;
  press_start_time_ = previous.press_start_time_;
  moved_too_far_ = previous.moved_too_far_;
  down_ = previous.down_;
  clicks_ = previous.clicks_;
  pressed_ = {};
  released_ = {};
  primary_click_ = false;
  any_click_ = false;
  wheel_ = {};
  const std::optional<Vec2> start_pos = latest_pos_;

  for (const Event& e : events_) {
    if (const auto* k = std::get_if<KeyEvent>(&e)) {
      const auto i = static_cast<std::size_t>(k->key);
      if (i < keys_down_.size()) keys_down_[i] = k->pressed;
    } else if (const auto* m = std::get_if<PointerMovedEvent>(&e)) {
      latest_pos_ = m->pos;
      hovering_ = true;
      // Sticks until the next primary press: with a distance of 6, a drag 10 away and back to its
      // origin is no click.
      if (press_origin_ && (m->pos - *press_origin_).length() > click_distance_) moved_too_far_ = true;
    } else if (const auto* b = std::get_if<PointerButtonEvent>(&e)) {
      const auto i = index(b->button);
      latest_pos_ = b->pos;
      hovering_ = true;
      if (b->pressed) {
        pressed_[i] = true;
        down_[i] = true;
        if (b->button == PointerButton::Primary) {
          press_origin_ = b->pos;
          press_start_time_ = raw.time;
          moved_too_far_ = false;
          clicks_ = b->clicks;
        }
      } else {
        released_[i] = true;
        down_[i] = false;
        const bool click = press_origin_ && !moved_too_far_ &&
                           (b->pos - *press_origin_).length() <= click_distance_;
        if (click) any_click_ = true;
        if (b->button == PointerButton::Primary) {
          if (click) primary_click_ = true;
        }
      }
    } else if (std::holds_alternative<PointerGoneEvent>(e)) {
      hovering_ = false;
    } else if (const auto* w = std::get_if<WheelEvent>(&e)) {
      wheel_ += w->delta;
    } else if (const auto* f = std::get_if<WindowFocusEvent>(&e)) {
      viewport_.focused = f->focused;
    }
  }
  // The press origin lives until the primary button is up again.
  if (!down_[index(PointerButton::Primary)] && !pressed_[index(PointerButton::Primary)]) {
    // The pass that sees the release keeps the origin, so its readers can still tell where the
    // press began; the next begin without a primary press or release drops it.
    if (!released_[index(PointerButton::Primary)]) press_origin_.reset();
  }
  delta_ = (start_pos && latest_pos_) ? *latest_pos_ - *start_pos : Vec2{};
}

void InputState::repeat_pass() {
  events_.clear();
  dropped_files_.clear();
  close_requested_ = false;
  pressed_ = {};
  released_ = {};
  primary_click_ = false;
  any_click_ = false;
  wheel_ = {};
  delta_ = {};
  // The release has already been acted on, so an origin kept for it goes now; a button still held
  // keeps its origin for the drag in progress.
  if (!down_[index(PointerButton::Primary)]) press_origin_.reset();
}

}  // namespace tessel
