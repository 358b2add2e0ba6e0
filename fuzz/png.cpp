// Fuzz target: the PNG reader.
#include <cstddef>
#include <cstdint>

#include "graphics/page.h"
#include "graphics/picture_codec.h"

// Decodes the whole input as a PNG and frees whichever of the colour and alpha pages came back.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vk::DecodedPicture d = vk::DecodePng(data, size);
  if (d.colour) vk::FreePage(d.colour, true);
  if (d.alpha) vk::FreePage(d.alpha, true);
  return 0;
}
