#pragma once
// The UI step: once per UI pass it draws the views over the application
// object, and after the frame's last pass it applies the frame's actions
// and runs the updater. It lives here, beside the window, because it is
// where the application state and its views meet; app/state knows no view.

#include "app/state/editor_app.hpp"
#include "kit/tessel/ui/context.hpp"

namespace mln::app {

// Once per UI pass; the actions are applied after the frame's last pass.
void app_ui(EditorApp& app, tessel::Context& ctx);

}  // namespace mln::app
