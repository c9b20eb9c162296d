#pragma once
// The settings dialog: appearance, accent, language, chord notation and the
// three workflow switches, then the about row (settings_about_row). It
// changes nothing itself: a control pushes its action in the frame the user
// changes it, the dispatcher applies and saves it, and the control shows the
// new value from the next frame's view on.

#include <vector>

#include "app/state/actions/app_action.hpp"
#include "app/state/frame_view.hpp"
#include "app/state/settings.hpp"
#include "app/state/shell_ui_state.hpp"
#include "kit/tessel/components/modal.hpp"
#include "kit/tessel/i18n/catalog.hpp"
#include "kit/tessel/theme/theme.hpp"
#include "kit/tessel/ui/context.hpp"

namespace mln::app {

tessel::ModalSpec settings_modal_spec(const tessel::Catalog& texts);

// Theme and accent; each pushes SetAppearance with `current` changed in that
// one byte, density and reduced motion carried over.
void settings_appearance_rows(tessel::Region& ui, const tessel::Catalog& texts, tessel::ThemeSetting current,
                              std::vector<AppAction>& actions);
void settings_language_row(tessel::Region& ui, const tessel::Catalog& texts, Language current,
                           std::vector<AppAction>& actions);
void settings_chord_row(tessel::Region& ui, const tessel::Catalog& texts, ChordDisplay current,
                        std::vector<AppAction>& actions);
// Follow playhead, audition on edit, separate automatically.
void settings_workflow_toggles(tessel::Region& ui, const tessel::Catalog& texts, const FrameView& view,
                               std::vector<AppAction>& actions);
void settings_dialog_body(tessel::Region& ui, const tessel::Catalog& texts, const FrameView& view,
                          ShellUiState& state, std::vector<AppAction>& actions);

// The dialog while `settings_open`: the footer's Done or the modal's own
// close clears the flag and pushes ShowSettings(false).
void show_settings_dialog(tessel::Context& ctx, const FrameView& view, ShellUiState& state,
                          std::vector<AppAction>& actions);

}  // namespace mln::app
