#pragma once
// One frame as the window and the headless harness both run it: passes
// until the context moves on to the next frame. A pass that asks for a
// discard runs again within the pass budget, so a dialog's measuring pass
// is followed by its drawn pass in the same frame.

#include <functional>

#include "kit/tessel/ui/context.hpp"

namespace tessel {

// The pass budget of the window's frames. Two (a measuring pass, then the
// drawn one, as the harness runs) would show a dialog in its first frame,
// but a second pass replays a click whose press and release land in one
// frame, so a menu title clicked on a loaded machine never opens.
inline constexpr int window_pass_budget = 1;

// `first_pass` (may be empty) runs once, inside the first pass before `ui`;
// `ui` runs in every pass. The result is the last pass's output with the
// window commands, web addresses and copied text of the discarded passes
// before its own, and the earliest timed repaint of any pass.
FrameOutput run_frame(Context& ctx, const RawInput& raw, const std::function<void(Context&)>& first_pass,
                      const std::function<void(Context&)>& ui);

}  // namespace tessel
