// Shared pieces of the sound tests: WAV and Ogg makers, a scratch game folder and a hand-driven engine.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/text.h"
#include "resources/archive.h"
#include "resources/mount.h"
#include "resources/resource.h"
#include "sound/audio.h"
#include "sound/decode.h"
#include "tests/sound/ogg_encode.h"
#include "tests/sound/wav_encode.h"

namespace vk::test {

inline uint32_t g_fake_now = 1000;
inline std::vector<std::string> g_reports;

// A scratch game folder with a mounted "data" folder and an engine driven by hand:
// no output device, no stream thread, a fake clock.
class SoundTest : public ::testing::Test {
 protected:
  std::string root, old_cwd;
  void SetUp() override {
    char tmpl[] = "/tmp/vksnd-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    old_cwd = std::filesystem::current_path().string();
    std::filesystem::current_path(root);
    ClearResourceState();
    std::filesystem::create_directories(root + "/data");
    g_fake_now = 1000;
    g_reports.clear();
    SetAudioOutputKind(AudioOutputKind::Manual);
    SetAudioClock([] { return g_fake_now; });
    SetAudioReportHook([](const std::string& text) { g_reports.push_back(text); });
    ASSERT_EQ(AudioStart(), 0);
  }
  void TearDown() override {
    AudioShutdown();
    SetAudioClock(nullptr);
    SetAudioReportHook(nullptr);
    std::filesystem::current_path(old_cwd);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    ClearResourceState();
  }
  // Writes data/<name>; call Mount() after the last file.
  void Write(const std::string& name, const std::string& content) {
    std::ofstream(root + "/data/" + name, std::ios::binary) << content;
  }
  void Mount() { ASSERT_EQ(MountResource("data", false), 0); }
  // Plays `ms` of output (in 100 ms steps, each followed by one service pass); returns the mix.
  std::vector<int16_t> Advance(int ms) {
    std::vector<int16_t> all;
    const int step = 100;
    for (int t = 0; t < ms; t += step) {
      int frames = AudioOutputRate() * step / 1000;
      std::vector<int16_t> out(size_t(frames) * 2);
      MixAudio(out.data(), frames);
      all.insert(all.end(), out.begin(), out.end());
      g_fake_now += step;
      ServiceAudioStreams();
    }
    return all;
  }
  static std::string Missing(const char* name) {
    return Utf8ToCp932("ファイル[") + name + Utf8ToCp932("]が発見できませんでした。");
  }
};

}  // namespace vk::test
