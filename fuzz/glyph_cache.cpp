// Fuzz target: loading a glyph cache file damaged by field edits and truncation, then drawing from what loaded.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/text.h"
#include "graphics/page.h"
#include "savedata/savedata.h"
#include "text/text.h"

namespace {

using namespace vk::glyph_file;

constexpr int32_t kWidthFieldAsked = 40, kHeightFieldAsked = 80;  // a 20-pixel face of width 10

const std::string& Face() {
  static const std::string face = vk::Utf8ToCp932("ＭＳ ゴシック");
  return face;
}
const std::string& Text() {
  static const std::string text = vk::Utf8ToCp932("あいうえお漢字Ab");
  return text;
}

// A good file: the characters of the text, each 20 rows of its advance, with a pattern.
const std::vector<uint8_t>& BaseImage() {
  // The image is built once and shared between runs. The seven two-byte characters take 20 × 20 =
  // 400 bytes each and the two letters 9 × 20 = 180 each, so 3160 of the 0x80000 data bytes are
  // used.
  static const std::vector<uint8_t> image = [] {
    vk::GlyphCache c;
    c.face = Face();
    c.width_field = kWidthFieldAsked;
    c.height_field = kHeightFieldAsked;
    c.widths.assign(65536, 0);
    c.offsets.assign(65536, 0);
    c.data.assign(0x80000, 0);
    const std::string& t = Text();
    for (size_t i = 0; i < t.size();) {
      size_t n = vk::CharLength(t, i);
      // The first byte of a character is the low byte of its code: あ, stored as 82 A0, gives
      // 0xA082. A code therefore stays below 65536 and fits both tables.
      uint32_t code = uint8_t(t[i]) | (n == 2 ? uint32_t(uint8_t(t[i + 1])) << 8 : 0);
      const uint32_t a = n == 2 ? 20 : 9;
      c.widths[code] = uint8_t(a);
      // The offset is taken before the used count grows, so the first character sits at 0 and the
      // second at 400.
      c.offsets[code] = c.used;
      for (uint32_t k = 0; k < a * 20; ++k) c.data[c.used + k] = uint8_t(k * 7 + code);
      c.used += a * 20;
      i += n;
    }
    return vk::GlyphCacheImage(c);
  }();
  return image;
}

// Reads little-endian and advances the caller's pointer and size, so 34 12 gives 0x1234. Input
// that ends early leaves the missing high bytes zero.
uint32_t Take(const uint8_t*& data, size_t& size, size_t n) {
  uint32_t v = 0;
  for (size_t k = 0; k < n && size > 0; ++k, --size) v |= uint32_t(*data++) << (8 * k);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static vk::Page* page = vk::CreatePage(200, 24, false, true, false);
  // Edits go into a copy, since the shared image must stay good for the next run.
  std::vector<uint8_t> image = BaseImage();
  // Edits of seven bytes each: kind, character code, value.
  const size_t edits = Take(data, size, 1) % 16;
  // An edit is taken only when all its 1 + 2 + 4 bytes are there.
  for (size_t e = 0; e < edits && size >= 7; ++e) {
    const uint32_t kind = Take(data, size, 1) % 7;
    const uint32_t code = Take(data, size, 2);
    const uint32_t value = Take(data, size, 4);
    switch (kind) {
      case 0:
        image[kWidthTable + code] = uint8_t(value);
        break;
      case 1:
        vk::PutU32(&image[kOffsetTable + 4 * code], value);
        break;
      case 2:
        vk::PutU32(&image[kUsed], value);
        break;
      case 3:
        vk::PutU32(&image[(code & 1) ? kHeightField : kWidthField], value);
        break;
      case 4:
        image[kHeaderSize + value % (image.size() - kHeaderSize)] = uint8_t(code);
        break;
      case 5:
        image[code % kFaceSize] = uint8_t(value);
        break;
      case 6:
        // The new length runs from 0 to 63 bytes more than the present one; added bytes take the
        // low byte of the code.
        image.resize(value % (image.size() + 64), uint8_t(code));
        break;
    }
    // The data byte edit divides by the size past the header, so editing stops before that could
    // be zero or wrap around.
    if (image.size() <= kHeaderSize) break;
  }
  std::vector<uint8_t> bytes = image;
  if (bytes.empty()) bytes.push_back(0);  // fmemopen wants a buffer
  FILE* f = fmemopen(bytes.data(), bytes.size(), "rb");
  if (!f) return 0;
  vk::GlyphCache loaded;
  // The size given is that of the image, so an empty one is announced as 0 although the stream
  // holds one filler byte.
  const bool ok = vk::ReadGlyphCacheFile(f, image.size(), Face(), kWidthFieldAsked, kHeightFieldAsked, &loaded);
  std::fclose(f);
  // Refusing a damaged file is a valid outcome; only a file that was accepted is checked further.
  if (!ok) return 0;
  // What loaded writes an image that loads again as the same cache.
  std::vector<uint8_t> again = vk::GlyphCacheImage(loaded);
  FILE* g = fmemopen(again.data(), again.size(), "rb");
  vk::GlyphCache reloaded;
  if (!g || !vk::ReadGlyphCacheFile(g, again.size(), Face(), kWidthFieldAsked, kHeightFieldAsked, &reloaded))
    __builtin_trap();
  std::fclose(g);
  // This has to come before the loaded cache is moved from below. The glyph pixels themselves are
  // not compared.
  if (reloaded.widths != loaded.widths || reloaded.offsets != loaded.offsets || reloaded.used != loaded.used)
    __builtin_trap();
  // A line drawn from the loaded glyphs.
  vk::CurrentGlyphCache() = std::move(loaded);
  vk::TextStyle s = vk::DefaultTextStyle();
  s.page = page->handle;
  s.cache_valid = 1;
  vk::Rect r;
  vk::RenderText(s, page, Text(), &r);
  // The current cache outlives the call, so it is dropped to keep these glyphs out of the next
  // run.
  vk::DropGlyphCache();
  return 0;
}
