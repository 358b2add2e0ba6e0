// Fuzz target: RCT files (headers, plain, differential and scrambled data) and the bare unpacker.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "graphics/page.h"
#include "graphics/picture_codec.h"
#include "graphics/picture_key.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static uint32_t table[256];
  static bool ready = false;
  if (!ready) {
    vk::MakeKeyTable("fuzz", table);
    ready = true;
  }
  vk::DecodedPicture d = vk::DecodeRct(data, size, table);
  if (d.colour) vk::FreePage(d.colour, true);
  // The bare stream on a small picture whose size comes from the first two bytes.
  if (size >= 2) {
    int w = 1 + data[0] % 64, h = 1 + data[1] % 64;
    std::vector<uint8_t> out(size_t(w) * h * 3);
    vk::UnpackRct(data + 2, size - 2, out.data(), w, h);
  }
  return 0;
}
