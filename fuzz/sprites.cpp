// Fuzz target: sprite and view operations with arguments from the input, frames in between.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "graphics/draw.h"
#include "graphics/page.h"
#include "graphics/present.h"
#include "graphics/sprite.h"
#include "fuzz/byte_reader.h"

namespace {

using namespace vk;

struct Reader : ByteReader {
  // With the top bit set the word comes back whole, as a negative int32_t. Otherwise it is folded
  // into -100 to 599, so 750 gives -50.
  int32_t Int() {
    const uint32_t v = Word();
    // Mostly small values, sometimes anything.
    return (v & 0x80000000u) ? int32_t(v) : int32_t(v % 700) - 100;
  }
  float Float() {
    static const float kScales[] = {1.0f, 0.0f, -1.0f, 0.001f, 2.5f, 40.0f, 1e30f, -3.0f, 0.5f, 360.0f};
    return kScales[Byte() % 10];
  }
};

// Neither clock is reset between inputs. g_system keeps climbing, while g_script is overwritten
// from a counter that starts at 0 for each input, so script time can jump back.
uint32_t g_system = 0;
int32_t g_script = 0;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool init = [] {
    InitSprites();
    SetPresentationClocks([] { return g_system; }, [] { return g_script; });
    SetPresentSink([](const uint8_t*, int, int, int, const DirtyRect*, int) {});
    SetMaxFps(1000);
    SetClientArea(64, 48);  // small, so that scaled views stay quick to rescale
    return true;
  }();
  (void)init;
  Reader in{{data, size}};
  Page* front = CreatePage(64, 48, false, true, true);
  SetFrontBufferPage(front);
  std::vector<Page*> pages;
  // The sizes come out as 20x10, 33x19 and 46x28.
  for (int i = 0; i < 3; ++i) pages.push_back(CreatePage(20 + 13 * i, 10 + 9 * i, i == 2, true, false));
  AttachAlpha(pages[0], CreatePage(pages[0]->width, pages[0]->height, true, true, false), true);
  pages[1]->draw_mode = 1;
  Page* off = CreatePage(70, 50, false, true, false);
  std::vector<uint32_t> handles;
  int32_t now = 0;
  for (int step = 0; step < 400 && in.n > 0; ++step) {
    // Handles stay in the list after case 8 releases their sprites, so a stale one can be looked
    // up again; the cases below therefore test s for null.
    Sprite* s = handles.empty() ? nullptr : LookupSprite(handles[in.Byte() % handles.size()]);
    switch (in.Byte() % 14) {
      case 0: {
        Page* src = in.Byte() % 4 == 0 ? off : pages[in.Byte() % 3];
        // The src != off test keeps the off page from being both source and target of one sprite.
        Page* target = in.Byte() % 3 == 0 && src != off ? off : nullptr;
        // The remainder keeps the sign, so width and height lie between -119 and 119, zero and
        // negative sizes included.
        int32_t x = in.Int(), y = in.Int(), w = in.Int() % 120, h = in.Int() % 120;
        handles.push_back(CreateSprite(src, x, y, w, h, target, in.Byte() & 1, now)->handle);
        break;
      }
      case 1:
        if (s) StartSpriteMove(s, in.Int(), in.Int(), in.Int(), now);
        break;
      case 2:
        if (s) StartSpriteRotation(s, in.Float() * float(in.Int()), in.Int(), in.Byte() & 1, now);
        break;
      case 3:
        if (s) {
          s->transformed = true;
          (in.Byte() & 1 ? s->scale_x : s->scale_y) = in.Float();
          // The scale was written straight into the fields, so the picture made with the old one
          // is dropped by hand.
          DropSpritePicture(s);
        }
        break;
      case 4:
        if (s) {
          // An empty track replaces the old one first, so the up to 69 pairs do not pile onto
          // those of an earlier step.
          s->frames = KeyTrack<int32_t>{};
          for (int k = in.Byte() % 70; k > 0; --k) TrackAppendPair(s->frames, in.Int(), in.Int());
          if (in.Byte() & 1) TrackAppendHold(s->frames, in.Int());
          s->catch_up = in.Byte() & 1;
          TrackStart(s->frames, now, 0);
        }
        break;
      case 5:
        if (s) {
          s->alpha = KeyTrack<int32_t>{};
          TrackAppendPair(s->alpha, int32_t(in.Byte()), in.Int());
          TrackAppendHold(s->alpha, int32_t(in.Byte()));
          s->catch_up = true;
          TrackStart(s->alpha, now, s->transparency);
        }
        break;
      case 6:
        if (s) (in.Byte() & 1 ? PushSprite : PopSprite)(s);
        break;
      case 7:
        if (s && !handles.empty()) {
          Sprite* o = LookupSprite(handles[in.Byte() % handles.size()]);
          // Both handles come from the same list, so o can be s itself.
          if (o) (in.Byte() & 1 ? MoveSpriteAboveGroup : MoveSpriteBelow)(s, o);
        }
        break;
      case 8:
        if (s) ReleaseSprite(s);
        break;
      case 9: {
        Page* p = pages[in.Byte() % 3];
        MarkDirty(p, Rect{in.Int(), in.Int(), in.Int(), in.Int()});
        break;
      }
      case 10:
        if (s) PasteSprite(s, in.Byte() & 1 ? off : pages[0], now);
        break;
      case 11:
        switch (in.Byte() % 4) {
          case 0:
            SetView(in.Int(), in.Int(), in.Int(), in.Int(), in.Int(), in.Int());
            break;
          case 1:
            SetScriptOffsets(in.Int(), in.Int());
            break;
          case 2:
            SetMenuOffset(in.Int());
            break;
          default:
            SetViewZoom(in.Float());
            break;
        }
        break;
      case 12:
        (in.Byte() & 1 ? DrawLock : DrawUnlock)();
        break;
      default:
        // Script time moves by 0 to 255 and system time by a fixed 100, so the two clocks drift
        // apart.
        now += in.Byte();
        g_script = now;
        g_system += 100;
        if (FrameDue(false)) FrameUpdate();
        break;
    }
  }
  while (DrawLockCount() > 0) DrawUnlock();
  while (DrawLockCount() < 0) DrawLock();
  // Sprites were created on these pages, so they go before them, and the front buffer is unset
  // before its page is freed.
  FreeAllSprites();
  SetFrontBufferPage(nullptr);
  FreeAllTargets();
  FreeAllPages();
  return 0;
}
