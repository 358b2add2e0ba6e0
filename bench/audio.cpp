// Speed of the audio engine: ADPCM and Vorbis decoding (bytes of PCM out) and the mixer with 40 streams.
#include "sound/audio.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "resources/mount.h"
#include "sound/decode.h"
#include "tests/sound/ogg_encode.h"
#include "tests/sound/wav_encode.h"

namespace {

using namespace vk;
using test::Chunk;
using test::Put16;
using test::Riff;

// Two megabytes of stereo ADPCM in 2048-byte blocks, step sizes kept in an encoder's range.
std::string AdpcmFile() {
  // A fixed seed gives the same bytes on every run, so timings can be compared between runs.
  std::mt19937 rng(1);
  std::string data;
  for (int b = 0; b < 1024; ++b) {
    std::string blk;
    for (int c = 0; c < 2; ++c) blk.push_back(char(rng() % 7));
    for (int c = 0; c < 2; ++c) Put16(&blk, 100);
    // Two samples per channel complete a 14-byte block header: 2 bytes, then 2 x 2, then 4 x 2.
    // The loop below fills the other 2034 bytes, about one in sixteen of them random.
    for (int c = 0; c < 4; ++c) Put16(&blk, uint16_t(rng() % 2000));
    while (blk.size() < 2048) blk.push_back(char(rng() % 16 ? 0x1E : rng()));
    data += blk;
  }
  return Riff(Chunk("fmt ", test::AdpcmFmt(2, 44100, 2048)) + Chunk("data", data));
}

// Ten seconds of stereo 44100 Hz Vorbis.
std::string VorbisFile() {
  std::mt19937 rng(2);
  const int total = 441000;
  std::vector<float> pcm(size_t(total) * 2);
  for (int i = 0; i < total; ++i) {
    float t = float(i) / 44100.0f;
    // The left channel peaks below 0.4 + 99/2000 = 0.45, so nothing reaches full scale. The noise
    // gives the encoder more to code than a pure tone.
    pcm[size_t(i) * 2] = 0.4f * std::sin(2 * float(M_PI) * 440 * t) + float(rng() % 100) / 2000.0f;
    pcm[size_t(i) * 2 + 1] = 0.4f * std::sin(2 * float(M_PI) * 660 * t);
  }
  return EncodeOgg(2, 44100, pcm, 0.4f, 7);
}

void BM_DecodeAdpcm(benchmark::State& state) {
  // Static because the library may call this function several times while it settles the iteration
  // count. The pointer taken from it stays valid for the same reason.
  static const std::string file = AdpcmFile();
  const auto* p = reinterpret_cast<const uint8_t*>(file.data());
  WavInfo w;
  std::string why;
  if (!ParseWav(MemoryReader(p, file.size()), file.size(), &w, &why)) return state.SkipWithError(why.c_str());
  std::vector<int16_t> out;
  size_t bytes = 0;
  for (auto _ : state) {
    // clear() keeps the capacity, so later passes reuse the memory of the first.
    out.clear();
    DecodeAdpcm(w, p + w.data_offset, w.data_size, &out);
    benchmark::DoNotOptimize(out.data());
    bytes += out.size() * 2;
  }
  state.SetBytesProcessed(int64_t(bytes));
}
BENCHMARK(BM_DecodeAdpcm)->Unit(benchmark::kMillisecond);

void BM_DecodeVorbis(benchmark::State& state) {
  static const std::string file = VorbisFile();
  const auto* p = reinterpret_cast<const uint8_t*>(file.data());
  // 17640 samples are 35280 bytes, or 8820 stereo frames: 0.2 s of sound per call.
  std::vector<int16_t> out(35280 / 2);
  size_t bytes = 0;
  for (auto _ : state) {
    // Each pass reads the stream to its end, so it needs a new decoder, and the time includes
    // Open.
    OggDecoder dec;
    std::string why;
    if (!dec.Open(MemoryReader(p, file.size()), file.size(), &why)) return state.SkipWithError(why.c_str());
    size_t got;
    while ((got = dec.Decode(out.data(), out.size())) > 0) bytes += got * 2;
  }
  state.SetBytesProcessed(int64_t(bytes));
}
BENCHMARK(BM_DecodeVorbis)->Unit(benchmark::kMillisecond);

// 40 playing streams (half 44100 Hz stereo, half 22050 Hz mono, which the mixer resamples),
// mixed in blocks of 1024 output frames.
void BM_Mix40Streams(benchmark::State& state) {
  char tmpl[] = "/tmp/vkbench-audio-XXXXXX";
  std::string root = mkdtemp(tmpl);
  // The mount below uses the relative name "data", so the process moves into the scratch folder
  // and must come back before that is deleted.
  std::string old = std::filesystem::current_path().string();
  std::filesystem::current_path(root);
  std::filesystem::create_directories("data");
  // Two seconds of 16-bit PCM. The last format argument is the bytes per frame: 4 for stereo, 2
  // for mono.
  auto pcm = [](int channels, int rate) {
    std::string d;
    for (int i = 0; i < rate * 2 * channels; ++i) Put16(&d, uint16_t(int16_t(8000 * std::sin(i * 0.01))));
    return Riff(Chunk("fmt ", test::FmtBody(1, channels, rate, 16, 2 * channels)) + Chunk("data", d));
  };
  // The temporary stream closes at the end of the statement, so the file is complete before it is
  // mounted and played.
  std::ofstream("data/st.wav", std::ios::binary) << pcm(2, 44100);
  std::ofstream("data/mo.wav", std::ios::binary) << pcm(1, 22050);
  ClearResourceState();
  MountResource("data", false);
  SetAudioOutputKind(AudioOutputKind::Manual);
  AudioStart();
  for (int i = 0; i < 40; ++i) {
    int32_t id = StreamPlay(i % 2 ? "mo.wav" : "st.wav", "", 300 + 10 * i, 1);
    StreamSetPan(id, (i - 20) * 400);
  }
  ServiceAudioStreams();
  std::vector<int16_t> out(2048);
  for (auto _ : state) {
    MixAudio(out.data(), 1024);
    benchmark::DoNotOptimize(out.data());
  }
  // Items are output frames, not single samples: 1024 per pass from a buffer of 2048 values.
  state.SetItemsProcessed(int64_t(state.iterations()) * 1024);
  state.counters["streams"] = StreamCount();
  AudioShutdown();
  std::filesystem::current_path(old);
  std::filesystem::remove_all(root);
  ClearResourceState();
}
BENCHMARK(BM_Mix40Streams);

}  // namespace

BENCHMARK_MAIN();
