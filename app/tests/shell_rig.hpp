#pragma once
// A harness around the shell's views: one frame runs the given view the way
// the frame loop does (every pass goes on from the state and the action list
// of the pass before it), and controls are found by their accessibility
// label.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "app/state/actions/app_action.hpp"
#include "app/state/frame_view.hpp"
#include "app/state/shell_ui_state.hpp"
#include "kit/tessel/ui/harness.hpp"
#include "tests/support/kit_access.hpp"

namespace mln::app::testing {

struct ShellRig {
  tessel::Harness h{tessel::HarnessSpec{.screen_size = {1340.0f, 860.0f}, .max_passes = 2}};
  std::vector<std::string> recent;
  FrameView view;
  ShellUiState state;

  // One frame of `ui`; returns the actions of all its passes.
  std::vector<AppAction> frame(const std::function<void(tessel::Context&, std::vector<AppAction>&)>& ui) {
    view.recent_files = recent;
    std::vector<AppAction> actions;
    h.run([&](tessel::Context& ctx) { ui(ctx, actions); });
    return actions;
  }
  void settle(const std::function<void(tessel::Context&, std::vector<AppAction>&)>& ui, int frames = 3) {
    for (int i = 0; i < frames; ++i) frame(ui);
  }

  std::optional<tessel::AccessNode> node(std::string_view label) const {
    const auto found = mln::test::access_nodes_labelled(h.last(), label);
    if (found.empty()) return std::nullopt;
    return found.back();  // the last drawn lies on top
  }
  std::size_t count(std::string_view label) const { return mln::test::access_nodes_labelled(h.last(), label).size(); }
  void click(std::string_view label) {
    const auto n = node(label);
    ASSERT_TRUE(n.has_value()) << "nothing labelled " << label;
    h.click(n->rect.center());
  }
};

}  // namespace mln::app::testing
