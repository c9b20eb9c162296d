#pragma once
// The modal component's geometry and enter motion: the room a modal may
// take and the scrim fade, panel fade and spring lift of its first frames.

#include <cstdint>

#include "kit/tessel/ui/context.hpp"
#include "kit/tessel/ui/geometry.hpp"

namespace tessel {

struct ModalEnterMotion {
  float scrim_fade = 1.0f;
  float panel_fade = 1.0f;
  float lift = 1.0f;
  float offset = 0.0f;  // px the panel still sits below its place
};

// An enter clock's memory: when it started and the last pass that read it.
struct EnterClock {
  double start = 0.0;
  std::uint64_t pass = 0;
};

// Keeps the start while shown in consecutive passes; a pass without the
// modal makes the next showing start again at `now`.
double modal_enter_clock(Context& ctx, Id key, std::uint64_t pass, double now);
// The window's pass count as the clocks see it: a repeated pass of one
// frame keeps the number, so it does not restart an entrance.
std::uint64_t modal_pass_number(const Context& ctx);

ModalEnterMotion modal_enter_motion(Context& ctx, Id id, bool skip);
ModalEnterMotion modal_enter_at(float elapsed);

// The window's content rectangle less small insets; never under 32x32.
Rect modal_bounds(const Context& ctx);
Rect modal_bounds_of(Rect window);

}  // namespace tessel
