#pragma once
// What the pointer does on the timeline canvas: hover, clicks, double and
// context clicks, and the drag gestures (scrub, loop handles, pan,
// navigator, move, resize, rubber band). Gesture state lives in
// ShellUiState; every change to the document leaves as an action.

#include <optional>
#include <vector>

#include "app/state/frame_view.hpp"
#include "app/state/shell_ui_state.hpp"
#include "app/views/timeline/timeline_layout.hpp"
#include "kit/tessel/ui/region.hpp"

namespace mln::app {

// Input the window system may not deliver: X11 has no long touch, so the
// canvas passes none; tests hand in synthetic ones.
struct TimelineTouch {
  std::optional<tessel::Vec2> long_touch;
};

void timeline_interact(tessel::Region& ui, const tessel::Response& response, const TimelineLayout& layout,
                       const FrameView& view, ShellUiState& ui_state, std::vector<AppAction>& actions,
                       const TimelineTouch& touch = {});

// The three steps of a gesture; `modifiers` are those held now.
struct GestureContext {
  const TimelineLayout& layout;
  const FrameView& view;
  ShellUiState& ui_state;
  std::vector<AppAction>& actions;
  tessel::Modifiers modifiers;
  tessel::Context* ctx = nullptr;  // for cursors; none in pure tests
};
void begin_timeline_drag(GestureContext& g, tessel::Vec2 point);
void update_timeline_drag(GestureContext& g, tessel::Vec2 point);
void end_timeline_drag(GestureContext& g);

}  // namespace mln::app
