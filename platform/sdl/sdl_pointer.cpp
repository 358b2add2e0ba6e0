// The system pointer through SDL when the sdl backend runs; plain state otherwise.
#include <SDL.h>

#include <string_view>

#include "platform/letterbox.h"
#include "platform/platform.h"
#include "platform/pointer.h"

namespace vk::platform {
namespace {

bool g_visible = true;
bool g_held = false;

// The main window when the sdl backend is the one in use.
SDL_Window* SdlWindow() {
  if (std::string_view(Current().Name()) != "sdl" || !Current().HasWindow()) return nullptr;
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return nullptr;
  if (SDL_Window* w = SDL_GetMouseFocus()) return w;
  if (SDL_Window* w = SDL_GetKeyboardFocus()) return w;
  return SDL_GetWindowFromID(1);
}

}  // namespace

bool SetPointerVisible(bool visible) {
  bool was = g_visible;
  g_visible = visible;
  if (SdlWindow()) SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
  return was;
}

bool PointerVisible() { return g_visible; }

void WarpPointer(int x, int y) {
  SDL_Window* w = SdlWindow();
  if (!w) return;
  int cw = 0, ch = 0, ww = 0, wh = 0;
  Current().ClientSize(&cw, &ch);
  SDL_GetWindowSize(w, &ww, &wh);
  if (cw <= 0 || ch <= 0 || ww <= 0 || wh <= 0) return;
  // The picture is shown scaled inside the window with bars around it.
  Rect fit = PlacePicture(ww, wh, cw, ch);
  int wx = fit.x + int(int64_t(x) * fit.w / cw);
  int wy = fit.y + int(int64_t(y) * fit.h / ch);
  SDL_WarpMouseInWindow(w, wx, wy);
}

void HoldPointer(bool on, int w, int h) {
  g_held = on;
  SDL_Window* win = SdlWindow();
  if (!win) return;
  SDL_CaptureMouse(on ? SDL_TRUE : SDL_FALSE);
  if (!on) {
    SDL_SetWindowMouseRect(win, nullptr);
    return;
  }
  int cw = 0, ch = 0, ww = 0, wh = 0;
  Current().ClientSize(&cw, &ch);
  SDL_GetWindowSize(win, &ww, &wh);
  if (cw <= 0 || ch <= 0 || w <= 0 || h <= 0) return;
  Rect fit = PlacePicture(ww, wh, cw, ch);
  SDL_Rect r{fit.x, fit.y, int(int64_t(w) * fit.w / cw), int(int64_t(h) * fit.h / ch)};
  SDL_SetWindowMouseRect(win, &r);
}

bool PointerHeld() { return g_held; }

}  // namespace vk::platform
