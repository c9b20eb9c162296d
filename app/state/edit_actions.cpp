#include "app/state/edit_actions.hpp"

#include "app/state/editor_app.hpp"

namespace mln::app {

// Not wired yet: the edits do nothing.
void apply_edit_action(EditorApp&, const AppAction&) {}

}  // namespace mln::app
