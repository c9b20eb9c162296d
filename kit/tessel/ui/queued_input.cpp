/*
 * Empties the SDL event queue of user input and puts the other events back in their old order. The
 * whole queue is drained before anything is returned to it, so the loop can't meet its own events
 * again.
 */
#include "kit/tessel/ui/queued_input.hpp"

#include <SDL.h>

#include <vector>

namespace tessel {

bool is_user_input(const SDL_Event& event) noexcept {
  switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    case SDL_TEXTINPUT:
    case SDL_TEXTEDITING:
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
    case SDL_DROPBEGIN:
    case SDL_DROPFILE:
    case SDL_DROPTEXT:
    case SDL_DROPCOMPLETE: return true;
    case SDL_WINDOWEVENT: return event.window.event == SDL_WINDOWEVENT_CLOSE;
    default: return false;
  }
}

void drop_queued_user_input() {
  // Moves input still waiting in the system into SDL's queue, so that it is dropped too.
  SDL_PumpEvents();
  std::vector<SDL_Event> queued;
  SDL_Event batch[64];
  for (;;) {
    const int got = SDL_PeepEvents(batch, 64, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
    if (got <= 0) break;
    queued.insert(queued.end(), batch, batch + got);
  }
  bool closed = false;  // the last window's close button queues a quit after it
  std::vector<SDL_Event> kept;
  for (SDL_Event& e : queued) {
    if (is_user_input(e)) {
      // The close request is the one window event that counts as user input, so the type alone is
      // enough here.
      if (e.type == SDL_WINDOWEVENT) closed = true;
      // The receiver of a drop event owns its string, so discarding the event without this would
      // leak it.
      if ((e.type == SDL_DROPFILE || e.type == SDL_DROPTEXT) && e.drop.file) SDL_free(e.drop.file);
      continue;
    }
    // A quit with no close request before it is kept.
    if (e.type == SDL_QUIT && closed) continue;
    kept.push_back(e);
  }
  if (!kept.empty()) SDL_PeepEvents(kept.data(), static_cast<int>(kept.size()), SDL_ADDEVENT, 0, 0);
}

}  // namespace tessel
