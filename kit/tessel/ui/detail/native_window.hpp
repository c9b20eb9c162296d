#pragma once
// What the desktop needs to know of an SDL window, kept apart so that the
// X11 headers behind SDL_syswm.h stay out of the rest of the runner.

#include <string>

struct SDL_Window;

namespace tessel::detail {

// "x11:{XID}" with the XID in hex for an X11 window; empty otherwise.
std::string portal_parent_handle(SDL_Window* window);

}  // namespace tessel::detail
