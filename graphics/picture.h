// Pictures by name: resolution to a file, the picture cache, the readers' memos, sizes without decoding, the key.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "graphics/page.h"

namespace vk {

// Where picture files come from. The engine installs the resource layer
// (UseResourcePictureFiles, done when the graphics calls are registered);
// tests and tools may install their own. Without a source no file exists.
struct PictureFileSource {
  bool (*exists)(const char* name) = nullptr;
  // Reads up to max_bytes of the file (all of it when max_bytes is 0); false when it cannot be read.
  bool (*read)(const char* name, size_t max_bytes, std::vector<uint8_t>& out) = nullptr;
};
void SetPictureFileSource(const PictureFileSource& source);
void UseResourcePictureFiles();

// Base name + extension of the first of .png, .bmp, .rct, .rc8 that exists,
// or false. Names ending in an underscore also resolve to the alpha channel
// of the PNG or BMP picture without the underscore.
bool ResolvePicture(const char* name, std::string& resolved);
// A new page the caller owns (non-persistent), or null when the file gives no picture.
Page* LoadPicture(const std::string& resolved);
// The cache's own page when cached (do not change it; free it only with
// FreePage without force), else a newly loaded page; null when no picture.
Page* LoadPictureShared(const std::string& resolved);
bool IsTrueColourPicture(const std::string& resolved);
int32_t PictureWidth(const std::string& resolved);  // 0 when unknown
int32_t PictureHeight(const std::string& resolved);

// The base name: no folder, no extension.
std::string PictureBaseName(const char* name);

// The picture cache. The budget is set on first use from the memory
// available then (half of it, 4 MiB to 256 MiB); 0 turns caching off.
void SetPictureCacheBudget(size_t bytes);
size_t PictureCacheBudget();
size_t DefaultPictureCacheBudget();  // from MemAvailable in /proc/meminfo
struct PictureCacheStats {
  uint64_t lookups = 0, hits = 0;
  int entries = 0;
  size_t total = 0;
  int hit_rate = 0;  // hits * 100 / lookups
};
PictureCacheStats GetPictureCacheStats();
// Forgets the cache, the readers' memos and the previous resolution (tests, shutdown).
void ClearPictureCache();

// Scrambled pictures: an empty key leaves the key unchanged.
void SetPictureKey(const char* key);
const uint32_t* PictureKeyTable();

}  // namespace vk
