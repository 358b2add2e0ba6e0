// Fuzz target: a sound archive of either version written from the bytes, then its fields edited (entry count, hashes,
// offsets, sizes, the length); what mounts reads only inside the file, and an unedited archive gives back every file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/text.h"
#include "resources/archive.h"
#include "resources/mount.h"
#include "resources/resource.h"

namespace {

[[noreturn]] void Fatal(const std::string&) { throw 0; }
void Retry(const std::string&) { throw 1; }
void Notice(const std::string&) {}
const vk::ResourceBoxes kBoxes = {Retry, Notice, Fatal};

uint32_t Le32(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
         uint32_t(uint8_t(s[at + 3])) << 24;
}
void PutLe32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = char(v >> (8 * i));
}

std::string Name(size_t i) { return "file" + std::to_string(i) + ".dat"; }

std::string ReadAll(const std::string& path) {
  std::string out;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
  }
  return out;
}

void WriteAll(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  vk::SetResourceBoxes(&kBoxes);
  static const std::string dir =
      std::filesystem::temp_directory_path() / ("vkfuzz-fields-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/data.arc";

  // The files: what follows the edits, cut into up to eight pieces.
  const int version = (data[0] & 1) + 1;
  const size_t files = 1 + data[1] % 8;
  const size_t edits = data[2] % 16;
  size_t pos = 3 + edits * 6;
  if (pos > size) pos = size;
  std::vector<vk::ArcSource> sources;
  const size_t rest = size - pos;
  for (size_t i = 0; i < files; ++i) {
    size_t a = pos + rest * i / files, b = pos + rest * (i + 1) / files;
    sources.push_back({vk::NameHash(Name(i)), std::string(reinterpret_cast<const char*>(data) + a, b - a)});
  }
  if (!vk::WriteArchive(path, version, sources).empty()) std::abort();
  std::string bytes = ReadAll(path);

  // The edits: a field of the header or of a table record, set, nudged or made a telling value.
  const size_t record = version == 1 ? 8 : 12;
  const size_t records = version == 1 ? files + 1 : files;
  for (size_t e = 0; e < edits && 3 + e * 6 + 6 <= size; ++e) {
    const uint8_t* d = data + 3 + e * 6;
    const uint8_t kind = d[0], which = d[1];
    const uint32_t value = uint32_t(d[2]) | uint32_t(d[3]) << 8 | uint32_t(d[4]) << 16 | uint32_t(d[5]) << 24;
    size_t at;
    if ((kind & 3) == 0) {
      at = 16 + (which % 3) * 4;  // entry count, first data offset, reserved word
    } else if ((kind & 3) == 3) {
      // The length: cut or grown.
      size_t n = value % 64;
      if (value & 0x100) bytes.resize(bytes.size() > n ? bytes.size() - n : 0);
      else bytes.append(n, char(which));
      continue;
    } else {
      at = vk::kArcHeaderSize + (which % records) * record + ((kind >> 2) % (record / 4)) * 4;
    }
    if (at + 4 > bytes.size()) continue;
    uint32_t v = Le32(bytes, at);
    const uint32_t telling[] = {0, 1, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, uint32_t(bytes.size()),
                                uint32_t(bytes.size() - 1), uint32_t(bytes.size() + 1), uint32_t(files),
                                uint32_t(files + 1), uint32_t(vk::kArcHeaderSize)};
    switch ((kind >> 4) & 3) {
      case 0: v = value; break;
      case 1: v += uint32_t(int32_t(int8_t(value))); break;
      case 2: v = telling[value % (sizeof telling / sizeof telling[0])]; break;
      default: v ^= 1u << (value & 31); break;
    }
    PutLe32(bytes, at, v);
  }
  const bool edited = bytes != ReadAll(path);
  WriteAll(path, bytes);

  // The table check on the bytes themselves.
  vk::ArchiveTable table;
  FILE* mem = fmemopen(bytes.data(), bytes.size(), "rb");
  const bool sound = mem && vk::ReadArchiveTable(mem, table);
  if (mem) std::fclose(mem);
  if (!edited && !sound) __builtin_trap();
  if (sound) {
    for (const vk::ArcEntry& e : table.entries)
      if (uint64_t(e.offset) + e.size > bytes.size() || !vk::FindArcEntry(table.entries, e.hash)) __builtin_trap();
    if (table.data_end != bytes.size()) __builtin_trap();
  }

  // Mounted, and every file asked for by name.
  vk::ClearResourceState();
  vk::SetBasePrefix(dir);
  try {
    const int mounted = vk::MountResource("data", false);
    if ((mounted == 1) != sound) __builtin_trap();
    for (size_t i = 0; i < files; ++i) {
      const std::string name = Name(i);
      const bool exists = vk::ResourceExists(name.c_str());
      if (!edited && !exists) __builtin_trap();
      if (!exists) continue;
      const uint32_t n = vk::ResourceSize(name.c_str());
      FILE* f = vk::TryFfopen(name.c_str(), "rb");
      if (!f) __builtin_trap();
      std::string got(n, '\0');
      if (n && std::fread(got.data(), 1, n, f) != n) __builtin_trap();
      std::fclose(f);
      // What is read is the data of an entry of the name (an edited table may hold the name twice).
      if (sound) {
        bool found = false;
        for (const vk::ArcEntry& e : table.entries)
          found |= e.hash == vk::NameHash(name) && e.size == n && got == bytes.substr(e.offset, e.size);
        if (!found) __builtin_trap();
      }
      if (!edited && got != sources[i].data) __builtin_trap();
    }
  } catch (int) {
    if (sound) __builtin_trap();
  }
  vk::ClearResourceState();
  std::filesystem::remove(path);
  return 0;
}
