// Drawing of one sprite part per source/target alpha case, and the rescale of the view.
#include <algorithm>

#include "graphics/draw.h"
#include "graphics/present.h"

namespace vk {
namespace {

// Target alpha over the area becomes (t * a) >> 8; t = 0 makes it opaque.
void ScaleTargetAlpha(Page* alpha, const Rect& area, int32_t t) {
  Rect r = area;
  if (!ClipRect(alpha, r)) return;
  for (int y = 0; y < r.height; ++y) {
    uint8_t* p = Row(alpha, r.y + y) + r.x;
    if (t == 0) {
      std::fill_n(p, r.width, uint8_t(0));
    } else {
      for (int x = 0; x < r.width; ++x) p[x] = uint8_t((t * p[x]) >> 8);
    }
  }
}

}  // namespace

void DrawSpritePart(const Page* src, Rect sr, Page* dst, int32_t dx, int32_t dy, int32_t t) {
  DrawSpritePart(src, AlphaPage(src), sr, dst, AlphaPage(dst), dx, dy, t);
}

void DrawSpritePart(const Page* src, const Page* src_alpha, Rect sr, Page* dst, Page* dst_alpha, int32_t dx, int32_t dy,
                    int32_t t) {
  t = std::clamp(t, 0, 255);
  if (src->draw_mode == 1 && !src->is_8bit) {  // additive: alpha pages are ignored
    BlendAdditive(src, sr, dst, dx, dy, t);
    return;
  }
  if (src_alpha) {
    BlendAlpha(src, sr, src_alpha, dst, dx, dy, t, dst_alpha);
    return;
  }
  if (t == 0)
    CopyArea(src, sr, dst, dx, dy);
  else
    BlendUniform(src, sr, dst, dx, dy, t);
  if (dst_alpha) ScaleTargetAlpha(dst_alpha, Rect{dx, dy, sr.width, sr.height}, t);
}

// Rescales the part of the front buffer behind scaled-buffer rectangle s (grown by
// the caller) with the bilinear scaler.
void RescaleIntoView(const Page* front, Page* scaled, const Rect& source, const Rect& s, int32_t scale_x,
                     int32_t scale_y) {
  ScaleBilinear(front, source, scaled, s, scale_x / 1000.0, scale_y / 1000.0);
}

}  // namespace vk
