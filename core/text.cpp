// Shift-JIS character iteration, case mapping, comparison, CRC-32 and charset conversion.
#include "core/text.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <mutex>

namespace vk {

// Walks CP932 text in steps of CharLength, so a trail byte that looks like an ASCII letter is not
// taken for one. Counting, case mapping and comparison share that walk, while the name hash runs
// over the raw bytes and so depends on case and encoding. Conversions go through iconv and carry
// on past bad input, reporting it through the ok flag.
size_t CharCount(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); i += CharLength(s, i)) ++n;
  return n;
}

// For the bytes 82 A0 41, index 1 gives offset 2, and index 5 stops at the size, 3.
size_t CharOffset(std::string_view s, size_t n) {
  size_t i = 0;
  while (n > 0 && i < s.size()) {
    i += CharLength(s, i);
    --n;
  }
  return i < s.size() ? i : s.size();
}

namespace {
template <typename F>
std::string MapAscii(std::string_view s, F f) {
  std::string out(s);
  for (size_t i = 0; i < out.size();) {
    size_t len = CharLength(out, i);
    // A trail byte can be 0x61, the code of 'a'; mapping it would turn the character into another
    // one.
    if (len == 1) out[i] = f((unsigned char)out[i]);
    i += len;
  }
  return out;
}
char Upper(unsigned char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : char(c); }
char Lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : char(c); }

// Compares character by character; a double-byte character compares by its two bytes.
int Compare(std::string_view a, std::string_view b, bool fold) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    size_t la = CharLength(a, i), lb = CharLength(b, j);
    unsigned ca = (unsigned char)a[i], cb = (unsigned char)b[j];
    if (la == 1 && fold) ca = (unsigned char)Upper(ca);
    if (lb == 1 && fold) cb = (unsigned char)Upper(cb);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (la == 2 && lb == 2 && a[i + 1] != b[j + 1]) return (unsigned char)a[i + 1] < (unsigned char)b[j + 1] ? -1 : 1;
    // The first bytes match but one is a lone lead byte, cut off at the end or before a NUL; it
    // sorts before the full character.
    if (la != lb) return la < lb ? -1 : 1;
    i += la;
    j += lb;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[i] = c;
  }
  return t;
}
constexpr auto kCrcTable = MakeCrcTable();

std::string Convert(const char* to, const char* from, std::string_view in, bool* ok, const char* bad) {
  if (ok) *ok = true;
  iconv_t cd = iconv_open(to, from);
  if (cd == (iconv_t)-1) {
    if (ok) *ok = false;
    return std::string(in);
  }
  std::string out;
  out.reserve(in.size() * 3 / 2 + 4);
  char buf[1024];
  char* src = const_cast<char*>(in.data());
  size_t left = in.size();
  while (left > 0) {
    char* dst = buf;
    size_t room = sizeof buf;
    size_t r = iconv(cd, &src, &left, &dst, &room);
    out.append(buf, size_t(dst - buf));
    // E2BIG only means that buf is full: src and left have already moved on, so the next pass
    // continues from there.
    if (r == (size_t)-1 && errno != E2BIG) {
      // An unconvertible or cut-off sequence: mark it and skip one byte.
      if (ok) *ok = false;
      out += bad ? std::string(bad) : std::string(1, *src);
      ++src;
      --left;
      // Puts the converter back in its initial state before it resumes after the skipped byte.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  iconv_close(cd);
  return out;
}
}  // namespace

std::string UpperCase(std::string_view s) { return MapAscii(s, Upper); }
std::string LowerCase(std::string_view s) { return MapAscii(s, Lower); }
int CompareText(std::string_view a, std::string_view b) { return Compare(a, b, false); }
int CompareTextNoCase(std::string_view a, std::string_view b) { return Compare(a, b, true); }

uint32_t Crc32Update(uint32_t crc, const void* data, size_t size) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  // Undoes the final inversion of the previous call, so hashing in pieces equals hashing in one
  // go; a crc of 0 starts from all ones.
  uint32_t c = ~crc;
  for (size_t i = 0; i < size; ++i) c = kCrcTable[(c ^ p[i]) & 0xFF] ^ (c >> 8);
  return ~c;
}

uint32_t NameHash(std::string_view bytes) { return Crc32Update(0, bytes.data(), bytes.size()); }

std::string Cp932ToUtf8(std::string_view cp932, bool* ok) { return Convert("UTF-8", "CP932", cp932, ok, "\xEF\xBF\xBD"); }
std::string Utf8ToCp932(std::string_view utf8, bool* ok) { return Convert("CP932", "UTF-8", utf8, ok, nullptr); }

}  // namespace vk
