#pragma once
// The menu bar hosted in the harness with a document, a selection and a
// frame view of the test's own. Each frame starts from `base` (as the pass
// copy of a frame does) and records the state and the actions its passes
// left. Rows are found by label in the frame's accessibility records.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/state/text_catalog.hpp"
#include "app/views/shell/menu_bar.hpp"
#include "kit/tessel/i18n/window_language.hpp"
#include "kit/tessel/ui/harness.hpp"

namespace mln::app::testing {

// The English text of a catalogue key.
inline std::string_view T(std::string_view key) { return app_text(0, key); }

struct MenuHost {
  tessel::Harness h;
  domain::SessionDocument document = domain::new_session_document(false, true);
  domain::NoteSelection selection;
  std::vector<std::string> recent;
  FrameView view;
  ShellUiState base;

  // Of the last frame.
  ShellUiState state;
  std::vector<AppAction> actions;

  explicit MenuHost(tessel::HarnessSpec spec = {.screen_size = {1340.0f, 860.0f}}) : h(spec) {}

  tessel::FrameOutput frame() {
    view.document = &document;
    view.selection = &selection;
    view.recent_files = recent;
    return h.run([&](tessel::Context& ctx) {
      if (ctx.pass_nr() == 0) {
        state = base;
        actions.clear();
      }
      tessel::sync_ui_language(ctx, view.locale);
      const tessel::Id id = tessel::Id::from_text("mr-shell");
      tessel::Region root(ctx, id, tessel::LayerId{tessel::Order::Background, id}, ctx.screen_rect(),
                          tessel::RegionKind::Generic);
      draw_menu_bar(root, view, state, actions);
    });
  }
  void settle(int frames = 3) {
    for (int i = 0; i < frames; ++i) frame();
  }

  // A catalogue text in the view's language.
  std::string_view text(std::string_view key) const {
    return app_text(view.locale, key);
  }

  // Every record with this label in the last frame, top to bottom as drawn.
  std::optional<tessel::AccessNode> node(std::string_view label) const {
    for (const tessel::AccessNode& n : h.last().access_nodes) {
      if (n.label == label) return n;
    }
    return std::nullopt;
  }
  tessel::AccessNode must(std::string_view label) const {
    const auto n = node(label);
    EXPECT_TRUE(n) << "no row " << label;
    return n.value_or(tessel::AccessNode{});
  }
  bool enabled(std::string_view label) const { return must(label).enabled; }
  bool checked(std::string_view label) const { return must(label).selected.value_or(false); }

  // Opens a top-level menu by clicking its title.
  void open(std::string_view title) {
    h.click(must(title).rect.center());
    settle();
  }
  // Opens a sub-menu by resting the pointer on its row.
  void hover(std::string_view label) {
    h.move_pointer(must(label).rect.center());
    settle();
  }
  // Clicks a row; the actions and state of that frame stay readable.
  void choose(std::string_view label) {
    h.click(must(label).rect.center());
    frame();
  }
};

template <class A>
std::vector<A> actions_of(const std::vector<AppAction>& list) {
  std::vector<A> found;
  for (const AppAction& a : list) {
    if (const A* x = std::get_if<A>(&a)) found.push_back(*x);
  }
  return found;
}

}  // namespace mln::app::testing
