// Writing RCT and RC8 files: the compressor with literal runs and table copies, differential and scrambled RCT.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "graphics/page.h"

namespace vk {

// Compressed streams of packed pixels (3 bytes per pixel for RCT, 1 for RC8).
std::vector<uint8_t> CompressRct(const uint8_t* pixels, int32_t width, int32_t height);
std::vector<uint8_t> CompressRc8(const uint8_t* pixels, int32_t width, int32_t height);

struct RctWriteOptions {
  const Page* base = nullptr;  // differential: pixels equal to the base become pure red
  std::string base_name;       // name stored for the base picture
  bool scramble = false;
  uint32_t key_table[256] = {};
};

// A whole RCT file from a true-colour page. Empty with *error set when the
// picture cannot be stored (a differential picture with a pure red pixel that
// differs from the base, or a base of another size).
std::vector<uint8_t> WriteRct(const Page* page, const RctWriteOptions& options, std::string* error);
// A whole RC8 file from an 8-bit page (palette included).
std::vector<uint8_t> WriteRc8(const Page* page);

}  // namespace vk
