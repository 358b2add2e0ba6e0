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

namespace vk::test {

inline void Put16(std::string* s, uint16_t v) {
  s->push_back(char(v & 0xFF));
  s->push_back(char(v >> 8));
}
inline void Put32(std::string* s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s->push_back(char((v >> (8 * i)) & 0xFF));
}
inline std::string Chunk(const char* id, const std::string& body, uint32_t declared = 0xFFFFFFFF) {
  std::string s(id, 4);
  Put32(&s, declared == 0xFFFFFFFF ? uint32_t(body.size()) : declared);
  return s + body;
}
inline std::string FmtBody(int tag, int channels, int rate, int bits, int block_align, const std::string& extra = "") {
  std::string b;
  Put16(&b, uint16_t(tag));
  Put16(&b, uint16_t(channels));
  Put32(&b, uint32_t(rate));
  Put32(&b, uint32_t(rate * block_align));
  Put16(&b, uint16_t(block_align));
  Put16(&b, uint16_t(bits));
  return b + extra;
}
inline std::string Riff(const std::string& chunks) {
  std::string s = "RIFF";
  Put32(&s, uint32_t(chunks.size() + 4));
  return s + "WAVE" + chunks;
}
// 16-bit PCM from interleaved samples.
inline std::string Pcm16(const std::vector<int16_t>& samples) {
  std::string s;
  for (int16_t v : samples) Put16(&s, uint16_t(v));
  return s;
}
inline std::string Wav16(int channels, int rate, const std::vector<int16_t>& samples) {
  return Riff(Chunk("fmt ", FmtBody(1, channels, rate, 16, 2 * channels)) + Chunk("data", Pcm16(samples)));
}
// frames of a constant value per channel.
inline std::vector<int16_t> Constant(int frames, std::vector<int16_t> per_channel) {
  std::vector<int16_t> s;
  for (int i = 0; i < frames; ++i) s.insert(s.end(), per_channel.begin(), per_channel.end());
  return s;
}
inline std::vector<int16_t> Sine(int frames, int rate, double hz, double amplitude, int channels = 1) {
  std::vector<int16_t> s;
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) s.push_back(int16_t(amplitude * std::sin(2 * M_PI * hz * i / rate)));
  return s;
}

// The standard seven coefficient pairs of Microsoft ADPCM.
inline const int16_t kStdCoef[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};
inline std::string AdpcmFmt(int channels, int rate, int block_align, int pairs = 7) {
  std::string extra;
  Put16(&extra, uint16_t(4 + 4 * pairs));  // extension size
  Put16(&extra, uint16_t((block_align - 7 * channels) * 2 / channels + 2));
  Put16(&extra, uint16_t(pairs));
  for (int i = 0; i < pairs; ++i) {
    Put16(&extra, uint16_t(kStdCoef[i % 7][0]));
    Put16(&extra, uint16_t(kStdCoef[i % 7][1]));
  }
  return FmtBody(2, channels, rate, 4, block_align, extra);
}

inline std::vector<float> SineF(int frames, int rate, double hz, double amplitude, int channels = 1) {
  std::vector<float> s;
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) s.push_back(float(amplitude * std::sin(2 * M_PI * hz * i / rate)));
  return s;
}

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
