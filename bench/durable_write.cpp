// What writing the player's files costs: a save-sized replacement with its flushes, and the settings a dialog
// stores on OK, value by value against one batch.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/durable_file.h"
#include "shell/settings.h"

namespace {

// A folder on the disk the temporary files go to (flushes are real there, unlike in a memory folder).
std::string Folder() {
  static const std::string dir = [] {
    std::string d = std::filesystem::temp_directory_path() / ("vk_bench_durable_" + std::to_string(getpid()));
    std::filesystem::remove_all(d);
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

// A save file of a played game is about 75 KB (the header with its backlog, frames, records and pool).
void BM_ReplaceSaveSizedFile(benchmark::State& state) {
  std::vector<uint8_t> bytes(size_t(state.range(0)), 0x5A);
  const std::string path = Folder() + "/velkan_0001.sav";
  for (auto _ : state)
    if (!vk::WriteFileAtomically(path, bytes)) state.SkipWithError("write failed");
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ReplaceSaveSizedFile)->Arg(75000)->Arg(330000)->UseRealTime();

// The dozen values of the sound settings dialog: one write each, or one write for the batch.
void StoreDozen(bool batch) {
  if (batch) vk::BeginStoreBatch();
  for (int i = 0; i < 12; ++i) vk::RegWriteInt(("Value" + std::to_string(i)).c_str(), i * 7);
  if (batch) vk::EndStoreBatch();
}
void BM_StoreTwelveValues(benchmark::State& state) {
  vk::SetUserStoreRoot(Folder() + "/store");
  for (auto _ : state) StoreDozen(state.range(0) != 0);
  state.SetLabel(state.range(0) ? "one batch" : "value by value");
}
BENCHMARK(BM_StoreTwelveValues)->Arg(0)->Arg(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
