#pragma once
// The toasts in the window's top-right corner; a click on a toast's close
// button dismisses it.

#include <vector>

#include "app/state/actions/app_action.hpp"
#include "app/state/frame_view.hpp"
#include "kit/tessel/ui/context.hpp"

namespace mln::app {

void draw_toasts(tessel::Context& ctx, const FrameView& view, std::vector<AppAction>& actions);

}  // namespace mln::app
