// Fuzz target: Ogg Vorbis decoding of a file held in memory, pulled in small pieces.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sound/decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vk::OggDecoder dec;
  std::string why;
  if (!dec.Open(vk::MemoryReader(data, size), size, &why)) return 0;
  vk::PcmFormat f = dec.Format();
  if (f.channels < 1 || f.channels > 2) __builtin_trap();
  std::vector<int16_t> out(size_t(f.channels) * 1500);
  // A bounded number of pulls: every pull either gives samples or reaches the end.
  for (int i = 0; i < 2000; ++i) {
    size_t got = dec.Decode(out.data(), out.size());
    if (got > out.size() || got % size_t(f.channels) != 0) __builtin_trap();
    if (got < out.size()) break;
  }
  return 0;
}
