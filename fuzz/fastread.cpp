// Fuzz target: the game's hard-disk cache file (fastread.inf, or fastread.txt) read for its lines, and its first line
// set as the cache folder and the base prefix that every loose file is looked up under.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "resources/mount.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The reader opens the file in the current folder: one folder of its own per process, entered once.
  static const bool entered = [] {
    std::string dir = std::filesystem::temp_directory_path() / ("vkfuzz-fastread-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    return chdir(dir.c_str()) == 0;
  }();
  if (!entered || size < 1) return 0;
  const char* name = (data[0] & 1) ? "FastRead.TXT" : "fastread.inf";
  std::remove("fastread.inf");
  std::remove("FastRead.TXT");
  FILE* f = std::fopen(name, "wb");
  if (!f) return 0;
  std::fwrite(data + 1, 1, size - 1, f);
  std::fclose(f);

  const int most = 1 + data[0] / 2 % 8;
  const auto lines = vk::ReadCacheFileLines(most);
  if (int(lines.size()) > most) __builtin_trap();
  for (const std::string& line : lines) {
    // Lines come without their comments and the blanks around them, and never empty.
    if (line.empty() || line.size() > 511) __builtin_trap();
    if ((unsigned char)line.front() <= 32 || (unsigned char)line.back() <= 32) __builtin_trap();
    if (line.find(';') != std::string::npos || line.find("//") != std::string::npos) __builtin_trap();
    if (vk::CleanCacheLine(line) != line) __builtin_trap();
  }
  if (!lines.empty()) {
    vk::ClearResourceState();
    vk::SetCacheDirectory(lines[0]);
    vk::SetBasePrefix(lines[0]);
    const std::string& cache = vk::CacheDirectory();
    const std::string& prefix = vk::BasePrefix();
    if (cache.empty() || (cache.size() > 1 && cache.back() == '/')) __builtin_trap();
    if (prefix.empty() || prefix.back() != '/') __builtin_trap();
    vk::ClearResourceState();
  }
  return 0;
}
