// Blends and fills: one exact general path per pixel, and a table of fast row paths keyed by operation and formats.
#include "graphics/draw.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "graphics/draw_rows.h"

namespace vk {
namespace {

// An explicit SetFastPathsEnabled call stores 0 or 1 here, after which the environment is not
// consulted again.
int g_fast = -1;  // -1: not yet read from the environment

int Clamp255(int t) { return std::clamp(t, 0, 255); }

// Additive weight: 255 - t for t in 0 .. 255, 0 above, 255 below.
int AdditiveWeight(int t) { return t < 0 ? 255 : t > 255 ? 0 : 255 - t; }

// Alpha weight of one pixel with the clamps folded in: 256 keeps the
// destination ((s + 256 d) >> 8 = d) and 0 copies the source ((257 s) >> 8 = s).
inline unsigned AlphaWeight(unsigned a, unsigned t) {
  // `a` is the mask value (0 opaque, 255 transparent) and `t` adds the same transparency to every
  // pixel. With a = 100 and t = 50 the weight is 151, so the destination counts 151 and the source
  // 257 - 151 = 106. The two shares total 257, so the largest sum, 257 * 255 = 65535, still fits
  // 16 bits.
  unsigned w = a + t + 1;
  return w >= 255 ? 256 : w <= 2 ? 0 : w;
}

// ---- The general path: every pixel on its own, exactly as the arithmetic reads.

void GeneralPixel(BlendOp op, const uint8_t* s, const uint8_t* pal, bool src8, uint8_t* d, bool dst8, unsigned a,
                  int t) {
  // The source pixel is read into px before anything is written, so s and d may be the same pixel.
  // With an 8-bit destination the source byte is used as it stands, without the palette; Blend has
  // already refused true colour into 8 bits.
  uint8_t px[3];
  int n = dst8 ? 1 : 3;
  if (dst8) {
    px[0] = s[0];
  } else if (src8) {
    // Palette entries are four bytes apart; the fourth byte is not used.
    const uint8_t* e = pal + 4 * s[0];
    px[0] = e[0], px[1] = e[1], px[2] = e[2];
  } else {
    px[0] = s[0], px[1] = s[1], px[2] = s[2];
  }
  switch (op) {
    case BlendOp::Copy:
      for (int i = 0; i < n; ++i) d[i] = px[i];
      break;
    case BlendOp::Uniform:
      // t is the destination's share. At t = 0 the result is (d + 256 s) >> 8 = s and at 255 it is
      // (256 d + s) >> 8 = d. For t = 127, d = 100, s = 200 the sum is 12800 + 25800 = 38600,
      // which gives 150.
      for (int i = 0; i < n; ++i) d[i] = uint8_t(((t + 1) * d[i] + (256 - t) * px[i]) >> 8);
      break;
    case BlendOp::Alpha: {
      // The same limits as in AlphaWeight, written as branches; the two must agree or the general
      // and the fast path draw different pixels.
      int w = int(a) + t + 1;
      if (w >= 255) break;
      if (w <= 2) {
        for (int i = 0; i < n; ++i) d[i] = px[i];
        break;
      }
      for (int i = 0; i < n; ++i) d[i] = uint8_t((px[i] * (257 - w) + d[i] * w) >> 8);
      break;
    }
    case BlendOp::Additive: {
      int k = AdditiveWeight(t);
      // The weight is at most 255, not 256, so a source byte of 255 adds 254 at t = 0. The sum
      // saturates at 255 instead of wrapping.
      for (int i = 0; i < n; ++i) d[i] = uint8_t(std::min(255, d[i] + ((k * px[i]) >> 8)));
      break;
    }
  }
}

// One row's work. Blend fills the operation, palette, width, t and formats once and then moves s,
// m and d for each row.
struct RowJob {
  BlendOp op;
  const uint8_t* s;    // source row at the first pixel
  const uint8_t* m;    // mask row or null
  const uint8_t* pal;  // source palette (8-bit sources)
  uint8_t* d;
  int32_t w;
  int t;
  bool src8, dst8;
};

void GeneralRow(const RowJob& j) {
  int sb = j.src8 ? 1 : 3, db = j.dst8 ? 1 : 3;
  for (int32_t x = 0; x < j.w; ++x)
    GeneralPixel(j.op, j.s + sb * x, j.pal, j.src8, j.d + db * x, j.dst8, j.m ? j.m[x] : 0, j.t);
}

// ---- Fast paths.

constexpr int32_t kChunk = 512;  // pixels per pass through the row buffers

// Writes 3 * w bytes to out, which must not overlap the indices: each pixel grows from one byte to
// three and would overwrite indices still to be read.
void ExpandPalette(const uint8_t* s, const uint8_t* pal, uint8_t* out, int32_t w) {
  for (int32_t x = 0; x < w; ++x) {
    const uint8_t* e = pal + 4 * s[x];
    out[3 * x] = e[0], out[3 * x + 1] = e[1], out[3 * x + 2] = e[2];
  }
}

// Short rows that do not overlap are copied inline (a library call costs more than the copy).
inline void CopyBytes(uint8_t* d, const uint8_t* s, size_t n) {
  // The ranges are half-open, so rows that merely touch do not count as overlapping. Overlapping
  // rows need memmove, because the block copies below would read bytes they had already written.
  const uintptr_t a = reinterpret_cast<uintptr_t>(d), b = reinterpret_cast<uintptr_t>(s);
  if (n > 256 || (a < b + n && b < a + n)) {
    std::memmove(d, s, n);
  } else if (n >= 16) {
    for (size_t i = 0; i + 16 <= n; i += 16) std::memcpy(d + i, s + i, 16);
    std::memcpy(d + n - 16, s + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(d, s, 8);
    std::memcpy(d + n - 8, s + n - 8, 8);
  } else {
    for (size_t i = 0; i < n; ++i) d[i] = s[i];
  }
}

void CopyTc(const RowJob& j) { CopyBytes(j.d, j.s, size_t(j.w) * 3); }
void Copy8(const RowJob& j) { CopyBytes(j.d, j.s, size_t(j.w)); }
void CopyPal(const RowJob& j) { ExpandPalette(j.s, j.pal, j.d, j.w); }

void UniformTc(const RowJob& j) {
  // At t = 0 the uniform formula yields exactly the source, so a plain copy gives the same bytes.
  if (j.t == 0) return CopyTc(j);
  UniformBytes(j.s, j.d, size_t(j.w) * 3, j.t);
}
// The indices are expanded a chunk at a time into a stack buffer, then blended like true colour. A
// row of 1200 pixels goes through as 512, 512 and 176.
void UniformPal(const RowJob& j) {
  uint8_t buf[3 * kChunk];
  for (int32_t x = 0; x < j.w; x += kChunk) {
    int32_t n = std::min(kChunk, j.w - x);
    ExpandPalette(j.s + x, j.pal, buf, n);
    UniformBytes(buf, j.d + 3 * x, size_t(n) * 3, j.t);
  }
}

// Alpha rows: the weights of a chunk go into a buffer, one per byte; runs that
// are wholly transparent are skipped and wholly opaque ones are copied.
template <bool kPal>
void AlphaTc(const RowJob& j) {
  // A true result means the row is finished. Palette sources skip this call because it is given no
  // palette.
  if (!kPal && AlphaBgrRow(j.s, j.m, j.d, j.w, j.t)) return;
  uint16_t wbuf[3 * kChunk];
  // Only the palette form needs the buffer; the other keeps one byte because an array cannot have
  // length zero.
  uint8_t sbuf[kPal ? 3 * kChunk : 1];
  const unsigned t = unsigned(j.t);
  for (int32_t x0 = 0; x0 < j.w; x0 += kChunk) {
    int32_t n = std::min(kChunk, j.w - x0);
    const uint8_t* m = j.m + x0;
    // Weights are 0, 3 to 254, or 256. Only 256 has bit 8 set, so all_and stays 256 only when
    // every weight is 256, and all_or stays 0 only when every weight is 0.
    unsigned all_or = 0, all_and = 256;
    for (int32_t x = 0; x < n; ++x) {
      unsigned w = AlphaWeight(m[x], t);
      // Each weight is stored three times, once per colour byte, so WeightedBytes can run over
      // bytes without knowing about pixels.
      wbuf[3 * x] = wbuf[3 * x + 1] = wbuf[3 * x + 2] = uint16_t(w);
      all_or |= w;
      all_and &= w;
    }
    if (all_and == 256) continue;  // every pixel skipped
    const uint8_t* s;
    if (kPal) {
      ExpandPalette(j.s + x0, j.pal, sbuf, n);
      s = sbuf;
    } else {
      s = j.s + 3 * x0;
    }
    if (all_or == 0) {
      std::memcpy(j.d + 3 * x0, s, size_t(n) * 3);
      continue;
    }
    WeightedBytes(s, wbuf, j.d + 3 * x0, size_t(n) * 3);
  }
}

// Blends the byte values directly, one weight per pixel; the palette plays no part.
void Alpha8(const RowJob& j) {
  uint16_t wbuf[kChunk];
  for (int32_t x0 = 0; x0 < j.w; x0 += kChunk) {
    int32_t n = std::min(kChunk, j.w - x0);
    for (int32_t x = 0; x < n; ++x) wbuf[x] = uint16_t(AlphaWeight(j.m[x0 + x], unsigned(j.t)));
    WeightedBytes(j.s + x0, wbuf, j.d + x0, size_t(n));
  }
}

void AdditiveTc(const RowJob& j) { AdditiveBytes(j.s, j.d, size_t(j.w) * 3, AdditiveWeight(j.t)); }
void Additive8(const RowJob& j) { AdditiveBytes(j.s, j.d, size_t(j.w), AdditiveWeight(j.t)); }

using RowFn = void (*)(const RowJob&);
struct FastPath {
  BlendOp op;
  bool src8, dst8;
  RowFn fn;
};
// Pairs not listed fall back to GeneralRow, for example an additive blend of a palette source into
// true colour. A new entry must give the same bytes as GeneralPixel.
const FastPath kFastPaths[] = {
    {BlendOp::Copy, false, false, CopyTc},         {BlendOp::Copy, true, true, Copy8},
    {BlendOp::Copy, true, false, CopyPal},         {BlendOp::Uniform, false, false, UniformTc},
    {BlendOp::Uniform, true, false, UniformPal},   {BlendOp::Alpha, false, false, AlphaTc<false>},
    {BlendOp::Alpha, true, false, AlphaTc<true>},  {BlendOp::Alpha, true, true, Alpha8},
    {BlendOp::Additive, false, false, AdditiveTc}, {BlendOp::Additive, true, true, Additive8},
};

RowFn FindFastPath(BlendOp op, bool src8, bool dst8) {
  if (!FastPathsEnabled()) return nullptr;
  for (const FastPath& f : kFastPaths)
    if (f.op == op && f.src8 == src8 && f.dst8 == dst8) return f.fn;
  return nullptr;
}

// Narrow rows a few ahead of the one being drawn are asked for early: they lie
// far apart in memory, where the processor's own look-ahead does not reach.
constexpr int32_t kAhead = 4;
// Limit on the destination row's bytes: 170 true-colour pixels (510 bytes) still qualify, 171 do
// not.
constexpr size_t kAheadBytes = 512;

// Compares the pixel storage rather than the Page pointers, so two pages over the same bits count
// as one. Rectangles that only share an edge do not overlap.
bool Overlaps(const Page* a, const Rect& ra, const Page* b, int32_t bx, int32_t by, int32_t w, int32_t h) {
  if (a->bits != b->bits) return false;
  return ra.x < bx + w && bx < ra.x + ra.width && ra.y < by + h && by < ra.y + ra.height;
}

}  // namespace

void SetFastPathsEnabled(bool on) { g_fast = on ? 1 : 0; }
bool FastPathsEnabled() {
  // Read once, on first use. Unset, empty or "0" leaves the fast paths on; any other value turns
  // them off.
  if (g_fast < 0) {
    const char* e = std::getenv("VK_NO_FAST_PATHS");
    g_fast = e && *e && std::strcmp(e, "0") != 0 ? 0 : 1;
  }
  return g_fast == 1;
}
bool CpuHasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}
void SetAvx2Enabled(bool on) { SetRowKernelLevel(on ? 2 : 1); }

// Draws one rectangle that must already lie inside the pages; ClippedBlend does the clipping.
// False means a refused combination of arguments, while an empty rectangle counts as success.
bool Blend(const BlendArgs& a) {
  const Page* src = a.src;
  Page* dst = a.dst;
  if (!src || !dst) return false;
  if (!src->is_8bit && dst->is_8bit) return false;
  if (a.op == BlendOp::Uniform && dst->is_8bit) return false;
  if (a.op == BlendOp::Alpha && !a.mask) return false;
  const Rect& r = a.src_rect;
  if (r.width <= 0 || r.height <= 0) return true;
  // Additive keeps the raw value because AdditiveWeight handles values outside 0 to 255 itself.
  int t = a.op == BlendOp::Additive ? a.t : Clamp255(a.t);
  // This return also leaves dst_alpha unchanged.
  if (a.op == BlendOp::Alpha && t > 254) return true;  // nothing drawn at all
  RowJob j{a.op, nullptr, nullptr, src->palette, nullptr, r.width, t, src->is_8bit, dst->is_8bit};
  RowFn fast = FindFastPath(a.op, src->is_8bit, dst->is_8bit);
  const int sb = src->is_8bit ? 1 : 3, db = dst->is_8bit ? 1 : 3;
  // Within one page: top to bottom when the destination lies above the
  // source, bottom to top otherwise; a row that overlaps itself goes through a buffer.
  bool same = Overlaps(src, r, dst, a.dx, a.dy, r.width, r.height);
  // Moving rows 10 to 29 down to 12 must start at the bottom: from the top, the first write would
  // destroy row 12 before it was read. With equal rows the order does not matter, as each row can
  // only overlap itself.
  bool up = a.dy < r.y;
  // The alpha blend of true colour has a form that takes the whole rectangle.
  bool done = fast && !same && a.op == BlendOp::Alpha && !src->is_8bit && !dst->is_8bit &&
              AlphaBgrRect(Row(src, r.y) + size_t(r.x) * 3, src->stride, Row(a.mask, r.y) + r.x, a.mask->stride,
                           Row(dst, a.dy) + size_t(a.dx) * 3, dst->stride, r.width, r.height, t);
  // Overlapping blends are left out because the look-ahead below assumes rows run from top to
  // bottom.
  const bool ahead = !same && size_t(r.width) * db <= kAheadBytes;
  std::vector<uint8_t> row_copy;
  // Copy needs no buffer, since its row copies cope with overlap. The other operations would read
  // source bytes already blended.
  if (same && a.op != BlendOp::Copy) row_copy.resize(size_t(r.width) * sb);
  for (int32_t k = 0; k < r.height && !done; ++k) {
    int32_t i = !same || up ? k : r.height - 1 - k;
    const uint8_t* s = Row(src, r.y + i) + size_t(r.x) * sb;
    if (!row_copy.empty()) {
      std::memcpy(row_copy.data(), s, row_copy.size());
      s = row_copy.data();
    }
    j.s = s;
    // The mask is addressed with source coordinates, not destination ones.
    j.m = a.mask ? Row(a.mask, r.y + i) + r.x : nullptr;
    j.d = Row(dst, a.dy + i) + size_t(a.dx) * db;
    if (ahead && k + kAhead < r.height) {
      int32_t n = k + kAhead;
      PrefetchSpan(Row(src, r.y + n) + size_t(r.x) * sb, size_t(r.width) * sb);
      if (a.mask) PrefetchSpan(Row(a.mask, r.y + n) + r.x, size_t(r.width));
      PrefetchSpan(Row(dst, a.dy + n) + size_t(a.dx) * db, size_t(r.width) * db);
    }
    if (fast)
      fast(j);
    else if (a.op == BlendOp::Copy) {
      // Plain copies move each row as a block even on the general path.
      if (src->is_8bit == dst->is_8bit)
        std::memmove(j.d, j.s, size_t(r.width) * sb);
      else
        GeneralRow(j);
    } else {
      GeneralRow(j);
    }
  }
  // Runs after either drawing route, including the whole-rectangle one. A mask value of 255 keeps
  // d_a, 0 makes it 0 (opaque), and 127 turns 128 into 64; t has no influence.
  if (a.op == BlendOp::Alpha && a.dst_alpha && a.dst_alpha->is_8bit) {
    // The destination mask accumulates opacity: d_a = d_a * (a + 1) >> 8.
    for (int32_t i = 0; i < r.height; ++i) {
      const uint8_t* m = Row(a.mask, r.y + i) + r.x;
      uint8_t* da = Row(a.dst_alpha, a.dy + i) + a.dx;
      for (int32_t x = 0; x < r.width; ++x) da[x] = uint8_t((da[x] * (m[x] + 1u)) >> 8);
    }
  }
  return true;
}

namespace {
// Takes its arguments by value because they are adjusted here before Blend sees them.
bool ClippedBlend(BlendArgs a) {
  if (!a.src || !a.dst) return false;
  // With nothing left to draw the call still succeeds, except for true colour into 8 bits, which
  // is refused as in Blend.
  if (!ClipCopy(a.src, a.src_rect, a.dst, a.dx, a.dy)) return !(!a.src->is_8bit && a.dst->is_8bit);
  // A destination mask of another size is dropped and the colours are still drawn; an unsuitable
  // source mask below makes the whole call fail.
  if (a.dst_alpha && (a.dst_alpha->width != a.dst->width || a.dst_alpha->height != a.dst->height))
    a.dst_alpha = nullptr;
  // The mask must cover the whole source page, not just the rectangle, because both are read at
  // the same coordinates.
  if (a.mask && (a.mask->width < a.src->width || a.mask->height < a.src->height || !a.mask->is_8bit)) return false;
  return Blend(a);
}
}  // namespace

bool CopyArea(const Page* src, Rect sr, Page* dst, int32_t dx, int32_t dy) {
  BlendArgs a;
  a.op = BlendOp::Copy, a.src = src, a.src_rect = sr, a.dst = dst, a.dx = dx, a.dy = dy;
  return ClippedBlend(a);
}
// t = 0 replaces the destination with the source and 255 leaves it as it was.
bool BlendUniform(const Page* src, Rect sr, Page* dst, int32_t dx, int32_t dy, int32_t t) {
  BlendArgs a;
  a.op = BlendOp::Uniform, a.src = src, a.src_rect = sr, a.dst = dst, a.dx = dx, a.dy = dy, a.t = t;
  return ClippedBlend(a);
}
bool BlendAlpha(const Page* src, Rect sr, const Page* mask, Page* dst, int32_t dx, int32_t dy, int32_t t,
                Page* dst_alpha) {
  BlendArgs a;
  a.op = BlendOp::Alpha, a.src = src, a.src_rect = sr, a.dst = dst, a.dx = dx, a.dy = dy, a.t = t;
  a.mask = mask, a.dst_alpha = dst_alpha;
  return ClippedBlend(a);
}
// t = 0 or less adds the source at its strongest, 255 or more adds nothing.
bool BlendAdditive(const Page* src, Rect sr, Page* dst, int32_t dx, int32_t dy, int32_t t) {
  BlendArgs a;
  a.op = BlendOp::Additive, a.src = src, a.src_rect = sr, a.dst = dst, a.dx = dx, a.dy = dy, a.t = t;
  return ClippedBlend(a);
}

// Does no clipping: the page must exist and r must lie inside it, with no negative width.
void FillArea(FillOp op, Page* page, const Rect& r, uint32_t colour, int32_t t) {
  // Bits 16 to 23 go to the first byte in memory: 0x112233 is stored as 11, 22, 33. An 8-bit plain
  // fill uses only the low byte.
  const uint8_t c[3] = {uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour)};
  const bool p8 = page->is_8bit;
  const int bytes = p8 ? 1 : 3;
  const size_t n = size_t(r.width) * bytes;
  // The destination's weight: t = 0 gives 1, which leaves the pure colour, and 255 gives 256,
  // which keeps the destination.
  const int w = std::clamp(t + 1, 1, 256);
  // One pattern row serves every row of the rectangle.
  std::vector<uint16_t> pattern;
  if (op == FillOp::FillBlend && !p8 && FastPathsEnabled()) {
    pattern.resize(n);
    // The colour's share is worked out once per row pattern; at most 255 * 256 = 65280, it fits 16
    // bits.
    for (size_t i = 0; i < n; ++i) pattern[i] = uint16_t(c[i % 3] * (257 - w));
  }
  for (int32_t y = r.y; y < r.y + r.height; ++y) {
    uint8_t* d = Row(page, y) + size_t(r.x) * bytes;
    switch (op) {
      case FillOp::Fill:
        if (p8)
          std::memset(d, int(colour & 255), n);
        else
          for (size_t i = 0; i < n; i += 3) d[i] = c[0], d[i + 1] = c[1], d[i + 2] = c[2];
        break;
      case FillOp::FillBlend:
        if (p8) {
          // The whole colour enters as a signed number, not just its low byte, so the product is
          // taken in 64 bits.
          for (size_t i = 0; i < n; ++i) d[i] = uint8_t((w * d[i] + (257 - w) * int64_t(int32_t(colour))) >> 8);
        } else if (!pattern.empty()) {
          FillBlendBytes(pattern.data(), d, n, w);
        } else {
          for (size_t i = 0; i < n; ++i) d[i] = uint8_t((c[i % 3] * (257 - w) + w * d[i]) >> 8);
        }
        break;
      case FillOp::Multiply:
        if (p8) break;
        // Adding 1 makes 255 neutral: 200 * 256 >> 8 stays 200, while a colour byte of 127 halves
        // it to 100.
        for (size_t i = 0; i < n; ++i) d[i] = uint8_t((d[i] * (c[i % 3] + 1u)) >> 8);
        break;
      case FillOp::Reverse:
        if (p8) break;
        for (size_t i = 0; i < n; ++i) d[i] = uint8_t(255 - d[i]);
        break;
      case FillOp::Scale: {
        // Here 256, not 255, is the value that leaves bytes unchanged. Unlike Multiply and
        // Reverse, this also changes 8-bit pages.
        const unsigned k = unsigned(std::clamp(t, 0, 256));
        for (size_t i = 0; i < n; ++i) d[i] = uint8_t((k * d[i]) >> 8);
        break;
      }
    }
  }
}

void FillThroughMask(Page* dst, int32_t dx, int32_t dy, const Page* mask, Rect mr, uint32_t colour, Page* dst_alpha) {
  if (!dst || !mask || !mask->is_8bit) return;
  // The mask takes the source's place in the clipping, so mask and destination positions stay
  // matched.
  if (!ClipCopy(mask, mr, dst, dx, dy)) return;
  if (dst_alpha && (dst_alpha->width != dst->width || dst_alpha->height != dst->height || !dst_alpha->is_8bit))
    dst_alpha = nullptr;
  const uint8_t c[3] = {uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour)};
  const int bytes = dst->is_8bit ? 1 : 3;
  for (int32_t i = 0; i < mr.height; ++i) {
    const uint8_t* m = Row(mask, mr.y + i) + mr.x;
    uint8_t* d = Row(dst, dy + i) + size_t(dx) * bytes;
    for (int32_t x = 0; x < mr.width; ++x) {
      unsigned v = m[x];
      // The limits equal AlphaWeight with t = 0: the weight is v + 1, so 254 and up skip the pixel
      // and 0 or 1 store the plain colour.
      if (v >= 254) continue;
      for (int k = 0; k < bytes; ++k) {
        unsigned cc = dst->is_8bit ? (colour & 255) : c[k];
        uint8_t& p = d[bytes * x + k];
        if (v <= 1)
          p = uint8_t(cc);
        else
          p = uint8_t((cc * (256 - v) + p * (v + 1)) >> 8);
      }
    }
    // Covers every pixel of the row, including those the colour loop skipped.
    if (dst_alpha) {
      uint8_t* da = Row(dst_alpha, dy + i) + dx;
      for (int32_t x = 0; x < mr.width; ++x) da[x] = uint8_t((da[x] * (m[x] + 1u)) >> 8);
    }
  }
}

void SepiaArea(Page* page, const Rect& r, uint32_t dark, uint32_t light, int32_t t) {
  // Channels in byte order: blue, green, red.
  const int D[3] = {int(dark >> 16 & 255), int(dark >> 8 & 255), int(dark & 255)};
  const int L[3] = {int(light >> 16 & 255), int(light >> 8 & 255), int(light & 255)};
  // A negative t stores the toned colour directly. Otherwise t is the original's share: 0 gives
  // the toned colour and 255 keeps the pixel.
  const bool blend = t >= 0;
  const int h = std::clamp(t, 0, 255) + 1;
  auto tone = [&](uint8_t* p) {
    // Brightness weights 1, 4 and 2 put k between 1 and 1786, and j + k is always 2049. Black
    // gives exactly the dark colour; white with dark 0 and light 255 gives 1786 * 255 >> 11 = 222.
    // k is taken before the loop because the loop overwrites the channels.
    int k = p[0] + 4 * p[1] + 2 * p[2] + 1, j = 2049 - k;
    for (int c = 0; c < 3; ++c) {
      int toned = (j * D[c] + k * L[c]) >> 11;
      p[c] = uint8_t(blend ? (h * p[c] + (257 - h) * toned) / 256 : toned);
    }
  };
  if (page->is_8bit) {
    // An 8-bit page is toned through its palette, so the whole page changes whatever r says.
    for (int i = 0; i < 256; ++i) tone(page->palette + 4 * i);
    return;
  }
  for (int32_t y = r.y; y < r.y + r.height; ++y) {
    uint8_t* d = Row(page, y) + size_t(r.x) * 3;
    for (int32_t x = 0; x < r.width; ++x) tone(d + 3 * x);
  }
}

}  // namespace vk
