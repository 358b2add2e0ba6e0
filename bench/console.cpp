// Message layout speed: a page of story text laid out and drawn line by line through the message steps.
#include <benchmark/benchmark.h>

#include <string>

#include "core/machine.h"
#include "core/report.h"
#include "core/scheduler.h"
#include "core/text.h"
#include "graphics/page.h"
#include "text/console.h"
#include "text/history.h"
#include "text/layout.h"
#include "text/text.h"

namespace {

uint8_t g_code[16];

// Four lines of Japanese text with a name and a quotation, drawn into a 560-pixel area;
// with the glyph cache of the face (mode 1) once its glyphs are in.
void BM_MessagePage(benchmark::State& state) {
  static vk::Page* page = vk::CreatePage(640, 480, false, true, true);
  vk::SetRunMode(vk::RunMode::Release);
  vk::SetAntialiasMode(1);
  vk::ResetConsole();
  vk::ResetGlyphCache("", 0, 0);
  if (state.range(0)) {
    vk::ResetGlyphCache(vk::DefaultTextStyle().face_name, 80, 40);
    vk::Console().style.cache_valid = vk::ComputeCacheValid(vk::Console().style);
  }
  vk::FreeAllThreads();
  vk::ScriptThread* t = vk::CreateThread(0);
  vk::SetCurrentThread(t);
  vk::TextStyle& s = vk::Console().style;
  s.page = page->handle;
  s.left = 40;
  s.top = 300;
  s.area_width = 560;
  s.area_height = 160;
  vk::Console().window_open = true;
  const std::string text = vk::Utf8ToCp932(
      "吾輩「吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。"
      "何でも薄暗いじめじめした所でニャーニャー泣いていた事だけは記憶している。」");
  int64_t lines = 0;
  for (auto _ : state) {
    s.x = s.left;
    s.y = s.top;
    s.indent = 0;
    vk::MessageTextAppend(text.data(), int(text.size()));
    while (vk::MessagePending()) {
      t->frames[0].code = g_code + 8;
      vk::MessageStep(2);
      ++lines;
    }
  }
  state.counters["steps/s"] = benchmark::Counter(double(lines), benchmark::Counter::kIsRate);
  vk::HistoryClear();
}
BENCHMARK(BM_MessagePage)->Arg(0)->Arg(1);

}  // namespace
BENCHMARK_MAIN();
