// BMP pictures from memory: 12- and 40-byte headers, 8, 24 and 32 bits, bottom-up and top-down rows.
#include <cstring>

#include "graphics/picture_codec.h"

namespace vk {
namespace {
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint32_t Le16(const uint8_t* p) { return p[0] | p[1] << 8; }
}  // namespace

DecodedPicture DecodeBmp(const uint8_t* data, size_t size) {
  DecodedPicture r;
  if (size < 14 + 12 || data[0] != 'B' || data[1] != 'M') return r;
  uint32_t header = Le32(data + 14);
  int64_t width, height;
  int bpp, palette_entry;
  uint32_t compression = 0, colours = 0;
  if (header == 12) {
    width = Le16(data + 18);
    height = int16_t(Le16(data + 20));
    bpp = int(Le16(data + 24));
    palette_entry = 3;
  } else if (header >= 40 && header <= size - 14) {
    width = int32_t(Le32(data + 18));
    height = int32_t(Le32(data + 22));
    bpp = int(Le16(data + 28));
    compression = Le32(data + 30);
    if (header >= 36) colours = Le32(data + 46);
    palette_entry = 4;
  } else {
    return r;
  }
  // Plain rows only (bit fields count as plain for 32-bit files in the usual order).
  if (compression != 0 && !(compression == 3 && bpp == 32)) return r;
  if (bpp != 8 && bpp != 24 && bpp != 32) return r;
  bool top_down = height < 0;
  if (top_down) height = -height;
  if (width < 1 || height < 1 || width > kMaxPageSide || height > kMaxPageSide ||
      uint64_t(width) * uint64_t(height) > kMaxPicturePixels)
    return r;
  size_t pos = 14 + size_t(header);
  if (header == 40 && compression == 3) pos += 12;  // the three masks follow the short header
  size_t entries = 0;
  if (bpp == 8) entries = colours != 0 && colours <= 256 ? colours : 256;
  const uint8_t* palette = data + pos;
  if (pos + entries * palette_entry > size) return r;
  pos += entries * palette_entry;
  // Deeper files may carry a palette too (the colour count says how long); the rows follow it.
  if (bpp != 8 && colours != 0 && colours <= (size - pos) / size_t(palette_entry)) pos += size_t(colours) * palette_entry;
  // The rows follow the palette; an offset field pointing further on (a gap) is honoured.
  uint32_t offbits = Le32(data + 10);
  if (offbits > pos && offbits < size) pos = offbits;
  size_t row_bytes = ((size_t(width) * bpp + 31) / 32) * 4;
  if (row_bytes * size_t(height) > size - pos) return r;
  const uint8_t* pixels = data + pos;
  int32_t w = int32_t(width), h = int32_t(height);
  auto src_row = [&](int32_t y) { return pixels + row_bytes * size_t(top_down ? y : h - 1 - y); };
  if (bpp == 8) {
    Page* p = CreatePage(w, h, true, true, false);
    for (size_t i = 0; i < entries; ++i) {
      p->palette[4 * i] = palette[palette_entry * i];
      p->palette[4 * i + 1] = palette[palette_entry * i + 1];
      p->palette[4 * i + 2] = palette[palette_entry * i + 2];
      p->palette[4 * i + 3] = 0;
    }
    for (size_t i = entries; i < 256; ++i) std::memset(p->palette + 4 * i, 0, 4);
    for (int32_t y = 0; y < h; ++y) std::memcpy(Row(p, y), src_row(y), size_t(w));
    r.colour = p;
    return r;
  }
  Page* p = CreatePage(w, h, false, true, false);
  if (bpp == 24) {
    for (int32_t y = 0; y < h; ++y) std::memcpy(Row(p, y), src_row(y), size_t(w) * 3);
    r.colour = p;
    return r;
  }
  Page* a = CreatePage(w, h, true, true, false);
  bool any_alpha = false;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = src_row(y);
    uint8_t* c = Row(p, y);
    uint8_t* m = Row(a, y);
    for (int32_t x = 0; x < w; ++x) {
      c[3 * x] = s[4 * x];
      c[3 * x + 1] = s[4 * x + 1];
      c[3 * x + 2] = s[4 * x + 2];
      any_alpha |= s[4 * x + 3] != 0;
      m[x] = uint8_t(255 - s[4 * x + 3]);
    }
  }
  r.colour = p;
  if (any_alpha)
    r.alpha = a;
  else
    FreePage(a, true);
  return r;
}

}  // namespace vk
