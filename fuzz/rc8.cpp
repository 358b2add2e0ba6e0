// Fuzz target: RC8 files and the bare 8-bit unpacker.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "graphics/page.h"
#include "graphics/picture_codec.h"

// Decodes the input as an RC8 file, then takes two bytes as a width and height of 1 to 64 and
// unpacks the rest as a bare stream.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vk::DecodedPicture d = vk::DecodeRc8(data, size);
  if (d.colour) vk::FreePage(d.colour, true);
  if (size >= 2) {
    int w = 1 + data[0] % 64, h = 1 + data[1] % 64;
    std::vector<uint8_t> out(size_t(w) * h);
    vk::UnpackRc8(data + 2, size - 2, out.data(), w, h);
  }
  return 0;
}
