// The line instruction without a debugger attached: a loop of line instructions against the same
// loop without them, so that a cost the debugger's line report adds shows as time per line.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/assembler.h"
#include "core/calls.h"
#include "core/debugger.h"
#include "core/machine.h"
#include "core/module.h"
#include "core/report.h"
#include "core/scheduler.h"

namespace {

constexpr int kRounds = 5000000;
constexpr int kLinesPerRound = 8;

std::string Loop(bool with_lines) {
  std::string src = ".lines 16\n.entry main\nmain:\n  locals int\nloop:\n";
  for (int k = 1; k <= kLinesPerRound; ++k) src += with_lines ? "  line " + std::to_string(k) + "\n" : "";
  src += "  load int _0 preinc\n  push_i " + std::to_string(kRounds) + "\n  lt_i\n  jt loop\n  load int _0\n  ret\n";
  return src;
}

// Runs the loop in thread `id` (1: no read marks; 0: the main thread's read-mark path).
double Run(bool with_lines, int id) {
  static bool ready = false;
  if (!ready) {
    vk::SetSandboxMode(true);
    vk::SetRunMode(vk::RunMode::Release);
    vk::RegisterCoreCalls();
    ready = true;
  }
  std::vector<uint8_t> image;
  std::string error;
  if (!vk::AssembleImage(Loop(with_lines), &image, &error)) std::abort();
  vk::FreeAllThreads();
  vk::FreeModules();
  vk::ScriptModule* m = vk::LoadModuleFromMemory("lines", image.data(), image.size());
  vk::ScriptThread* t = vk::CreateThread(id);
  vk::SetCurrentThread(t);
  t->frames[0].code = m->code_block + m->entry;
  auto a = std::chrono::steady_clock::now();
  vk::RunThread(t);
  auto b = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(b - a).count();
}

void BM_Lines(benchmark::State& state) {
  const bool with_lines = state.range(0) != 0;
  const int id = int(state.range(1));
  if (vk::g_debug_lines) state.SkipWithError("a debugger is attached");
  for (auto _ : state) state.SetIterationTime(Run(with_lines, id));
  state.counters["lines"] = with_lines ? double(kRounds) * kLinesPerRound : 0;
}
BENCHMARK(BM_Lines)
    ->ArgNames({"lines", "thread"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({1, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
