// Text drawing speed: glyphs rasterised per second and 40-character lines drawn per second.
#include "core/text.h"

#include <benchmark/benchmark.h>

#include <string>

#include "graphics/page.h"
#include "text/text.h"

namespace {

// 40 characters of ordinary story text: kana, kanji, punctuation and a few letters.
const std::string& Line40() {
  static const std::string s =
      vk::Utf8ToCp932("「吾輩は猫である。名前はまだ無い。」どこで生れたかとんと見当がつかぬ。ABC");
  return s;
}

struct Scene {
  vk::Page* page;
  vk::TextStyle style;
};

Scene MakeScene(int mode, int32_t effect) {
  static vk::Page* page = vk::CreatePage(640, 480, false, true, true);
  vk::SetAntialiasMode(mode);
  vk::ResetGlyphCache("", 0, 0);
  Scene s{page, vk::DefaultTextStyle()};
  s.style.page = page->handle;
  s.style.x = 10;
  s.style.y = 100;
  s.style.effect = effect;
  return s;
}

// Rasterising without the glyph cache, at 1x (mode 0) and 4x with the filter (mode 1);
// the outlines of the face are loaded once.
void BM_GlyphsRasterised(benchmark::State& state) {
  Scene s = MakeScene(int(state.range(0)), -1);
  vk::Rect r;
  vk::RenderText(s.style, s.page, Line40(), &r);
  const uint64_t before = vk::RasterisedGlyphCount();
  for (auto _ : state) benchmark::DoNotOptimize(vk::RenderText(s.style, s.page, Line40(), &r));
  state.SetItemsProcessed(int64_t(vk::RasterisedGlyphCount() - before));
}
BENCHMARK(BM_GlyphsRasterised)->Arg(0)->Arg(1);

// The same with the outlines loaded and rendered by FreeType every time: the font size
// changes between lines, so nothing of the previous size is kept.
void BM_GlyphsRasterisedFromOutlines(benchmark::State& state) {
  Scene s = MakeScene(1, -1);
  vk::Rect r;
  int k = 0;
  const uint64_t before = vk::RasterisedGlyphCount();
  for (auto _ : state) {
    s.style.height = 20 + (k++ & 1);
    benchmark::DoNotOptimize(vk::RenderText(s.style, s.page, Line40(), &r));
  }
  state.SetItemsProcessed(int64_t(vk::RasterisedGlyphCount() - before));
}
BENCHMARK(BM_GlyphsRasterisedFromOutlines);

// A 40-character line: rasterised at 4x, from the glyph cache, and with the outline effect.
void BM_Line40(benchmark::State& state) {
  const bool cached = state.range(0) != 0;
  const int32_t effect = state.range(1) ? 0x01000000 : -1;
  Scene s = MakeScene(1, effect);
  if (cached) {
    vk::ResetGlyphCache(s.style.face_name, 4 * s.style.height, 4 * s.style.width);
    s.style.cache_valid = vk::ComputeCacheValid(s.style);
  }
  vk::Rect r;
  vk::RenderText(s.style, s.page, Line40(), &r);
  for (auto _ : state) benchmark::DoNotOptimize(vk::RenderText(s.style, s.page, Line40(), &r));
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(std::string(cached ? "cached" : "rasterised") + (effect == -1 ? "" : ", outline"));
}
BENCHMARK(BM_Line40)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1});

}  // namespace

BENCHMARK_MAIN();
