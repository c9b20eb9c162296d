#pragma once
// Driving one editor view headless: a document, a kit harness that shows
// the view in a pane of a chosen size, the actions the pass pushed, and
// lookups of the accessibility records and painted texts it left.

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "app/state/frame_view.hpp"
#include "app/tests/scripted_app.hpp"
#include "kit/tessel/theme/theme.hpp"
#include "kit/tessel/ui/harness.hpp"
#include "tests/support/kit_access.hpp"
#include "tests/support/kit_shapes.hpp"

namespace mln::app::testing {

struct ViewHarness {
  tessel::Harness h{tessel::HarnessSpec{.screen_size = {1800.0f, 900.0f}}};
  domain::SessionDocument doc = domain::new_session_document(false, true);
  FrameView view;
  tessel::FrameOutput out;
  std::vector<AppAction> actions;

  ViewHarness() { view.document = &doc; }
  void add_note() { doc.notes.push_back(app::test::plain_note("note-1", 0, 500)); }

  // One frame with the view in a pane of `size` at (20, 20), dark theme.
  void run(tessel::Vec2 size, const std::function<void(tessel::Region&)>& show) {
    actions.clear();
    out = h.run_panel([&](tessel::Region& panel) {
      tessel::apply_appearance(tessel::ThemeSetting::make(true, false, 2, 0), panel);
      tessel::ChildSpec spec;
      spec.max_rect = tessel::Rect::from_min_size({20.0f, 20.0f}, size);
      spec.layout = tessel::Layout::top_down();
      panel.child(spec, show);
    });
  }

  const tessel::AccessNode* node(std::string_view label, tessel::AccessRole role) const {
    return mln::test::find_access_node(out, role, label);
  }
  // The node that must be there.
  const tessel::AccessNode& at(std::string_view label, tessel::AccessRole role) const {
    const tessel::AccessNode* n = node(label, role);
    if (n == nullptr) {
      ADD_FAILURE() << "no node " << label;
      static const tessel::AccessNode none{};
      return none;
    }
    return *n;
  }
  // Where a text was painted; none when it was not.
  std::optional<tessel::Rect> text_rect(std::string_view text) const {
    for (const auto& t : mln::test::shapes_of<tessel::TextShape>(out)) {
      if (t.shape.galley->text == text) return tessel::Rect::from_min_size(t.shape.pos, t.shape.galley->size);
    }
    return std::nullopt;
  }
  bool painted(std::string_view text) const { return text_rect(text).has_value(); }

  template <class A>
  std::vector<A> pushed() const {
    std::vector<A> found;
    for (const auto& a : actions) {
      if (const A* x = std::get_if<A>(&a)) found.push_back(*x);
    }
    return found;
  }
};

}  // namespace mln::app::testing
