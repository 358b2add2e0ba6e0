// Seeded random sprite operations with extreme arguments: no crash, and the list and target counts stay consistent.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>

#include "graphics/draw.h"
#include "sprite_fixture.h"

namespace vk::testing {
namespace {

using SpriteRandom = SpriteTest;

// Walks the list from head to tail, checking each back link and that the handle finds the same
// sprite, and counts sprites per target page on the way. The totals are then held against the
// tail, the sprite count and the reference count of each target. An ASSERT here returns from this
// helper alone, so the caller has to look for a fatal failure itself.
void CheckConsistent(const Page* front) {
  int n = 0;
  const Sprite* prev = nullptr;
  std::map<uint32_t, int> per_target;
  for (const Sprite* s = SpriteListHead(); s; s = s->next) {
    ASSERT_EQ(s->prev, prev);
    ASSERT_EQ(LookupSprite(s->handle), s);
    ++per_target[s->target];
    prev = s;
    ++n;
  }
  ASSERT_EQ(SpriteListTail(), prev);
  ASSERT_EQ(n, SpriteCount());
  for (const SpriteTarget* t : TargetList()) {
    // The front page carries one reference beyond those of its sprites. A target without sprites
    // gets 0 from the map, so it may stay listed only with no references, or with 1 if it is the
    // front page.
    int want = per_target[t->page] + (front && t->page == front->handle ? 1 : 0);
    ASSERT_EQ(t->refs, want) << "target " << t->page;
  }
}

TEST_F(SpriteRandom, ThousandsOfOperationsKeepTheListSound) {
  front->persistent = true;  // the screen page survives the graphics reset, as after start-up
  const char* seed_env = std::getenv("VK_SPRITE_SEED");
  // The fixed default seed repeats the same run; a number in VK_SPRITE_SEED selects another one.
  std::mt19937 rng(seed_env ? uint32_t(std::atoi(seed_env)) : 12345u);
  auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
  const int32_t extremes[] = {0, 1, -1, 7, 100, -100, 100000, -100000, INT32_MAX, INT32_MIN, 39, 40, 41};
  // One value in three is an extreme, the rest lie from -50 to 249. The 13 must equal the length
  // of the extremes array, as the 8 used with scales must equal the length of that one.
  auto value = [&] { return pick(3) == 0 ? extremes[pick(13)] : pick(300) - 50; };
  const float scales[] = {1.0f, 0.0f, -1.0f, 0.001f, 2.5f, 40.0f, 1e30f, -3.0f};
  std::vector<Page*> pages;
  for (int i = 0; i < 4; ++i) pages.push_back(Solid(30 + 20 * i, 20 + 10 * i, uint32_t(0x102030 * (i + 1))));
  WithAlpha(pages[1], 77);
  pages[2]->draw_mode = 1;
  Page* off = CreatePage(90, 70, false, true, false);
  WithAlpha(off, 0);
  std::vector<uint32_t> handles;
  // Handles are kept instead of pointers because a sprite may have been released or reset since.
  // The lookup can then give null, which is why the operations on s test it first.
  auto any = [&]() -> Sprite* {
    if (handles.empty()) return nullptr;
    return LookupSprite(handles[size_t(pick(int(handles.size())))]);
  };
  int32_t now = 0;
  for (int step = 0; step < 3000; ++step) {
    now += pick(40);
    Sprite* s = any();
    // Numbers 14 to 16 have no case of their own and draw a frame, so about three steps in 17 do
    // so.
    int op = pick(17);
    SCOPED_TRACE(::testing::Message() << "step " << step << " op " << op);
    switch (op) {
      case 0:
      case 1: {
        Page* src = pick(5) == 0 ? off : pages[size_t(pick(4))];
        Page* target = pick(3) == 0 ? off : nullptr;
        // The offscreen page is never source and target of the same sprite; such a draw falls back
        // to the null target.
        if (src == target) target = nullptr;
        // The remainder keeps its sign, so sizes run from -199 to 199: INT32_MIN % 200 is -48.
        Sprite* n = CreateSprite(src, value(), value(), value() % 200, value() % 200, target, pick(2) == 0, now);
        handles.push_back(n->handle);
        break;
      }
      case 2:
        if (s) StartSpriteMove(s, value(), value(), pick(4) == 0 ? value() : pick(500), now);
        break;
      case 3:
        if (s) StartSpriteRotation(s, float(value()), pick(3) == 0 ? 0 : pick(900), pick(2) == 0, now);
        break;
      case 4:
        if (s) {
          s->transformed = true;
          (pick(2) ? s->scale_x : s->scale_y) = scales[pick(8)];
          // The scale is written straight into the sprite, so the picture made with the old scale
          // has to be dropped by hand.
          DropSpritePicture(s);
        }
        break;
      case 5:
        if (s) {
          // Appending adds to the end, so an empty track is assigned first. The loop below then
          // adds one to five pairs.
          s->frames = KeyTrack<int32_t>{};
          for (int k = pick(5); k >= 0; --k) TrackAppendPair(s->frames, value(), pick(4) == 0 ? value() : pick(200));
          if (pick(2)) TrackAppendHold(s->frames, value());
          s->catch_up = pick(2) == 0;
          TrackStart(s->frames, now, 0);
        }
        break;
      case 6:
        if (s) {
          s->alpha = KeyTrack<int32_t>{};
          TrackAppendPair(s->alpha, pick(256), pick(300));
          TrackAppendHold(s->alpha, pick(256));
          s->catch_up = true;
          TrackStart(s->alpha, now, s->transparency);
        }
        break;
      case 7:
        if (s) (pick(2) ? PushSprite : PopSprite)(s);
        break;
      case 8:
        if (s) {
          // The second sprite may be the same as the first, so stacking a sprite relative to
          // itself is covered too.
          Sprite* o = any();
          if (o) {
            switch (pick(4)) {
              case 0:
                MoveSpriteAboveGroup(s, o);
                break;
              case 1:
                MoveSpriteBelowGroup(s, o);
                break;
              case 2:
                MoveSpriteAbove(s, o);
                break;
              default:
                MoveSpriteBelow(s, o);
                break;
            }
          } else {
            MoveSpriteToTop(s);
          }
        }
        break;
      case 9:
        if (s) ReleaseSprite(s);
        break;
      case 10: {
        Page* p = pages[size_t(pick(4))];
        Rect r{value(), value(), value(), value()};
        if (ClipRect(p, r)) FillArea(FillOp::Fill, p, r, rng());
        MarkDirty(p, Rect{value(), value(), value(), value()});
        break;
      }
      case 11:
        if (s) PasteSprite(s, pick(2) ? off : pages[0], now);
        break;
      case 12:
        // A reset comes in about one step in 340, some nine times in a run.
        if (pick(20) == 0) {
          GraphicsReset();
          // Pages made here are transient and went with the reset.
          pages.clear();
          for (int i = 0; i < 4; ++i) pages.push_back(Solid(30 + 20 * i, 20 + 10 * i, 0x405060));
          off = CreatePage(90, 70, false, true, false);
        }
        break;
      case 13:
        switch (pick(5)) {
          case 0:
            SetView(value(), value(), value(), value(), pick(2) ? -1 : value(), pick(2) ? -1 : value());
            break;
          case 1:
            SetScriptOffsets(value(), value());
            break;
          case 2:
            SetDisplayOffsets(value(), value());
            break;
          case 3:
            SetMenuOffset(value());
            break;
          default:
            SetViewZoom(scales[pick(8)]);
            break;
        }
        // Returns to an ordinary view now and then, so that later frames are not all drawn with an
        // extreme one.
        if (pick(4) == 0) SetView(0, 0, 200, 100, 1000, 1000);
        break;
      default:
        FrameAt(now);
        break;
    }
    CheckConsistent(front);
    // Stops at the first broken step; going on would walk a list already known to be damaged.
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace vk::testing
