/*
 * Formats a window's X11 id in hex as a portal parent handle, such as "x11:2a" for 42, or returns
 * an empty string.
 */
#include "kit/tessel/ui/detail/native_window.hpp"

#include <SDL.h>
#include <SDL_syswm.h>
#include <fmt/core.h>

namespace tessel::detail {

std::string portal_parent_handle(SDL_Window* window) {
  SDL_SysWMinfo info;
  // SDL checks this version before filling the struct.
  SDL_VERSION(&info.version);
  if (!window || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE) return {};
#if defined(SDL_VIDEO_DRIVER_X11)
  if (info.subsystem == SDL_SYSWM_X11) return fmt::format("x11:{:x}", static_cast<unsigned long>(info.info.x11.window));
#endif
  return {};
}

}  // namespace tessel::detail
