#pragma once
// The status bar along the window's bottom edge: what the program is doing
// on the left, a summary of the session on the right.

#include "app/state/frame_view.hpp"
#include "kit/tessel/ui/region.hpp"

namespace mln::app {

void draw_status_bar(tessel::Region& region, const FrameView& view);

}  // namespace mln::app
