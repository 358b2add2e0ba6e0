// The key table of scrambled script object files, shared by the engine and the script tools.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vk {

extern const uint8_t kScrambleKey[1024];

// XORs the block with the key table: whole 1024-byte pieces word by word
// (256 little-endian words), the tail byte by byte with the key's first bytes.
// Applying it twice gives the block back.
void ScrambleBlock(uint8_t* block, size_t size);

}  // namespace vk
