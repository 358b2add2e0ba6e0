// Speed of the resource layer: mounting a folder tree of 20,000 files, and lookups by plain name.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "resources/archive.h"
#include "resources/mount.h"
#include "resources/resource.h"

namespace {

using namespace vk;

// 200 folders of 100 files make 20,000, the same number as the archive entries, so both name lists
// have equal length.
constexpr int kFolders = 200, kFilesPerFolder = 100, kArchiveEntries = 20000;

// A game folder with tree/ (200 folders of 100 empty files) and pack.arc, made once.
struct Game {
  std::string root;
  std::vector<std::string> folder_names, archive_names;
  Game() {
    // mkdtemp overwrites the X's in place, so the template has to be a writable array.
    char tmpl[] = "/tmp/vkbench-XXXXXX";
    root = mkdtemp(tmpl);
    for (int d = 0; d < kFolders; ++d) {
      std::string dir = root + "/tree/f" + std::to_string(d);
      std::filesystem::create_directories(dir);
      for (int f = 0; f < kFilesPerFolder; ++f) {
        std::string name = "bg" + std::to_string(d) + "_" + std::to_string(f) + ".png";
        // The temporary stream creates the empty file and closes it at the end of the statement.
        std::ofstream(dir + "/" + name);
        folder_names.push_back(name);
      }
    }
    std::vector<ArcSource> sources;
    for (int i = 0; i < kArchiveEntries; ++i) {
      std::string name = "ev" + std::to_string(i) + ".png";
      sources.push_back({ResourceNameHash(name), "x"});
      archive_names.push_back(name);
    }
    WriteArchive(root + "/pack.arc", 2, sources);
    // The benchmarks mount "tree" and "pack" by relative name, so the process moves into the new
    // folder.
    std::filesystem::current_path(root);
  }
  ~Game() {
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

// Built by the first benchmark that asks, before its timed loop, then shared by the others and
// removed at exit.
Game& TheGame() {
  static Game game;
  return game;
}

void BM_MountFolderTree(benchmark::State& state) {
  Game& g = TheGame();
  ClearResourceState();
  MountResource("tree", false);  // warms the file system's caches
  for (auto _ : state) {
    ClearResourceState();
    int r = MountResource("tree", false);
    if (r != 0) state.SkipWithError("mount failed");
  }
  state.counters["files"] = double(MountAt(0)->files.size());
  (void)g;
}
BENCHMARK(BM_MountFolderTree)->Unit(benchmark::kMillisecond);

void BM_LookupMixed(benchmark::State& state) {
  Game& g = TheGame();
  ClearResourceState();
  MountResource("pack", false);
  MountResource("tree", false);
  // Alternating archive and folder hits, with the spellings scripts use.
  std::vector<std::string> names;
  // 4096 is a power of two, so "i & 4095" below wraps around the list. Multiplying by a prime
  // scatters the picks: i = 1 takes folder name 7919, "bg79_19.png", and i = 2 takes archive name
  // 209458 % 20000 = 9458, "ev9458.png".
  for (int i = 0; i < 4096; ++i) {
    names.push_back(i % 2 ? g.folder_names[(i * 7919) % g.folder_names.size()]
                          : g.archive_names[(i * 104729) % g.archive_names.size()]);
    // i % 4 == 3 is odd, so this changes folder names: i = 3 turns "bg37_57.png" into
    // "Bg37_57.png".
    if (i % 4 == 3) names.back()[0] = char(names.back()[0] - 32);  // some in upper case
  }
  constexpr int kLookups = 1000000;
  for (auto _ : state) {
    int found = 0;
    for (int i = 0; i < kLookups; ++i) found += ResourceExists(names[i & 4095].c_str());
    if (found != kLookups) state.SkipWithError("lookup missed");
    benchmark::DoNotOptimize(found);
  }
  state.counters["lookups/s"] = benchmark::Counter(double(kLookups), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LookupMixed)->Unit(benchmark::kMillisecond);

void BM_OpenMixed(benchmark::State& state) {
  Game& g = TheGame();
  ClearResourceState();
  MountResource("pack", false);
  MountResource("tree", false);
  size_t i = 0;
  for (auto _ : state) {
    // Walks both lists in order; as their length is even, odd passes take folder names at odd
    // indexes and even passes take archive names at even ones.
    const std::string& name =
        (i & 1) ? g.folder_names[i % g.folder_names.size()] : g.archive_names[i % g.archive_names.size()];
    FILE* f = TryFfopen(name.c_str(), "rb");
    if (!f)
      state.SkipWithError("open missed");
    else
      std::fclose(f);
    ++i;
  }
}
BENCHMARK(BM_OpenMixed);

}  // namespace

BENCHMARK_MAIN();
