// The graphics steps of the engine's start-up and exit: the system calls, the screen page as front buffer, the end.
#include "core/hooks.h"
#include "graphics/graphics_calls.h"
#include "graphics/page.h"
#include "graphics/present.h"
#include "graphics/sprite.h"

namespace vk {
namespace {
uint32_t g_screen_page = 0;
}

void StartGraphics() {
  SetPresentSink(nullptr);  // the platform window
  RegisterGraphicsSystemCalls();
  RegisterSpriteSystemCalls();
  RegisterPresentationSystemCalls();
  // The screen page: the first front buffer, the size of the client area.
  Page* screen = CreatePage(ClientAreaWidth(), ClientAreaHeight(), false, true, false);
  g_screen_page = screen ? screen->handle : 0;
  SetFrontBufferPage(screen);
  // The view offsets of a run do not reach the next one.
  Hooks().reset_view = [] { SetScriptOffsets(0, 0); };
}

void ScreenPageToFront() {
  if (Page* screen = LookupPage(g_screen_page)) SetFrontBufferPage(screen);
}

void EndGraphics() {
  // The window keeps its last picture while the engine closes (no white flash).
  SetPresentSink([](const uint8_t*, int, int, int, const DirtyRect*, int) {});
  FreeAllSprites();
  SetFrontBufferPage(nullptr);
  g_screen_page = 0;
  FreeAllTargets();
  FreeAllPages();
}

}  // namespace vk
