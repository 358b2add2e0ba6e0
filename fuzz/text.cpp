// Fuzz target: drawing a line with script-chosen styles (sizes, pen, effect, cache state) and text bytes.
#include "text/text.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "graphics/page.h"

namespace {

int32_t Take(const uint8_t*& data, size_t& size) {
  int32_t v = 0;
  size_t n = size < 4 ? size : 4;
  std::memcpy(&v, data, n);
  data += n;
  size -= n;
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static vk::Page* page = vk::CreatePage(96, 48, false, true, true);
  static vk::Page* small = vk::CreatePage(7, 5, true, true, true);
  vk::TextStyle s = vk::DefaultTextStyle();
  const int32_t flags = Take(data, size);
  // Sizes stay small enough to keep each run quick; the guards for large ones are plain limits.
  s.height = Take(data, size) % 70;
  s.width = Take(data, size) % 50;
  s.x = Take(data, size);
  s.y = Take(data, size);
  if (flags & 256) s.x %= 200, s.y %= 100;  // mostly near the page, sometimes anywhere
  s.effect = Take(data, size);
  s.thicken = flags & 1;
  vk::SetAntialiasMode((flags >> 1) & 3);
  if (flags & 8) {
    vk::ResetGlyphCache(s.face_name, 4 * s.height + ((flags >> 4) & 3), 4 * s.width);
    s.cache_valid = 1;
  } else {
    vk::ResetGlyphCache("", 0, 0);
  }
  if (flags & 64) vk::SetWidthOverride(Take(data, size));
  std::string text(reinterpret_cast<const char*>(data), size);
  vk::Rect r;
  vk::RenderText(s, (flags & 128) ? small : page, text, &r);
  vk::MeasureText(s, text, true);
  return 0;
}
