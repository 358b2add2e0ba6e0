// Benchmarks of the foundation: painting dirty rectangles into the window picture, reading a settings file.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "shell/settings.h"

namespace {

using vk::platform::Rect;

// A full 640x480 frame, and the 40 x 20 dirty grid's worst case of scattered cells.
void BM_HeadlessPresentFull(benchmark::State& state) {
  vk::platform::SelectBackend("headless");
  auto& p = vk::platform::Current();
  p.CreateWindow("bench", 640, 480);
  // Three bytes per pixel and no padding give 1920 bytes per row, so one frame is 1920 * 480 =
  // 921,600 bytes.
  int stride = 640 * 3;
  std::vector<uint8_t> pixels(size_t(stride) * 480, 7);
  Rect r{0, 0, 640, 480};
  for (auto _ : state) {
    p.Present(pixels.data(), 640, 480, stride, &r, 1);
    // Makes the compiler assume that memory is read here, so the pixel writes of Present cannot be
    // dropped as unused.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * stride * 480);
}
BENCHMARK(BM_HeadlessPresentFull);

void BM_HeadlessPresentCells(benchmark::State& state) {
  vk::platform::SelectBackend("headless");
  auto& p = vk::platform::Current();
  p.CreateWindow("bench", 640, 480);
  int stride = 640 * 3;
  std::vector<uint8_t> pixels(size_t(stride) * 480, 7);
  std::vector<Rect> cells;
  // Steps of two leave a gap around each cell, so no two touch: 10 rows of 20 make 200 rectangles.
  // The last one, cx 38 and cy 18, covers 608..624 by 432..456 and stays inside the frame.
  for (int cy = 0; cy < 20; cy += 2)
    for (int cx = 0; cx < 40; cx += 2) cells.push_back(Rect{cx * 16, cy * 24, 16, 24});
  for (auto _ : state) {
    p.Present(pixels.data(), 640, 480, stride, cells.data(), int(cells.size()));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_HeadlessPresentCells);

void BM_ParseSettings400Lines(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < 400; ++i) text += "KEY_" + std::to_string(i) + "\t\tsome|value|" + std::to_string(i) + "\r\n";
  for (auto _ : state) {
    // Cleared inside the loop so that no pass parses over the keys of the pass before; the
    // clearing is part of the measured time.
    vk::ClearSettings();
    vk::ParseSettingsText(text);
    benchmark::DoNotOptimize(vk::SettingInt("KEY_399", 0));
  }
}
BENCHMARK(BM_ParseSettings400Lines);

}  // namespace
BENCHMARK_MAIN();
