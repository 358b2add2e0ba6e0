// Frame presentation: dirty propagation, lock and invalidation, frame rate, targets, blend cases and the view.
#include "graphics/present.h"

#include <gtest/gtest.h>

#include "core/hooks.h"
#include "graphics/draw.h"
#include "graphics/sprite_track.h"
#include "sprite_fixture.h"

namespace vk::testing {
namespace {

using Presentation = SpriteTest;
using Cells = std::vector<std::pair<int, int>>;

// The mark covers columns 39 and 40, so it crosses the edge between two cells of 40 pixels. The
// two dirty cells join into one run of 80 by 20 pixels, which makes (79, 19) the last pixel
// composed.
TEST_F(Presentation, StraddlingMarkOnATargetComposesOneRun) {
  Page* target = CreatePage(100, 40, false, true, false);
  Page* src = Solid(100, 40, 0xFFFFFF);
  Sprite* s = CreateSprite(src, 0, 0, 100, 40, target, false, 0);
  StartSpriteMove(s, 0, 0, 0, 0);
  // Puts the sprite in place without running a frame, so that ClearDirty can drop the marks left
  // so far and the composed area depends on the single mark below.
  StepSprite(s, 0);
  ClearDirty(target);
  MarkDirty(target, Rect{39, 0, 2, 1});
  EXPECT_EQ(DirtyCells(target), (Cells{{0, 0}, {1, 0}}));
  FrameAt(1);
  EXPECT_EQ(Px(target, 0, 0)[0], 255);
  EXPECT_EQ(Px(target, 79, 19)[0], 255);
  EXPECT_EQ(Px(target, 80, 0)[0], 0);  // outside the run: not composed
  EXPECT_EQ(Px(target, 0, 20)[0], 0);
}

TEST_F(Presentation, DrawingIntoASourceDirtiesExactlyTheSpritesArea) {
  Page* a = Solid(100, 100, 0);
  Sprite* s = CreateSprite(a, 10, 10, 40, 20, nullptr, false, 0);
  StartSpriteMove(s, 45, 25, 0, 0);
  FrameAt(1);
  ClearDirty(front);
  g_captured = Captured{};
  // The colour has red in its low byte while pixels are stored blue first, so the fill shows up at
  // index 2 of a pixel.
  FillArea(FillOp::Fill, a, Rect{10, 10, 40, 20}, 0x0000FF);
  MarkDirty(a, Rect{10, 10, 40, 20});
  // (45, 25, 40, 20) covers columns 1-2 and rows 1-2 of the front buffer.
  EXPECT_EQ(DirtyCells(front), (Cells{{1, 1}, {2, 1}, {1, 2}, {2, 2}}));
  FrameAt(2);
  EXPECT_EQ(Px(front, 45, 25)[2], 255);
  // 45 + 40 - 1 = 84 and 25 + 20 - 1 = 44, so this is the sprite's last pixel and column 85 lies
  // just outside it.
  EXPECT_EQ(Px(front, 84, 44)[2], 255);
  EXPECT_EQ(Px(front, 85, 44)[2], 0);
  ASSERT_EQ(g_captured.rects.size(), 2u);  // one run per cell row, sent in one flush
  EXPECT_EQ(g_captured.flushes, 1);
  // Runs are sent as whole cells: the sprite begins at (45, 25), but the first run begins at the
  // cell corner (40, 20) and is two cells wide.
  EXPECT_EQ(g_captured.rects[0].x, 40);
  EXPECT_EQ(g_captured.rects[0].y, 20);
  EXPECT_EQ(g_captured.rects[0].width, 80);
  // Writes to the page outside what the sprite shows mark nothing on the front buffer.
  MarkDirty(a, Rect{60, 60, 10, 10});
  EXPECT_TRUE(DirtyCells(front).empty());
}

// A rebuild_time of 0 marks the transformed picture as out of date. A mark of one pixel on the
// source must reset it to 0 and dirty the whole target, and the next frame then rebuilds the
// picture.
TEST_F(Presentation, DrawingIntoATransformedSpritesSourceRebuildsItsPicture) {
  Page* a = Solid(20, 10, 0);
  Sprite* s = CreateSprite(a, 0, 0, 20, 10, nullptr, true, 0);
  StartSpriteMove(s, 100, 50, 0, 0);
  FrameAt(1);
  ASSERT_NE(s->picture.rebuild_time, 0);
  ClearDirty(front);
  FillArea(FillOp::Fill, a, Rect{0, 0, 20, 10}, 0xFFFFFF);
  MarkDirty(a, Rect{0, 0, 1, 1});
  EXPECT_EQ(s->picture.rebuild_time, 0);
  EXPECT_EQ(int(DirtyCells(front).size()), 5 * 5);  // the whole target
  FrameAt(2);
  EXPECT_NE(s->picture.rebuild_time, 0);
  EXPECT_EQ(Px(front, 100, 50)[0], 255);
  // Drawing into the picture itself marks its place on the target.
  ClearDirty(front);
  // Pixel (0, 0) of the picture lands at picture.x, picture.y on the target, so dividing by the
  // cell size of 40 by 20 gives the cell to expect.
  MarkDirty(LookupPage(s->picture.page), Rect{0, 0, 1, 1});
  EXPECT_EQ(DirtyCells(front), (Cells{{s->picture.x / 40, s->picture.y / 20}}));
}

// A mark made under the lock is dropped, not kept for later. The source pixels do change, yet
// frame 2 still shows the old black, and it takes a new mark after the unlock to bring the white
// to the front buffer.
TEST_F(Presentation, ChangesWhileLockedNeedInvalidateAfterUnlock) {
  Page* a = Solid(40, 20, 0);
  Sprite* s = CreateSprite(a, 0, 0, 40, 20, nullptr, false, 0);
  StartSpriteMove(s, 0, 0, 0, 0);
  FrameAt(1);
  ClearDirty(front);
  DrawLock();
  // A full second is far beyond the rate limit, so the lock is the one thing left that can hold
  // the frame back.
  g_fake_system += 1000;
  EXPECT_FALSE(FrameDue(true));  // no frame while locked, even forced
  FillArea(FillOp::Fill, a, Rect{0, 0, 40, 20}, 0xFFFFFF);
  MarkDirty(a, Rect{0, 0, 40, 20});
  DrawUnlock();
  EXPECT_TRUE(DirtyCells(front).empty());
  FrameAt(2);
  EXPECT_EQ(Px(front, 0, 0)[0], 0);
  MarkDirty(a, Rect{0, 0, 40, 20});  // what invalidate_rect does
  FrameAt(3);
  EXPECT_EQ(Px(front, 0, 0)[0], 255);
  // The counter may go below zero; any value but 0 counts as locked.
  DrawUnlock();
  g_fake_system += 1000;
  EXPECT_FALSE(FrameDue(false));
  DrawLock();
  EXPECT_EQ(DrawLockCount(), 0);
}

TEST_F(Presentation, FrameRateLimit) {
  struct Case {
    // 1000 / 30 gives 33 ms. Rates of 500 and 1000 would give 2 and 1 ms but are held at 12 ms,
    // and a rate of 0 means one frame a second.
    int max_fps, interval;
  } cases[] = {{30, 33}, {500, 12}, {1000, 12}, {0, 1000}};
  for (const Case& c : cases) {
    SetMaxFps(c.max_fps);
    // Longer than the longest interval in the table, so a frame is due whatever the previous case
    // left behind.
    g_fake_system += 5000;
    ASSERT_TRUE(FrameDue(false));
    g_fake_system += uint32_t(c.interval - 1);
    EXPECT_FALSE(FrameDue(false)) << c.max_fps;
    // A forced frame restarts the interval too. Without that, the next check at 30 frames a second
    // would come 32 + 32 = 64 ms after the first frame and would find one due.
    EXPECT_TRUE(FrameDue(true)) << c.max_fps;  // forced
    g_fake_system += uint32_t(c.interval - 1);
    EXPECT_FALSE(FrameDue(false));
    g_fake_system += 1;
    EXPECT_TRUE(FrameDue(false)) << c.max_fps;
  }
  // The limit comes from the settings on first use; without the key it is the fastest rate.
  auto saved = Hooks().setting_int;
  struct Setting {
    int (*read)(const char*, int);
    int interval;
  } settings[] = {
      {[](const char*, int fallback) { return fallback; }, 12},
      {[](const char* key, int fallback) { return std::string(key) == "MAX_FPS" ? 30 : fallback; }, 33},
  };
  for (const Setting& c : settings) {
    Hooks().setting_int = c.read;
    // A rate of -1 unsets the limit, so the next FrameDue reads it through the hook again.
    SetMaxFps(-1);
    g_fake_system += 5000;
    ASSERT_TRUE(FrameDue(false));
    g_fake_system += uint32_t(c.interval - 1);
    EXPECT_FALSE(FrameDue(false)) << c.interval;
    g_fake_system += 1;
    EXPECT_TRUE(FrameDue(false)) << c.interval;
  }
  // The hook and the rate outlive this test, so both are put back.
  Hooks().setting_int = saved;
  SetMaxFps(1000);
}

// A waiting game sleeps between frames that would change nothing: the deadline is -1 then,
// and otherwise the time until the frame rate limit lets the next frame come.
TEST_F(Presentation, FrameDeadlineOnlyWhileAFrameHasWork) {
  Page* src = Solid(20, 10, 0xFFFFFF);
  Sprite* s = CreateSprite(src, 0, 0, 20, 10, nullptr, false, 0);
  StartSpriteMove(s, 5, 5, 0, 0);
  FrameAt(1);
  EXPECT_EQ(FrameDeadline(), -1) << "all composed, nothing moves";
  struct Case {
    const char* what;
    void (*busy)(Sprite* s, Page* front, int32_t now);
    int frames_of_work;  // frames at 100 ms steps until the deadline is -1 again
  };
  // With steps of 100 ms, the movement of 250 ms needs frames at 100, 200 and 300 ms, and the fade
  // of 150 ms needs frames at 100 and 200 ms.
  const Case cases[] = {
      {"a dirty cell", [](Sprite*, Page* f, int32_t) { MarkDirty(f, Rect{3, 3, 1, 1}); }, 1},
      {"a movement over 250 ms", [](Sprite* s, Page*, int32_t now) { StartSpriteMove(s, 60, 5, 250, now); }, 3},
      {"a fade over 150 ms",
       [](Sprite* s, Page*, int32_t now) {
         s->alpha = {};
         TrackAppendPair(s->alpha, 200, 150);
         TrackAppendHold(s->alpha, 200);
         TrackStart(s->alpha, now, 0);
       },
       2},
  };
  int32_t clock = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.busy(s, front, clock);
    g_fake_system += 5;
    // The last frame was taken 5 ms ago on the system clock, so 12 - 5 = 7 ms of the interval
    // remain.
    EXPECT_EQ(FrameDeadline(), FrameInterval(1000) - 5) << "the rest of the frame interval";
    g_fake_system += 1000;
    EXPECT_EQ(FrameDeadline(), 0) << "due now";
    DrawLock();
    EXPECT_EQ(FrameDeadline(), -1) << "no frame while drawing is locked";
    DrawUnlock();
    int frames = 0;
    // The cap of 10 ends the loop if the deadline never returns to -1, so the count check fails
    // instead of the test hanging.
    while (FrameDeadline() != -1 && frames < 10) {
      clock += 100;
      FrameAt(clock);
      ++frames;
    }
    EXPECT_EQ(frames, c.frames_of_work);
  }
  // A sprite removed leaves its area to recompose.
  ReleaseSprite(s);
  EXPECT_NE(FrameDeadline(), -1);
  FrameAt(clock + 100);
  EXPECT_EQ(FrameDeadline(), -1);
}

// Losing its last sprite does not remove a target at once: it stays until the next frame has run.
// The front buffer has no sprite here either and survives on its own reference.
TEST_F(Presentation, TargetWithoutSpritesGoesAtTheEndOfTheFrame) {
  Page* off = CreatePage(50, 50, false, true, false);
  Page* src = Solid(10, 10, 0);
  Sprite* s = CreateSprite(src, 0, 0, 10, 10, off, false, 0);
  ASSERT_NE(FindTarget(off->handle), nullptr);
  EXPECT_EQ(FindTarget(off->handle)->refs, 1);
  EXPECT_EQ(FindTarget(front->handle)->refs, 1);  // the front buffer's own reference
  ReleaseSprite(s);
  EXPECT_NE(FindTarget(off->handle), nullptr);
  FrameAt(1);
  EXPECT_EQ(FindTarget(off->handle), nullptr);
  EXPECT_NE(FindTarget(front->handle), nullptr);
  CreateSprite(src, 0, 0, 10, 10, off, false, 0);
  ASSERT_NE(FindTarget(off->handle), nullptr);
  EXPECT_EQ(TargetList().front()->page, off->handle);  // new targets go to the front of the list
}

// The outer sprite shows the off-screen page on the front buffer, so red has to pass through two
// compositions in frame 2. If the front buffer were composed first, it would still show the old
// page and the red would come a frame late.
TEST_F(Presentation, OffscreenTargetIsComposedBeforeTheFrontBufferInTheSameFrame) {
  Page* off = CreatePage(40, 20, false, true, false);
  Page* red = Solid(40, 20, 0x0000FF);
  Sprite* inner = CreateSprite(red, 0, 0, 40, 20, off, false, 0);
  Sprite* outer = CreateSprite(off, 0, 0, 40, 20, nullptr, false, 0);
  StartSpriteMove(outer, 80, 40, 0, 0);
  FrameAt(1);
  // The inner sprite has not been given a movement yet, so no red has reached the front buffer.
  EXPECT_EQ(Px(front, 80, 40)[2], 0);
  StartSpriteMove(inner, 0, 0, 0, 1);
  FrameAt(2);
  EXPECT_EQ(Px(off, 0, 0)[2], 255);
  EXPECT_EQ(Px(front, 80, 40)[2], 255);
  EXPECT_EQ(Px(front, 119, 59)[2], 255);
}

TEST_F(Presentation, NothingIsComposedOrSentWhenNothingIsDirty) {
  Page* a = Solid(40, 20, 0xFFFFFF);
  Sprite* s = CreateSprite(a, 0, 0, 40, 20, nullptr, false, 0);
  StartSpriteMove(s, 0, 0, 0, 0);
  FrameAt(1);
  // The statistics are running totals, so the check compares them with a copy taken after the
  // first frame has composed the sprite.
  PresentStats before = GetPresentStats();
  g_captured = Captured{};
  for (int i = 2; i < 50; ++i) FrameAt(i);
  EXPECT_EQ(GetPresentStats().runs, before.runs);
  EXPECT_EQ(GetPresentStats().flushes, before.flushes);
  EXPECT_EQ(g_captured.flushes, 0);
}

// Expected bytes from the blend formulas.
uint8_t Uniform(int d, int s, int t) { return uint8_t(((t + 1) * d + (256 - t) * s) >> 8); }
// Here w is the weight of the background, and an alpha of 0 is opaque. With d 40, s 250, a 127 and
// t 60, w is 188 and the result is (250 * 69 + 40 * 188) >> 8 = 96. Near the ends the blend is
// skipped: a 1 with t 0 gives w 2 and the plain source, while a 254 with t 0 gives w 255 and
// leaves the background as it was.
uint8_t AlphaBlend(int d, int s, int a, int t) {
  int w = a + t + 1;
  if (t > 254 || w >= 255) return uint8_t(d);
  if (w <= 2) return uint8_t(s);
  return uint8_t((s * (257 - w) + d * w) >> 8);
}

TEST_F(Presentation, ComposedPixelsFollowTheBlendFormulas) {
  struct Case {
    bool src_alpha;
    int a, t;
    bool additive;
    bool dst_alpha;
  } cases[] = {
      {false, 0, 0, false, false},  {false, 0, 100, false, false},  {false, 0, 254, false, false},
      {true, 1, 0, false, false},   {true, 127, 0, false, false},   {true, 127, 60, false, false},
      {true, 254, 0, false, false}, {true, 100, 200, false, false}, {false, 0, 0, true, false},
      {false, 0, 90, true, false},  {false, 0, 0, false, true},     {false, 0, 77, false, true},
      {true, 64, 10, false, true},
  };
  const int d0 = 40, d1 = 90, d2 = 200;  // background blue, green, red
  const int s0 = 250, s1 = 30, s2 = 120;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "alpha " << c.src_alpha << " a " << c.a << " t " << c.t << " add "
                                      << c.additive << " dst_alpha " << c.dst_alpha);
    // The colour argument takes red in the low byte, so the channels are packed in the reverse of
    // the order in which they are read back.
    Page* target = Solid(40, 20, uint32_t(d2 | d1 << 8 | d0 << 16));
    if (c.dst_alpha) WithAlpha(target, 200);
    Page* src = Solid(40, 20, uint32_t(s2 | s1 << 8 | s0 << 16));
    if (c.src_alpha) WithAlpha(src, uint8_t(c.a));
    if (c.additive) src->draw_mode = 1;
    Sprite* s = CreateSprite(src, 0, 0, 40, 20, target, false, 0);
    s->transparency = c.t;
    StartSpriteMove(s, 0, 0, 0, 0);
    // Steps on from the last case's time, so the script clock does not run backwards between
    // cases.
    FrameAt(g_fake_script + 1);
    const uint8_t* p = Px(target, 10, 10);
    int d[3] = {d0, d1, d2}, sv[3] = {s0, s1, s2};
    for (int ch = 0; ch < 3; ++ch) {
      int want;
      // The additive sum is capped at 255: for blue with t 0 it is 40 + ((255 * 250) >> 8) = 289,
      // which becomes 255. With t 90 it is 40 + 161 = 201.
      if (c.additive)
        want = std::min(255, d[ch] + (((255 - c.t) * sv[ch]) >> 8));
      else if (c.src_alpha)
        want = AlphaBlend(d[ch], sv[ch], c.a, c.t);
      else
        want = c.t == 0 ? sv[ch] : Uniform(d[ch], sv[ch], c.t);
      EXPECT_EQ(p[ch], want) << "channel " << ch;
    }
    if (c.dst_alpha) {
      // The target's alpha shrinks towards 0, which is opaque, as the sprite covers it. With
      // source alpha 64 it becomes (200 * 65) >> 8 = 50, and t plays no part; without source
      // alpha, t 77 gives 60 and t 0 gives 0.
      int want = c.src_alpha ? (200 * (c.a + 1)) >> 8 : (c.t * 200) >> 8;
      EXPECT_EQ(Row(AlphaPage(target), 10)[10], want);
    }
    ReleaseSprite(s);
  }
}

TEST_F(Presentation, DoubleScaleRescalesAboutSixBySixForOnePixel) {
  Page* a = Solid(200, 100, 0xFFFFFF);
  Sprite* s = CreateSprite(a, 0, 0, 200, 100, nullptr, false, 0);
  StartSpriteMove(s, 0, 0, 0, 0);
  // The scale is in thousandths, so 2000 doubles the 200 pixels of the view to a buffer 400 wide.
  SetView(0, 0, 200, 100, 2000, 2000);
  ASSERT_NE(ScaledBuffer(), nullptr);
  EXPECT_EQ(ScaledBuffer()->width, 400);
  FrameAt(1);
  g_captured = Captured{};
  PresentRect(Rect{50, 20, 1, 1});
  FlushPresentation();
  ASSERT_EQ(g_captured.rects.size(), 1u);
  const DirtyRect& w = g_captured.rects[0];
  // Pixel (50, 20) scales to (100, 40), and the rescaled area starts 3 pixels before that in both
  // directions.
  EXPECT_EQ(w.x, 97);
  EXPECT_EQ(w.y, 37);
  EXPECT_GE(w.width, 6);
  EXPECT_LE(w.width, 8);
  EXPECT_EQ(Px(ScaledBuffer(), 200, 60)[0], 255);  // the scaled picture holds the front buffer's pixels
  SetView(0, 0, 200, 100, 1000, 1000);
  EXPECT_EQ(ScaledBuffer(), nullptr);
}

TEST_F(Presentation, ScrolledViewShowsThePageFromTheScrollPoint) {
  for (int x = 0; x < 200; ++x) WritePixel(front, x, 0, uint32_t(x) << 16);  // blue = x
  SetView(30, 0, 200, 100, -1, -1);
  const std::vector<uint8_t>& win = WindowPictureBuffer();
  EXPECT_EQ(win[0], 30);
  // Window column 100 shows page column 30 + 100 = 130, and column 169 shows the page's last
  // column, 199.
  EXPECT_EQ(win[3 * 100], 130);
  EXPECT_EQ(win[3 * 169], 199);
  EXPECT_EQ(win[3 * 170], 0);  // past the page's right edge
  int32_t x = 0, y = 0;
  WindowToPage(&x, &y);
  EXPECT_EQ(x, 30);
  SetView(0, 0, 200, 100, -1, -1);
}

TEST_F(Presentation, MarginsArePaintedBlackAndTheBandBelowGrey) {
  Page* small = Solid(100, 50, 0xFFFFFF);
  SetFrontBufferPage(small);
  PaintWindow();
  const std::vector<uint8_t>& win = WindowPictureBuffer();
  // Rows are padded to a multiple of 4 bytes; the 600 bytes of 200 pixels already fit.
  int stride = 4 * ((3 * 200 + 3) / 4);
  // Asks the buffer for its data at each call, so the lambda stays valid if a repaint reallocates
  // it.
  auto at = [&](int x, int y) { return win.data() + size_t(y) * stride + size_t(x) * 3; };
  EXPECT_EQ(at(10, 10)[0], 255);  // the picture
  EXPECT_EQ(at(10, 60)[0], 192);  // the band below it, as wide as the picture
  EXPECT_EQ(at(150, 10)[0], 0);
  // The picture now covers columns 20 to 119 and rows 10 to 59. No PaintWindow follows, so the
  // call has to refresh the window picture itself.
  SetScriptOffsets(-20, -10);  // the picture moves right and down; margins around it are black
  EXPECT_EQ(at(10, 5)[0], 0);
  EXPECT_EQ(at(25, 15)[0], 255);
  // Below the picture, where the grey band would be without an offset.
  EXPECT_EQ(at(25, 70)[0], 0);
  int32_t x = 25, y = 15;
  WindowToPage(&x, &y);
  EXPECT_EQ(x, 5);
  EXPECT_EQ(y, 5);
  SetFrontBufferPage(nullptr);
  EXPECT_EQ(at(10, 10)[0], 255);  // white without a front buffer
  EXPECT_EQ(at(150, 90)[1], 255);
  SetFrontBufferPage(front);
}

}  // namespace
}  // namespace vk::testing
