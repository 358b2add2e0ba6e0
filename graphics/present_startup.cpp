// The graphics steps of the engine's start-up and exit: the system calls, the screen page as front buffer, the end.
#include "core/hooks.h"
#include "graphics/graphics_calls.h"
#include "graphics/page.h"
#include "graphics/present.h"
#include "graphics/sprite.h"

namespace vk {

void StartGraphics() {
  RegisterGraphicsSystemCalls();
  RegisterSpriteSystemCalls();
  RegisterPresentationSystemCalls();
  // The screen page: the first front buffer, the size of the client area.
  Page* screen = CreatePage(ClientAreaWidth(), ClientAreaHeight(), false, true, false);
  SetFrontBufferPage(screen);
}

void EndGraphics() {
  FreeAllSprites();
  SetFrontBufferPage(nullptr);
  FreeAllTargets();
  FreeAllPages();
}

}  // namespace vk
