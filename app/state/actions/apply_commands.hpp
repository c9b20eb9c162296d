#pragma once
// The dispatcher: applies a frame's actions once, in list order; every
// action sees the effects of the ones before it. Note edits go to
// apply_edit_action.

#include <span>

#include "app/state/actions/app_action.hpp"

namespace mln::app {

struct EditorApp;

void apply_commands(EditorApp& app, std::span<const AppAction> actions);
void apply_action(EditorApp& app, const AppAction& action);

}  // namespace mln::app
