// Transformed pictures of rotated and scaled sprites, and pasting a sprite onto a page.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/draw.h"
#include "graphics/present.h"
#include "graphics/sprite.h"

namespace vk {

// Draws the rotated and scaled source into a page of its own, which PasteSprite then copies like a
// plain image. A missing source, or a square wholly outside the client area, returns early and
// leaves the old picture and its rebuild_time as they were.
void RebuildSpritePicture(Sprite* s, int32_t now) {
  Page* src = LookupPage(s->source);
  if (!src) return;
  // The square must hold the source rectangle in any rotation at the current scales.
  int32_t hw = s->width / 2, hh = s->height / 2;
  double r = std::sqrt(double(hw) * hw + double(hh) * hh);
  // The cap keeps the later cast to int64_t defined for huge or infinite scales. std::min returns
  // its first argument when that is NaN, so a NaN reaches the tests below and becomes 0.
  double mx = std::min(r * std::fabs(double(s->scale_x)), 1e7), my = std::min(r * std::fabs(double(s->scale_y)), 1e7);
  if (!(mx >= 0)) mx = 0;  // NaN scales
  if (!(my >= 0)) my = 0;
  int64_t m = std::max(int64_t(mx) + 1, int64_t(my) + 1);
  // Half the side is 50 * k, which always exceeds m. A 200 by 100 source at scale 1 gives r =
  // 111.8, m = 112, k = 3 and a side of 300.
  int64_t k = (m + 50) / 50;
  int64_t side = 100 * k;
  int64_t left = int64_t(s->x) - 50 * k, top = int64_t(s->y) - 50 * k;
  // Cut to the client area, remembering the cut for the drawing offset.
  int64_t px = std::max<int64_t>(left, 0), py = std::max<int64_t>(top, 0);
  int64_t pw = std::min<int64_t>(left + side, SpriteClientWidth()) - px;
  int64_t ph = std::min<int64_t>(top + side, SpriteClientHeight()) - py;
  if (pw <= 0 || ph <= 0) return;
  const Page* src_alpha = AlphaPage(src);
  Page* pic = LookupPage(s->picture.page);
  bool reuse = pic && pic->width == pw && pic->height == ph && pic->is_8bit == src->is_8bit &&
               (AlphaPage(pic) != nullptr) == (src_alpha != nullptr);
  if (!reuse) {
    if (pic) FreePage(pic, true);
    pic = CreatePage(int32_t(pw), int32_t(ph), src->is_8bit, false, false);
    if (src->is_8bit && src->palette && pic->palette) std::memcpy(pic->palette, src->palette, 256 * 4);
    if (src_alpha) AttachAlpha(pic, CreatePage(int32_t(pw), int32_t(ph), true, false, false), true);
  }
  if (Page* a = AlphaPage(pic)) FillArea(FillOp::Fill, a, Rect{0, 0, a->width, a->height}, 255);
  pic->draw_mode = src->draw_mode;
  s->picture.page = pic->handle;
  s->picture.x = int32_t(px);
  s->picture.y = int32_t(py);
  s->picture.width = int32_t(pw);
  s->picture.height = int32_t(ph);
  // With s->x = 100 and k = 3, left is -50, px is 0 and cut_x is 50, so RotateCopy gets a square
  // starting at -50 and its centre stays on s->x.
  s->picture.cut_x = int32_t(px - left);
  s->picture.cut_y = int32_t(py - top);
  // The fill colour comes from the first three bytes of the source's pixel memory.
  const uint8_t* b = src->bits;
  uint32_t colour = (uint32_t(b[0]) << 16) | (uint32_t(b[1]) << 8) | b[2];
  FillArea(FillOp::Fill, pic, Rect{0, 0, pic->width, pic->height}, colour);
  int32_t side32 = int32_t(std::min<int64_t>(side, INT32_MAX / 2));
  RotateCopy(src, Rect{s->src_x, s->src_y, s->width, s->height}, pic,
             Rect{-s->picture.cut_x, -s->picture.cut_y, side32, side32}, s->rotation.angle, s->scale_x, s->scale_y);
  // 0 marks a picture not yet built, so a clock of 0 is stored as 1; otherwise PasteSprite would
  // build it again.
  s->picture.rebuild_time = now != 0 ? now : 1;
  MarkPageDirty(pic);
}

void PasteSprite(Sprite* s, Page* page, int32_t now) {
  UpdateSpriteMove(s, now);
  if (!SpriteVisible(s)) return;
  if (s->transformed && s->picture.rebuild_time == 0) RebuildSpritePicture(s, now);
  const Page* src;
  Rect sr;
  int64_t dx, dy;
  // Without a picture page the source itself is drawn, unrotated and unscaled.
  if (s->transformed && s->picture.rebuild_time != 0 && (src = LookupPage(s->picture.page))) {
    sr = Rect{0, 0, s->picture.width, s->picture.height};
    dx = s->picture.x;
    dy = s->picture.y;
  } else {
    src = LookupPage(s->source);
    if (!src) return;
    sr = Rect{s->src_x, s->src_y, s->width, s->height};
    // x and y are the centre of a transformed sprite but the top left corner of a plain one.
    dx = s->transformed ? int64_t(s->x) - s->width / 2 : s->x;
    dy = s->transformed ? int64_t(s->y) - s->height / 2 : s->y;
  }
  if (dx < INT32_MIN / 2 || dx > INT32_MAX / 2 || dy < INT32_MIN / 2 || dy > INT32_MAX / 2) return;
  int32_t px = int32_t(dx), py = int32_t(dy);
  if (!ClipCopy(src, sr, page, px, py)) return;
  DrawSpritePart(src, sr, page, px, py, s->transparency);
  MarkDirty(page, Rect{px, py, sr.width, sr.height});
}

}  // namespace vk
