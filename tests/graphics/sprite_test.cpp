// Sprites: visibility, movement, frame and transparency tracks, stacking, hiding, transformed pictures, persistence.
#include "graphics/sprite.h"

#include <gtest/gtest.h>

#include "sprite_fixture.h"

namespace vk::testing {
namespace {

using SpriteBasics = SpriteTest;

TEST_F(SpriteBasics, InvisibleUntilMovedThenAppearsAtOnce) {
  Page* red = Solid(20, 10, 0x0000FF);
  // The four numbers after the page are the source rectangle, not a place on the screen. The
  // sprite gets its place from its first move.
  Sprite* s = CreateSprite(red, 0, 0, 20, 10, nullptr, false, 0);
  EXPECT_EQ(s->x, kSpriteAway);
  FrameAt(10);
  // Colour values have red in the low byte, while the bytes read through Px run blue, green, red.
  // Red 0x0000FF therefore shows up in byte 2.
  EXPECT_EQ(Px(front, 0, 0)[2], 0);
  StartSpriteMove(s, 0, 0, 0, 10);
  FrameAt(11);
  EXPECT_EQ(s->x, 0);
  EXPECT_EQ(Px(front, 0, 0)[2], 255);
  EXPECT_EQ(Px(front, 19, 9)[2], 255);
  // The sprite covers x from 0 to 19, so 20 is the first column outside it.
  EXPECT_EQ(Px(front, 20, 9)[2], 0);
  // State 2 is a finished move, 1 a running one, and 0 is what a graphics reset leaves.
  EXPECT_EQ(s->move.state, 2);
}

TEST_F(SpriteBasics, MoveInterpolatesAndReportsPositions) {
  Page* p = Solid(10, 10, 0xFFFFFF);
  Sprite* s = CreateSprite(p, 0, 0, 10, 10, nullptr, false, 0);
  // The reported position is 0 even though x itself still holds kSpriteAway.
  EXPECT_EQ(SpritePosX(s, 0), 0);  // never moved
  StartSpriteMove(s, 0, 0, 0, 0);
  // Stepping applies the zero-time move, so the next one starts from (0, 0).
  StepSprite(s, 0);
  StartSpriteMove(s, 100, 0, 1000, 0);
  // Halfway through the time: 0 + 100 * 500 / 1000 = 50.
  StepSprite(s, 500);
  EXPECT_EQ(s->x, 50);
  EXPECT_EQ(SpritePosX(s, 500), 50);
  EXPECT_EQ(s->move.state, 1);
  StepSprite(s, 1000);
  EXPECT_EQ(s->x, 100);
  EXPECT_EQ(s->move.state, 2);
  EXPECT_EQ(SpritePosX(s, 5000), 100);
  // A zero-time move not yet stepped is the start of the next one.
  StartSpriteMove(s, 30, 40, 0, 2000);
  // The sprite still stands at x = 100 here, but the new move takes its start from the pending
  // target (30, 40), as if the zero-time move had already been applied.
  StartSpriteMove(s, 60, 40, 100, 2000);
  EXPECT_EQ(s->move.start_x, 30);
  EXPECT_EQ(s->move.start_y, 40);
}

// The position is start + delta x t / duration: where that is a whole pixel, the sprite is on it.
TEST_F(SpriteBasics, MoveStepsThatLandOnWholePixelsAreExact) {
  Page* p = Solid(10, 10, 0xFFFFFF);
  Sprite* s = CreateSprite(p, 0, 0, 10, 10, nullptr, false, 0);
  // Dividing by 49 is inexact in binary floating point: 1.0 / 49 * 49 comes out just below 1.
  // Working with a rounded fraction of the time and then cutting off the decimals would land one
  // pixel short. The other cases add an offset start, steps of several pixels and a negative
  // direction.
  struct Case {
    int32_t from, to, time;
  } cases[] = {{0, 49, 49}, {0, 98, 49}, {10, 59, 49}, {0, 147, 49}, {0, 300, 100}, {0, -49, 49}};
  for (const Case& c : cases) {
    StartSpriteMove(s, c.from, 0, 0, 0);
    StepSprite(s, 0);
    ASSERT_EQ(s->x, c.from);
    StartSpriteMove(s, c.to, 0, c.time, 1000);
    int64_t delta = int64_t(c.to) - c.from;
    for (int32_t t = 1; t < c.time; ++t) {
      // Times at which the position lies between two pixels are passed over, so the test sets no
      // rule for rounding there.
      if (delta * t % c.time != 0) continue;
      int32_t want = int32_t(c.from + delta * t / c.time);
      // The query comes before the step, so it has to work out the position for its own time and
      // cannot just return the stored x.
      EXPECT_EQ(SpritePosX(s, 1000 + t), want) << c.from << "->" << c.to << " at " << t;
      StepSprite(s, 1000 + t);
      EXPECT_EQ(s->x, want) << c.from << "->" << c.to << " at " << t;
    }
  }
}

TEST_F(SpriteBasics, SheetCellsSelectTheSourceRectangle) {
  Page* sheet = Solid(300, 100, 0);
  Sprite* s = CreateSprite(sheet, 0, 50, 100, 50, nullptr, false, 0);
  // Cells of 100 by 50 on a sheet 300 wide give three columns, numbered row by row: cell 4 is
  // column 1 of row 1, at (100, 50). The negative cell comes last and expects (0, 50), which is
  // both the rectangle the sprite was created with and the one cell 3 has just selected.
  struct Case {
    int cell, x, y;
  } cases[] = {{4, 100, 50}, {0, 0, 0}, {2, 200, 0}, {3, 0, 50}, {-2, 0, 50}};
  for (const Case& c : cases) {
    SelectSpriteCell(s, c.cell);
    EXPECT_EQ(s->src_x, c.x) << c.cell;
    EXPECT_EQ(s->src_y, c.y) << c.cell;
  }
}

TEST_F(SpriteBasics, AnimationLoopsThenHoldsOnTheLastCell) {
  Page* sheet = Solid(300, 10, 0);
  Sprite* s = CreateSprite(sheet, 0, 0, 100, 10, nullptr, false, 0);
  s->catch_up = true;
  TrackAppendPair(s->frames, 0, 100);
  TrackAppendPair(s->frames, 1, 100);
  TrackStart(s->frames, 0, 0);
  // 150 is 50 into the second pair, so cell 1 shows, at x = 100 on the sheet.
  StepSprite(s, 150);
  EXPECT_EQ(s->src_x, 100);
  EXPECT_EQ(s->frames.state, 1);
  // One round lasts 200, so 210 is 10 into the second round and back on cell 0.
  StepSprite(s, 210);
  EXPECT_EQ(s->src_x, 0);
  EXPECT_EQ(s->frames.state, 2);  // a wait on the track ends after the first round
  s->frames = KeyTrack<int32_t>{};
  TrackAppendPair(s->frames, 0, 100);
  TrackAppendPair(s->frames, 1, 100);
  TrackAppendHold(s->frames, 2);
  TrackStart(s->frames, 1000, 0);
  // 250 after the start both pairs are used up and the hold entry selects cell 2. Passing two
  // entries in a single step needs the catch_up set above.
  StepSprite(s, 1250);
  EXPECT_EQ(s->frames.state, 0);
  EXPECT_EQ(s->src_x, 200);
  StepSprite(s, 9000);
  EXPECT_EQ(s->src_x, 200);
}

TEST_F(SpriteBasics, FadeOutOverHalfASecondThenNotDrawn) {
  // The composition draws sprites only: a black background sprite lies below.
  Sprite* bg = CreateSprite(Solid(200, 100, 0), 0, 0, 200, 100, nullptr, false, 0);
  StartSpriteMove(bg, 0, 0, 0, 0);
  Page* white = Solid(40, 20, 0xFFFFFF);
  Sprite* s = CreateSprite(white, 0, 0, 40, 20, nullptr, false, 0);
  StartSpriteMove(s, 0, 0, 0, 0);
  FrameAt(0);
  EXPECT_EQ(Px(front, 5, 5)[0], 255);
  s->catch_up = true;
  // The pair fades from the value given to TrackStart, here 0, up to 255 within 500; the hold then
  // ends the track at 255.
  TrackAppendPair(s->alpha, 255, 500);
  TrackAppendHold(s->alpha, 255);
  TrackStart(s->alpha, 0, s->transparency);
  FrameAt(250);
  // The division cuts 127.5 down to 127. The white pixel over black then becomes (128 * 0 + 129 *
  // 255) >> 8 = 128.
  int t = 250 * 255 / 500;
  EXPECT_EQ(s->transparency, t);
  EXPECT_EQ(Px(front, 5, 5)[0], ((t + 1) * 0 + (256 - t) * 255) >> 8);
  FrameAt(500);
  EXPECT_EQ(s->transparency, 255);
  EXPECT_EQ(s->alpha.state, 0);
  // At 255 the blend formula alone would also give (256 * 0 + 1 * 255) >> 8 = 0, so the pixel
  // check below cannot tell a skipped sprite from a blended one; this check can.
  EXPECT_FALSE(SpriteVisible(s));
  EXPECT_EQ(Px(front, 5, 5)[0], 0);  // not drawn at all: the black below shows
}

TEST_F(SpriteBasics, PushesNeedAsManyPopsAndPopsNeverGoPositive) {
  Page* p = Solid(10, 10, 0);
  Sprite* s = CreateSprite(p, 0, 0, 10, 10, nullptr, false, 0);
  PushSprite(s);
  PushSprite(s);
  PopSprite(s);
  EXPECT_TRUE(SpriteHidden(s));
  PopSprite(s);
  EXPECT_FALSE(SpriteHidden(s));
  // One pop more than there were pushes. It must not be saved up, or the push that follows would
  // be cancelled and the sprite would stay shown.
  PopSprite(s);
  EXPECT_EQ(s->hide_count, 0);
  PushSprite(s);
  EXPECT_TRUE(SpriteHidden(s));
}

// Lists the sprites from the head, which is the topmost, down to the tail.
std::vector<Sprite*> Stack() {
  std::vector<Sprite*> v;
  for (Sprite* s = SpriteListHead(); s; s = s->next) v.push_back(s);
  return v;
}

TEST_F(SpriteBasics, PriorityPlacesAboveAndBelowWholeGroups) {
  Page* p = Solid(10, 10, 0);
  Sprite* b = CreateSprite(p, 0, 0, 10, 10, nullptr, false, 0);
  Sprite* c = CreateSprite(p, 0, 0, 10, 10, nullptr, false, 0);  // above b
  Sprite* a = CreateSprite(p, 0, 0, 10, 10, nullptr, false, 0);
  Sprite* d = CreateSprite(p, 0, 0, 10, 10, nullptr, false, 0);
  // A new sprite goes to the head, so the list before this call reads d a c b.
  MoveSpriteToBottom(a);  // d c b a
  c->group = b->group;    // group {b, c}, c directly above b
  // Naming b is enough to put a above c, the top member of b's group, and a joins that group.
  MoveSpriteAboveGroup(a, b);
  EXPECT_EQ(Stack(), (std::vector<Sprite*>{d, a, c, b}));
  EXPECT_EQ(a->group, b->group);
  // The group is now a, c and b. Naming c puts d below the lowest member, b, and not directly
  // below c.
  MoveSpriteBelowGroup(d, c);
  EXPECT_EQ(Stack(), (std::vector<Sprite*>{a, c, b, d}));
  MoveSpriteAbove(d, b);  // just above b itself
  EXPECT_EQ(Stack(), (std::vector<Sprite*>{a, c, d, b}));
  MoveSpriteBelow(a, b);
  EXPECT_EQ(Stack(), (std::vector<Sprite*>{c, d, b, a}));
  MoveSpriteToTop(a);
  EXPECT_EQ(Stack(), (std::vector<Sprite*>{a, c, d, b}));
  EXPECT_EQ(SpriteListTail(), b);
}

TEST_F(SpriteBasics, HeadIsDrawnOnTop) {
  Page* red = Solid(10, 10, 0x0000FF);
  Page* blue = Solid(10, 10, 0xFF0000);
  Sprite* r = CreateSprite(red, 0, 0, 10, 10, nullptr, false, 0);
  Sprite* b = CreateSprite(blue, 0, 0, 10, 10, nullptr, false, 0);
  StartSpriteMove(r, 0, 0, 0, 0);
  StartSpriteMove(b, 5, 0, 0, 0);
  FrameAt(1);
  // Red covers x 0 to 9 and blue 5 to 14, so x = 7 lies in both and shows which one is drawn last.
  EXPECT_EQ(Px(front, 7, 0)[0], 255);  // blue, the newer, on top
  MoveSpriteToTop(r);
  FrameAt(2);
  EXPECT_EQ(Px(front, 7, 0)[2], 255);
  EXPECT_EQ(Px(front, 7, 0)[0], 0);
}

TEST_F(SpriteBasics, TransformedPictureIsASquareCutToTheClientArea) {
  Page* p = Solid(20, 10, 0x00FF00);
  WritePixel(p, 0, 0, 0xFF0000);  // blue: the fill colour of the square
  Sprite* s = CreateSprite(p, 0, 0, 20, 10, nullptr, true, 0);
  StartSpriteMove(s, 30, 40, 0, 0);
  FrameAt(1);
  // r = sqrt(10^2 + 5^2) = 11.18, m = 12, k = 1: a square of 100 centred on (30, 40).
  Page* pic = LookupPage(s->picture.page);
  ASSERT_NE(pic, nullptr);
  EXPECT_EQ(s->picture.x, 0);
  EXPECT_EQ(s->picture.y, 0);
  // The square would start at 30 - 50 = -20 and 40 - 50 = -10. The parts left of and above the
  // client area are cut off and remembered here, which leaves 80 by 90 of the 100 by 100.
  EXPECT_EQ(s->picture.cut_x, 20);
  EXPECT_EQ(s->picture.cut_y, 10);
  EXPECT_EQ(pic->width, 80);
  EXPECT_EQ(pic->height, 90);
  EXPECT_EQ(Px(front, 30, 40)[1], 255);
  // A transformed sprite is centred on its position: the 20 by 10 image covers x 20 to 39 and y 35
  // to 44.
  EXPECT_EQ(Px(front, 21, 36)[1], 255);
  // Without an alpha page the rest of the square shows the fill colour (the source's first pixel).
  EXPECT_EQ(Px(front, 20, 35)[0], 255);  // the source's own first pixel
  EXPECT_EQ(Px(front, 70, 80)[0], 255);
  EXPECT_EQ(Px(front, 70, 80)[1], 0);
  EXPECT_EQ(Px(front, 85, 40)[0], 0);  // right of the square: nothing drawn
  // Scaling by 3 needs a bigger square: m = 34, k = 1; by 5: m = 56, k = 2.
  s->scale_x = 5.0f;
  // Changing the scale field does not touch the picture already made; dropping it makes the next
  // frame build a new one.
  DropSpritePicture(s);
  FrameAt(2);
  pic = LookupPage(s->picture.page);
  ASSERT_NE(pic, nullptr);
  EXPECT_EQ(s->picture.cut_x, 100 - 30);
  EXPECT_EQ(pic->width, 130);  // 200 from -70, cut at the client width of 200
  // With a side of 200 the square runs from y = -60 to 140, and cutting it at both ends leaves the
  // full client height of 100.
  EXPECT_EQ(pic->height, 100);
}

TEST_F(SpriteBasics, RotationTowardsAnAngleStopsAndEndlessRotationGoesOn) {
  Page* p = Solid(10, 10, 0);
  Sprite* s = CreateSprite(p, 0, 0, 10, 10, nullptr, false, 0);
  StartSpriteRotation(s, 90.0f, 1000, false, 0);
  // Starting a rotation makes the sprite a transformed one, although it was created without that.
  EXPECT_TRUE(s->transformed);
  StepSprite(s, 500);
  EXPECT_FLOAT_EQ(s->rotation.angle, 45.0f);
  // The step lies 500 past the end, and the angle stays at the target instead of running on.
  StepSprite(s, 1500);
  EXPECT_FLOAT_EQ(s->rotation.angle, 90.0f);
  EXPECT_EQ(s->rotation.state, 0);
  // The speed comes from the way between the angles: 180 - 90 = 90 in 1000. The step at 4000 is
  // 2000 later, so it reaches 90 + 180 = 270, beyond the angle named.
  StartSpriteRotation(s, 180.0f, 1000, true, 2000);  // 90 degrees a second, for ever
  StepSprite(s, 4000);
  EXPECT_FLOAT_EQ(s->rotation.angle, 270.0f);
  EXPECT_EQ(s->rotation.state, 2);
  // With no duration the angle is set inside the call; no step is needed before reading it.
  StartSpriteRotation(s, 10.0f, 0, false, 4000);  // at once
  EXPECT_FLOAT_EQ(s->rotation.angle, 10.0f);
  EXPECT_EQ(s->rotation.state, 0);
  EXPECT_EQ(s->picture.rebuild_time, 0);
}

TEST_F(SpriteBasics, RotatedPictureWithAlphaLeavesTheCornersTransparent) {
  Page* bg = Solid(200, 100, 0x808080);
  Sprite* back = CreateSprite(bg, 0, 0, 200, 100, nullptr, false, 0);
  StartSpriteMove(back, 0, 0, 0, 0);
  // In an alpha page 0 is opaque and 255 invisible. Having one at all is what leaves the rest of
  // the square transparent instead of filled.
  Page* p = WithAlpha(Solid(20, 10, 0x0000FF), 0);
  Sprite* s = CreateSprite(p, 0, 0, 20, 10, nullptr, true, 0);
  StartSpriteMove(s, 100, 50, 0, 0);
  StartSpriteRotation(s, 90.0f, 0, false, 0);
  FrameAt(1);
  // Turned by 90 degrees: 10 wide and 20 high around (100, 50).
  EXPECT_EQ(Px(front, 100, 42)[2], 255);
  EXPECT_EQ(Px(front, 100, 42)[0], 0);
  EXPECT_EQ(Px(front, 90, 50)[2], 0x80);  // outside the turned image: the background
  EXPECT_EQ(Px(front, 60, 20)[2], 0x80);
}

TEST_F(SpriteBasics, PasteDrawsAtTheSpritesOwnPlaceUnlessHidden) {
  Page* red = WithAlpha(Solid(10, 10, 0x0000FF), 0);
  Row(AlphaPage(red), 0)[0] = 255;  // one invisible pixel
  Sprite* s = CreateSprite(red, 0, 0, 10, 10, nullptr, false, 0);
  StartSpriteMove(s, 5, 6, 0, 0);
  Page* dst = Solid(30, 30, 0);
  PasteSprite(s, dst, 1);  // brings the movement up to date first
  // The invisible pixel leaves the black of the destination in place, while its neighbour at (6,
  // 6) is drawn.
  EXPECT_EQ(Px(dst, 5, 6)[2], 0);
  EXPECT_EQ(Px(dst, 6, 6)[2], 255);
  EXPECT_EQ(Px(dst, 14, 15)[2], 255);
  EXPECT_EQ(Px(dst, 15, 15)[2], 0);
  Page* dst2 = Solid(30, 30, 0);
  PushSprite(s);
  PasteSprite(s, dst2, 2);
  EXPECT_EQ(Px(dst2, 6, 6)[2], 0);
  PopSprite(s);
  // A transformed sprite pastes its picture where the picture lies.
  Page* green = Solid(4, 4, 0x00FF00);
  Sprite* t = CreateSprite(green, 0, 0, 4, 4, nullptr, true, 0);
  StartSpriteMove(t, 20, 20, 0, 0);
  // No frame has run since this sprite was created, so the paste itself has to apply the move and
  // make the picture.
  PasteSprite(t, dst2, 3);
  EXPECT_EQ(Px(dst2, 20, 20)[1], 255);
  EXPECT_EQ(Px(dst2, 0, 0)[1], 255);  // the square's fill (no alpha page): from (-30, -30) on
}

TEST_F(SpriteBasics, PersistentSpriteKeepsItsOwnedPageThroughReleaseAndReset) {
  Page* p = Solid(10, 10, 0);
  Sprite* s = CreateSprite(p, 0, 0, 10, 10, nullptr, false, 0);
  s->owns_source = true;
  Page* q = Solid(10, 10, 0);
  Sprite* t = CreateSprite(q, 0, 0, 10, 10, nullptr, false, 0);
  t->owns_source = true;
  // What exists at this call becomes persistent; the page and sprite made after it stay transient.
  MarkGraphicsPersistent();
  // The handles are copied because the pointers to the transient page and sprite must not be read
  // after the reset.
  uint32_t page = p->handle, sprite = s->handle;
  Page* later = Solid(5, 5, 0);
  Sprite* u = CreateSprite(later, 0, 0, 5, 5, nullptr, false, 0);
  u->owns_source = true;
  uint32_t later_page = later->handle, later_sprite = u->handle;
  // Releasing a persistent sprite neither removes it nor frees the page it owns.
  ReleaseSprite(s);
  EXPECT_EQ(LookupSprite(sprite), s);
  EXPECT_TRUE(IsLivePage(page));
  GraphicsReset();
  EXPECT_EQ(LookupSprite(sprite), s);
  EXPECT_TRUE(IsLivePage(page));
  EXPECT_EQ(s->x, kSpriteAway);
  EXPECT_EQ(LookupSprite(later_sprite), nullptr);
  EXPECT_FALSE(IsLivePage(later_page));
  EXPECT_EQ(LookupSprite(t->handle), t);
}

TEST_F(SpriteBasics, GraphicsResetStopsTracksFreesTransientsAndClearsTheLock) {
  Page* off = CreatePage(50, 50, false, true, false);
  Page* p = Solid(10, 10, 0);
  Sprite* keep = CreateSprite(p, 0, 0, 10, 10, nullptr, true, 0);
  MarkGraphicsPersistent();
  StartSpriteMove(keep, 30, 30, 1000, 0);
  StartSpriteRotation(keep, 90.0f, 1000, true, 0);
  TrackAppendPair(keep->alpha, 100, 100);
  TrackStart(keep->alpha, 0, 0);
  PushSprite(keep);
  PushSprite(keep);
  Page* q = Solid(10, 10, 0);
  uint32_t q_handle = q->handle;
  // This sprite comes after the mark, so it goes with the reset, together with its own page and
  // its reference on the offscreen target.
  CreateSprite(q, 0, 0, 10, 10, off, false, 0)->owns_source = true;
  // Left locked without an unlock, so that only the reset can bring the count back to 0.
  DrawLock();
  GraphicsReset();
  EXPECT_EQ(DrawLockCount(), 0);
  EXPECT_EQ(SpriteCount(), 1);
  EXPECT_EQ(keep->move.state, 0);
  EXPECT_EQ(keep->rotation.state, 0);
  EXPECT_EQ(keep->alpha.state, 0);
  EXPECT_EQ(keep->hide_count, 0);
  EXPECT_EQ(keep->x, kSpriteAway);
  EXPECT_EQ(keep->picture.page, 0u);
  // The page was made before the mark, so its handle can still be read; only its entry among the
  // targets is gone.
  EXPECT_EQ(FindTarget(off->handle), nullptr);  // no references left, not persistent
  EXPECT_NE(FindTarget(front->handle), nullptr);
  EXPECT_FALSE(IsLivePage(q_handle));
}

TEST_F(SpriteBasics, ReleasedSpriteFreesItsOwnedPageUnlessAnotherShowsIt) {
  Page* p = Solid(10, 10, 0);
  Sprite* a = CreateSprite(p, 0, 0, 10, 10, nullptr, false, 0);
  a->owns_source = true;
  Sprite* b = CreateSprite(p, 0, 0, 5, 5, nullptr, false, 0);
  uint32_t page = p->handle;
  ReleaseSprite(a);
  EXPECT_TRUE(IsLivePage(page));
  // Ownership passes to the sprite that still shows the page. Without that, nobody would free the
  // page when b goes.
  EXPECT_TRUE(b->owns_source);
  ReleaseSprite(b);
  EXPECT_FALSE(IsLivePage(page));
}

}  // namespace
}  // namespace vk::testing
