// The graphics steps of the engine's start-up and exit: the system calls, the screen page as front buffer, the end.
#include "core/hooks.h"
#include "graphics/graphics_calls.h"
#include "graphics/page.h"
#include "graphics/present.h"
#include "graphics/sprite.h"

namespace vk {

void StartGraphics() {
  SetPresentSink(nullptr);  // the platform window
  RegisterGraphicsSystemCalls();
  RegisterSpriteSystemCalls();
  RegisterPresentationSystemCalls();
  // The screen page: the first front buffer, the size of the client area.
  Page* screen = CreatePage(ClientAreaWidth(), ClientAreaHeight(), false, true, false);
  SetFrontBufferPage(screen);
}

void EndGraphics() {
  // The window keeps its last picture while the engine closes (no white flash).
  SetPresentSink([](const uint8_t*, int, int, int, const DirtyRect*, int) {});
  FreeAllSprites();
  SetFrontBufferPage(nullptr);
  FreeAllTargets();
  FreeAllPages();
}

}  // namespace vk
