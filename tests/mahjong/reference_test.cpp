// The module's evaluator against the plain second evaluator: seeded random hands of every shape
// (open and closed, kans, seven pairs, orphans, near-misses) and a table of hard hands.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "mahjong/hand_builder.h"
#include "mahjong/mahjong.h"
#include "mahjong/reference_evaluator.h"

namespace vk {
namespace {

// Random hands with the tile copies of a real table (at most four of a kind, the 5 of circles
// copies 0 and 1 being the red fives).
class HandMaker {
 public:
  explicit HandMaker(uint32_t seed) : rng_(seed) {}

  int R(int n) { return int(rng_() % uint32_t(n)); }

  MahjongHand Make() {
    for (;;) {
      MahjongHand h;
      if (Build(h)) {
        Situation(h);
        return h;
      }
    }
  }

 private:
  std::mt19937 rng_;
  int used_[40];
  std::vector<int> pool_;  // kinds this hand draws from

  static bool Valid(int k) { return k >= 1 && k <= 37 && k % 10 != 0 && k != 30; }
  bool Free(int k, int n) { return Valid(k) && used_[k] + n <= 4; }
  int Take(int k) { return 10 * k + used_[k]++; }
  int PoolKind() { return pool_[R(int(pool_.size()))]; }

  void ChoosePool() {
    pool_.clear();
    int style = R(12);
    int suit = R(3);
    for (int k = 1; k <= 37; ++k) {
      if (!Valid(k)) continue;
      bool in = true;
      switch (style) {
        case 0:  // one suit
          in = k / 10 == suit && k < 30;
          break;
        case 1:  // one suit and honours
          in = (k / 10 == suit && k < 30) || k > 30;
          break;
        case 2:  // simples
          in = k < 30 && k % 10 >= 2 && k % 10 <= 8;
          break;
        case 3:  // terminals and honours, with the 7s and 2s and 3s that outside hands use
          in = k > 30 || k % 10 == 1 || k % 10 == 9 || k % 10 == 7 || k % 10 == 2 || k % 10 == 3 || k % 10 == 8;
          break;
        case 4:  // the green tiles and neighbours
          in = (k >= 22 && k <= 28) || k == 36;
          break;
        case 5:  // high characters
          in = k >= 5 && k <= 9;
          break;
        case 6:  // honours with a few suited kinds
          in = k > 30 || k == 1 || k == 9 || k == 15;
          break;
        case 7:  // two suits
          in = k < 30 && k / 10 != suit;
          break;
        case 8:  // terminals only
          in = k < 30 && (k % 10 == 1 || k % 10 == 9);
          break;
        case 9:  // three numbers in every suit, for the three-colour hands
          in = k < 30 && (k % 10 == 1 + suit || k % 10 == 2 + suit || k % 10 == 3 + suit || k % 10 == 7);
          break;
        default:
          break;
      }
      if (in) pool_.push_back(k);
    }
  }

  // One set from the pool: a run (when its kinds are free) or a triplet; false when none fits.
  bool ConcealedSet(std::vector<int>& tiles) {
    for (int tries = 0; tries < 40; ++tries) {
      int k = PoolKind();
      if (R(3) != 0 && k < 30 && k % 10 <= 7 && Free(k, 1) && Free(k + 1, 1) && Free(k + 2, 1)) {
        for (int j = 0; j < 3; ++j) tiles.push_back(Take(k + j));
        return true;
      }
      if (Free(k, 3)) {
        for (int j = 0; j < 3; ++j) tiles.push_back(Take(k));
        return true;
      }
    }
    return false;
  }

  bool Meld(MahjongHand& h, int g) {
    int s = 3 * g;
    for (int tries = 0; tries < 40; ++tries) {
      int k = PoolKind();
      int type = R(4);
      if (type == 0 && k < 30 && k % 10 <= 7 && Free(k, 1) && Free(k + 1, 1) && Free(k + 2, 1)) {
        for (int j = 0; j < 3; ++j) h.tiles[s + j] = Take(k + j), h.meld[s + j] = j + 1;
        return true;
      }
      if (type == 1 && Free(k, 3)) {
        for (int j = 0; j < 3; ++j) h.tiles[s + j] = Take(k), h.meld[s + j] = 4;
        return true;
      }
      if (type >= 2 && used_[k] == 0 && Valid(k)) {
        used_[k] = 4;
        for (int j = 0; j < 3; ++j) h.tiles[s + j] = 10 * k + j, h.meld[s + j] = type == 2 ? 5 : -1;
        return true;
      }
    }
    return false;
  }

  bool Build(MahjongHand& h) {
    std::fill(std::begin(used_), std::end(used_), 0);
    ChoosePool();
    int shape = R(20);
    std::vector<int> tiles;
    int melds = 0;
    if (shape == 0) {  // thirteen orphans (sometimes twelve kinds and a miss)
      for (int k : {1, 9, 11, 19, 21, 29, 31, 32, 33, 34, 35, 36, 37})
        if (R(12) != 0) tiles.push_back(Take(k));
      while (tiles.size() < 14) {
        int k = std::vector<int>{1, 9, 11, 19, 21, 29, 31, 32, 33, 34, 35, 36, 37, 5}[R(14)];
        if (Free(k, 1)) tiles.push_back(Take(k));
      }
    } else if (shape <= 3) {  // seven pairs, often with twin runs inside
      if (shape == 1 && pool_.size() >= 3) {
        int k = R(3) * 10 + 1 + R(7);
        for (int j = 0; j < 3; ++j)
          if (Free(k + j, 2)) tiles.push_back(Take(k + j)), tiles.push_back(Take(k + j));
      }
      int guard = 0;
      while (tiles.size() < 14 && guard++ < 200) {
        int k = PoolKind();
        bool twice = false;
        for (int t : tiles) twice |= t / 10 == k;
        if (Free(k, 2) && (!twice || R(8) == 0)) tiles.push_back(Take(k)), tiles.push_back(Take(k));
      }
      if (tiles.size() != 14) return false;
    } else if (shape <= 5) {  // random tiles: mostly not a win
      while (tiles.size() < 14) {
        int k = PoolKind();
        if (Free(k, 1)) tiles.push_back(Take(k));
      }
    } else {  // four sets and a pair
      melds = R(3) == 0 ? R(5) : 0;
      for (int g = 0; g < melds; ++g)
        if (!Meld(h, g)) return false;
      int p = PoolKind();
      if (!Free(p, 2)) return false;
      tiles.push_back(Take(p));
      tiles.push_back(Take(p));
      for (int i = melds; i < 4; ++i)
        if (!ConcealedSet(tiles)) return false;
      // now and then one tile swapped for another: a near-miss
      if (R(10) == 0) {
        int k = PoolKind();
        if (!Free(k, 1)) return false;
        tiles[R(int(tiles.size()))] = Take(k);
      }
    }
    // one of the tiles is the winning tile in slot 13, the rest sorted behind the melds
    int w = R(int(tiles.size()));
    h.tiles[13] = tiles[w];
    tiles.erase(tiles.begin() + w);
    std::sort(tiles.begin(), tiles.end());
    for (size_t i = 0; i < tiles.size(); ++i) h.tiles[3 * melds + int(i)] = tiles[i];
    return true;
  }

  void Situation(MahjongHand& h) {
    h.tsumo = R(2);
    h.seat_wind = R(4);
    h.round_wind = R(3) == 0 ? h.seat_wind : R(4);
    bool closed = true;
    for (int i = 0; i < 14; ++i) closed &= h.meld[i] <= 0;
    h.reach = closed ? std::vector<int>{0, 0, 1, 1, 2}[R(5)] : 0;
    h.ippatsu = h.reach ? R(2) : 0;
    h.rinshan = R(8) == 0;
    h.haitei = R(8) == 0;
    h.first_turn = R(25) == 0;
    int nd = R(3) == 0 ? R(5) : 0;
    for (int i = 0; i < nd; ++i) {
      int k = PoolKind();
      int pred = k;  // the indicator of a pool kind, so dora show up often
      for (int j = 1; j <= 37; ++j)
        if (ref::Successor(j) == k) pred = j;
      h.dora[i] = 10 * (R(3) == 0 ? PoolKind() : pred) + R(4);
    }
    h.rules.options_on = R(2);
    h.rules.open_all_simples = R(2);
    h.rules.pinfu_on_tsumo = R(2);
    h.rules.red_fives = R(2);
    h.rules.players = 2 + R(3);
  }
};

std::string Describe(const MahjongHand& h) {
  std::string s;
  for (int i = 0; i < 14; ++i) s += std::to_string(h.tiles[i]) + "/" + std::to_string(h.meld[i]) + " ";
  s += "| tsumo " + std::to_string(h.tsumo) + " seat " + std::to_string(h.seat_wind) + " round " +
       std::to_string(h.round_wind) + " reach " + std::to_string(h.reach) + " ippatsu " + std::to_string(h.ippatsu) +
       " rinshan " + std::to_string(h.rinshan) + " haitei " + std::to_string(h.haitei) + " first " +
       std::to_string(h.first_turn) + " dora";
  for (int i = 0; h.dora[i] != -1; ++i) s += " " + std::to_string(h.dora[i]);
  s += " rules " + std::to_string(h.rules.options_on) + std::to_string(h.rules.open_all_simples) +
       std::to_string(h.rules.pinfu_on_tsumo) + std::to_string(h.rules.red_fives) + " players " +
       std::to_string(h.rules.players);
  return s;
}

std::vector<std::pair<int, int>> ModuleList(const MahjongHand& h) {
  std::vector<std::pair<int, int>> out;
  for (const YakuEntry& y : h.yaku) out.emplace_back(y.number, y.number < 0 ? 0 : y.han);
  return out;
}
std::vector<std::pair<int, int>> ReferenceList(const ref::Result& r) {
  std::vector<std::pair<int, int>> out;
  for (const ref::Yaku& y : r.list) out.emplace_back(y.number, y.number < 0 ? 0 : y.han);
  while (out.size() < kYakuListSize) out.emplace_back(-1, 0);
  return out;
}

// Compares everything the module says about one hand with the second evaluator; returns false
// (after reporting) at the first difference.
bool Agrees(const MahjongHand& hand) {
  MahjongHand h = hand;
  const std::string what = Describe(hand);
  int form = IsWinningForm(h);
  EXPECT_EQ(form, ref::WinningForm(h)) << what;

  MahjongHand thirteen = h;
  thirteen.tiles[13] = kEmptySlot;
  int waits[40];
  int nw = FindWaits(thirteen, waits);
  std::vector<int> module_waits(waits, waits + nw);
  EXPECT_EQ(module_waits, ref::Waits(thirteen)) << what;

  HandDecomposition dec[kMaxReadings + 1];
  int nr = DecomposeHand(h, dec);
  std::vector<ref::Reading> readings = ref::Readings(h);
  EXPECT_EQ(nr, int(readings.size())) << what;
  if (nr != int(readings.size())) return false;
  EXPECT_EQ(dec[nr].v[kDecForm], -1);
  for (int i = 0; i < nr; ++i) {
    ref::Reading& r = readings[i];
    ref::Score(h, r);
    int fu = r.fu;
    ref::Reading priced = r;
    if (ref::Price(h, priced)) r.total = priced.total, r.dealer = priced.dealer, r.nondealer = priced.nondealer;
    std::vector<int> want = {r.form, r.pair, r.pair_fu};
    for (int j = 0; j < 4; ++j) want.push_back(j < int(r.sets.size()) ? r.sets[j].kind : 0);
    for (int j = 0; j < 4; ++j) want.push_back(j < int(r.sets.size()) ? r.sets[j].run : 0);
    for (int j = 0; j < 4; ++j) want.push_back(j < int(r.sets.size()) ? r.sets[j].origin : 0);
    for (int j = 0; j < 4; ++j) want.push_back(j < int(r.sets.size()) ? r.sets[j].fu : 0);
    want.insert(want.end(), {fu, r.han, r.total, r.dealer, r.nondealer});
    std::vector<int> got(dec[i].v, dec[i].v + 24);
    EXPECT_EQ(got, want) << "reading " << i << " of " << what;
    if (got != want) return false;
    // the greedy reading is a real split: the brute-force search agrees a split exists with this pair
    if (r.form == 0) {
      ref::Counts c = ref::CountHand(h, false);
      c[r.pair] -= 2;
      EXPECT_TRUE(ref::Splits(c, false)) << what;
    }
  }

  int total = EvaluateHand(h);
  ref::Result want = ref::Evaluate(hand);
  EXPECT_EQ(total, want.total) << what;
  EXPECT_EQ(h.total, want.total) << what;
  EXPECT_EQ(h.fu, want.fu) << what;
  EXPECT_EQ(h.han, want.han) << what;
  EXPECT_EQ(h.dealer_share, want.dealer) << what;
  EXPECT_EQ(h.nondealer_share, want.nondealer) << what;
  EXPECT_EQ(ModuleList(h), ReferenceList(want)) << what;
  return total == want.total && h.fu == want.fu && h.han == want.han && ModuleList(h) == ReferenceList(want) &&
         module_waits == ref::Waits(thirteen);
}

// Fewer hands in unoptimised (sanitizer) builds, where the plain evaluator is slow.
#ifdef __OPTIMIZE__
constexpr int kRandomHands = 40000;
#else
constexpr int kRandomHands = 6000;
#endif

TEST(Reference, RandomHandsAgree) {
  HandMaker maker(20261220);
  int wins = 0, scored = 0;
  for (int i = 0; i < kRandomHands; ++i) {
    MahjongHand h = maker.Make();
    if (!Agrees(h)) {
      ADD_FAILURE() << "hand " << i;
      return;
    }
    wins += IsWinningForm(h) != 0;
    scored += EvaluateHand(h) > 0;
  }
  // the generator reaches the interesting part: most hands win and many score
  EXPECT_GT(wins, kRandomHands / 2);
  EXPECT_GT(scored, kRandomHands / 4);
}

// The brute-force split search itself, on hands whose answer is known.
TEST(Reference, SplitSearchOnKnownHands) {
  using test::BuildHand;
  EXPECT_EQ(ref::WinningForm(BuildHand({}, "1112345678999m", "5m")), 1);
  EXPECT_EQ(ref::WinningForm(BuildHand({}, "1122m3344p5566s7z", "7z")), 2);
  EXPECT_EQ(ref::WinningForm(BuildHand({}, "19m19p19s1234567z", "7z")), 3);
  EXPECT_EQ(ref::WinningForm(BuildHand({}, "1112345678999m", "1p")), 0);
  EXPECT_EQ(ref::Waits(BuildHand({}, "1112345678999m", "")), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

}  // namespace
}  // namespace vk

namespace vk {
namespace {

struct HardCase {
  const char* name;
  std::vector<std::string> melds;
  const char* concealed;
  const char* win;
  int tsumo, seat, round, reach;
  int options_on, pinfu_on_tsumo, players;
  std::vector<int> dora;
  int total, dealer_share, nondealer_share, fu, han;
  std::vector<std::pair<int, int>> yaku;
};

// Worked out by hand from the rules; each is also run through the second evaluator.
const std::vector<HardCase> kHardCases = {
    // readings: pair 2m (234 345 345 678p: pinfu, twin runs, all simples: 39) and pair 5m (three
    // concealed step triplets: 50 fu, 5 han, mangan). The later reading is worth more and is taken.
    {"step triplets beat the run reading",
     {},
     "2223334445m678p",
     "5m",
     0,
     1,
     0,
     0,
     0,
     1,
     4,
     {},
     80,
     40,
     20,
     50,
     5,
     {{kYakuThreeStepTriplets, 2}, {kYakuThreeConcealed, 2}, {kYakuAllSimples, 1}}},
    // winning on 2m by ron: in the triplet reading 222m is completed by the discard (half fu, not
    // concealed), so no three concealed triplets; the run reading even counts as pinfu on its pair.
    {"triplet completed by ron is not concealed",
     {},
     "2233344455m678p",
     "2m",
     0,
     1,
     0,
     0,
     0,
     1,
     4,
     {},
     64,
     32,
     16,
     50,
     3,
     {{kYakuThreeStepTriplets, 2}, {kYakuAllSimples, 1}}},
    // 12m + 3m: an edge wait, not two-sided (no pinfu, +2 fu)
    {"edge wait is not pinfu",
     {},
     "12456m345p678s99s",
     "3m",
     0,
     1,
     0,
     1,
     0,
     1,
     4,
     {},
     13,
     7,
     4,
     40,
     1,
     {{kYakuReach, 1}}},
    // 4m completes 23 (two-sided) while 345m also starts at w - 1: pinfu, 30 fu by ron
    {"two-sided inside a closed shape is pinfu",
     {},
     "23345m56788p678s",
     "4m",
     0,
     1,
     0,
     0,
     0,
     1,
     4,
     {},
     20,
     10,
     5,
     30,
     2,
     {{kYakuPinfu, 1}, {kYakuAllSimples, 1}}},
    // the same by self-draw with pinfu on self-draw switched off: 22 + 2 (closed) rounds to 30
    {"self-draw without pinfu keeps the closed-wait fu",
     {},
     "23345m56788p678s",
     "4m",
     1,
     1,
     0,
     0,
     1,
     0,
     4,
     {},
     20,
     10,
     5,
     30,
     2,
     {{kYakuAllSimples, 1}, {kYakuTsumo, 1}}},
    {"pinfu self-draw is 20 fu",
     {},
     "23345m56788p678s",
     "4m",
     1,
     1,
     0,
     0,
     0,
     1,
     4,
     {},
     26,
     13,
     7,
     20,
     3,
     {{kYakuPinfu, 1}, {kYakuAllSimples, 1}, {kYakuTsumo, 1}}},
    // 3456m waiting on 6m reads only as 345m and a 66m pair: a single wait
    {"nobetan end is a single wait",
     {},
     "3456m234p678s567s",
     "6m",
     0,
     1,
     0,
     0,
     0,
     1,
     4,
     {},
     13,
     7,
     4,
     40,
     1,
     {{kYakuAllSimples, 1}}},
    // open hand: one han of yaku at 20 fu becomes 30 fu; two han keep 20 fu
    {"open one han at 20 fu scores 30 fu",
     {"c234m"},
     "34m567p678s88p",
     "5m",
     0,
     1,
     0,
     0,
     0,
     1,
     4,
     {},
     10,
     5,
     3,
     30,
     1,
     {{kYakuAllSimples, 1}}},
    {"open two han keep 20 fu",
     {"c234m"},
     "34p234s678s55s",
     "2p",
     0,
     1,
     0,
     0,
     0,
     1,
     4,
     {},
     13,
     7,
     4,
     20,
     2,
     {{kYakuThreeColourRuns, 1}, {kYakuAllSimples, 1}}},
    // closed white quad (32 fu) and open 2m quad (8 fu): 20 + 2 + 40 = 62 rounds to 70; the red
    // indicator points at white: 2 for the quad's first slot (the implied fourth tile) + 1 + 1
    {"quads fu and dora on a quad",
     {"a5555z", "k2222m"},
     "345p678s9s",
     "9s",
     0,
     1,
     0,
     0,
     0,
     1,
     4,
     {370},
     80,
     40,
     20,
     70,
     5,
     {{kYakuWhite, 1}, {kYakuDora4, 4}}},
    {"quads without dora",
     {"a5555z", "k2222m"},
     "345p678s9s",
     "9s",
     0,
     1,
     0,
     0,
     0,
     1,
     4,
     {},
     23,
     12,
     6,
     70,
     1,
     {{kYakuWhite, 1}}},
    // seven han is a haneman: 120, 60, 30 for a non-dealer
    {"seven han haneman",
     {},
     "1112334556778m",
     "9m",
     0,
     1,
     0,
     0,
     0,
     1,
     4,
     {},
     120,
     60,
     30,
     30,
     7,
     {{kYakuPinfu, 1}, {kYakuFullFlush, 6}}},
    {"eight han baiman",
     {},
     "1112334556778m",
     "9m",
     0,
     1,
     0,
     1,
     0,
     1,
     4,
     {},
     160,
     80,
     40,
     30,
     8,
     {{kYakuReach, 1}, {kYakuPinfu, 1}, {kYakuFullFlush, 6}}},
    // all honours + four concealed single wait + big winds: 500 han, the 300-and-more limit
    {"triple yakuman",
     {},
     "1112223334445z",
     "5z",
     0,
     1,
     0,
     0,
     0,
     1,
     4,
     {},
     960,
     480,
     240,
     70,
     500,
     {{kYakuAllHonours, 100}, {kYakuFourConcealedSingle, 200}, {kYakuBigWinds, 200}}},
    // all terminals and honours removes the outside hand's han but keeps its place in the list
    {"terminals and honours replace the outside hand",
     {},
     "11m999p111s777z99s",
     "1m",
     0,
     1,
     0,
     0,
     0,
     1,
     4,
     {},
     120,
     60,
     30,
     60,
     7,
     {{kYakuThreeConcealed, 2}, {kYakuAllTriplets, 2}, {kYakuAllTerminalsHonours, 2}, {kYakuRed, 1}}},
    // the pon of 5p holds copy 1 (a red five) and the hand copy 0: two dora when red fives count
    {"red fives count with two players",
     {"p555p"},
     "234m678s22s40p",
     "6p",
     0,
     1,
     0,
     0,
     0,
     1,
     2,
     {},
     39,
     20,
     10,
     30,
     3,
     {{kYakuAllSimples, 1}, {kYakuDora2, 2}}},
    {"red fives do not count with four players and the switch off",
     {"p555p"},
     "234m678s22s40p",
     "6p",
     0,
     1,
     0,
     0,
     0,
     1,
     4,
     {},
     10,
     5,
     3,
     30,
     1,
     {{kYakuAllSimples, 1}}},
    // dealer's double-wind pair: 2 fu, not 4 (30 + 2 + 2 single = 34 -> 40)
    {"double wind pair gives two fu",
     {},
     "234m567p678s345s1z",
     "1z",
     0,
     0,
     0,
     1,
     0,
     1,
     4,
     {},
     20,
     7,
     7,
     40,
     1,
     {{kYakuReach, 1}}},
    {"four step triplets",
     {"p111p"},
     "222333444p5z",
     "5z",
     0,
     1,
     0,
     0,
     0,
     1,
     4,
     {},
     320,
     160,
     80,
     40,
     100,
     {{kYakuFourStepTriplets, 100}}},
};

class HardHands : public ::testing::TestWithParam<HardCase> {};

TEST_P(HardHands, ScoreAsWorkedOut) {
  const HardCase& c = GetParam();
  MahjongHand h = test::BuildHand(c.melds, c.concealed, c.win);
  h.tsumo = c.tsumo;
  h.seat_wind = c.seat;
  h.round_wind = c.round;
  h.reach = c.reach;
  h.rules.options_on = c.options_on;
  h.rules.pinfu_on_tsumo = c.pinfu_on_tsumo;
  h.rules.players = c.players;
  for (size_t i = 0; i < c.dora.size(); ++i) h.dora[i] = c.dora[i];
  EXPECT_TRUE(Agrees(h));
  EXPECT_EQ(EvaluateHand(h), c.total);
  EXPECT_EQ(h.dealer_share, c.dealer_share);
  EXPECT_EQ(h.nondealer_share, c.nondealer_share);
  EXPECT_EQ(h.fu, c.fu);
  EXPECT_EQ(h.han, c.han);
  std::vector<std::pair<int, int>> got;
  for (const YakuEntry& y : h.yaku)
    if (!y.IsFree()) got.emplace_back(y.number, y.han);
  EXPECT_EQ(got, c.yaku);
}

INSTANTIATE_TEST_SUITE_P(Table, HardHands, ::testing::ValuesIn(kHardCases),
                         [](const ::testing::TestParamInfo<HardCase>& info) {
                           std::string n = info.param.name;
                           for (char& ch : n)
                             if (!isalnum((unsigned char)ch)) ch = '_';
                           return n;
                         });

}  // namespace
}  // namespace vk
