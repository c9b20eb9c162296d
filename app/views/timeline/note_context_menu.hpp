#pragma once
// The menu a context click on a note opens: audition, another string of the
// same pitch, the techniques, duplicate and delete. The edits act on the
// selection, which the context click set to the note unless it held it.

#include <vector>

#include "app/state/frame_view.hpp"
#include "app/state/shell_ui_state.hpp"
#include "kit/tessel/ui/region.hpp"

namespace mln::app {

// Its top-left corner for a context click at (x, y) in `screen`.
tessel::Vec2 note_context_menu_position(tessel::Rect screen, float x, float y) noexcept;

// While a context note is set: the menu, or nothing (and the note cleared)
// once the note is gone, an item was chosen or a press landed outside it.
void show_note_context_menu(tessel::Context& ctx, const FrameView& view, ShellUiState& ui_state,
                            std::vector<AppAction>& actions);

// The menu's content; `chosen` is set when an item was pressed.
void note_context_menu(tessel::Region& ui, const domain::Note& note, std::vector<AppAction>& actions, bool& chosen);

}  // namespace mln::app
