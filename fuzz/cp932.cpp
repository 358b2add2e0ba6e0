// Fuzz target: CP932 text through character walks, case mapping, comparison, the UTF-8 conversions and the
// resource names built on them; a file on disk is found under the name a script gives it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/text.h"
#include "resources/internal.h"
#include "resources/mount.h"

namespace {

bool ValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = (unsigned char)s[i];
    size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if (((unsigned char)s[i + k] & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

int Sign(int v) { return (v > 0) - (v < 0); }

// Separators the host sees: every '/' (one after a lead byte is no character of CP932 and stays a byte),
// and '\' standing as a character of its own ('\' after a lead byte is a trail byte).
size_t Separators(std::string_view cp932) {
  size_t n = 0;
  for (size_t i = 0; i < cp932.size();) {
    size_t len = vk::CharLength(cp932, i);
    if (len == 1 && (cp932[i] == '/' || cp932[i] == '\\')) ++n;
    if (len == 2 && cp932[i + 1] == '/') ++n;
    i += len;
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  const size_t cut = size ? data[0] % (size + 1) : 0;
  const std::string_view a = all.substr(0, cut), b = all.substr(cut);

  // Character walks stay inside the text and agree with each other.
  const size_t count = vk::CharCount(all);
  if (count > size || vk::CharOffset(all, count) != size) __builtin_trap();
  for (size_t k = 0, last = 0; k <= count; ++k) {
    size_t at = vk::CharOffset(all, k);
    if (at > size || (k > 0 && at <= last && at != size)) __builtin_trap();
    last = at;
  }

  // Case mapping keeps lengths and trail bytes; comparisons are orders.
  const std::string up = vk::UpperCase(all), low = vk::LowerCase(all);
  if (up.size() != size || low.size() != size) __builtin_trap();
  if (vk::CompareTextNoCase(up, low) != 0 || vk::CompareTextNoCase(all, up) != 0) __builtin_trap();
  if (vk::CompareText(all, all) != 0 || vk::CompareText(up, vk::UpperCase(low)) != 0) __builtin_trap();
  if (Sign(vk::CompareText(a, b)) != -Sign(vk::CompareText(b, a))) __builtin_trap();
  if (Sign(vk::CompareTextNoCase(a, b)) != -Sign(vk::CompareTextNoCase(b, a))) __builtin_trap();
  if ((vk::CompareText(a, b) == 0) != (a == b)) __builtin_trap();

  // The conversions always give text of the other side, and UTF-8 that came from CP932 comes back the same.
  bool ok = true;
  const std::string utf8 = vk::Cp932ToUtf8(all, &ok);
  if (!ValidUtf8(utf8)) __builtin_trap();
  if (ok) {
    bool back_ok = true;
    const std::string back = vk::Utf8ToCp932(utf8, &back_ok);
    if (!back_ok) __builtin_trap();
    bool again_ok = true;
    if (vk::Cp932ToUtf8(back, &again_ok) != utf8 || !again_ok) __builtin_trap();
  }
  bool from_ok = true;
  const std::string as_cp932 = vk::Utf8ToCp932(all, &from_ok);
  if (from_ok && ValidUtf8(all)) {
    bool again_ok = true;
    if (vk::Cp932ToUtf8(as_cp932, &again_ok) != all || !again_ok) __builtin_trap();
  }

  // Host paths turn exactly the separators a script wrote.
  const std::string host = vk::HostPath(all);
  size_t slashes = 0;
  for (char c : host) slashes += c == '/';
  if (slashes != Separators(all)) __builtin_trap();

  // A bare name's file on disk, in any ASCII case, is found under the name (lookups are by hash, then by name).
  const std::string_view bare = vk::BareName(all);
  if (bare.size() > size || all.compare(size - bare.size(), bare.size(), bare) != 0) __builtin_trap();
  const vk::res::NameKey key = vk::res::MakeKey(all);
  if (key.hash != vk::ResourceNameHash(all) || key.hash != vk::res::MakeKey(up).hash) __builtin_trap();
  bool name_ok = true;
  const std::string disk = vk::Cp932ToUtf8(bare, &name_ok);
  bool round_ok = true;
  if (name_ok && bare.find('\0') == std::string_view::npos && vk::Utf8ToCp932(disk, &round_ok) == bare && round_ok) {
    if (vk::DiskNameHash(disk) != key.hash || !vk::res::MatchesKey(disk, key)) __builtin_trap();
    std::string shouted = disk;
    for (char& c : shouted)
      if (c >= 'a' && c <= 'z') c = char(c - 32);
    if (vk::DiskNameHash(shouted) != key.hash || !vk::res::MatchesKey(shouted, key)) __builtin_trap();
  }
  return 0;
}
