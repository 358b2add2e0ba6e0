// A composed frame shown in a real window: run by tests/cli/present_window.sh under Xvfb, which grabs the screen.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "graphics/page.h"
#include "graphics/present.h"
#include "graphics/sprite.h"
#include "platform/platform.h"

namespace vk {
namespace {

uint32_t g_system = 0;
int32_t g_script = 0;

// A background, and a sprite half way through fading out while it turns.
void BuildScene(Page* front) {
  Page* bg = CreatePage(640, 480, false, false, false);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      uint8_t* p = Row(bg, y) + 3 * x;
      p[0] = uint8_t(x / 3);
      p[1] = uint8_t(y / 2);
      p[2] = uint8_t(((x / 40 + y / 40) & 1) ? 220 : 40);
    }
  Sprite* b = CreateSprite(bg, 0, 0, 640, 480, front, false, 0);
  StartSpriteMove(b, 0, 0, 0, 0);
  Page* pic = CreatePage(160, 100, false, false, false);
  Page* mask = CreatePage(160, 100, true, true, false);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 160; ++x) {
      uint8_t* p = Row(pic, y) + 3 * x;
      p[0] = 30;
      p[1] = uint8_t(120 + x / 2);
      p[2] = uint8_t(250 - y);
      Row(mask, y)[x] = uint8_t(x < 8 ? 255 - 32 * x : 0);  // a soft left edge
    }
  AttachAlpha(pic, mask, true);
  Sprite* s = CreateSprite(pic, 0, 0, 160, 100, front, true, 0);
  StartSpriteMove(s, 320, 240, 0, 0);
  StartSpriteRotation(s, 360.0f, 2000, false, 0);
  s->catch_up = true;
  TrackAppendPair(s->alpha, 255, 2000);
  TrackAppendHold(s->alpha, 255);
  TrackStart(s->alpha, 0, 0);
}

// Shows the frame at script time 700 ms in the backend chosen by VK_WINDOW_BACKEND,
// writes what was presented to VK_WINDOW_SHOT, then keeps the window up for the grab.
TEST(PresentWindow, ShowsTheComposedFrame) {
  const char* shot = std::getenv("VK_WINDOW_SHOT");
  if (!shot) GTEST_SKIP() << "run by tests/cli/present_window.sh";
  const char* backend = std::getenv("VK_WINDOW_BACKEND");
  if (backend && std::string(backend) == "sdl") {
    ASSERT_TRUE(platform::SelectBackend("sdl"));
  }
  platform::Backend& win = platform::Current();
  ASSERT_TRUE(win.CreateWindow("present", 640, 480));
  win.ShowWindow();
  InitSprites();
  SetPresentSink(nullptr);
  SetPresentationClocks([] { return g_system; }, [] { return g_script; });
  SetClientArea(640, 480);
  Page* front = CreatePage(640, 480, false, true, false);
  SetFrontBufferPage(front);
  BuildScene(front);
  for (int32_t t : {0, 350, 700}) {
    g_script = t;
    g_system += 1000;
    ASSERT_TRUE(FrameDue(false));
    FrameUpdate();
  }
  std::string error;
  ASSERT_TRUE(platform::WriteScreenshot(shot, &error)) << error;
  const char* hold = std::getenv("VK_WINDOW_HOLD_MS");
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(hold ? std::atoi(hold) : 0);
  platform::Event e;
  while (std::chrono::steady_clock::now() < until) {
    while (win.PollEvent(&e)) {
    }
    win.WaitEvents(20);
  }
  FreeAllSprites();
  SetFrontBufferPage(nullptr);
  FreeAllTargets();
  FreeAllPages();
  platform::SelectBackend("headless");
}

}  // namespace
}  // namespace vk
