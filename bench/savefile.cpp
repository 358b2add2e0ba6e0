// Speed of the save data: a save point's snapshot, writing its records and pool, and rebuilding them from a file image.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/value.h"
#include "savedata/savedata.h"

namespace {

using namespace vk;

// A game's worth of globals: 2000 integers and floats, 500 strings, and a few large
// arrays (a 100 x 100 integer table, a 2000-entry string array, one array aliased twice).
std::vector<ScriptValue> Globals() {
  std::vector<ScriptValue> g;
  auto add = [&](int type, void* p, int32_t i) {
    ScriptValue v{};
    v.header = SlotHeader(type, kScopeGlobal, uint32_t(g.size() + 1));
    v.raw = 0;
    if (p)
      v.p = p;
    else
      v.i = i;
    g.push_back(v);
  };
  for (int k = 0; k < 2000; ++k) add(k % 2, nullptr, k);
  for (int k = 0; k < 500; ++k) add(kTypeString, NewString("flag text " + std::to_string(k)), 0);
  ArrayObject* table = NewArray(0, 1, 100, 100);
  add(kTypeIntArray, table, 0);
  RetainArray(table);
  add(kTypeIntArray, table, 0);
  ArrayObject* names = NewArray(2, 1, 1, 2000);
  for (int k = 0; k < 2000; ++k) {
    ReleaseString(names->elements[k].s);
    names->elements[k].s = NewString("\x83\x65\x83\x58\x83\x67 " + std::to_string(k));
  }
  add(kTypeStringArray, names, 0);
  return g;
}

void BM_Snapshot(benchmark::State& state) {
  std::vector<ScriptValue> g = Globals();
  std::vector<ScriptValue> copy;
  for (auto _ : state) {
    CopyValuesForSnapshot({{g.data(), g.size()}}, {&copy});
    ReleaseValues(copy);
  }
  ReleaseValues(g);
}
BENCHMARK(BM_Snapshot);

void BM_Serialise(benchmark::State& state) {
  std::vector<ScriptValue> g = Globals();
  size_t bytes = 0;
  for (auto _ : state) {
    SerialisedValues s = SerialiseValues({{g.data(), g.size()}});
    bytes = s.records.size() + s.pool.size();
    benchmark::DoNotOptimize(s.pool.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
  ReleaseValues(g);
}
BENCHMARK(BM_Serialise);

void BM_Rebuild(benchmark::State& state) {
  std::vector<ScriptValue> g = Globals();
  SerialisedValues s = SerialiseValues({{g.data(), g.size()}});
  std::vector<ScriptValue> out(g.size());
  for (auto _ : state) {
    {
      PoolReader reader(s.pool.data(), s.pool.size());
      if (!reader.Rebuild(s.records.data(), g.size(), kScopeGlobal, out.data())) state.SkipWithError("refused");
    }
    for (ScriptValue& v : out) DestroySlot(v);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.records.size() + s.pool.size()));
  ReleaseValues(g);
}
BENCHMARK(BM_Rebuild);

}  // namespace

BENCHMARK_MAIN();
