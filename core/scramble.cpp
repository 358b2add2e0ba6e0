// The key table of scrambled script object files and the XOR that applies it.
#include "core/scramble.h"

#include <array>
#include <cstring>

namespace vk {
namespace {
// The table is filled once from a fixed xorshift sequence; the compiler uses
// the same table through this file, so only this seed defines the format.
constexpr std::array<uint8_t, 1024> MakeKey() {
  std::array<uint8_t, 1024> k{};
  uint32_t x = 0x56454C4Bu;  // "VELK"
  for (size_t i = 0; i < k.size(); ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    k[i] = uint8_t(x >> 11);
  }
  return k;
}
constexpr std::array<uint8_t, 1024> kKey = MakeKey();
}  // namespace

const uint8_t kScrambleKey[1024] = {
#define VK_K(i) kKey[i], kKey[i + 1], kKey[i + 2], kKey[i + 3], kKey[i + 4], kKey[i + 5], kKey[i + 6], kKey[i + 7]
#define VK_K64(i) VK_K(i), VK_K(i + 8), VK_K(i + 16), VK_K(i + 24), VK_K(i + 32), VK_K(i + 40), VK_K(i + 48), VK_K(i + 56)
    VK_K64(0),   VK_K64(64),  VK_K64(128), VK_K64(192), VK_K64(256), VK_K64(320), VK_K64(384), VK_K64(448),
    VK_K64(512), VK_K64(576), VK_K64(640), VK_K64(704), VK_K64(768), VK_K64(832), VK_K64(896), VK_K64(960),
#undef VK_K64
#undef VK_K
};

void ScrambleBlock(uint8_t* block, size_t size) {
  size_t whole = size / 1024 * 1024;
  for (size_t at = 0; at < whole; at += 1024) {
    for (size_t w = 0; w < 256; ++w) {
      uint32_t v, k;
      std::memcpy(&v, block + at + 4 * w, 4);
      std::memcpy(&k, kScrambleKey + 4 * w, 4);
      v ^= k;
      std::memcpy(block + at + 4 * w, &v, 4);
    }
  }
  for (size_t i = whole; i < size; ++i) block[i] ^= kScrambleKey[i - whole];
}

}  // namespace vk
