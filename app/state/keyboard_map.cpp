#include "app/state/keyboard_map.hpp"

#include "app/state/editor_app.hpp"

namespace mln::app {

// Not wired yet: no key does anything.
std::vector<AppAction> handle_editor_keys(tessel::Context&, const EditorApp&, ShellUiState&) { return {}; }

}  // namespace mln::app
