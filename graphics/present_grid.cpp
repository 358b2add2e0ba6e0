// Dirty-cell grid, frame-rate limit and view arithmetic of the frame presentation.
#include "graphics/present_grid.h"

#include <algorithm>

namespace vk {

void DirtyGrid::Reset(int width, int height) {
  page_width = std::max(width, 0);
  page_height = std::max(height, 0);
  cols = (page_width + kCellWidth - 1) / kCellWidth;
  rows = (page_height + kCellHeight - 1) / kCellHeight;
  cells.assign(static_cast<size_t>(cols) * rows, 0);
  dirty = false;
}

void DirtyGrid::Mark(int x, int y, int width, int height) {
  if (cols <= 0 || rows <= 0 || width <= 0 || height <= 0) return;
  // 64-bit edges: scripts may pass rectangles reaching past the 32-bit range.
  int64_t right = static_cast<int64_t>(x) + width - 1;
  int64_t bottom = static_cast<int64_t>(y) + height - 1;
  if (right < 0 || bottom < 0) return;
  int c0 = std::max(0, x / kCellWidth);
  int r0 = std::max(0, y / kCellHeight);
  int c1 = static_cast<int>(std::min<int64_t>(cols - 1, right / kCellWidth));
  int r1 = static_cast<int>(std::min<int64_t>(rows - 1, bottom / kCellHeight));
  if (c0 > c1 || r0 > r1) return;
  dirty = true;
  for (int r = r0; r <= r1; ++r) std::fill_n(cells.data() + static_cast<size_t>(r) * cols + c0, c1 - c0 + 1, 1);
}

int DirtyGrid::DirtyCount() const {
  int n = 0;
  for (uint8_t c : cells) n += c != 0;
  return n;
}

int FrameRateLimit(int max_fps_setting) { return std::clamp(max_fps_setting, 1, 80); }

namespace {
int64_t Scale(int64_t v, int scale) { return v * scale / 1000; }
// Window coordinates are kept inside the 32-bit range whatever scripts set.
int Clamp(int64_t v) { return int(std::clamp<int64_t>(v, INT32_MIN / 2, INT32_MAX / 2)); }
}  // namespace

int ViewGeometry::WindowToPageX(int x) const {
  if (scale_x == 0) return x;
  int64_t s = -Scale(scroll_x, scale_x);
  return Clamp((OffsetX() + x - s) * 1000 / scale_x);
}

int ViewGeometry::WindowToPageY(int y) const {
  if (scale_y == 0) return y;
  int64_t s = -Scale(scroll_y, scale_y);
  return Clamp((OffsetY() + y - s) * 1000 / scale_y);
}

int ViewGeometry::PageToWindowX(int x) const { return Clamp(Scale(x, scale_x) - Scale(scroll_x, scale_x) - OffsetX()); }

int ViewGeometry::PageToWindowY(int y) const { return Clamp(Scale(y, scale_y) - Scale(scroll_y, scale_y) - OffsetY()); }

int ViewGeometry::PictureLeft() const {
  int64_t left = -Scale(scroll_x, scale_x);
  if (Margins()) left -= OffsetX();
  return Clamp(left);
}

int ViewGeometry::PictureTop() const {
  int64_t top = -Scale(scroll_y, scale_y) - menu_offset;
  if (Margins()) top -= OffsetY();
  return Clamp(top);
}

DirtyRect ViewGeometry::WindowRectUnscaled(const DirtyRect& r) const {
  return {Clamp(int64_t(r.x) + PictureLeft()), Clamp(int64_t(r.y) + PictureTop()), r.width, r.height};
}

DirtyRect ViewGeometry::ScaledRect(const DirtyRect& r) const {
  // One pixel of margin on each side on both sides of the mapping, so that the
  // bilinear neighbours of the changed pixels are recomputed too.
  DirtyRect s;
  s.x = Clamp(Scale(int64_t(r.x) - 1, scale_x) - 1);
  s.y = Clamp(Scale(int64_t(r.y) - 1, scale_y) - 1);
  s.width = Clamp(Scale(int64_t(r.width) + 2, scale_x) + 2);
  s.height = Clamp(Scale(int64_t(r.height) + 2, scale_y) + 2);
  return s;
}

DirtyRect ViewGeometry::WindowRectOfScaled(const DirtyRect& s) const {
  return {Clamp(int64_t(s.x) + PictureLeft()), Clamp(int64_t(s.y) + PictureTop()), s.width, s.height};
}

int ZoomScale(float factor) {
  double v = static_cast<double>(factor) * 1000.0;
  if (!(v > -2e9 && v < 2e9)) v = 1000;  // NaN or far out of range keeps 100 %
  int s = static_cast<int>(v);
  if (s % 2 != 0) s -= 1;
  return s;
}

}  // namespace vk
