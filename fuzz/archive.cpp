// Fuzz target: random bytes as an archive file, opened, searched, read entry by entry and extracted.
#include "resources/archive.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/durable_file.h"
#include "resources/mount.h"
#include "resources/resource.h"

namespace {

[[noreturn]] void Fatal(const std::string&) { throw 0; }
void Retry(const std::string&) { throw 1; }
void Notice(const std::string&) {}
const vk::ResourceBoxes kBoxes = {Retry, Notice, Fatal};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vk::SetResourceBoxes(&kBoxes);

  // The table check itself, on a memory stream.
  FILE* mem = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  vk::ArchiveTable table;
  bool sound = mem && vk::ReadArchiveTable(mem, table);
  if (mem) std::fclose(mem);
  if (sound) {
    // Every entry lies inside the data, and binary search finds every hash.
    for (const vk::ArcEntry& e : table.entries) {
      if (uint64_t(e.offset) + e.size > size) std::abort();
      if (!vk::FindArcEntry(table.entries, e.hash)) std::abort();
    }
  }

  // The same bytes mounted as data.arc and read through the lookup.
  // Under the base prefix, so the fuzzer's own relative paths are left alone.
  // One folder per process, emptied after every input.
  static const std::string dir = std::filesystem::temp_directory_path() / ("vkfuzz-" + std::to_string(getpid()));
  std::filesystem::create_directory(dir);
  std::string path = dir + "/data.arc";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  vk::ClearResourceState();
  vk::SetBasePrefix(dir);
  try {
    if (vk::MountResource("data", false) == 1) {
      const vk::ResourceMount* m = vk::MountAt(0);
      size_t n = 0;
      for (const vk::ArcEntry& e : m->entries) {
        if (++n > 64) break;
        FILE* s = vk::OpenArcEntry(m->path, e);
        if (!s) continue;
        char buf[256];
        uint32_t left = e.size;
        while (left > 0) {
          size_t got = std::fread(buf, 1, left < sizeof buf ? left : sizeof buf, s);
          if (got == 0) std::abort();  // a sound archive's entries are all readable
          left -= uint32_t(got);
        }
        std::fclose(s);
      }
      // Extraction (vkarc's) through the checked writer: each entry's bytes exactly,
      // over an older file of the name, and no temporary left behind.
      const std::string out = dir + "/entry.bin";
      n = 0;
      for (const vk::ArcEntry& e : m->entries) {
        if (++n > 16) break;
        std::string why;
        if (!vk::ExtractArcEntry(m->path, e, out, &why)) std::abort();
        FILE* x = std::fopen(out.c_str(), "rb");
        if (!x) std::abort();
        std::string got(size_t(e.size) + 1, '\0');
        size_t len = std::fread(got.data(), 1, got.size(), x);
        std::fclose(x);
        if (len != e.size || std::memcmp(got.data(), data + e.offset, e.size) != 0) std::abort();
        if (std::filesystem::exists(vk::TemporaryFileFor(out))) std::abort();
      }
      vk::ResourceExists("bg01.png");
      vk::ResourceSize("start.vko");
    } else if (sound) {
      std::abort();  // the memory check and the mount must agree
    }
  } catch (int) {
    if (sound) std::abort();
  }
  vk::ClearResourceState();
  std::filesystem::remove_all(dir);
  return 0;
}
