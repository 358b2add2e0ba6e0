// Fuzz target: the picture converter's writers. Pixels made from the bytes, or a PNG or BMP the bytes hold, are
// written as RCT (plain, differential, scrambled) and RC8 files, and those files read back to the same pixels.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/page.h"
#include "graphics/picture_codec.h"
#include "graphics/picture_encode.h"
#include "graphics/picture_key.h"

namespace {

bool SamePixels(const vk::Page* a, const vk::Page* b) {
  if (!a || !b || a->width != b->width || a->height != b->height || a->is_8bit != b->is_8bit) return false;
  const size_t row = size_t(a->width) * (a->is_8bit ? 1 : 3);
  for (int32_t y = 0; y < a->height; ++y)
    if (std::memcmp(vk::Row(a, y), vk::Row(b, y), row) != 0) return false;
  return true;
}

// Fills the page from the bytes, repeating them, so that runs and copies come from the input's own patterns.
void Fill(vk::Page* p, const uint8_t* data, size_t size) {
  const size_t row = size_t(p->width) * (p->is_8bit ? 1 : 3);
  size_t k = 0;
  for (int32_t y = 0; y < p->height; ++y)
    for (size_t x = 0; x < row; ++x) vk::Row(p, y)[x] = size ? data[k++ % size] : 0;
}

void CheckRct(const vk::Page* page, const vk::Page* base, bool scramble, const std::string& key) {
  vk::RctWriteOptions o;
  o.base = base;
  o.base_name = "base.rct";
  o.scramble = scramble;
  if (scramble) vk::MakeKeyTable(key, o.key_table);
  std::string error;
  std::vector<uint8_t> file = vk::WriteRct(page, o, &error);
  if (file.empty()) {
    // Only a differential picture may be refused: a pure red pixel that differs from the base.
    if (!base || error.empty()) __builtin_trap();
    return;
  }
  vk::DecodedPicture d = vk::DecodeRct(file.data(), file.size(), o.key_table);
  if (!d.colour || d.damaged || d.alpha) __builtin_trap();
  if (base) {
    if (d.base_name != o.base_name || !vk::ApplyDifferential(d.colour, base)) __builtin_trap();
  } else if (!d.base_name.empty()) {
    __builtin_trap();
  }
  if (!SamePixels(page, d.colour)) __builtin_trap();
  vk::FreePage(d.colour, true);

  // The bare stream unpacks to the same packed pixels.
  if (!base) {
    std::vector<uint8_t> px(size_t(page->width) * page->height * 3);
    for (int32_t y = 0; y < page->height; ++y)
      std::memcpy(px.data() + size_t(y) * page->width * 3, vk::Row(page, y), size_t(page->width) * 3);
    std::vector<uint8_t> packed = vk::CompressRct(px.data(), page->width, page->height);
    std::vector<uint8_t> out(px.size());
    if (!vk::UnpackRct(packed.data(), packed.size(), out.data(), page->width, page->height) || out != px)
      __builtin_trap();
  }
}

void CheckRc8(const vk::Page* page) {
  std::vector<uint8_t> file = vk::WriteRc8(page);
  vk::DecodedPicture d = vk::DecodeRc8(file.data(), file.size());
  if (!d.colour || d.damaged || !SamePixels(page, d.colour)) __builtin_trap();
  for (int i = 0; i < 256; ++i)
    if (std::memcmp(page->palette + 4 * i, d.colour->palette + 4 * i, 3) != 0) __builtin_trap();
  vk::FreePage(d.colour, true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint8_t mode = data[0];
  if (mode & 1) {
    // A file the converter is given: PNG or BMP, then each of the forms it writes.
    vk::DecodedPicture in = vk::DecodePng(data + 1, size - 1);
    if (!in.colour) in = vk::DecodeBmp(data + 1, size - 1);
    if (!in.colour) return 0;
    if (uint64_t(in.colour->width) * in.colour->height <= 256 * 256) {
      if (in.colour->is_8bit) {
        CheckRc8(in.colour);
      } else {
        CheckRct(in.colour, nullptr, false, "");
        CheckRct(in.colour, nullptr, true, "key");
        vk::Page* base = vk::CopyPage(in.colour, true);
        if (base->width > 1) vk::Row(base, 0)[0] ^= 0x55;
        CheckRct(in.colour, base, (mode & 2) != 0, "key");
        vk::FreePage(base, true);
      }
    }
    vk::FreePage(in.colour, true);
    if (in.alpha) {
      if (uint64_t(in.alpha->width) * in.alpha->height <= 256 * 256) CheckRc8(in.alpha);
      vk::FreePage(in.alpha, true);
    }
    return 0;
  }

  // Pixels of the bytes on a small picture whose shape the first bytes give.
  const int32_t width = 1 + data[1] % 96, height = 1 + data[2] % 64;
  const uint8_t* px = data + 3;
  const size_t n = size - 3;
  if (mode & 2) {
    vk::Page* page = vk::CreatePage(width, height, true, true, true);
    Fill(page, px, n);
    for (int i = 0; i < 256 * 4; ++i) page->palette[i] = uint8_t(i * 7 + mode);
    CheckRc8(page);
    vk::FreePage(page, true);
    return 0;
  }
  vk::Page* page = vk::CreatePage(width, height, false, true, true);
  Fill(page, px, n);
  vk::Page* base = nullptr;
  if (mode & 4) {
    // A base that agrees with the picture in places, and may hold pure red where the picture does not.
    base = vk::CreatePage(width, height, false, true, true);
    Fill(base, px + n / 2, n - n / 2);
    for (int32_t y = 0; y < height; y += 2) std::memcpy(vk::Row(base, y), vk::Row(page, y), size_t(width) * 3);
  }
  CheckRct(page, base, (mode & 8) != 0, std::string(reinterpret_cast<const char*>(px), n < 8 ? n : 8));
  if (base) vk::FreePage(base, true);
  vk::FreePage(page, true);
  return 0;
}
