// The player's settings as the renderer reads them: one store value, and a line drawn with the effect
// whose shadow, outline and bold switches are read from the store at every character.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/text.h"
#include "graphics/page.h"
#include "savedata/config.h"
#include "shell/settings.h"
#include "text/text.h"

namespace {

// A store of a played game: sixty values besides the font switches.
void MakeStore() {
  static bool made = false;
  if (made) return;
  made = true;
  const std::string root = std::filesystem::temp_directory_path() / ("vk_bench_store_" + std::to_string(getpid()));
  std::filesystem::remove_all(root);
  vk::SetUserStoreRoot(root);
  for (int i = 0; i < 60; ++i) vk::RegWriteInt(("Value" + std::to_string(i)).c_str(), i);
  vk::RegisterConfigSystemCalls();
}

void BM_StoreRead(benchmark::State& state) {
  MakeStore();
  for (auto _ : state) benchmark::DoNotOptimize(vk::RegReadInt("FontShadow", 1));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StoreRead);

// A 40-character line from the glyph cache: the outline effect (kind 1) against the effect that reads
// the three switches (kind 4).
void BM_Line40Effect(benchmark::State& state) {
  MakeStore();
  static vk::Page* page = vk::CreatePage(640, 480, false, true, true);
  vk::SetAntialiasMode(1);
  vk::TextStyle style = vk::DefaultTextStyle();
  style.page = page->handle;
  style.x = 10;
  style.y = 100;
  style.effect = int32_t(uint32_t(state.range(0)) << 24);
  vk::ResetGlyphCache(style.face_name, 4 * style.height, 4 * style.width);
  style.cache_valid = vk::ComputeCacheValid(style);
  const std::string line = vk::Utf8ToCp932("「吾輩は猫である。名前はまだ無い。」どこで生れたかとんと見当がつかぬ。ABC");
  vk::Rect r;
  vk::RenderText(style, page, line, &r);
  for (auto _ : state) benchmark::DoNotOptimize(vk::RenderText(style, page, line, &r));
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(state.range(0) == 4 ? "switches read from the store" : "outline");
}
BENCHMARK(BM_Line40Effect)->Arg(1)->Arg(4);

}  // namespace

BENCHMARK_MAIN();
