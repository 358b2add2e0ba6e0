// Fitting the game picture into the window with its aspect kept.
#include "platform/letterbox.h"

#include <algorithm>
#include <cstdint>

namespace vk::platform {

Rect FitPicture(int out_w, int out_h, int pic_w, int pic_h) {
  if (pic_w <= 0 || pic_h <= 0 || out_w <= 0 || out_h <= 0)
    return Rect{0, 0, out_w > 0 ? out_w : 0, out_h > 0 ? out_h : 0};
  int w = out_w, h = int(int64_t(out_w) * pic_h / pic_w);
  if (h > out_h) h = out_h;
  // The width follows the (rounded) height, so the picture is never stretched sideways.
  w = int(std::min<int64_t>(out_w, int64_t(h) * pic_w / pic_h));
  return Rect{(out_w - w) / 2, (out_h - h) / 2, w, h};
}

namespace {
bool g_own_size = false;
}  // namespace

void SetPictureAtOwnSize(bool on) { g_own_size = on; }

Rect PlacePicture(int out_w, int out_h, int pic_w, int pic_h) {
  return g_own_size ? CentrePicture(out_w, out_h, pic_w, pic_h) : FitPicture(out_w, out_h, pic_w, pic_h);
}

Rect CentrePicture(int out_w, int out_h, int pic_w, int pic_h) {
  if (pic_w <= 0 || pic_h <= 0 || pic_w > out_w || pic_h > out_h) return FitPicture(out_w, out_h, pic_w, pic_h);
  return Rect{(out_w - pic_w) / 2, (out_h - pic_h) / 2, pic_w, pic_h};
}

void AreaToPicture(int out_w, int out_h, int pic_w, int pic_h, int ax, int ay, int* px, int* py) {
  PlacedToPicture(FitPicture(out_w, out_h, pic_w, pic_h), pic_w, pic_h, ax, ay, px, py);
}

void PlacedToPicture(const Rect& r, int pic_w, int pic_h, int ax, int ay, int* px, int* py) {
  if (r.w <= 0 || r.h <= 0 || pic_w <= 0 || pic_h <= 0) {
    *px = ax;
    *py = ay;
    return;
  }
  // Rounded towards minus infinity so that a point just left of the picture is -1, not 0.
  auto scale = [](int64_t v, int64_t num, int64_t den) {
    return int(v >= 0 ? v * num / den : -((-v * num + den - 1) / den));
  };
  *px = scale(ax - r.x, pic_w, r.w);
  *py = scale(ay - r.y, pic_h, r.h);
}

}  // namespace vk::platform
