#include "app/state/edit_actions.hpp"

#include "app/state/document_commands.hpp"
#include "app/state/editor_app.hpp"

namespace mln::app {

// Only Quantize is wired so far; the other edits do nothing yet.
void apply_edit_action(EditorApp& app, const AppAction& action) {
  if (std::holds_alternative<actions::Quantize>(action)) quantize_notes(app);
}

}  // namespace mln::app
