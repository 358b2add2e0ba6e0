// Writing 24-bit blue-green-red pictures as PNG files (used for screenshots and by the picture tools).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace vk {

// rows: height rows of stride bytes, each width pixels of blue, green, red.
// Returns false with *error when the file cannot be written; a file already under the name stays as it was.
bool WritePngBgr(const std::string& path, int width, int height, const uint8_t* rows, size_t stride,
                 std::string* error);

}  // namespace vk
