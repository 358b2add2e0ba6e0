// Shared state of the resource layer: the lock, the mount list, the prefixes and the box hooks.
#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "resources/mount.h"

namespace vk::res {

// The one lock around every operation of the layer; the audio stream thread
// opens and sizes files while the main thread loads pictures and scripts.
// Recursive because the pump hook of a long scan may ask for a file.
std::recursive_mutex& Lock();

struct State {
  std::vector<std::unique_ptr<ResourceMount>> mounts;  // registration order = priority
  std::string prefix;                                  // host path with a trailing '/', or empty
  std::string cache_dir;                               // host path without a trailing '/', or empty
  bool discard_cache = false;
};
State& GetState();

// A looked-up name: the hash of its lower-cased CP932 bare name and the same
// bare name as host text with ASCII letters lowered, for matching real names.
struct NameKey {
  uint32_t hash;
  std::string host_lower;  // short names stay inside the string, without allocation
};
NameKey MakeKey(std::string_view cp932_name);
bool MatchesKey(std::string_view disk_name, const NameKey& key);
std::string AsciiLower(std::string_view s);
bool IsAscii(std::string_view s);

// The path of an existing file or folder, matching each part without regard
// to ASCII case when the exact spelling is missing; empty when there is none.
std::string ResolveNoCase(const std::string& host_path);
// Opens a file by host path, falling back to a case-insensitive match.
FILE* OpenNoCase(const std::string& host_path, const char* mode);

// Box texts are CP932; the sources hold them as UTF-8.
std::string Cp932Text(const char* utf8);
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
void RetryBox(const std::string& text);
void NoticeBox(const std::string& text);
[[noreturn]] void FatalBox(const std::string& text);
void Pump();

}  // namespace vk::res
