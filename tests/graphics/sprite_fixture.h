// Shared set-up for the sprite and presentation tests: a front buffer, a fake clock and a captured window.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "graphics/page.h"
#include "graphics/present.h"
#include "graphics/sprite.h"

namespace vk::testing {

// Rectangles from successive flushes pile up here until a test assigns a fresh Captured.
struct Captured {
  std::vector<DirtyRect> rects;
  int flushes = 0;
};
inline Captured g_captured;
inline uint32_t g_fake_system = 0;
inline int32_t g_fake_script = 0;

inline void CaptureSink(const uint8_t*, int, int, int, const DirtyRect* rects, int count) {
  ++g_captured.flushes;
  g_captured.rects.insert(g_captured.rects.end(), rects, rects + count);
}

class SpriteTest : public ::testing::Test {
 protected:
  // Starts from a clean grid of 5 by 5 cells on a front buffer of 200 by 100 pixels. The capture
  // is reset last, so that anything sent during set-up is not counted.
  void SetUp() override {
    InitSprites();
    g_fake_system = 1000;
    g_fake_script = 0;
    SetPresentationClocks([] { return g_fake_system; }, [] { return g_fake_script; });
    SetMaxFps(1000);
    SetPresentSink(CaptureSink);
    SetClientArea(200, 100);
    front = CreatePage(200, 100, false, true, false);
    SetFrontBufferPage(front);
    g_captured = Captured{};
  }
  // Sprites and the front buffer let go of their targets before targets and pages are freed. The
  // lock count can be left on either side of 0 and must be balanced for the next test.
  void TearDown() override {
    FreeAllSprites();
    SetFrontBufferPage(nullptr);
    FreeAllTargets();
    FreeAllPages();
    while (DrawLockCount() > 0) DrawUnlock();
    while (DrawLockCount() < 0) DrawLock();
  }

  // A frame at script clock t.
  void FrameAt(int32_t t) {
    g_fake_script = t;
    // A whole second exceeds the frame interval, so the rate limit does not hold the frame back
    // however little t advances.
    g_fake_system += 1000;
    ASSERT_TRUE(FrameDue(false));
    FrameUpdate();
  }

  static Page* Solid(int w, int h, uint32_t colour, bool is_8bit = false) {
    Page* p = CreatePage(w, h, is_8bit, true, false);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) WritePixel(p, x, y, colour);
    return p;
  }
  // Gives the page a uniform alpha page, where 0 is opaque.
  static Page* WithAlpha(Page* p, uint8_t a) {
    Page* m = CreatePage(p->width, p->height, true, true, false);
    for (int y = 0; y < p->height; ++y)
      for (int x = 0; x < p->width; ++x) Row(m, y)[x] = a;
    AttachAlpha(p, m, true);
    return p;
  }
  // For pages with 3 bytes a pixel, in the order blue, green, red.
  static const uint8_t* Px(const Page* p, int x, int y) { return Row(p, y) + 3 * x; }

  // Cells of the front buffer's grid that are dirty, as (col, row) pairs.
  std::vector<std::pair<int, int>> DirtyCells(const Page* page) {
    std::vector<std::pair<int, int>> out;
    SpriteTarget* t = FindTarget(page->handle);
    // A page without a target gives an empty list, the same as a clean one.
    if (!t) return out;
    for (int r = 0; r < t->grid.rows; ++r)
      for (int c = 0; c < t->grid.cols; ++c)
        if (t->grid.CellDirty(c, r)) out.push_back({c, r});
    return out;
  }
  void ClearDirty(const Page* page) {
    // Taking the runs clears the marks, and the empty callback discards them without composing.
    if (SpriteTarget* t = FindTarget(page->handle)) t->grid.TakeRuns([](const DirtyRect&) {});
  }

  Page* front = nullptr;
};

}  // namespace vk::testing
