// The RCT and RC8 compressor: at every position the longest copy over the offset table, else a literal pixel.
#include "graphics/picture_encode.h"

#include <cstring>

#include "graphics/picture_codec.h"
#include "graphics/picture_key.h"

namespace vk {
namespace {

// Turns pages into RCT and RC8 file bytes. WriteRct and WriteRc8 pack the page rows without stride
// padding, run them through Compress and put the header in front. For RCT, a differential base
// changes the packed pixels before compression, while scrambling works on the compressed bytes, so
// these steps cannot trade places. The 16- and 32-bit writers store the low byte first, for run
// lengths and header fields alike.
void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// Searches greedily: pixels without a usable copy pile up between literal_start and i and are
// flushed when a copy is found or the picture ends. Code bytes below 128 announce literals, those
// from 128 on copies.
template <int kPixel>
std::vector<uint8_t> Compress(const uint8_t* px, int32_t width, int32_t height) {
  constexpr int kTable = kPixel == 3 ? 32 : 16;
  const CopyOffset* table = kPixel == 3 ? kRctOffsets : kRc8Offsets;
  // An RCT copy pays off from one pixel, one byte instead of three; an RC8 copy code cannot
  // express fewer than three pixels.
  constexpr size_t kMinCopy = kPixel == 3 ? 1 : 3;
  constexpr size_t kMaxCopy = kPixel == 3 ? 65535 + 4 : 65535 + 10;
  constexpr size_t kMaxLiteral = 65535 + 128;
  const size_t count = size_t(width) * size_t(height);
  std::vector<uint8_t> out;
  out.reserve(count * kPixel / 2 + 16);
  if (count == 0) return out;
  ptrdiff_t offsets[kTable];  // in pixels
  for (int i = 0; i < kTable; ++i) offsets[i] = table[i].dx + ptrdiff_t(table[i].dy) * width;
  auto same = [&](size_t a, size_t b) { return std::memcmp(px + a * kPixel, px + b * kPixel, kPixel) == 0; };

  // The first pixel has nothing before it to copy, so it is stored raw without a code byte.
  out.insert(out.end(), px, px + kPixel);
  size_t literal_start = 1, i = 1;
  auto flush_literals = [&](size_t end) {
    while (literal_start < end) {
      size_t run = std::min(end - literal_start, kMaxLiteral);
      // Runs of 1 to 127 fit in the code byte as run - 1; a run of 300 becomes 127, 172, 0.
      if (run >= 128) {
        out.push_back(127);
        Put16(out, uint32_t(run - 128));
      } else {
        out.push_back(uint8_t(run - 1));
      }
      out.insert(out.end(), px + literal_start * kPixel, px + (literal_start + run) * kPixel);
      literal_start += run;
    }
  };
  while (i < count) {
    size_t best_len = 0;
    int best = -1;
    for (int k = 0; k < kTable; ++k) {
      ptrdiff_t off = offsets[k];
      // In a narrow picture an offset can reach zero or more (dx 2, dy -1 at width 2 gives 0),
      // which would point at pixels not yet decoded.
      if (off >= 0 || size_t(-off) > i) continue;
      size_t limit = std::min(kMaxCopy, count - i), len = 0;
      // The decoder copies forward from already written output, so the
      // comparison may run into the pixels being copied (repeating a pattern).
      while (len < limit && same(i + len, i + len + off)) ++len;
      if (len > best_len) {
        best_len = len;
        best = k;
        if (len == limit) break;
      }
    }
    // The pixel stays in the pending literal run because literal_start does not move.
    if (best_len < kMinCopy) {
      ++i;
      continue;
    }
    flush_literals(i);
    if (kPixel == 3) {
      // Lengths 1 to 3 sit in the low two bits: entry 5 with length 2 gives 128 | 20 | 1 = 149.
      if (best_len >= 4) {
        out.push_back(uint8_t(128 | best << 2 | 3));
        Put16(out, uint32_t(best_len - 4));
      } else {
        out.push_back(uint8_t(128 | best << 2 | (best_len - 1)));
      }
    } else {
      // Entry 2 with length 12 gives 128 | 16 | 7 = 151, then 2, 0.
      if (best_len >= 10) {
        out.push_back(uint8_t(128 | best << 3 | 7));
        Put16(out, uint32_t(best_len - 10));
      } else {
        out.push_back(uint8_t(128 | best << 3 | (best_len - 3)));
      }
    }
    i += best_len;
    literal_start = i;
  }
  flush_literals(count);
  return out;
}

// The pixel size must match the page's depth, since width * pixel bytes are taken from each row.
std::vector<uint8_t> Packed(const Page* page, int pixel) {
  std::vector<uint8_t> px(size_t(page->width) * page->height * pixel);
  for (int32_t y = 0; y < page->height; ++y)
    std::memcpy(px.data() + size_t(y) * page->width * pixel, Row(page, y), size_t(page->width) * pixel);
  return px;
}

}  // namespace

std::vector<uint8_t> CompressRct(const uint8_t* pixels, int32_t width, int32_t height) {
  return Compress<3>(pixels, width, height);
}
std::vector<uint8_t> CompressRc8(const uint8_t* pixels, int32_t width, int32_t height) {
  return Compress<1>(pixels, width, height);
}

std::vector<uint8_t> WriteRct(const Page* page, const RctWriteOptions& o, std::string* error) {
  std::vector<uint8_t> px = Packed(page, 3);
  if (o.base) {
    if (o.base->is_8bit || o.base->width != page->width || o.base->height != page->height) {
      if (error) *error = "the base picture must be true colour and of the same size";
      return {};
    }
    for (int32_t y = 0; y < page->height; ++y)
      for (int32_t x = 0; x < page->width; ++x) {
        uint8_t* p = px.data() + (size_t(y) * page->width + x) * 3;
        const uint8_t* b = Row(o.base, y) + 3 * x;
        // A pixel that is pure red in both pictures also passes here, and the base supplies it
        // again.
        if (std::memcmp(p, b, 3) == 0) {
          p[0] = 0, p[1] = 0, p[2] = 255;
        } else if (p[0] == 0 && p[1] == 0 && p[2] == 255) {
          if (error)
            *error = "pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                     ") is pure red and differs from the base; a differential picture cannot hold it";
          return {};
        }
      }
  }
  std::vector<uint8_t> data = CompressRct(px.data(), page->width, page->height);
  if (o.scramble) {
    // The trailer is added before the XOR, so it is scrambled too and counts in the size field.
    data.push_back(kScrambleTrailer[0]);
    data.push_back(kScrambleTrailer[1]);
    ScrambleBytes(data.data(), data.size(), o.key_table);
  }
  std::vector<uint8_t> out(kPictureMagic, kPictureMagic + 4);
  const char* sig = o.base ? (o.scramble ? "TS01" : "TC01") : (o.scramble ? "TS00" : "TC00");
  out.insert(out.end(), sig, sig + 4);
  Put32(out, uint32_t(page->width));
  Put32(out, uint32_t(page->height));
  Put32(out, uint32_t(data.size()));
  if (o.base) {
    // The stored length includes the closing NUL, so a four-letter name gives 5.
    Put16(out, uint32_t(o.base_name.size() + 1));
    out.insert(out.end(), o.base_name.begin(), o.base_name.end());
    out.push_back(0);
  }
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

std::vector<uint8_t> WriteRc8(const Page* page) {
  std::vector<uint8_t> px = Packed(page, 1);
  std::vector<uint8_t> data = CompressRc8(px.data(), page->width, page->height);
  std::vector<uint8_t> out(kPictureMagic, kPictureMagic + 4);
  out.insert(out.end(), {'8', '_', '0', '0'});
  Put32(out, uint32_t(page->width));
  Put32(out, uint32_t(page->height));
  Put32(out, uint32_t(data.size()));
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c) out.push_back(page->palette[4 * i + c]);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

}  // namespace vk
