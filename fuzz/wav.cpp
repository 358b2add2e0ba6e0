// Fuzz target: the WAV chunk walk and Microsoft ADPCM decoding of whatever data it finds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sound/decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vk::WavInfo info;
  std::string why;
  if (!vk::ParseWav(vk::MemoryReader(data, size), size, &info, &why)) return 0;
  // The offset is tested first, so the subtraction cannot wrap; adding offset and size instead
  // could overflow and let a bad range through.
  if (info.data_offset > size || info.data_size > size - info.data_offset) __builtin_trap();
  if (info.read_chunk == 0 || info.output.BlockAlign() <= 0) __builtin_trap();
  if (info.tag == 2) {
    std::vector<int16_t> out;
    vk::DecodeAdpcm(info, data + info.data_offset, info.data_size, &out);
    // Samples are 16 bits wide, so the count is doubled to compare with the predicted byte size.
    if (out.size() * 2 != vk::AdpcmOutputBytes(info, info.data_size)) __builtin_trap();
    if (out.size() >= 512 && info.channels == 1) vk::CompressTime(&out);
  }
  return 0;
}
