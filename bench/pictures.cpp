// Picture decoding speed: RCT against libpng on the same 1280 x 720 picture.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "graphics/page.h"
#include "graphics/picture_codec.h"
#include "graphics/picture_encode.h"
#include "graphics/png_writer.h"

namespace {

// A picture like a game background: smooth gradients, flat areas, some texture.
vk::Page* Background() {
  std::mt19937 rng(42);
  vk::Page* p = vk::CreatePage(1280, 720, false, true, true);
  for (int y = 0; y < 720; ++y) {
    uint8_t* row = vk::Row(p, y);
    for (int x = 0; x < 1280; ++x) {
      // Cells of 160 x 120 pixels take the four kinds in turn along diagonals: x = 500, y = 130
      // gives (3 + 1) % 4 = 0, a flat cell.
      int band = (x / 160 + y / 120) % 4;
      // The gradient's largest values are 213, 239 and 249, so none wraps in a byte.
      uint8_t b, g, r;
      if (band == 0)
        b = 200, g = 180, r = 150;  // sky
      else if (band == 1)
        b = uint8_t(x / 6), g = uint8_t(y / 3), r = uint8_t((x + y) / 8);  // gradient
      else if (band == 2)
        b = g = r = uint8_t(((x / 8) ^ (y / 8)) & 1 ? 90 : 60);  // pattern
      else
        b = uint8_t(100 + rng() % 24), g = uint8_t(80 + rng() % 24), r = uint8_t(60 + rng() % 24);  // texture
      row[3 * x] = b, row[3 * x + 1] = g, row[3 * x + 2] = r;
    }
  }
  return p;
}

// Encoded once, on first use. The PNG comes from a second Background() with the same seed, so both
// files hold identical pixels.
const std::vector<uint8_t>& RctFile() {
  static std::vector<uint8_t> f = vk::WriteRct(Background(), {}, nullptr);
  return f;
}
const std::vector<uint8_t>& PngFile() {
  static std::vector<uint8_t> f = vk::WritePng(Background());
  return f;
}

void BM_DecodeRct(benchmark::State& state) {
  // Fetched before the loop, which keeps the encoding out of the timing.
  const auto& f = RctFile();
  for (auto _ : state) {
    vk::DecodedPicture d = vk::DecodeRct(f.data(), f.size(), nullptr);
    benchmark::DoNotOptimize(d.colour->bits);
    // The caller owns the decoded page. Without this, each pass would keep another 2.7 MB.
    vk::FreePage(d.colour, true);
  }
  // Counts the decoded pixels, not the file's bytes, so the rates of both formats compare
  // directly; file_kB shows the compressed size.
  state.SetBytesProcessed(int64_t(state.iterations()) * 1280 * 720 * 3);
  state.counters["file_kB"] = double(f.size()) / 1024;
}
BENCHMARK(BM_DecodeRct)->Unit(benchmark::kMillisecond);

void BM_DecodePng(benchmark::State& state) {
  const auto& f = PngFile();
  for (auto _ : state) {
    vk::DecodedPicture d = vk::DecodePng(f.data(), f.size());
    benchmark::DoNotOptimize(d.colour->bits);
    vk::FreePage(d.colour, true);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 1280 * 720 * 3);
  state.counters["file_kB"] = double(f.size()) / 1024;
}
BENCHMARK(BM_DecodePng)->Unit(benchmark::kMillisecond);

void BM_EncodeRct(benchmark::State& state) {
  vk::Page* p = Background();
  // The returned file is destroyed within each pass, so its allocation and release are timed too.
  for (auto _ : state) benchmark::DoNotOptimize(vk::WriteRct(p, {}, nullptr));
  state.SetBytesProcessed(int64_t(state.iterations()) * 1280 * 720 * 3);
}
BENCHMARK(BM_EncodeRct)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
