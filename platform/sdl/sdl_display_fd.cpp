// The socket of the window's display connection, so that the event wait can sleep on it directly.
// Kept apart from the backend because the X11 headers define many short macro names.
#include <SDL.h>
#include <SDL_syswm.h>

namespace vk::platform {

int DisplayConnectionFd(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11 && info.info.x11.display)
    return ConnectionNumber(info.info.x11.display);
#else
  (void)window;
#endif
  return -1;
}

}  // namespace vk::platform
