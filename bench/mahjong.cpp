// Speed of hand evaluation and wait search over a fixed set of 10,000 varied hands.
#include "mahjong/mahjong.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

using vk::MahjongHand;

// A winning hand from a pair and four sets (some called), or with one tile changed so it is not.
MahjongHand MakeHand(std::mt19937& rng, bool win) {
  // A draw that needs more tiles than are left throws the whole hand away and starts again with a
  // full set.
  for (;;) {
    // Kinds are 1-9, 11-19, 21-29 and 31-37. Multiples of ten are unused, which leaves 34 kinds of
    // four tiles.
    int left[40] = {};
    for (int k = 1; k <= 37; ++k)
      if (k % 10 != 0) left[k] = 4;
    MahjongHand h;
    int slot = 0;
    std::vector<int> concealed;
    // A tile is ten times its kind plus a copy number from 3 down to 0: the first two of kind 5
    // are 53 and 52. Callers check left[] first.
    auto take = [&](int k) { return 10 * k + --left[k]; };
    bool ok = true;
    int calls = rng() % 3 == 0 ? rng() % 4 : 0;
    int suit_bias = rng() % 3;
    for (int s = 0; s < 4 && ok; ++s) {
      bool run = rng() % 3 != 0;
      int suit = rng() % 2 ? suit_bias : rng() % 3;
      // A run starts at 1 to 7 within its suit, so k + 2 stays in it: suit 1 with start 7 gives
      // 17, 18, 19.
      int k = run ? 10 * suit + 1 + rng() % 7 : (rng() % 5 == 0 ? 31 + rng() % 7 : 10 * suit + 1 + rng() % 9);
      if (run ? (left[k] < 1 || left[k + 1] < 1 || left[k + 2] < 1) : left[k] < 3) {
        ok = false;
        break;
      }
      int t[3] = {take(k), take(run ? k + 1 : k), take(run ? k + 2 : k)};
      if (s < calls) {
        for (int i = 0; i < 3; ++i) {
          h.tiles[slot] = t[i];
          // Tiles of a called run are marked 1, 2, 3 by position, those of a called triplet all 4.
          h.meld[slot] = run ? i + 1 : 4;
          ++slot;
        }
      } else {
        concealed.insert(concealed.end(), t, t + 3);
      }
    }
    int p = 1 + rng() % 37;
    if (!ok || p % 10 == 0 || left[p] < 2) continue;
    concealed.push_back(take(p));
    concealed.push_back(take(p));
    std::shuffle(concealed.begin(), concealed.end(), rng);
    if (!win) {
      int k = 1 + rng() % 37;
      if (k % 10 == 0 || left[k] < 1) continue;
      concealed[rng() % (concealed.size() - 1)] = take(k);  // not the last: the rest is then rarely ready
    }
    // The last tile is kept out of the sort and goes to slot 13. With two calls, 6 called and 7
    // concealed tiles fill slots 0 to 12.
    int last = concealed.back();
    concealed.pop_back();
    std::sort(concealed.begin(), concealed.end());
    for (int t : concealed) h.tiles[slot++] = t;
    h.tiles[13] = last;
    h.tsumo = rng() % 2;
    h.seat_wind = rng() % 4;
    h.round_wind = rng() % 2;
    // Reach is drawn only for hands without calls.
    h.reach = calls == 0 ? rng() % 2 : 0;
    h.dora[0] = 10 * (1 + rng() % 9);
    h.dora[1] = -1;
    return h;
  }
}

const std::vector<MahjongHand>& Hands() {
  static std::vector<MahjongHand> hands = [] {
    std::mt19937 rng(20261220);
    std::vector<MahjongHand> v;
    for (int i = 0; i < 10000; ++i) v.push_back(MakeHand(rng, i % 2 == 0));
    return v;
  }();
  return hands;
}

void BM_EvaluateHand(benchmark::State& state) {
  // A copy of its own, so the shared set stays as it was built.
  std::vector<MahjongHand> hands = Hands();
  size_t i = 0;
  long wins = 0;
  for (auto _ : state) {
    wins += vk::EvaluateHand(hands[i]) > 0;
    if (++i == hands.size()) i = 0;
  }
  benchmark::DoNotOptimize(wins);
  state.SetItemsProcessed(state.iterations());
  // Every second hand is built to win; this shows the share that the evaluator scored above zero.
  state.counters["winning_share"] = double(wins) / double(state.iterations());
}
BENCHMARK(BM_EvaluateHand);

void BM_FindWaits(benchmark::State& state) {
  const std::vector<MahjongHand>& hands = Hands();
  size_t i = 0;
  long ready = 0;
  int waits[40];
  for (auto _ : state) {
    ready += vk::FindWaits(hands[i], waits) > 0;
    if (++i == hands.size()) i = 0;
  }
  benchmark::DoNotOptimize(ready);
  state.SetItemsProcessed(state.iterations());
  state.counters["ready_share"] = double(ready) / double(state.iterations());
}
BENCHMARK(BM_FindWaits);

}  // namespace

BENCHMARK_MAIN();
