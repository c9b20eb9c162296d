#pragma once
// Driving a shell dialog through the headless harness: a frame runs the
// dialog on the pass copy of the UI state, and the test applies the pass's
// actions the way the frame loop does. Controls are found by their
// accessibility records.

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "app/state/actions/app_action.hpp"
#include "app/state/shell_ui_state.hpp"
#include "kit/tessel/ui/harness.hpp"
#include "tests/support/kit_access.hpp"

namespace mln::app::testing {

struct DialogRig {
  explicit DialogRig(tessel::Vec2 screen = {1100.0f, 900.0f}) : h(tessel::HarnessSpec{.screen_size = screen}) {}

  tessel::Harness h;
  ShellUiState state;
  std::vector<AppAction> actions;

  // One frame of `ui`, from an empty action list.
  const tessel::FrameOutput& frame(const std::function<void(tessel::Context&)>& ui) {
    actions.clear();
    h.run(ui);
    return h.last();
  }
  // Past the entrance motion, so that rectangles hold still.
  void settle(const std::function<void(tessel::Context&)>& ui) {
    for (int i = 0; i < 24; ++i) frame(ui);
  }

  std::vector<tessel::AccessNode> nodes(tessel::AccessRole role, std::string_view label) const {
    std::vector<tessel::AccessNode> found = mln::test::access_nodes_labelled(h.last(), label);
    std::erase_if(found, [role](const tessel::AccessNode& n) { return n.role != role; });
    return found;
  }
  tessel::AccessNode node(tessel::AccessRole role, std::string_view label) const {
    const auto found = nodes(role, label);
    EXPECT_EQ(found.size(), 1u) << label;
    return found.empty() ? tessel::AccessNode{} : found.front();
  }
  void click(tessel::AccessRole role, std::string_view label) { h.click(node(role, label).rect.center()); }
};

}  // namespace mln::app::testing
