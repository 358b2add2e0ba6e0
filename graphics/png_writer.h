// Writing PNG files to memory (the picture converter's output and test pictures).
#pragma once
#include <cstdint>
#include <vector>

#include "graphics/page.h"

namespace vk {

struct PngWriteOptions {
  const Page* alpha = nullptr;  // true-colour pages: written as an alpha channel (255 - value)
  bool interlace = false;       // Adam7
  bool grey = false;            // 8-bit pages: grey instead of a palette picture
  std::vector<uint8_t> trns;    // palette pictures: tRNS alpha per entry
};

// Empty on failure.
std::vector<uint8_t> WritePng(const Page* page, const PngWriteOptions& options = {});

}  // namespace vk
