#pragma once
// One frame as the window and the headless harness both run it: passes
// until the context moves on to the next frame. A pass that asks for a
// discard runs again within the pass budget, so a dialog's measuring pass
// is followed by its drawn pass in the same frame.

#include <functional>

#include "kit/tessel/ui/context.hpp"

namespace tessel {

// The pass budget of the window's frames: a measuring pass and the drawn
// one, so a dialog or menu shows measured in the frame it first appears.
inline constexpr int window_pass_budget = 2;

// `first_pass` (may be empty) runs once, inside the first pass before `ui`;
// `ui` runs in every pass. The result is the last pass's output with the
// window commands, web addresses and copied text of the discarded passes
// before its own, and the earliest timed repaint of any pass.
FrameOutput run_frame(Context& ctx, const RawInput& raw, const std::function<void(Context&)>& first_pass,
                      const std::function<void(Context&)>& ui);

}  // namespace tessel
