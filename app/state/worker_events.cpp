#include "app/state/worker_events.hpp"

#include "app/state/editor_app.hpp"
#include "app/state/toasts.hpp"

namespace mln::app {

// Not wired yet: events stay in the worker's queue.
void pump_worker_events(EditorApp& app) { expire_toasts(app); }

}  // namespace mln::app
