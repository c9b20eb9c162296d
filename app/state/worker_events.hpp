#pragma once
// The worker's events, drained at the start of every frame.

namespace mln::app {

struct EditorApp;

void pump_worker_events(EditorApp& app);

}  // namespace mln::app
