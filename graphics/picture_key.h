// Scrambled pictures: the key base table, the key table of a key string and the XOR pass (engine and vkpic).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vk {

extern const uint32_t kKeyBaseTable[256];
// The last two bytes of descrambled data; a scrambled picture without them is refused.
constexpr uint8_t kScrambleTrailer[2] = {0x5A, 0xA5};

// Word i is kKeyBaseTable[((S & 255) + i) & 255] ^ S with S the name hash of the key.
void MakeKeyTable(std::string_view key, uint32_t table[256]);
// XORs the bytes with the table applied cyclically; applying it twice restores them.
void ScrambleBytes(uint8_t* data, size_t size, const uint32_t table[256]);

}  // namespace vk
