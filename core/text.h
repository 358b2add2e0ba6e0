// Shift-JIS (code page 932) text helpers and the CRC-32 name hash shared by every subsystem.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vk {

// Lead bytes of double-byte characters: 0x81-0x9F and 0xE0-0xFC.
constexpr bool IsLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Length in bytes of the character starting at p (1 or 2; a lead byte at the
// end of the text, or followed by NUL, counts as a single byte).
inline size_t CharLength(std::string_view s, size_t pos) {
  if (pos < s.size() && IsLeadByte((unsigned char)s[pos]) && pos + 1 < s.size() && s[pos + 1] != '\0') return 2;
  return 1;
}

// Number of characters (double-byte characters count once).
size_t CharCount(std::string_view s);
// Byte offset of character index n (clamped to the text's length).
size_t CharOffset(std::string_view s, size_t n);

// ASCII-only case mapping that leaves the trail bytes of double-byte characters alone.
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);
// Multi-byte comparison: negative, 0 or positive; the ignore-case form folds ASCII letters only.
int CompareText(std::string_view a, std::string_view b);
int CompareTextNoCase(std::string_view a, std::string_view b);

// CRC-32 (reflected 0xEDB88320, initial and final XOR all ones) of the bytes.
uint32_t NameHash(std::string_view bytes);
// Continue a CRC-32 over more bytes: pass the previous result (0 to start).
uint32_t Crc32Update(uint32_t crc, const void* data, size_t size);

// Conversions between CP932 and UTF-8. Bytes that cannot be converted are kept
// as they are (CP932 to UTF-8: replaced by U+FFFD) and *ok is set to false.
std::string Cp932ToUtf8(std::string_view cp932, bool* ok = nullptr);
std::string Utf8ToCp932(std::string_view utf8, bool* ok = nullptr);

}  // namespace vk
