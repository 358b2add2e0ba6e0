// The renderer: measuring, rasterising lines at 1x or 4x with the 4x4 filter, the glyph cache and the effects.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "core/hooks.h"
#include "core/text.h"
#include "graphics/draw.h"
#include "graphics/gfx_report.h"
#include "shell/settings.h"
#include "text/raster.h"
#include "text/text.h"

namespace vk {
namespace {

// Sizes beyond these are a script's mistake; such styles measure and draw nothing.
constexpr int32_t kMaxGlyphHeight = 1024;
constexpr int32_t kMaxGlyphWidth = 1024;
constexpr uint32_t kCacheGrowth = 0x80000;

// One shared instance keeps what must outlive a call: the selected raster font, the line buffer,
// the advances that MeasureText leaves for RenderText, and the single glyph cache.
struct RendererState {
  int aa_mode = 1;
  // The raster font and its surface.
  bool font_exists = false;
  // Result of the last face lookup. A failure is remembered too, so a missing face is not searched
  // for again until the face, the size or the font generation changes.
  bool font_found = false;
  uint32_t font_generation = 0;  // font files registered since are looked at again
  std::string face;
  int32_t font_height = 0, font_width = 0;
  std::vector<uint8_t> surface;
  int32_t surface_width = 0, surface_height = 0;
  // The line buffer.
  Page line{};
  std::vector<uint8_t> line_bits;
  // The advance list and the width override.
  int32_t advances[kMaxLineChars] = {};
  int advance_count = 0;
  // Consumed by the next RenderText that gets as far as drawing; a call that returns early for
  // empty text or an unusable size leaves it pending.
  bool override_pending = false;
  int32_t override_width = 0;
  GlyphCache cache;
};

RendererState& R() {
  static RendererState r;
  return r;
}

bool SkipInProgress() { return Hooks().skip_in_progress && Hooks().skip_in_progress(); }

bool SizeUsable(const TextStyle& style) {
  return style.height >= 1 && style.height <= kMaxGlyphHeight && style.width >= 1 && style.width <= kMaxGlyphWidth;
}

// The lead byte goes in the low half: bytes 82 A0 give 0xA082, and a single 'A' gives 0x41. With
// len 2 the caller guarantees that pos + 1 is still inside the text.
uint32_t CodeAt(std::string_view text, size_t pos, size_t len) {
  uint32_t code = uint8_t(text[pos]);
  if (len == 2) code |= uint32_t(uint8_t(text[pos + 1])) << 8;
  return code;
}

// Makes the line buffer width x height (255 = no ink).
void EnsureLineBuffer(int32_t width, int32_t height) {
  RendererState& r = R();
  if (r.line.width != width || r.line.height != height || r.line_bits.empty()) {
    r.line = Page{};
    r.line.width = width;
    r.line.height = height;
    r.line.is_8bit = true;
    r.line.stride = PageStride(width, true);
    r.line_bits.assign(size_t(r.line.stride) * height, 255);
    // Taken after assign, which may move the storage; a pointer from before it would dangle.
    r.line.bits = r.line_bits.data();
  } else {
    std::fill(r.line_bits.begin(), r.line_bits.end(), 255);
  }
}

int32_t LineBufferWidth() {
  int w = SettingInt("CLIENT_WIDTH", 640);
  // Keeps the buffer non-empty and its size bounded, whatever the setting holds.
  return std::clamp(w, 1, kMaxPageSide);
}

bool SmartCache() { return SettingInt("FONTCACHESMART", 0) != 0; }

// A plugged-in hook answers alone and never sees def; the default counts only for the registry
// read.
int UserSetting(const char* name, int def) {
  if (Hooks().user_setting) return Hooks().user_setting(name);
  return RegReadInt(name, def);
}

// The surface sample at (x, y); outside the surface there is no ink.
inline unsigned Sample(const RendererState& r, int x, int y) {
  if (x < 0 || y < 0 || x >= r.surface_width || y >= r.surface_height) return 255;
  return r.surface[size_t(y) * r.surface_width + x];
}

// Draws one character onto the cleared surface at scale s and moves n columns of it into
// the line buffer at column c. Thin faces are drawn twice, offset (twice).
void RasteriseInto(const TextStyle& style, uint32_t code, int s, int32_t a, int32_t c, int32_t n, bool twice) {
  RendererState& r = R();
  std::fill(r.surface.begin(), r.surface.end(), 255);
  uint8_t* surf = r.surface.data();
  const int sw = r.surface_width, sh = r.surface_height;
  if (s == 1) {
    raster::Draw(code, surf, sw, sh, sw, a, 0);
    if (twice) raster::Draw(code, surf, sw, sh, sw, a + 1, 0);
  } else {
    raster::Draw(code, surf, sw, sh, sw, 4 * a + 1, 1);
    if (twice) {
      raster::Draw(code, surf, sw, sh, sw, 4 * a - 1, 1);
      raster::Draw(code, surf, sw, sh, sw, 4 * a + 1, -1);
      raster::Draw(code, surf, sw, sh, sw, 4 * a - 1, -1);
    }
  }
  const int32_t rows = std::min(style.height, r.line.height);
  for (int32_t i = 0; i < rows; ++i) {
    uint8_t* out = Row(&r.line, i) + c;
    if (s == 1) {
      // At 1x a surface sample is already a finished pixel, so it is copied without the filter.
      for (int32_t j = 0; j < n; ++j) out[j] = uint8_t(Sample(r, a / 2 + j, i));
      continue;
    }
    const int y0 = 4 * i;
    // Blocks wholly inside the surface are summed straight from memory. The other branch gives the
    // same sums but counts samples beyond the edge as 255.
    const bool inside_rows = y0 + 3 < sh;
    for (int32_t j = 0; j < n; ++j) {
      const int x0 = 2 * a + 4 * j;
      unsigned sum = 0, inner = 0;
      if (inside_rows && x0 >= 0 && x0 + 3 < sw) {
        const uint8_t* p = surf + size_t(y0) * sw + x0;
        for (int k = 0; k < 4; ++k, p += sw) sum += unsigned(p[0]) + p[1] + p[2] + p[3];
        inner = unsigned(surf[size_t(y0 + 1) * sw + x0 + 1]) + surf[size_t(y0 + 1) * sw + x0 + 2] +
                surf[size_t(y0 + 2) * sw + x0 + 1] + surf[size_t(y0 + 2) * sw + x0 + 2];
      } else {
        for (int yy = 0; yy < 4; ++yy)
          for (int xx = 0; xx < 4; ++xx) sum += Sample(r, x0 + xx, y0 + yy);
        inner = Sample(r, x0 + 1, y0 + 1) + Sample(r, x0 + 2, y0 + 1) + Sample(r, x0 + 1, y0 + 2) +
                Sample(r, x0 + 2, y0 + 2);
      }
      // The four middle samples count twice, so the weights add up to 12 + 2 x 4 = 20. A blank
      // block gives (4080 + 1020) / 20 = 255; ink on just the four middle samples gives 3060 / 20
      // = 153.
      out[j] = uint8_t((sum + inner) / 20);
    }
  }
}

// Cached glyphs are packed without padding, so row i starts i x a bytes after the offset. The
// caller has checked Present and that c + a fits the line, as neither is tested here.
void CopyFromCache(const GlyphCache& cache, uint32_t code, int32_t c) {
  RendererState& r = R();
  const int32_t a = cache.widths[code];
  const uint32_t offset = cache.offsets[code];
  const int32_t rows = std::min(cache.height_field / 4, r.line.height);
  for (int32_t i = 0; i < rows; ++i) {
    // Worked out in 64 bits, so that a bad offset cannot wrap round and pass the bounds test
    // below.
    uint64_t at = uint64_t(offset) + uint64_t(i) * a;
    if (at + a > cache.used || at + a > cache.data.size()) break;  // a damaged cache entry
    std::memcpy(Row(&r.line, i) + c, cache.data.data() + at, size_t(a));
  }
}

// Takes the glyph from the line buffer, so it must run after RasteriseInto and before those
// columns are overwritten. Callers check Present first: storing a code twice would strand the
// earlier bytes. A glyph that does not qualify is skipped silently and simply gets rasterised
// again next time.
void StoreInCache(GlyphCache& cache, uint32_t code, int32_t a, int32_t c) {
  RendererState& r = R();
  const int32_t rows = cache.height_field / 4;
  if (a < 1 || a > 255 || rows < 1 || rows > r.line.height) return;  // the width entry holds 8 bits
  // A cache never outgrows what its file can bring back.
  if (uint64_t(a) * uint32_t(cache.height_field) + cache.used + 16 > glyph_file::kMaxData) return;
  // Grows in 512 KiB steps, as often as the glyph needs; memory running out ends the
  // process with the engine's box, as every failed allocation does.
  while (uint64_t(a) * cache.height_field + cache.used + 16 >= cache.data.size()) {
    try {
      cache.data.resize(cache.data.size() + kCacheGrowth);
    } catch (const std::bad_alloc&) {
      OutOfMemory("realloc");
    }
  }
  // The space test above uses the 4x height, but only height_field / 4 rows are stored: a glyph 20
  // wide in a field of 80 asks for 1600 bytes and uses 400.
  cache.widths[code] = uint8_t(a);
  cache.offsets[code] = cache.used;
  for (int32_t i = 0; i < rows; ++i)
    std::memcpy(cache.data.data() + cache.used + size_t(i) * a, Row(&r.line, i) + c, size_t(a));
  // Moved on only after the copy, which still needs the old end as its destination.
  cache.used += uint32_t(a) * uint32_t(rows);
  cache.dirty = true;
}

// An empty a is ignored, so a running union can start from Rect{}. The far edges are added in 64
// bits because x + width may pass the 32-bit range.
Rect Union(const Rect& a, const Rect& b) {
  if (a.width <= 0 || a.height <= 0) return b;
  const int64_t x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  const int64_t x1 = std::max(int64_t(a.x) + a.width, int64_t(b.x) + b.width);
  const int64_t y1 = std::max(int64_t(a.y) + a.height, int64_t(b.y) + b.height);
  return Rect{int32_t(x0), int32_t(y0), int32_t(std::min<int64_t>(x1 - x0, INT32_MAX)),
              int32_t(std::min<int64_t>(y1 - y0, INT32_MAX))};
}

}  // namespace

// The page stays 0 here; whoever creates a style for drawing fills in the target handle.
TextStyle DefaultTextStyle() {
  TextStyle s{};
  SetStyleFace(s, Utf8ToCp932("ＭＳ ゴシック"));
  s.fill_to_edge = 0;
  s.height = 20;
  s.width = 10;
  s.line_pitch = 25;
  s.color = 0x00FFFFFF;
  s.effect = -1;
  s.no_wait = 0;
  s.speed = -1;
  s.page = 0;
  s.x = s.y = 0;
  s.left = s.top = 0;
  s.area_width = 640;
  s.area_height = 480;
  s.indent = 0;
  s.cache_valid = 0;
  s.next = nullptr;
  return s;
}

// The face must not point into style.face_name itself, because that array is cleared before the
// copy.
void SetStyleFace(TextStyle& style, std::string_view face) {
  size_t len = 0;
  while (len < face.size() && face[len] != '\0') {
    size_t n = CharLength(face, len);
    // Stops before a character that would not fit whole: after 30 bytes a double-byte character
    // would need 32, so the name ends at 30.
    if (len + n > sizeof style.face_name - 1) break;
    len += n;
  }
  // Clearing the whole array first supplies the terminating NUL, since the copy brings none.
  std::memset(style.face_name, 0, sizeof style.face_name);
  std::memcpy(style.face_name, face.data(), len);
  static const std::string serif = Utf8ToCp932("明朝");
  // Looked for character by character, so a trail byte never starts a match.
  style.thicken = 0;
  std::string_view name(style.face_name, len);
  for (size_t p = 0; p < name.size(); p += CharLength(name, p))
    if (name.substr(p, serif.size()) == serif) {
      style.thicken = 1;
      break;
    }
}

void SetAntialiasMode(int mode) { R().aa_mode = mode; }
int AntialiasMode() { return R().aa_mode; }

// Worked out afresh on each call, because in mode 2 the answer changes as a skip starts or ends.
// Modes other than 0 and 2 all give 4.
int CurrentScale() {
  int m = R().aa_mode;
  if (m == 0 || (m == 2 && SkipInProgress())) return 1;
  return 4;
}

// Reselects only when face, scaled size or font generation differ from the last selection, so it
// is cheap to call before every measurement. The return value is just the style's stored flag;
// callers combine it with CacheMatchesStyle.
int SelectRasterFont(const TextStyle& style, int s, bool* found) {
  RendererState& r = R();
  const std::string_view face(style.face_name, strnlen(style.face_name, sizeof style.face_name));
  int32_t fh = 0, fw = 0;
  if (SizeUsable(style)) {
    fh = s * style.height;
    // Height 21 and width 10 at scale 4 give 40 + 2 = 42; at scale 1 the extra is 1 / 2 = 0.
    fw = s * style.width + ((style.height & 1) ? s / 2 : 0);
  }
  if (!(r.font_exists && r.face == face && r.font_height == fh && r.font_width == fw &&
        r.font_generation == raster::Generation())) {
    r.font_exists = true;
    r.font_generation = raster::Generation();
    r.face.assign(face);
    r.font_height = fh;
    r.font_width = fw;
    // An unusable size left fh at 0, so no face is looked up and font_found becomes false.
    r.font_found = fh > 0 && raster::Select(face, fh, fw);
    // RasteriseInto reads up to column 6a at 4x, so the surface must be much wider than a glyph.
    // With width 10 it has 160 columns, and a full-width advance of 20 reads up to column 119.
    r.surface_width = std::max(1, 4 * fw);
    r.surface_height = std::max(1, fh);
    r.surface.assign(size_t(r.surface_width) * r.surface_height, 255);
  }
  if (found) *found = r.font_found;
  return style.cache_valid;
}

// The cache fields are 4x values, so the answer depends on the scale at the time of the call:
// height 20 matches a field of 80 at scale 4 but not at scale 1. At scale 1 an 80 x 40 style would
// match the cache of a 20 x 10 one; CacheMatchesStyle rules that out before glyphs are used.
int ComputeCacheValid(const TextStyle& style) {
  const GlyphCache& c = R().cache;
  const int s = CurrentScale();
  const std::string_view face(style.face_name, strnlen(style.face_name, sizeof style.face_name));
  return c.height_field == s * style.height && c.width_field == s * style.width && c.face == face ? 1 : 0;
}

int CharAdvance(uint32_t code, int s, bool cache_usable, bool narrow_single) {
  const GlyphCache& cache = R().cache;
  // A cached advance is returned as stored, without rounding or narrowing, so that it equals the
  // row length of the cached glyph.
  if (cache_usable && cache.Present(code)) return cache.widths[code];
  if (!R().font_found) return 0;
  int cx = raster::Extent(code);
  if (s == 1) return cx;
  // Rounded up to whole pixels: an extent of 41 gives 11, then 10 for a narrowed single-byte
  // character. Double-byte codes carry their trail byte above bit 7 and so lie beyond the 256
  // limit. The final max turns a narrowed zero extent back into 0.
  int a = (cx + 3) / 4;
  if (narrow_single && code <= 256) a -= 1;
  return std::max(a, 0);
}

int MeasureText(const TextStyle& style, std::string_view text, bool keep_advances) {
  RendererState& r = R();
  const int s = CurrentScale();
  // The font must be selected before the loop, as CharAdvance asks the raster font for extents.
  const bool usable = SelectRasterFont(style, s) != 0 && CacheMatchesStyle(style);
  int total = 0, count = 0;
  for (size_t p = 0; p < text.size() && text[p] != '\0' && count < kMaxLineChars;) {
    size_t n = CharLength(text, p);
    int a = CharAdvance(CodeAt(text, p, n), s, usable, true);
    if (keep_advances) r.advances[count] = a;
    ++count;
    total += a;
    p += n;
  }
  // Without keep_advances the list and its count stay as they were, so a trial measurement does
  // not disturb them.
  if (keep_advances) r.advance_count = count;
  return total;
}

// Points into the renderer's own array: the pointer stays good, but the next measurement that
// keeps advances overwrites the contents.
const int32_t* AdvanceList(int* count) {
  if (count) *count = R().advance_count;
  return R().advances;
}

void SetAdvanceList(const int32_t* advances, int count) {
  RendererState& r = R();
  // A negative count empties the list and a large one is cut; the source must hold at least the
  // clamped number of entries.
  r.advance_count = std::clamp(count, 0, kMaxLineChars);
  std::copy(advances, advances + r.advance_count, r.advances);
}

void SetWidthOverride(int32_t width) {
  R().override_pending = true;
  R().override_width = width;
}

void MaskColourFill(const Page* mask, Rect source, Page* target, int32_t x, int32_t y, uint32_t colour) {
  if (!mask || !target) return;
  FillThroughMask(target, x, y, mask, source, colour, AlphaPage(target));
}

// Builds the whole line as one coverage mask in the line buffer, then lays that mask on the page
// once per effect offset and finally in the text colour. The advances come from MeasureText, and
// both loops step through the text alike, so index i means the same character in each.
int RenderText(const TextStyle& style, Page* target, std::string_view text, Rect* changed) {
  RendererState& r = R();
  // Set before the early return, so that a line which draws nothing reports an empty rectangle at
  // the pen.
  if (changed) *changed = Rect{style.x, style.y, 0, 0};
  if (text.empty() || text[0] == '\0' || !SizeUsable(style)) return 0;
  EnsureLineBuffer(LineBufferWidth(), style.height);
  const int32_t lbw = r.line.width, lbh = r.line.height;

  int32_t total = MeasureText(style, text, true);
  Rect rect{style.x, style.y, total, style.height};
  if (r.override_pending) {
    total = int32_t(std::min<int64_t>(int64_t(r.override_width) + 1, INT32_MAX));
    rect.width = total;
    r.override_pending = false;
  }
  // Effect distances follow the height: 20 gives e9 = 2 and d = 1, 36 gives 4 and 2. The minimum
  // of 1 keeps effects visible on small text.
  const int32_t e9 = std::max(1, style.height / 9);
  const int32_t d = std::max(1, style.height / 18);
  const int s = CurrentScale();
  // The style's flag may be older than the cache now selected: glyphs are only taken from
  // and given to the cache of this face and size, and only 4x glyphs go into it.
  const bool usable = SelectRasterFont(style, s) != 0 && CacheMatchesStyle(style);
  const bool storable = usable && s == 4;
  GlyphCache& cache = r.cache;
  const bool twice = style.thicken && !SmartCache();

  int32_t c = 0;
  int index = 0;
  for (size_t p = 0; p < text.size() && text[p] != '\0' && index < r.advance_count; ++index) {
    size_t len = CharLength(text, p);
    const uint32_t code = CodeAt(text, p, len);
    p += len;
    const int32_t a = r.advances[index];
    // A glyph cut off by the end of the line is neither copied from the cache nor stored, since
    // the cache holds whole glyphs only; it is rasterised with just the columns that remain.
    const bool fits = style.height <= lbh && int64_t(c) + a <= lbw;
    if (usable && cache.Present(code) && fits) {
      CopyFromCache(cache, code, c);
    } else if (r.font_found) {
      const int32_t n = std::min<int32_t>(a, lbw - c);
      if (n > 0) RasteriseInto(style, code, s, a, c, n, twice);
      if (storable && !cache.Present(code) && fits && !cache.widths.empty()) StoreInCache(cache, code, a, c);
    }
    c += a;
  }

  const int32_t w = std::min(total, lbw), h = std::min(style.height, lbh);
  Rect dirty{};
  // A pen far outside every page draws nothing (and keeps the offsets below from overflowing).
  constexpr int32_t kFar = 1 << 30;
  const bool far = style.x < -kFar || style.x > kFar || style.y < -kFar || style.y > kFar;
  auto draw = [&](int32_t dx, int32_t dy, uint32_t colour) {
    if (!target || w <= 0 || h <= 0 || far) return;
    MaskColourFill(&r.line, Rect{0, 0, w, h}, target, style.x + dx, style.y + dy, colour);
    dirty = Union(dirty, Rect{style.x + dx, style.y + dy, w, h});
  };
  const int32_t ring[8][2] = {{d, d}, {-d, d}, {d, -d}, {-d, -d}, {d, 0}, {-d, 0}, {0, -d}, {0, d}};
  auto outline = [&](uint32_t colour) {
    for (const auto& o : ring) draw(o[0], o[1], colour);
  };
  const uint32_t e = uint32_t(style.effect) & 0xFFFFFF;
  // An effect of 0x02102030 is kind 2 with colour 0x102030. The value -1 yields kind 127, which no
  // case handles, so no effect is drawn.
  const int kind = (uint32_t(style.effect) >> 24) & 0x7F;
  int32_t grow_w = 0, grow_h = 0;
  switch (kind) {
    case 0:
      draw(e9, d, e);
      grow_w = e9 + 1, grow_h = d;
      break;
    case 1:
      outline(e);
      grow_w = e9 + 1, grow_h = d;
      break;
    case 2:
      outline(e);
      draw(2 * d, 2 * d, e);
      draw(2 * d, d, e);
      grow_w = 2 * e9 + 1, grow_h = 2 * d;
      break;
    case 3: {
      // Raises each colour channel to at least 0x80: 0x102030 becomes 0x90A0B0. This shadow is
      // laid down first so that the outline covers it where they overlap.
      const uint32_t light = e | 0x808080;
      draw(2 * d, 2 * d, light);
      draw(2 * d, d, light);
      outline(e);
      grow_w = 2 * e9 + 1, grow_h = 2 * d;
      break;
    }
    case 4: {
      const bool shadow = UserSetting("FontShadow", 1) != 0;
      const bool edge = UserSetting("Fuchidori", 1) != 0;
      const bool bold = UserSetting("FontBold", 0) != 0;
      const uint32_t light = e | 0x505050;
      // The bold copy below sits one pixel to the right, so the right side of the outline moves
      // out by one as well and keeps its distance d.
      const int32_t b = bold ? d + 1 : d;
      if (shadow) {
        draw(b + d, 2 * d, light);
        draw(b + d, 2 * d, light);
      }
      if (edge) {
        const int32_t ring4[8][2] = {{b, d}, {-d, d}, {b, -d}, {-d, -d}, {b, 0}, {-d, 0}, {0, -d}, {0, b}};
        for (const auto& o : ring4) draw(o[0], o[1], e);
      }
      if (bold) draw(1, 0, uint32_t(style.color));
      // The growth does not depend on the user's settings, so switching shadow or edge off leaves
      // the reported rectangle unchanged.
      grow_w = 2 * e9 + 1, grow_h = 2 * d;
      break;
    }
    default:
      break;
  }
  // The text itself comes last, over all effects.
  draw(0, 0, uint32_t(style.color));
  // For height 20, kind 1 and an advance of 100 the reported size is 103 x 21.
  rect.width = int32_t(std::min<int64_t>(int64_t(rect.width) + grow_w, INT32_MAX));
  rect.height += grow_h;
  // The reported rectangle keeps the line's own corner; the dirty area also covers what
  // the outline put to the left of and above it, so that it is painted too.
  if (target && w > 0 && h > 0 && !far) MarkDirty(target, Union(rect, dirty));
  if (changed) *changed = rect;
  return total;
}

// This is the live buffer, not a copy: the next line drawn, or RasteriseIntoCache, overwrites or
// resizes it.
const Page* LineBuffer() { return R().line_bits.empty() ? nullptr : &R().line; }

void ReleaseLineBuffer() {
  RendererState& r = R();
  r.line_bits.clear();
  // clear alone would keep the memory. The page is reset too, as its bits pointer no longer leads
  // anywhere.
  r.line_bits.shrink_to_fit();
  r.line = Page{};
}

GlyphCache& CurrentGlyphCache() { return R().cache; }

// Glyphs not yet saved are lost here, so a changed cache has to be written out first.
void ResetGlyphCache(std::string_view face, int32_t height_field, int32_t width_field) {
  GlyphCache& c = R().cache;
  c.face.assign(face);
  c.height_field = height_field;
  c.width_field = width_field;
  c.widths.assign(65536, 0);
  c.offsets.assign(65536, 0);
  c.data.assign(kCacheGrowth, 0);
  // Starting at 4 keeps offset 0 free as the mark of an absent glyph.
  c.used = 4;
  c.dirty = false;
}

void DropGlyphCache() {
  GlyphCache& c = R().cache;
  c = GlyphCache{};
}

bool CacheMatchesStyle(const TextStyle& style) {
  const GlyphCache& c = R().cache;
  const std::string_view face(style.face_name, strnlen(style.face_name, sizeof style.face_name));
  // The empty-face test stops a dropped cache from matching a style without a face. The products
  // are unsigned because sizes come from scripts and may wrap.
  return !c.face.empty() && c.face == face && c.height_field == int32_t(4u * uint32_t(style.height)) &&
         c.width_field == int32_t(4u * uint32_t(style.width));
}

// The cache must already carry the fields of this height: StoreInCache takes its row count from
// the cache, while the drawing here goes by height. The scale is fixed at 4, whatever the
// anti-aliasing mode.
void RasteriseIntoCache(GlyphCache& cache, std::string_view face, int32_t height, int32_t width,
                        const std::vector<uint32_t>& codes) {
  TextStyle style = DefaultTextStyle();
  SetStyleFace(style, face);
  style.height = height;
  style.width = width;
  if (!SizeUsable(style) || cache.widths.empty()) return;
  bool found = false;
  SelectRasterFont(style, 4, &found);
  if (!found) return;
  const bool twice = style.thicken && !SmartCache();
  // One glyph at a time at column 0 of a line wide enough for any 8-bit advance.
  EnsureLineBuffer(256, height);
  for (uint32_t code : codes) {
    // Also skips repeats within codes, since the first occurrence is present once stored.
    if (code >= 65536 || cache.Present(code)) continue;
    const int32_t a = CharAdvance(code, 4, false, false);
    if (a < 1 || a > 255) continue;
    // The line is not cleared between glyphs; columns 0 to a - 1 are rewritten in every row, and
    // only those are stored.
    RasteriseInto(style, code, 4, a, 0, a, twice);
    StoreInCache(cache, code, a, 0);
  }
}

}  // namespace vk
