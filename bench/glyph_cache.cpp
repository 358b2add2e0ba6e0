// Glyph cache files: loading the cache of the 2222 built-in characters against rasterising the same glyphs, and
// writing it back.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "core/report.h"
#include "core/text.h"
#include "shell/settings.h"
#include "text/raster.h"
#include "text/text.h"

namespace {

const std::string& Face() {
  static const std::string face = vk::Utf8ToCp932("ＭＳ ゴシック");
  return face;
}

// A scratch save-data folder holding the built-in cache of the message face at 20 x 10.
void PrepareFolder() {
  static bool done = false;
  if (done) return;
  done = true;
  char dir[] = "/tmp/vk_bench_glyph_XXXXXX";
  if (!mkdtemp(dir)) std::abort();
  static std::string root = dir;
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  });
  vk::SetDataRoot(root);
  vk::ParseSettingsText("FC_NAME " + vk::Utf8ToCp932("ＭＳ|ゴシック") + "\nFC_HEIGHT 20\nFC_WIDTH 10\n");
  vk::BuildGlyphCacheFiles();
}

vk::GlyphCache FreshCache() {
  vk::ResetGlyphCache(Face(), 80, 40);
  vk::GlyphCache c = std::move(vk::CurrentGlyphCache());
  vk::DropGlyphCache();
  return c;
}

// What a run does at fontout_cache: open the file, check it and read its glyphs.
void BM_CacheFileLoad(benchmark::State& state) {
  PrepareFolder();
  for (auto _ : state) {
    vk::SelectGlyphCache(Face(), 20, 10);
    benchmark::DoNotOptimize(vk::CurrentGlyphCache().used);
    vk::DropGlyphCache();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(vk::BuiltInCacheCharacters().size()));
}
BENCHMARK(BM_CacheFileLoad)->Unit(benchmark::kMillisecond);

// The same glyphs rasterised at 4x and filtered, as a run without the file draws them.
// Arg 1: the face's outlines are rendered again, as in a fresh process; arg 0: the binary
// shapes of the size are kept from the previous pass (the cheapest rasterising there is).
void BM_CacheGlyphsRasterised(benchmark::State& state) {
  PrepareFolder();
  const bool cold = state.range(0) != 0;
  for (auto _ : state) {
    if (cold) vk::raster::Forget();
    vk::GlyphCache c = FreshCache();
    vk::RasteriseIntoCache(c, Face(), 20, 10, vk::BuiltInCacheCharacters());
    benchmark::DoNotOptimize(c.used);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(vk::BuiltInCacheCharacters().size()));
}
BENCHMARK(BM_CacheGlyphsRasterised)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Writing the changed cache back at shutdown (a complete new file, flushed to disk, renamed).
void BM_CacheFileWrite(benchmark::State& state) {
  PrepareFolder();
  for (auto _ : state) {
    vk::SelectGlyphCache(Face(), 20, 10);
    vk::CurrentGlyphCache().dirty = true;
    vk::FlushGlyphCache();
  }
}
BENCHMARK(BM_CacheFileWrite)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
