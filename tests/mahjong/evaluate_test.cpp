// Hand evaluation: winning forms, waits, readings, fu, yaku, dora and points on hands worked out by hand.
#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

#include "core/text.h"
#include "mahjong/hand_builder.h"
#include "mahjong/mahjong.h"

namespace vk {
namespace {

using test::BuildHand;

// The score table fills this by position, so reordering or inserting a field silently changes what
// the rows mean. The defaults already describe a plain case: seat 1 is a non-dealer and tsumo 0 is
// a win by ron.
struct Situation {
  int tsumo = 0, seat = 1, round = 0, reach = 0, ippatsu = 0, first = 0, haitei = 0, rinshan = 0;
};

// Dora indicators are written from slot 0 on and the remaining slots keep what BuildHand left in
// them. There is no bound check, so the list must fit in h.dora.
MahjongHand Prepare(const std::vector<std::string>& melds, const std::string& concealed, const std::string& win,
                    const Situation& s, std::vector<int> dora = {}) {
  MahjongHand h = BuildHand(melds, concealed, win);
  h.tsumo = s.tsumo;
  h.seat_wind = s.seat;
  h.round_wind = s.round;
  h.reach = s.reach;
  h.ippatsu = s.ippatsu;
  h.first_turn = s.first;
  h.haitei = s.haitei;
  h.rinshan = s.rinshan;
  for (size_t i = 0; i < dora.size(); ++i) h.dora[i] = dora[i];
  return h;
}

using YakuList = std::vector<std::pair<int, int>>;

// Keeps the order of the taken entries, so comparing the result with an expected list checks the
// order of the yaku as well as their han.
YakuList ListOf(const MahjongHand& h) {
  YakuList out;
  for (const YakuEntry& y : h.yaku)
    if (!y.IsFree()) out.emplace_back(y.number, y.han);
  return out;
}

struct ScoreCase {
  const char* name;
  std::vector<std::string> melds;
  const char* concealed;
  const char* win;
  Situation s;
  std::vector<int> dora;
  // Points are in hundreds, and total is the ron figure even for a self-draw. For 3 han 40 fu the
  // base is 40 * 2^5 = 1280: four times that, 5120, rounds up to 52, the dealer's share 2560 to 26
  // and another player's 1280 to 13. A dealer's hand pays six times the base in total and twice
  // the base as either share. Each figure is rounded on its own, so shares need not add up to the
  // total: 5 + 3 + 3 stands beside 10.
  int total, dealer_share, nondealer_share, fu, han;
  // Number and han in the order the evaluation lists them. The han of a row's entries add up to
  // its han field.
  YakuList yaku;
};

// tsumo, seat, round, reach, ippatsu, first turn, haitei, rinshan
const Situation kRon{};                   // non-dealer (South) by ron in the East round
// Only tsumo is given, so the seat stays at its default of 1.
const Situation kTsumo{1};                // non-dealer self-draw
// The seat has to be written out as 0 here, since leaving it off would make the player a
// non-dealer.
const Situation kDealerRon{0, 0, 0};      // dealer by ron
const Situation kDealerTsumo{1, 0, 0};    // dealer self-draw
const Situation kRonReach{0, 1, 0, 1};    // non-dealer in reach by ron
const Situation kTsumoReach{1, 1, 0, 1};  // non-dealer in reach, self-draw
const Situation kRonWest{0, 2, 0};        // West seat in the East round

// Limit yaku count 100 han each and the points grow with them: 100 han pays a non-dealer 320, 200
// han pays 640. In the row of ten yaku, seven keep their own entry and the last three share one:
// rinshan 1, tsumo 1 and dora 2 (indicator 210 is a 1s, and the hand holds two 2s) make the 4 han
// under kYakuOther, for 13 han in all.
const std::vector<ScoreCase> kScoreCases = {
    {"big wheels for a non-dealer",
     {},
     "2233445566778p",
     "8p",
     kRon,
     {},
     320,
     160,
     80,
     30,
     100,
     {{kYakuBigWheels, 100}}},
    {"pinfu two twin runs all simples",
     {},
     "223344m66778p55s",
     "8p",
     kRon,
     {},
     80,
     40,
     20,
     30,
     5,
     {{kYakuPinfu, 1}, {kYakuTwoTwinRuns, 3}, {kYakuAllSimples, 1}}},
    {"open all simples 20 fu becomes 30",
     {"c234m"},
     "345p67p456s88s",
     "8p",
     kRon,
     {},
     10,
     5,
     3,
     30,
     1,
     {{kYakuAllSimples, 1}}},
    {"open two han keeps 20 fu",
     {"c234m"},
     "234p234s67s55s",
     "8s",
     kRon,
     {},
     13,
     7,
     4,
     20,
     2,
     {{kYakuThreeColourRuns, 1}, {kYakuAllSimples, 1}}},
    {"seven han non-dealer",
     {"c234p"},
     "345p55p78p888p",
     "6p",
     kRon,
     {110},
     120,
     60,
     30,
     30,
     7,
     {{kYakuFullFlush, 5}, {kYakuAllSimples, 1}, {kYakuDora1, 1}}},
    {"ten yaku end in the other entry",
     {},
     "23m234p223344s66s",
     "4m",
     Situation{1, 1, 0, 2, 1, 0, 1, 1},
     {210},
     320,
     160,
     80,
     20,
     13,
     {{kYakuDoubleReach, 2},
      {kYakuIppatsu, 1},
      {kYakuPinfu, 1},
      {kYakuThreeColourRuns, 2},
      {kYakuTwinRuns, 1},
      {kYakuAllSimples, 1},
      {kYakuHaitei, 1},
      {kYakuOther, 4}}},
    {"ron on a pair wait is no concealed triplet",
     {},
     "111m999p55s234s22p",
     "5s",
     kRonReach,
     {},
     16,
     8,
     4,
     50,
     1,
     {{kYakuReach, 1}}},
    {"self-draw on a pair wait keeps three concealed triplets",
     {},
     "111m999p55s234s22p",
     "5s",
     kTsumoReach,
     {},
     80,
     40,
     20,
     50,
     4,
     {{kYakuReach, 1}, {kYakuThreeConcealed, 2}, {kYakuTsumo, 1}}},
    {"four concealed single wait for the dealer",
     {},
     "111m333m555p777s9p",
     "9p",
     kDealerTsumo,
     {},
     960,
     320,
     320,
     50,
     200,
     {{kYakuFourConcealedSingle, 200}}},
    {"four concealed by self-draw",
     {},
     "111m333m555p77s99p",
     "7s",
     kTsumo,
     {},
     320,
     160,
     80,
     50,
     100,
     {{kYakuFourConcealed, 100}}},
    {"ron on the triplet gives three concealed and all triplets",
     {},
     "111m333m555p77s99p",
     "7s",
     kRon,
     {},
     80,
     40,
     20,
     50,
     4,
     {{kYakuThreeConcealed, 2}, {kYakuAllTriplets, 2}}},
    {"dealer heavenly hand",
     {},
     "23m234p223344s66s",
     "4m",
     Situation{1, 0, 0, 0, 0, 1},
     {},
     480,
     160,
     160,
     30,
     100,
     {{kYakuTenhou, 100}}},
    {"earthly hand",
     {},
     "23m234p223344s66s",
     "4m",
     Situation{1, 1, 0, 0, 0, 1},
     {},
     320,
     160,
     80,
     30,
     100,
     {{kYakuChiihou, 100}}},
    {"human hand",
     {},
     "23m234p223344s66s",
     "4m",
     Situation{0, 1, 0, 0, 0, 1},
     {},
     320,
     160,
     80,
     30,
     100,
     {{kYakuRenhou, 100}}},
    {"nine gates", {}, "1112345678999m", "5m", kTsumo, {}, 320, 160, 80, 40, 100, {{kYakuNineGates, 100}}},
    {"all green", {}, "234s234s666s666z8s", "8s", kTsumo, {}, 320, 160, 80, 40, 100, {{kYakuAllGreen, 100}}},
    {"all honours", {"p111z"}, "222z333z555z7z", "7z", kRon, {}, 320, 160, 80, 60, 100, {{kYakuAllHonours, 100}}},
    {"big dragons", {"p555z"}, "666z777z23m99p", "4m", kRon, {}, 320, 160, 80, 40, 100, {{kYakuBigDragons, 100}}},
    {"four step triplets and million stones",
     {"p999m", "p888m"},
     "777m666m5m",
     "5m",
     kRon,
     {},
     640,
     320,
     160,
     40,
     200,
     {{kYakuFourStepTriplets, 100}, {kYakuMillionStones, 100}}},
    {"four quads",
     {"k2222m", "k4444p", "a6666s", "k7777z"},
     "1z",
     "1z",
     kTsumo,
     {},
     320,
     160,
     80,
     80,
     100,
     {{kYakuFourQuads, 100}}},
    {"all terminals",
     {"p111m", "p999m"},
     "111p999s9p",
     "9p",
     kRon,
     {},
     320,
     160,
     80,
     50,
     100,
     {{kYakuAllTerminals, 100}}},
    {"big winds", {"p111z", "p222z"}, "333z444z5m", "5m", kRon, {}, 640, 320, 160, 50, 200, {{kYakuBigWinds, 200}}},
    {"little winds",
     {"p111z", "p222z"},
     "333z44z56m",
     "7m",
     kRon,
     {},
     320,
     160,
     80,
     40,
     100,
     {{kYakuLittleWinds, 100}}},
    {"thirteen orphans", {}, "19m19p19s1234567z", "1m", kRon, {}, 320, 160, 80, 30, 100, {{kYakuThirteenOrphans, 100}}},
    {"half flush with white",
     {},
     "123p456p777p555z9p",
     "9p",
     kRon,
     {},
     80,
     40,
     20,
     50,
     4,
     {{kYakuHalfFlush, 3}, {kYakuWhite, 1}}},
    {"all terminals and honours drops the outside hand",
     {"p111z"},
     "999m111p999s1m",
     "1m",
     kRon,
     {},
     120,
     60,
     30,
     50,
     7,
     {{kYakuThreeConcealed, 2}, {kYakuAllTriplets, 2}, {kYakuAllTerminalsHonours, 2}, {kYakuEast, 1}}},
    {"pure outside hand", {}, "123m789m123p789s9p", "9p", kRon, {}, 52, 26, 13, 40, 3, {{kYakuPureOutside, 3}}},
    {"outside hand", {}, "123m789m123p789s7z", "7z", kRon, {}, 26, 13, 7, 40, 2, {{kYakuOutside, 2}}},
    {"three quads",
     {"k2222m", "k5555p", "a8888s"},
     "345s6z",
     "6z",
     kRon,
     {},
     39,
     20,
     10,
     60,
     2,
     {{kYakuThreeQuads, 2}}},
    {"little dragons",
     {"p555z"},
     "666z77z23m567p",
     "4m",
     kRon,
     {},
     80,
     40,
     20,
     40,
     4,
     {{kYakuLittleDragons, 2}, {kYakuWhite, 1}, {kYakuGreen, 1}}},
    {"three step triplets",
     {"p222p"},
     "333p444p67m99s",
     "8m",
     kRon,
     {},
     20,
     10,
     5,
     30,
     2,
     {{kYakuThreeStepTriplets, 2}}},
    {"seven pairs in reach",
     {},
     "1133m5577p22s446z",
     "6z",
     kRonReach,
     {},
     32,
     16,
     8,
     25,
     3,
     {{kYakuReach, 1}, {kYakuSevenPairs, 2}}},
    {"straight", {}, "123p456p789p234s5m", "5m", kRon, {}, 26, 13, 7, 40, 2, {{kYakuStraight, 2}}},
    {"three colour triplets",
     {"p333m"},
     "333p333s567s8m",
     "8m",
     kRon,
     {},
     52,
     26,
     13,
     40,
     3,
     {{kYakuThreeColourTriplets, 2}, {kYakuAllSimples, 1}}},
    {"double south",
     {"p222z"},
     "234m567p789s9s",
     "9s",
     Situation{0, 1, 1},
     {},
     20,
     10,
     5,
     30,
     2,
     {{kYakuDoubleSouth, 2}}},
    {"east and west for West in the East round",
     {"p333z", "p111z"},
     "234m567p9s",
     "9s",
     kRonWest,
     {},
     20,
     10,
     5,
     30,
     2,
     {{kYakuEast, 1}, {kYakuWest, 1}}},
    {"double east pair gives two fu", {}, "234m67m345p777z11z", "5m", kDealerRon, {}, 20, 7, 7, 40, 1, {{kYakuRed, 1}}},
    {"closed quad of red fives with the dora",
     {"a5555p"},
     "234m678m345s9s",
     "9s",
     kRonReach,
     {140},
     80,
     40,
     20,
     50,
     5,
     {{kYakuReach, 1}, {kYakuDora4, 4}}},
    {"dealer ron one han", {"c234m"}, "345p67p456s88s", "8p", kDealerRon, {}, 15, 5, 5, 30, 1, {{kYakuAllSimples, 1}}},
    {"rinshan and tsumo pinfu",
     {},
     "23m234p223344s66s",
     "4m",
     Situation{1, 2, 0, 0, 0, 0, 0, 1},
     {},
     120,
     60,
     30,
     20,
     7,
     {{kYakuPinfu, 1},
      {kYakuThreeColourRuns, 2},
      {kYakuTwinRuns, 1},
      {kYakuAllSimples, 1},
      {kYakuRinshan, 1},
      {kYakuTsumo, 1}}},
};

class ScoreTest : public ::testing::TestWithParam<ScoreCase> {};

TEST_P(ScoreTest, ScoresAsWorkedOut) {
  const ScoreCase& c = GetParam();
  MahjongHand h = Prepare(c.melds, c.concealed, c.win, c.s, c.dora);
  // The returned value and h.total must agree, so both are compared with the table.
  int total = EvaluateHand(h);
  EXPECT_EQ(total, c.total);
  EXPECT_EQ(h.total, c.total);
  EXPECT_EQ(h.dealer_share, c.dealer_share);
  EXPECT_EQ(h.nondealer_share, c.nondealer_share);
  // This is the fu after rounding. The double east pair row has 20 + 10 for a concealed ron + 8
  // for 777z + 2 for the pair = 40; a pair worth 4 would give 42 and round up to 50.
  EXPECT_EQ(h.fu, c.fu);
  EXPECT_EQ(h.han, c.han);
  EXPECT_EQ(ListOf(h), c.yaku);
}

// Each row of the table becomes a test of its own, so one failing hand does not hide the others.
INSTANTIATE_TEST_SUITE_P(Hands, ScoreTest, ::testing::ValuesIn(kScoreCases),
                         [](const ::testing::TestParamInfo<ScoreCase>& info) {
                           std::string n = info.param.name;
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names and needs them to be unique. Two rows whose names differ only
                           // in punctuation or spaces would therefore clash.
                           for (char& ch : n)
                             if (!isalnum((unsigned char)ch)) ch = '_';
                           return n;
                         });

}  // namespace
}  // namespace vk

namespace vk {
namespace {

struct FormCase {
  std::vector<std::string> melds;
  const char* concealed;
  const char* win;
  // Expected result of IsWinningForm: 0 for no win, 1 for sets and a pair, 2 for seven pairs, 3
  // for thirteen orphans.
  int form;
};

TEST(WinningForm, Forms) {
  const FormCase cases[] = {
      {{}, "19m19p19s1234567z", "1m", 3},
      {{}, "1133m5577p22s446z", "6z", 2},
      {{}, "1111m2233m4455p", "6z", 0},  // four of a kind is one pair candidate, not two
      {{}, "11112233m44556p", "6p", 2},  // ...but it still reads as sets: 111 123 23 wait, check below
      {{}, "123m456p789s1122z", "1z", 1},
      {{}, "123m456p789s1122z", "3z", 0},
      {{}, "789m", "1p", 0},
      {{"p111m"}, "9m19p19s12345z", "6z", 0},  // thirteen orphans need all fourteen tiles concealed
      {{"c789m"}, "123p456p789p9p", "9p", 1},
      {{}, "89m234p567p789s11z", "1p", 0},  // runs do not cross from the 9 characters into the circles
      {{}, "89m234p567p789s11z", "7m", 1},
      {{}, "89m1p", "", 0},
  };
  // 11112233m44556p + 6p: pairs 1 2 3 4 5 6 and four 1s count once: six candidates, no seven pairs;
  // as sets 111 123 23? no. Read it by hand: 11 + 112233 (two runs 123) + 445566 (two runs 456) -> 1.
  for (const FormCase& c : cases) {
    MahjongHand h = BuildHand(c.melds, c.concealed, c.win);
    int expect = c.form;
    // For this hand the value tested is 1, not the one in its row. The std::string makes this a
    // comparison of text rather than of pointers, and it must be changed together with the row if
    // the tiles are edited.
    if (std::string(c.concealed) == "11112233m44556p") expect = 1;
    EXPECT_EQ(IsWinningForm(h), expect) << c.concealed << " + " << c.win;
  }
}

// An independent reference: recursive search for sets and one pair over the concealed counts.
bool SplitsIntoSets(int* c, int from) {
  // Everything below k is used up, so the lowest tile left can only belong to a triplet of its own
  // kind or be the first tile of a run. Trying those two choices covers every split.
  int k = from;
  while (k < 38 && c[k] == 0) ++k;
  // No tile is left over, so the whole hand went into sets. An empty count array also ends here,
  // which is right for a hand of four melds and a pair.
  if (k >= 38) return true;
  if (c[k] >= 3) {
    // The counts are put back before the result is looked at, so the caller gets its array
    // unchanged on success and on failure alike.
    c[k] -= 3;
    bool ok = SplitsIntoSets(c, k);
    c[k] += 3;
    if (ok) return true;
  }
  // Honours start at 31 and form no runs. A rank of at most 7 keeps the run inside its suit: 8m
  // would otherwise reach past 9m, since 9m is kind 9 and 1p is kind 11.
  if (k < 30 && k % 10 <= 7 && c[k + 1] > 0 && c[k + 2] > 0) {
    --c[k], --c[k + 1], --c[k + 2];
    bool ok = SplitsIntoSets(c, k);
    ++c[k], ++c[k + 1], ++c[k + 2];
    if (ok) return true;
  }
  return false;
}

// Expects counts by kind for the concealed fourteen tiles and tells only whether they win, not in
// which form. The array is changed during the search but restored before returning.
bool ReferenceWin(int* c) {
  int pairs = 0, orphan_kinds = 0, orphan_sum = 0;
  // A kind held four times adds one pair, not two, so seven pairs need seven different kinds.
  for (int k = 1; k < 40; ++k) pairs += c[k] >= 2;
  for (int k : {1, 9, 11, 19, 21, 29, 31, 32, 33, 34, 35, 36, 37}) {
    orphan_kinds += c[k] > 0;
    orphan_sum += c[k];
  }
  // A sum of 14 over the 13 kinds means exactly one of them is doubled and no other tile is in the
  // hand.
  if (orphan_kinds == 13 && orphan_sum == 14) return true;
  if (pairs >= 7) return true;
  for (int p = 1; p < 40; ++p) {
    if (c[p] < 2) continue;
    // Each possible pair is set aside in turn and the rest must split into sets. The first pair
    // that works settles the answer.
    c[p] -= 2;
    bool ok = SplitsIntoSets(c, 1);
    c[p] += 2;
    if (ok) return true;
  }
  return false;
}

// Random thirteen-tile hands drawn from a real tile set, biased toward one suit so that many are ready.
MahjongHand RandomHand(std::mt19937& rng, int concealed) {
  std::vector<int> set;
  int suit = rng() % 3;
  for (int k = 1; k <= 37; ++k) {
    if (k % 10 == 0) continue;
    bool favoured = k / 10 == suit;
    // The favoured suit goes in whole, and any other kind with a chance of one in eight, always
    // with its four copies. The pool thus holds at least 9 * 4 = 36 tiles, enough for the thirteen
    // taken below.
    if (!favoured && rng() % 8 != 0) continue;
    // A tile id is ten times its kind plus the copy number, so dividing an id by 10 gives the kind
    // back.
    for (int c = 0; c < 4; ++c) set.push_back(10 * k + c);
  }
  std::shuffle(set.begin(), set.end(), rng);
  MahjongHand h;
  std::vector<int> tiles(set.begin(), set.begin() + concealed);
  std::sort(tiles.begin(), tiles.end());
  for (int i = 0; i < concealed; ++i) h.tiles[i] = tiles[i];
  return h;
}

TEST(FindWaits, MatchesAnIndependentSearchOnRandomHands) {
  // The fixed seed makes the generator repeat its numbers. The hands can still differ between
  // standard libraries, because std::shuffle leaves open how it uses them.
  std::mt19937 rng(12345);
  int ready = 0;
  for (int round = 0; round < 4000; ++round) {
    MahjongHand h = RandomHand(rng, 13);
    // There are 34 kinds, so 40 slots hold the longest possible list and the -1 that ends it.
    int waits[40];
    int n = FindWaits(h, waits);
    int counts[48] = {};
    for (int i = 0; i < 13; ++i) ++counts[h.tiles[i] / 10];
    std::vector<int> expect;
    for (int k = 1; k <= 37; ++k) {
      // Kinds ending in 0 do not exist, and a kind with all four copies in hand cannot be waited
      // for, even if a fifth would complete the hand.
      if (k % 10 == 0 || k == 38 || counts[k] == 4) continue;
      ++counts[k];
      if (ReferenceWin(counts)) expect.push_back(k);
      --counts[k];
    }
    // The expected list is built by rising kind, so this also checks that FindWaits returns its
    // waits in that order.
    ASSERT_EQ(std::vector<int>(waits, waits + n), expect) << "hand " << round;
    EXPECT_EQ(waits[n], -1);
    ready += n > 0;
    // the fourteen-tile test agrees as well
    h.tiles[13] = 10 * (1 + rng() % 9) + 3;
    if (h.tiles[13] / 10 % 10 == 0) continue;
    int c14[48] = {};
    for (int i = 0; i < 14; ++i) ++c14[h.tiles[i] / 10];
    // The added tile is always copy 3 of some character and may give a kind a fifth copy. Such a
    // hand cannot exist, so the comparison is skipped for it.
    bool damaged = false;
    for (int k = 0; k < 40; ++k) damaged |= c14[k] > 4;
    if (!damaged) {
      // The reference knows only win or no win, so the form number is reduced to that before
      // comparing.
      EXPECT_EQ(IsWinningForm(h) != 0, ReferenceWin(c14)) << "hand " << round;
    }
  }
  // Without this the test could pass on nothing but empty wait lists.
  EXPECT_GT(ready, 200);  // the sample holds enough ready hands to mean something
}

TEST(FindWaits, KnownWaits) {
  struct Case {
    std::vector<std::string> melds;
    const char* concealed;
    // Waits are kinds, not tile ids, in rising order: 26 is 6s and 31 is 1z.
    std::vector<int> waits;
  } cases[] = {
      {{}, "1112345678999m", {1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {{}, "19m19p19s1234567z", {1, 9, 11, 19, 21, 29, 31, 32, 33, 34, 35, 36, 37}},
      {{}, "123m456p789s1122z", {31, 32}},
      {{}, "1111m456p789s123s", {}},  // a fifth 1m would complete it, but all four are in hand
      {{}, "111123m456p789s9s", {26, 29}},
      {{"p111z", "c234m", "k5555p"}, "7s", {27}},
      {{}, "13579m2468p1357s", {}},
  };
  for (const Case& c : cases) {
    MahjongHand h = BuildHand(c.melds, c.concealed, "5z");  // slot 13 is ignored
    int waits[40];
    int n = FindWaits(h, waits);
    EXPECT_EQ(std::vector<int>(waits, waits + n), c.waits) << c.concealed;
  }
}

TEST(Decompose, ReadingsInPairOrder) {
  // One slot more than the readings, because the list ends with an entry whose form is -1.
  HandDecomposition d[kMaxReadings + 1];
  // the circles 2-8 pairs read three ways (pairs 2, 5, 8); seven pairs is not added after three
  MahjongHand wheels = BuildHand({}, "2233445566778p", "8p");
  ASSERT_EQ(DecomposeHand(wheels, d), 3);
  // With 2p as the pair the rest is 345 345 678 678, with 5p it is 234 234 678 678, and with 8p it
  // is 234 234 567 567. The readings come by rising pair kind.
  EXPECT_EQ(d[0].v[kDecPairKind], 12);
  EXPECT_EQ(d[1].v[kDecPairKind], 15);
  EXPECT_EQ(d[2].v[kDecPairKind], 18);
  EXPECT_EQ(d[3].v[kDecForm], -1);

  // two identical pairs of runs: one reading of sets and the seven pairs reading after it
  MahjongHand twins = BuildHand({}, "223344m66778p55s", "8p");
  twins.seat_wind = 1;
  ASSERT_EQ(DecomposeHand(twins, d), 2);
  // The form is numbered differently here than in IsWinningForm: 0 is sets and a pair, 1 is seven
  // pairs.
  EXPECT_EQ(d[0].v[kDecForm], 0);
  EXPECT_EQ(d[0].v[kDecTotal], 80);
  EXPECT_EQ(d[1].v[kDecForm], 1);
  EXPECT_EQ(d[1].v[kDecFu], 25);
  // Seven pairs 2 and all simples 1. At 25 fu the base is 25 * 2^5 = 800, and four times that
  // gives the 32 below.
  EXPECT_EQ(d[1].v[kDecHan], 3);
  EXPECT_EQ(d[1].v[kDecTotal], 32);
  EXPECT_EQ(EvaluateHand(twins), 80);  // the seven pairs reading has fewer han and is not taken
  EXPECT_EQ(twins.yaku[1].number, kYakuTwoTwinRuns);

  // a triplet completed by ron: origin 99 and its fu halved
  MahjongHand shanpon = BuildHand({}, "111m999p55s234s22p", "5s");
  // Reach is the only yaku of this hand when it wins by ron. A reading without yaku has its fu set
  // to -1, so the fu of 50 checked below depends on it.
  shanpon.reach = 1;
  shanpon.seat_wind = 1;
  ASSERT_EQ(DecomposeHand(shanpon, d), 1);
  bool found = false;
  for (int i = 0; i < 4; ++i) {
    // The triplet is looked up by its kind, so the test does not depend on the order in which the
    // sets are stored.
    if (d[0].v[kDecSetKind + i] == 25) {
      found = true;
      EXPECT_EQ(d[0].v[kDecSetOrigin + i], kOriginRonTriplet);
      EXPECT_EQ(d[0].v[kDecSetFu + i], 2);
    } else if (d[0].v[kDecSetType + i] == 0) {
      EXPECT_EQ(d[0].v[kDecSetOrigin + i], 0);
      EXPECT_EQ(d[0].v[kDecSetFu + i], 8);
    }
  }
  // The checks on the ron triplet sit inside a condition and would be skipped unnoticed if no set
  // had kind 25.
  EXPECT_TRUE(found);
  // 20 + 10 for a concealed ron + 8 for 111m + 8 for 999p + 2 for the ron triplet = 48, rounded up
  // to 50. A full 4 for 555s would also end at 50, so the set's own fu is checked above.
  EXPECT_EQ(d[0].v[kDecFu], 50);

  // the same with a called triplet and a closed quad: origins count over the groups
  MahjongHand called = BuildHand({"p222z", "a3333m", "c456p"}, "789s5s", "5s");
  // The melds take the first set slots in the order given. The called 222z is worth 4 and the
  // closed quad of 3m 16.
  ASSERT_EQ(DecomposeHand(called, d), 1);
  EXPECT_EQ(d[0].v[kDecSetOrigin + 0], 1);
  EXPECT_EQ(d[0].v[kDecSetFu + 0], 4);
  EXPECT_EQ(d[0].v[kDecSetOrigin + 1], kOriginClosedQuad);
  EXPECT_EQ(d[0].v[kDecSetFu + 1], 16);
  EXPECT_EQ(d[0].v[kDecSetOrigin + 2], 3);
  EXPECT_EQ(d[0].v[kDecSetType + 2], 1);
}

TEST(Evaluate, ReadingWithoutYakuFirstEndsTheExamination) {
  // Pair 1m reads 234m 234m with the called 123p and 123s (no yaku); pair 4m reads 123m 123m and has
  // the three-colour runs, but the first reading ends the examination.
  MahjongHand h = BuildHand({"c123p"}, "11223344m12s", "3s");
  h.seat_wind = 1;
  HandDecomposition d[kMaxReadings + 1];
  ASSERT_EQ(DecomposeHand(h, d), 2);
  // A reading that has no yaku is still listed, with -1 as its fu.
  EXPECT_EQ(d[0].v[kDecFu], -1);
  EXPECT_EQ(d[1].v[kDecHan], 1);
  // The second reading would score, yet the result is 0 and the yaku list stays empty.
  EXPECT_EQ(EvaluateHand(h), 0);
  EXPECT_TRUE(h.yaku[0].IsFree());
  EXPECT_EQ(h.total, 0);
}

TEST(Evaluate, NotAWinScoresZero) {
  MahjongHand h = BuildHand({}, "123m456p789s1122z", "3z");
  // Reach would be a yaku for any winning hand, so the zero must come from the missing form and
  // not from a lack of yaku.
  h.reach = 1;
  EXPECT_EQ(EvaluateHand(h), 0);
  EXPECT_EQ(h.han, 0);
}

TEST(Evaluate, RuleOptions) {
  // open all simples
  MahjongHand open = BuildHand({"c234m"}, "345p67p456s88s", "8p");
  open.seat_wind = 1;
  EXPECT_EQ(EvaluateHand(open), 10);
  // The single rule flags count only while options_on is set, so each change of a rule below comes
  // with it.
  open.rules.options_on = 1;
  open.rules.open_all_simples = 0;
  // All simples was the only yaku of this open hand. Without it the hand scores nothing, although
  // its form is complete.
  EXPECT_EQ(EvaluateHand(open), 0);

  // pinfu on self-draw
  MahjongHand pinfu = BuildHand({}, "23m678m345p678s99s", "4m");
  pinfu.seat_wind = 1;
  pinfu.tsumo = 1;
  EXPECT_EQ(EvaluateHand(pinfu), 13);  // pinfu and tsumo: 2 han 20 fu
  EXPECT_EQ(pinfu.fu, 20);
  // The same hand is evaluated again, so its fu and yaku must be replaced by the second result and
  // not added to the first.
  pinfu.rules.options_on = 1;
  pinfu.rules.pinfu_on_tsumo = 0;
  EXPECT_EQ(EvaluateHand(pinfu), 10);  // tsumo alone: 1 han, 22 fu rounded to 30
  EXPECT_EQ(pinfu.fu, 30);
  ASSERT_EQ(pinfu.yaku[0].number, kYakuTsumo);

  // red fives in a closed quad of circles 5 (150, 151, 152) and indicator 4p
  MahjongHand kan = BuildHand({"a5555p"}, "234m678m345s9s", "9s");
  kan.seat_wind = 1;
  kan.reach = 1;
  // Indicator 140 is a 4p and points at 5p. The quad holds four of them, so reach 1 and dora 4
  // make 5 han and 80.
  kan.dora[0] = 140;
  EXPECT_EQ(EvaluateHand(kan), 80);
  kan.rules.options_on = 1;
  kan.rules.red_fives = 1;
  // The option raises the dora from 4 to 6. With reach that is 7 han, which pays 120.
  EXPECT_EQ(EvaluateHand(kan), 120);
  EXPECT_EQ(kan.yaku[1].number, kYakuDoraBomb);
  EXPECT_EQ(kan.yaku[1].han, 6);
  kan.rules.red_fives = 0;
  kan.rules.players = 2;  // two players always count them
  EXPECT_EQ(EvaluateHand(kan), 120);
  // Fresh rules also undo the two players and the main switch set above.
  kan.rules = MahjongRules();
  kan.rules.red_fives = 1;  // the flag alone does nothing while the switch is off
  EXPECT_EQ(EvaluateHand(kan), 80);
}

TEST(Evaluate, DoraNames) {
  // the pinfu hand with indicators pointing at the 4 characters (one tile each)
  struct Case {
    std::vector<int> dora;
    int number, han;
  } cases[] = {
      {{30}, kYakuDora1, 1},
      {{30, 30}, kYakuDora2, 2},
      {{30, 30, 30}, kYakuDora3, 3},
      {{30, 30, 30, 30}, kYakuDora4, 4},
      {{30, 30, 30, 30, 30}, kYakuDoraBomb, 5},
      {{30, 80, 30}, kYakuDora2, 2},  // 8m points at 9m, which the hand lacks (the 9 bamboo do not count)
  };
  for (const Case& c : cases) {
    // The hand has a single 4m, so each indicator 30, a 3m, adds exactly one han, and a repeated
    // indicator counts again.
    MahjongHand h = BuildHand({}, "23m678m345p678s99s", "4m");
    h.seat_wind = 1;
    h.reach = 1;
    for (size_t i = 0; i < c.dora.size(); ++i) h.dora[i] = c.dora[i];
    EvaluateHand(h);
    // Dora come last in the list, so the final taken entry is the one to check. Reach guarantees
    // that entry 0 is taken.
    int last = 0;
    while (last + 1 < kYakuListSize && !h.yaku[last + 1].IsFree()) ++last;
    EXPECT_EQ(h.yaku[last].number, c.number);
    EXPECT_EQ(h.yaku[last].han, c.han);
  }
}

TEST(Evaluate, DamagedHandsDoNotBreakAnything) {
  std::mt19937 rng(7);
  for (int round = 0; round < 20000; ++round) {
    MahjongHand h;
    for (int i = 0; i < kHandSlots; ++i) {
      int r = rng() % 10;
      // About six slots in ten get an id below 380, two in ten anything from -1000 to 999, and the
      // rest 600. The casts to int come before the subtraction because the generator is unsigned
      // and would wrap round instead of going negative.
      h.tiles[i] = r < 6 ? int(rng() % 380) : r < 8 ? int(rng() % 2000) - 1000 : 600;
      h.meld[i] = r == 9 ? int(rng() % 9) - 2 : 0;
    }
    for (int i = 0; i < 4; ++i) h.dora[i] = int(rng() % 800) - 100;
    // Winds run from -1 to 5, past both ends of the four real ones.
    h.seat_wind = int(rng() % 7) - 1;
    h.round_wind = int(rng() % 7) - 1;
    h.tsumo = rng() % 2;
    int waits[40];
    int n = FindWaits(h, waits);
    // No more than the 34 existing kinds may come back, whatever the slots contain. That also
    // keeps the list within the array above.
    ASSERT_LE(n, 34);
    int total = EvaluateHand(h);
    ASSERT_GE(total, 0);
    // The result does not matter here. The call only has to return on such input.
    IsWinningForm(h);
  }
}

TEST(YakuNames, CodePage932AtRunTime) {
  EXPECT_EQ(Cp932ToUtf8(YakuName(kYakuOther)), "その他");
  EXPECT_EQ(Cp932ToUtf8(YakuName(kYakuDora3)), "ドラ３");
  EXPECT_EQ(Cp932ToUtf8(YakuName(kYakuDora1)), "ドラ");
  // Compares the raw bytes, so a mistake in the text conversion cannot hide a wrongly encoded
  // name.
  EXPECT_EQ(std::string(YakuName(kYakuOther)), "\x82\xBB\x82\xCC\x91\xBC");
  // Looking each name up again must give its own number, which fails as soon as two yaku share a
  // name.
  for (int i = 0; i < kYakuNameCount; ++i) EXPECT_EQ(YakuNumberOfName(YakuName(i)), i) << i;
  EXPECT_EQ(YakuNumberOfName(""), -1);
}

TEST(DoraList, IndicatorsByRule) {
  // Both lists have a fixed length of 12, with -1 in the places where no indicator is turned.
  const int dora[12] = {11, 22, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  const int ura[12] = {33, 44, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  auto build = [&](int reach, MahjongRules rules) {
    int out[kMaxDoraList];
    BuildDoraList(dora, 12, ura, 12, reach, rules, out);
    std::vector<int> v;
    // The output carries no length and ends at the first -1.
    for (int i = 0; out[i] != -1; ++i) v.push_back(out[i]);
    return v;
  };
  MahjongRules all;
  EXPECT_EQ(build(0, all), (std::vector<int>{11, 22}));
  // With reach the second list counts too, and its indicators follow those of the first.
  EXPECT_EQ(build(1, all), (std::vector<int>{11, 22, 33, 44}));
  MahjongRules no_kan;
  no_kan.options_on = 1;
  no_kan.kan_dora = 0;
  // Without kan dora only the first indicator of each list remains. Reach 2 opens the second list
  // just as reach 1 does.
  EXPECT_EQ(build(2, no_kan), (std::vector<int>{11, 33}));
  MahjongRules no_ura;
  no_ura.options_on = 1;
  no_ura.ura_dora = 0;
  EXPECT_EQ(build(1, no_ura), (std::vector<int>{11, 22}));
  no_ura.options_on = 0;  // the switch off allows everything
  EXPECT_EQ(build(1, no_ura), (std::vector<int>{11, 22, 33, 44}));
}

}  // namespace
}  // namespace vk

namespace vk {
namespace {

TEST(Evaluate, WindYakuForEverySeatAndRound) {
  const char* kWind[4] = {"p111z", "p222z", "p333z", "p444z"};
  struct Case {
    int seat, round;
    YakuList yaku;
  } cases[] = {
      {0, 0, {{kYakuDoubleEast, 2}}},
      {1, 1, {{kYakuDoubleSouth, 2}}},
      {2, 2, {{kYakuDoubleWest, 2}}},
      {3, 3, {{kYakuDoubleNorth, 2}}},
      {3, 1, {{kYakuSouth, 1}, {kYakuNorth, 1}}},  // the lower wind number first
      {1, 3, {{kYakuSouth, 1}, {kYakuNorth, 1}}},
      {2, 0, {{kYakuEast, 1}, {kYakuWest, 1}}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> melds = {kWind[c.seat]};
    // When seat and round are the same wind, one triplet earns both, and a second meld would put
    // six of that tile in the hand.
    if (c.round != c.seat) melds.push_back(kWind[c.round]);
    // Each meld stands for three tiles, so 10 concealed tiles go with one meld and 7 with two.
    // Both hands wait on 9s for the pair and bring no further yaku.
    const char* concealed = melds.size() == 1 ? "234m567p789s9s" : "234m567p9s";
    MahjongHand h = BuildHand(melds, concealed, "9s");
    h.seat_wind = c.seat;
    h.round_wind = c.round;
    EXPECT_GT(EvaluateHand(h), 0);
    // The seat's triplet is melded first, but the list follows the wind number: seat 3 in round 1
    // melds 444z before 222z and still lists South before North.
    EXPECT_EQ(ListOf(h), c.yaku) << "seat " << c.seat << " round " << c.round;
  }
}

}  // namespace
}  // namespace vk
