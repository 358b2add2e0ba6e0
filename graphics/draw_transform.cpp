// Stretched, rotated and bilinear-scaled copies and the mosaic.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "core/random.h"
#include "core/report.h"
#include "graphics/draw.h"

namespace vk {
namespace {

// Copies one pixel from s to d (palette look-up for 8-bit onto true colour).
inline void PutPixel(const Page* src, const uint8_t* s, const Page* dst, uint8_t* d) {
  if (dst->is_8bit) {
    d[0] = s[0];
  } else if (src->is_8bit) {
    const uint8_t* e = src->palette + 4 * s[0];
    d[0] = e[0], d[1] = e[1], d[2] = e[2];
  } else {
    d[0] = s[0], d[1] = s[1], d[2] = s[2];
  }
}

void StretchOne(const Page* src, Rect sr, Page* dst, Rect dr) {
  int64_t sx = sr.x, sy = sr.y, sw = sr.width, sh = sr.height;
  int64_t dx = dr.x, dy = dr.y, dw = dr.width, dh = dr.height;
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  // Each cut on one side cuts the other side in proportion.
  auto cut = [](int64_t& a, int64_t& aw, int64_t& b, int64_t& bw, int64_t limit) {
    if (a < 0) {
      int64_t n = -a, m = n * bw / aw;
      a = 0, aw -= n, b += m, bw -= m;
    }
    if (aw > 0 && a + aw > limit) {
      int64_t n = a + aw - limit, m = n * bw / aw;
      aw -= n, bw -= m;
    }
  };
  cut(sx, sw, dx, dw, src->width);
  if (sw <= 0 || dw <= 0) return;
  cut(sy, sh, dy, dh, src->height);
  if (sh <= 0 || dh <= 0) return;
  cut(dx, dw, sx, sw, dst->width);
  if (sw <= 0 || dw <= 0) return;
  cut(dy, dh, sy, sh, dst->height);
  if (sh <= 0 || dh <= 0) return;
  if (sx < 0 || sy < 0 || sx + sw > src->width || sy + sh > src->height) return;
  // Columns chosen by stepping an error term, starting at half a step: the
  // source column of destination column i is sx + ((2i + 1) sw) / (2 dw).
  std::vector<int32_t> cols(dw);
  {
    int64_t pos = sx, err = sw;  // err counts in units of 1 / (2 dw)
    for (int64_t i = 0; i < dw; ++i) {
      while (err >= 2 * dw) err -= 2 * dw, ++pos;
      cols[i] = int32_t(pos);
      err += 2 * sw;
    }
  }
  const int sb = src->is_8bit ? 1 : 3, db = dst->is_8bit ? 1 : 3;
  int64_t prev_row = -1, row_pos = sy, row_err = sh;
  for (int64_t j = 0; j < dh; ++j) {
    while (row_err >= 2 * dh) row_err -= 2 * dh, ++row_pos;
    row_err += 2 * sh;
    uint8_t* d = Row(dst, int(dy + j)) + dx * db;
    if (row_pos == prev_row) {
      std::memcpy(d, Row(dst, int(dy + j - 1)) + dx * db, size_t(dw) * db);
      continue;
    }
    prev_row = row_pos;
    const uint8_t* s = Row(src, int(row_pos));
    for (int64_t i = 0; i < dw; ++i) PutPixel(src, s + size_t(cols[i]) * sb, dst, d + i * db);
  }
}

struct Band {
  const Page* src;
  Page* dst;
  int32_t sx0, sx1, sy0, sy1;  // clipped source rectangle, inclusive last pixel sx1 / sy1
  std::vector<int32_t> xs;     // valid destination columns
  std::vector<int64_t> qx;     // their source positions
  std::vector<int32_t> ys;     // valid destination rows
  std::vector<int64_t> qy;
};

void ScaleRows(const Band& b, size_t row_begin, size_t row_end) {
  const int bytes = b.src->is_8bit ? 1 : 3;
  const size_t n = b.xs.size();
  std::vector<uint16_t> line[2] = {std::vector<uint16_t>(n * bytes), std::vector<uint16_t>(n * bytes)};
  int64_t line_row[2] = {-1, -1};
  auto interpolate = [&](int64_t row, std::vector<uint16_t>& out) {
    const uint8_t* s = Row(b.src, int(row));
    for (size_t i = 0; i < n; ++i) {
      int64_t q = b.qx[i];
      int64_t f = q & 16383;
      const uint8_t* p0 = s + size_t(q >> 14) * bytes;
      const uint8_t* p1 = p0 + bytes;
      for (int k = 0; k < bytes; ++k) out[i * bytes + k] = uint16_t((p0[k] * (16384 - f) + p1[k] * f) >> 14);
    }
  };
  auto line_for = [&](int64_t row, int slot) -> const std::vector<uint16_t>& {
    // A row interpolated for the previous destination row is reused.
    for (int k = 0; k < 2; ++k)
      if (line_row[k] == row) {
        if (k != slot) {
          line[slot] = line[k];
          line_row[slot] = row;
        }
        return line[slot];
      }
    interpolate(row, line[slot]);
    line_row[slot] = row;
    return line[slot];
  };
  for (size_t r = row_begin; r < row_end; ++r) {
    int64_t q = b.qy[r];
    int64_t row = q >> 14;
    unsigned a = unsigned((q >> 6) & 255);
    // Slot 0 holds the upper row and slot 1 the lower; fetching the upper first
    // lets the old lower row move up when the source row advanced by one.
    const std::vector<uint16_t>& upper = line_for(row, 0);
    const std::vector<uint16_t>& lower = line_for(row + 1, 1);
    uint8_t* d = Row(b.dst, b.ys[r]);
    for (size_t i = 0; i < n; ++i) {
      uint8_t* px = d + size_t(b.xs[i]) * bytes;
      for (int k = 0; k < bytes; ++k)
        px[k] = uint8_t(((a + 1) * lower[i * bytes + k] + (256 - a) * upper[i * bytes + k]) >> 8);
    }
  }
}

// Destination coordinates of one axis whose source positions lie inside
// [first, last) pixels of the clipped source, with those positions.
void AxisPositions(int32_t s0, int32_t sn, int32_t d0, int32_t dn, double factor, int32_t clip_s0, int32_t clip_s1,
                   int32_t clip_d0, int32_t clip_d1, std::vector<int32_t>& ds, std::vector<int64_t>& qs) {
  int64_t e = int64_t(16384.0 / factor);
  int64_t c = s0 + sn / 2, dc = d0 + dn / 2;
  for (int32_t d = clip_d0; d < clip_d1; ++d) {
    int64_t q = c * 16384 + e / 2 + e * (int64_t(d) - dc) - 8192;
    if (q < int64_t(clip_s0) * 16384 || q >= int64_t(clip_s1) * 16384) continue;
    ds.push_back(d);
    qs.push_back(q);
  }
}

}  // namespace

void StretchCopy(const Page* src, Rect sr, Page* dst, Rect dr) {
  if (!src || !dst || (!src->is_8bit && dst->is_8bit)) return;
  StretchOne(src, sr, dst, dr);
  Page* sa = AlphaPage(src);
  Page* da = AlphaPage(dst);
  if (sa && da) StretchOne(sa, sr, da, dr);
}

void ScaleBilinear(const Page* src, Rect sr, Page* dst, Rect dr, double fx, double fy) {
  if (!src || !dst) return;
  if (src->is_8bit != dst->is_8bit) {
    DebugLog("HQGrpModifyCopy NotSupportFormat\n");
    return;
  }
  if (!(std::fabs(fx) > 1e-6) || !(std::fabs(fy) > 1e-6)) return;
  Rect cs = sr, cd = dr;
  if (!ClipRect(src, cs) || !ClipRect(dst, cd)) return;
  Band b;
  b.src = src;
  b.dst = dst;
  // Positions must leave room for the next pixel: before the last pixel only.
  AxisPositions(sr.x, sr.width, dr.x, dr.width, fx, cs.x, cs.x + cs.width - 1, cd.x, cd.x + cd.width, b.xs, b.qx);
  AxisPositions(sr.y, sr.height, dr.y, dr.height, fy, cs.y, cs.y + cs.height - 1, cd.y, cd.y + cd.height, b.ys, b.qy);
  if (b.xs.empty() || b.ys.empty()) return;
  size_t rows = b.ys.size();
  unsigned cpus = std::thread::hardware_concurrency();
  int bands = dr.height >= 80 ? (cpus >= 4 ? 4 : cpus >= 2 ? 2 : 1) : 1;
  if (bands == 1 || rows < size_t(bands)) {
    ScaleRows(b, 0, rows);
    return;
  }
  std::vector<std::thread> workers;
  for (int k = 1; k < bands; ++k)
    workers.emplace_back(ScaleRows, std::cref(b), rows * k / bands, rows * (k + 1) / bands);
  ScaleRows(b, 0, rows / bands);
  for (std::thread& t : workers) t.join();
}

void RotateCopy(const Page* src, Rect sr, Page* dst, Rect dr, double angle, double scale_x, double scale_y) {
  if (!src || !dst) return;
  if (std::fabs(scale_x) < 0.002 || std::fabs(scale_y) < 0.002 || !std::isfinite(scale_x) || !std::isfinite(scale_y) ||
      !std::isfinite(angle))
    return;
  if (!src->is_8bit && dst->is_8bit) return;
  Page* sa = AlphaPage(src);
  Page* da = AlphaPage(dst);
  double milli = angle * 1000.0;
  bool whole_turn = std::fabs(milli) < 9.0e18 && int64_t(milli) % 360000 == 0;
  if (whole_turn && scale_x == 1.0 && scale_y == 1.0) {
    int32_t x = dr.x + (dr.width - sr.width + 1) / 2, y = dr.y + (dr.height - sr.height + 1) / 2;
    Rect r = sr;
    int32_t cx = x, cy = y;
    if (!ClipCopy(src, r, dst, cx, cy)) return;
    CopyArea(src, r, dst, cx, cy);
    if (da && sa)
      CopyArea(sa, r, da, cx, cy);
    else if (da)
      FillArea(FillOp::Fill, da, Rect{cx, cy, r.width, r.height}, 0);
    return;
  }
  if (whole_turn) {
    ScaleBilinear(src, sr, dst, dr, scale_x, scale_y);
    if (da && sa)
      ScaleBilinear(sa, sr, da, dr, scale_x, scale_y);
    else if (da) {
      Rect r = dr;
      if (ClipRect(da, r)) FillArea(FillOp::Fill, da, r, 0);
    }
    return;
  }
  Rect cs = sr, cd = dr;
  if (!ClipRect(src, cs) || !ClipRect(dst, cd)) return;
  // The angle turns the picture so that at 90 degrees its right edge is at the top.
  double theta = angle * 0.017453292519444445;
  double c = std::cos(theta), s = std::sin(theta);
  auto step = [](double v) -> int64_t {
    double f = v * 65536.0;
    return f > 4.0e15 ? int64_t(4.0e15) : f < -4.0e15 ? int64_t(-4.0e15) : int64_t(f);
  };
  const int64_t xx = step(c / scale_x), xy = step(s / scale_y);   // one pixel to the right
  const int64_t yx = step(-s / scale_x), yy = step(c / scale_y);  // one row down
  const int64_t cx = sr.x + sr.width / 2, cy = sr.y + sr.height / 2;
  const int64_t ex = dr.x + dr.width / 2, ey = dr.y + dr.height / 2;
  const int64_t rx0 = (cx << 16) + (cd.x - ex) * xx + (cd.y - ey) * yx;
  const int64_t ry0 = (cy << 16) + (cd.x - ex) * xy + (cd.y - ey) * yy;
  const int sb = src->is_8bit ? 1 : 3, db = dst->is_8bit ? 1 : 3;
  for (int32_t j = 0; j < cd.height; ++j) {
    int64_t px = rx0 + j * yx, py = ry0 + j * yy;
    uint8_t* d = Row(dst, cd.y + j) + size_t(cd.x) * db;
    uint8_t* dam = da ? Row(da, cd.y + j) + cd.x : nullptr;
    for (int32_t i = 0; i < cd.width; ++i, px += xx, py += xy) {
      int64_t u = px >> 16, v = py >> 16;
      if (u < cs.x || u >= cs.x + cs.width || v < cs.y || v >= cs.y + cs.height) continue;
      PutPixel(src, Row(src, int(v)) + size_t(u) * sb, dst, d + size_t(i) * db);
      if (dam) dam[i] = sa ? Row(sa, int(v))[u] : 0;
    }
  }
}

void MosaicCopy(const Page* src, Rect sr, Page* dst, int32_t dx, int32_t dy, int32_t n) {
  if (!src || !dst || src->is_8bit || dst->is_8bit) return;
  if (n < 1) n = 1;
  sr.width = std::max(sr.width, 1);
  sr.height = std::max(sr.height, 1);
  const int32_t ox = dx, oy = dy, w = sr.width, h = sr.height;
  Rect cs = sr;
  int32_t cdx = dx, cdy = dy;
  if (!ClipCopy(src, cs, dst, cdx, cdy)) return;
  // The grid is centred on the whole rectangle; each cell is clipped to the part that is drawn.
  const int32_t gx = ox + (w % n) / 2 - n, gy = oy + (h % n) / 2 - n;
  const int32_t shift_x = sr.x - ox, shift_y = sr.y - oy;
  // Start at the first cell that reaches the drawn part (the rectangle may be far off the page).
  auto first = [n](int64_t grid, int64_t start) { return start <= grid ? grid : grid + (start - grid) / n * n; };
  for (int64_t y0 = first(gy, cdy); y0 < int64_t(cdy) + cs.height; y0 += n) {
    int64_t y1 = y0 + n;
    int32_t a = int32_t(std::max<int64_t>(y0, cdy)), b = int32_t(std::min<int64_t>(y1, int64_t(cdy) + cs.height));
    if (a >= b) continue;
    for (int64_t x0 = first(gx, cdx); x0 < int64_t(cdx) + cs.width; x0 += n) {
      int64_t x1 = x0 + n;
      int32_t l = int32_t(std::max<int64_t>(x0, cdx)), r = int32_t(std::min<int64_t>(x1, int64_t(cdx) + cs.width));
      if (l >= r) continue;
      unsigned sum[3] = {0, 0, 0};
      for (int k = 0; k < 3; ++k) {
        int32_t px = l + EngineRand() % (r - l) + shift_x, py = a + EngineRand() % (b - a) + shift_y;
        const uint8_t* s = Row(src, py) + size_t(px) * 3;
        sum[0] += s[0], sum[1] += s[1], sum[2] += s[2];
      }
      uint32_t colour = (sum[0] / 3) << 16 | (sum[1] / 3) << 8 | (sum[2] / 3);
      FillArea(FillOp::Fill, dst, Rect{l, a, r - l, b - a}, colour);
    }
  }
}

}  // namespace vk
