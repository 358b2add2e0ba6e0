// Interpreter throughput on five workloads written in script assembly, each also run in Lua 5.4 for the ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/assembler.h"
#include "core/calls.h"
#include "core/machine.h"
#include "core/module.h"
#include "core/report.h"
#include "core/scheduler.h"

namespace {

// Each name is the stem of a .vkasm and a .lua file in bench/workloads, the suffix of the
// benchmark names and the value that --only accepts.
const char* const kWorkloads[] = {"fib", "loop", "array", "concat", "compare"};

std::string ReadText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// VK_SOURCE_DIR is fixed when compiling, so the workloads are found from any working directory.
std::string WorkloadPath(const char* name, const char* ext) {
  return std::string(VK_SOURCE_DIR) + "/bench/workloads/" + name + ext;
}

// Runs the workload's entry in a fresh main thread; returns seconds and the result.
double RunOurs(const char* name, int32_t* result) {
  static bool ready = false;
  if (!ready) {
    vk::SetSandboxMode(true);
    vk::SetRunMode(vk::RunMode::Release);
    vk::RegisterCoreCalls();
    ready = true;
  }
  std::vector<uint8_t> image;
  std::string error;
  if (!vk::AssembleImage(ReadText(WorkloadPath(name, ".vkasm")), &image, &error)) {
    std::fprintf(stderr, "%s: %s\n", name, error.c_str());
    std::exit(1);
  }
  // Threads go before modules, because a thread's frame holds a pointer into its module's code
  // block.
  vk::FreeAllThreads();
  vk::FreeModules();
  vk::ScriptModule* m = vk::LoadModuleFromMemory(name, image.data(), image.size());
  vk::ScriptThread* t = vk::CreateThread(0);
  vk::SetCurrentThread(t);
  t->frames[0].code = m->code_block + m->entry;
  // The clock covers RunThread alone; reading, assembling and loading stay outside. Afterwards the
  // result is read as an integer from the slot just below the frame's stack pointer.
  auto a = std::chrono::steady_clock::now();
  vk::RunThread(t);
  auto b = std::chrono::steady_clock::now();
  *result = t->stack[t->frames[0].sp - 1].i;
  return std::chrono::duration<double>(b - a).count();
}

// Runs the Lua version with lua5.4; the script prints its own elapsed time.
double RunLua(const char* name) {
  std::string cmd = "lua5.4 " + WorkloadPath(name, ".lua");
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  double secs = -1;
  // popen succeeds as soon as the shell starts, even without lua5.4 installed. The missing number
  // on its output is what shows the failure, reported as -1.
  if (std::fscanf(p, "%lf", &secs) != 1) secs = -1;
  pclose(p);
  return secs;
}

void BM_Script(benchmark::State& state, const char* name) {
  int32_t result = 0;
  for (auto _ : state) {
    double s = RunOurs(name, &result);
    // The benchmarks are registered with UseManualTime, so this value is what gets reported, not
    // the length of the whole pass with its assembling.
    state.SetIterationTime(s);
  }
  state.counters["result"] = result;
}

void BM_Lua(benchmark::State& state, const char* name) {
  for (auto _ : state) {
    double s = RunLua(name);
    if (s < 0) {
      // SkipWithError does not leave the loop by itself, hence the break.
      state.SkipWithError("lua5.4 not available");
      break;
    }
    state.SetIterationTime(s);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // --only=NAME runs one workload alone (its table line too), for profiling.
  const char* only = nullptr;
  for (int k = 1; k < argc; ++k)
    if (std::strncmp(argv[k], "--only=", 7) == 0) {
      // This points into the argument's text, not at its slot in argv, so moving the slots below
      // leaves it intact.
      only = argv[k] + 7;
      // Closes the gap so that the library sees only its own flags: with "--only=fib --x", the
      // second moves to index 1 and argc drops from 3 to 2.
      for (int j = k; j + 1 < argc; ++j) argv[j] = argv[j + 1];
      --argc;
      break;
    }
  for (const char* w : kWorkloads) {
    if (only && std::strcmp(only, w) != 0) continue;
    benchmark::RegisterBenchmark((std::string("script/") + w).c_str(), BM_Script, w)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("lua54/") + w).c_str(), BM_Lua, w)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The ratio Lua time / our time, best of five each, taken in turns (goal: 1.5 or more).
  std::printf("\n%-10s %10s %10s %8s\n", "workload", "ours ms", "lua ms", "ratio");
  for (const char* w : kWorkloads) {
    if (only && std::strcmp(only, w) != 0) continue;
    // 1e9 means no time yet. If no Lua run succeeds it stays, and the row shows dashes in place of
    // a ratio. With 0.2 s for ours and 0.3 s for Lua, the ratio is 1.50.
    double ours = 1e9, lua = 1e9;
    int32_t result = 0;
    for (int k = 0; k < 5; ++k) {
      ours = std::min(ours, RunOurs(w, &result));
      double l = RunLua(w);
      if (l >= 0) lua = std::min(lua, l);
    }
    if (lua >= 1e9) std::printf("%-10s %10.1f %10s %8s\n", w, ours * 1e3, "-", "-");
    else std::printf("%-10s %10.1f %10.1f %8.2f\n", w, ours * 1e3, lua * 1e3, lua / ours);
  }
  return 0;
}
