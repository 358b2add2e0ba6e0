// Shared fixture of the resource tests: a scratch game folder as current folder, file makers and box capture.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/text.h"
#include "resources/archive.h"
#include "resources/mount.h"
#include "resources/resource.h"

namespace vk::test {

// Thrown by the retry box when a test wants the retry loop to end.
struct RetryBoxShown {
  std::string text;
};
struct FatalBoxShown {
  std::string text;
};

inline std::vector<std::string> g_retry_boxes, g_notices;
inline bool g_retry_throws = true;
inline void (*g_on_retry)() = nullptr;  // runs before a retry returns (the user fixing things)

inline const ResourceBoxes kTestBoxes = {
    [](const std::string& text) {
      g_retry_boxes.push_back(text);
      if (g_on_retry) return g_on_retry();
      if (g_retry_throws) throw RetryBoxShown{text};
    },
    [](const std::string& text) { g_notices.push_back(text); },
    [](const std::string& text) { throw FatalBoxShown{text}; },
};

inline std::string Sjis(const char* utf8) { return Utf8ToCp932(utf8); }

class ResourceTest : public ::testing::Test {
 protected:
  std::string root, old_cwd;

  void SetUp() override {
    char tmpl[] = "/tmp/vkres-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    old_cwd = std::filesystem::current_path().string();
    std::filesystem::current_path(root);
    ClearResourceState();
    SetResourceBoxes(&kTestBoxes);
    g_retry_boxes.clear();
    g_notices.clear();
    g_retry_throws = true;
    g_on_retry = nullptr;
  }
  void TearDown() override {
    std::filesystem::current_path(old_cwd);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    ClearResourceState();
    SetResourceBoxes(nullptr);
  }

  // Writes a file below the game folder, making its folders.
  void Write(const std::string& rel, const std::string& content) {
    auto p = std::filesystem::path(root) / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }
  // An archive of (name, content) pairs stored under the names' hashes.
  void Arc(const std::string& rel, int version, const std::vector<std::pair<std::string, std::string>>& files) {
    std::vector<ArcSource> sources;
    for (auto& [name, content] : files) sources.push_back({ResourceNameHash(name), content});
    auto p = std::filesystem::path(root) / rel;
    std::filesystem::create_directories(p.parent_path());
    ASSERT_EQ(WriteArchive(p.string(), version, sources), "");
  }
  // Reads n bytes (or to the end) of a stream and closes it.
  static std::string Take(FILE* f, size_t n = 1 << 20) {
    std::string s;
    if (!f) return "<null>";
    int c;
    while (s.size() < n && (c = std::fgetc(f)) != EOF) s.push_back(char(c));
    std::fclose(f);
    return s;
  }
  // Contents of a resource as the engine reads it: Ffopen, then ResourceSize bytes.
  static std::string Load(const char* name) { return Take(Ffopen(name, "rb"), ResourceSize(name)); }
  static void SetTime(const std::string& path, time_t seconds, long nanoseconds) {
    struct timespec t[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), t, 0), 0);
  }
};

}  // namespace vk::test
