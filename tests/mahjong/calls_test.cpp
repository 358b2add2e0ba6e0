// The mahj_* system calls through the dispatcher, with the table held in script variables.
#include "tests/common/calls.h"
#include "tests/mahjong/table_variables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "core/machine.h"
#include "core/random.h"
#include "core/report.h"
#include "core/scheduler.h"
#include "core/syscall.h"
#include "core/syscall_internal.h"
#include "core/text.h"
#include "core/value.h"
#include "mahjong/hand_builder.h"
#include "mahjong/mahjong_calls.h"
#include "platform/platform.h"

namespace vk {
namespace {

using test::BuildHand;


class CallsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetSandboxMode(true);
    SetRunMode(RunMode::Release);
    platform::SelectBackend("headless");
    FreeAllThreads();
    SetCurrentThread(CreateThread(0));
    TableClear(EternalTable());
    TableClear(GlobalTable());
    ResetExchangeNotices();
    MahjongWorkingTable() = MahjongTable();
    RegisterMahjongSystemCalls();
    for (const auto& [name, size] : test::kTableVariables) Define(name, size);
    Set("@M_maj_mode@GLOBAL", 4);
    Fill("@M_dora#@GLOBAL", -1);
    Fill("@M_dora_ura#@GLOBAL", -1);
    Fill("@M_my_sute#@GLOBAL", -1);
    Fill("@M_com_sute#@GLOBAL", -1);
    Fill("@M_my_pre_te#@GLOBAL", kEmptySlot);
  }
  void TearDown() override {
    FreeAllThreads();
    TableClear(EternalTable());
    TableClear(GlobalTable());
    SetRunMode(RunMode::Undecided);
  }

  static void Define(const std::string& name, int size, int dim1 = 1) {
    ScriptValue* v = TableAppend(name[0] == '#' ? EternalTable() : GlobalTable());
    v->hash = NameHash(name);
    v->scope = name[0] == '#' ? kScopeEternal : kScopeGlobal;
    if (size == 0) {
      v->type = kTypeInt;
      v->i = 0;
    } else {
      v->type = kTypeIntArray;
      v->a = NewArray(0, 1, dim1, size / dim1);
    }
  }
  static ScriptValue* Var(const std::string& name) {
    VariableTable& t = name[0] == '#' ? EternalTable() : GlobalTable();
    for (int i = 0; i < t.count; ++i)
      if (t.slots[i].hash == NameHash(name)) return &t.slots[i];
    return nullptr;
  }
  static void Set(const std::string& name, int value) { Var(name)->i = value; }
  static int Get(const std::string& name) { return Var(name)->i; }
  // Element access (array elements are wider than an int on 64-bit builds).
  struct Elems {
    ArrayObject* a;
    int32_t& operator[](int i) { return a->elements[i].i; }
  };
  static Elems Elements(const std::string& name) { return Elems{Var(name)->a}; }
  static std::vector<int> Array(const std::string& name) {
    ArrayObject* a = Var(name)->a;
    std::vector<int> v;
    for (int i = 0; i < a->count; ++i) v.push_back(a->elements[i].i);
    return v;
  }
  static void Fill(const std::string& name, int value) {
    ArrayObject* a = Var(name)->a;
    for (int i = 0; i < a->count; ++i) a->elements[i].i = value;
  }
  static void PutHand(const MahjongHand& h) {
    for (int i = 0; i < 14; ++i) {
      Elements("@M_my_pre_te#@GLOBAL")[i] = h.tiles[i];
      Elements("@M_my_naki_flag#@GLOBAL")[i] = h.meld[i];
    }
  }
  // Arguments in order; the first ends on top of the stack.
  static int Call(const char* name, const std::vector<int>& args = {}) {
    return test::CallInt(name, {args.begin(), args.end()}, -999);
  }
};

TEST_F(CallsTest, EveryMahjongCallIsRegistered) {
  int count = 0;
  const SystemCallInfo* list = SystemCallList(&count);
  int found = 0;
  for (int i = 0; i < count; ++i) {
    if (std::string(list[i].name).rfind("mahj_", 0) != 0) continue;
    ++found;
    EXPECT_TRUE(HasSystemCall(list[i].hash)) << list[i].name;
  }
  EXPECT_EQ(found, 29);
}

TEST_F(CallsTest, PublishesFewerThanEightYakuWithAnEndMarker) {
  Fill("@M_yaku_no#@GLOBAL", 77);
  Fill("@M_yaku_han#@GLOBAL", 77);
  PutHand(BuildHand({"c234m"}, "345p67p456s88s", "8p"));
  Set("@M_my_kaze@GLOBAL", 1);
  EXPECT_EQ(Call("mahj_evaluate", {3}), 10);
  EXPECT_EQ(Call("mahj_publish_result"), 0);
  std::vector<int> numbers = Array("@M_yaku_no#@GLOBAL");
  EXPECT_EQ(numbers[0], kYakuAllSimples);
  EXPECT_EQ(numbers[1], -1);
  EXPECT_EQ(Array("@M_yaku_han#@GLOBAL")[0], 1);
  EXPECT_EQ(Get("@M_yaku_fu_total@GLOBAL"), 30);
  EXPECT_EQ(Get("@M_yaku_han_total@GLOBAL"), 1);
  EXPECT_EQ(Get("@M_yaku_score@GLOBAL"), 10);
  EXPECT_EQ(Get("@M_yaku_score_oya@GLOBAL"), 5);
  EXPECT_EQ(Get("@M_yaku_score_ko@GLOBAL"), 3);
  EXPECT_EQ(Get("@M_yaku_man_total@GLOBAL"), 0);
  EXPECT_EQ(Get("@M_yaku_my_kaze@GLOBAL"), 1);
  EXPECT_EQ(Call("mahj_player_wins"), 1);
}

TEST_F(CallsTest, PublishesEightYakuWithoutAnEndMarker) {
  PutHand(BuildHand({}, "23m234p223344s66s", "4m"));
  Set("@M_my_kaze@GLOBAL", 1);
  Set("@M_my_is_reach@GLOBAL", 2);
  Set("@M_my_reach_cyokugo@GLOBAL", 1);
  Set("@O_is_tumo@GLOBAL", 1);
  Set("@O_is_haitei@GLOBAL", 1);
  Set("@O_is_kan_cyokugo@GLOBAL", 1);
  Elements("@M_dora#@GLOBAL")[0] = 210;
  EXPECT_EQ(Call("mahj_evaluate", {3}), 320);
  Call("mahj_publish_result");
  EXPECT_EQ(Array("@M_yaku_no#@GLOBAL"),
            (std::vector<int>{kYakuDoubleReach, kYakuIppatsu, kYakuPinfu, kYakuThreeColourRuns, kYakuTwinRuns,
                              kYakuAllSimples, kYakuHaitei, kYakuOther}));
  EXPECT_EQ(Array("@M_yaku_han#@GLOBAL")[7], 4);
  EXPECT_EQ(Get("@M_yaku_man_total@GLOBAL"), 5);  // 320 / 2 = 160: the yakuman level
  EXPECT_EQ(Get("@M_yaku_is_tumo@GLOBAL"), 1);
  EXPECT_EQ(Get("@M_yaku_is_reach@GLOBAL"), 2);
}

TEST_F(CallsTest, LimitLevels) {
  struct Case {
    int seat, total, level;
  } cases[] = {{1, 79, 0},  {1, 80, 1},  {1, 120, 2}, {1, 160, 3}, {1, 240, 4}, {1, 320, 5},
               {1, 640, 6}, {1, 960, 7}, {0, 119, 0}, {0, 120, 1}, {0, 480, 5}};
  for (const Case& c : cases) {
    MahjongTable t;
    MahjongHand h;
    h.seat_wind = c.seat;
    h.total = c.total;
    PublishResult(t, h);
    EXPECT_EQ(t.yaku_man_total, c.level) << c.total;
    EXPECT_EQ(t.yaku_no[0], -1);
  }
}

TEST_F(CallsTest, KanOfRedFivesHoldsTheirValues) {
  PutHand(BuildHand({}, "555p234m678m34s9s", "5p"));
  int drawn = Elements("@M_my_pre_te#@GLOBAL")[13];
  EXPECT_EQ(Call("mahj_kan", {3, drawn}), 1);
  std::vector<int> tiles = Array("@M_my_pre_te#@GLOBAL");
  std::vector<int> flags = Array("@M_my_naki_flag#@GLOBAL");
  EXPECT_EQ(std::vector<int>(tiles.begin(), tiles.begin() + 3), (std::vector<int>{150, 151, 152}));
  EXPECT_EQ(std::vector<int>(flags.begin(), flags.begin() + 3), (std::vector<int>{-1, -1, -1}));
  EXPECT_EQ(tiles[13], kEmptySlot);
  EXPECT_EQ(Get("@M_kan_kazu@GLOBAL"), 1);
  EXPECT_EQ(Get("@O_is_kan_cyokugo@GLOBAL"), 1);
  for (int i = 3; i < 13; ++i) EXPECT_NE(tiles[i] / 10, 15);
  EXPECT_TRUE(std::is_sorted(tiles.begin() + 3, tiles.end()));
}

TEST_F(CallsTest, OpenKanOnADiscardMarksTheClaimedTile) {
  PutHand(BuildHand({}, "777s234m678m34s9s", ""));
  Set("@M_last_sute_pl@GLOBAL", 0);  // COM 0 is the player's next seat
  EXPECT_EQ(Call("mahj_kan", {3, 273}), 0);
  std::vector<int> flags = Array("@M_my_naki_flag#@GLOBAL");
  EXPECT_EQ(std::vector<int>(flags.begin(), flags.begin() + 3), (std::vector<int>{5, 5, 5}));
  EXPECT_EQ(Array("@M_my_naki_flag2#@GLOBAL")[2], 1);
}

TEST_F(CallsTest, ReachCandidatesWithAClosedKanButNotAPon) {
  // ready after discarding the drawn 1 bamboo (the 2-3 circles wait on 1 and 4)
  PutHand(BuildHand({"a7777z"}, "234m678m23p99s", "1s"));
  EXPECT_EQ(Call("mahj_reach_candidates"), 1);
  std::vector<int> sel = Array("@M_reach_sel_stat#@GLOBAL");
  EXPECT_EQ(sel[0] + sel[1] + sel[2], 0);  // the quad's slots are not offered
  EXPECT_EQ(sel[13], 1);                   // discarding the drawn 1 bamboo keeps the hand ready
  PutHand(BuildHand({"p777z"}, "234m678m23p99s", "1s"));
  EXPECT_EQ(Call("mahj_reach_candidates"), 0);
  EXPECT_EQ(Array("@M_reach_sel_stat#@GLOBAL")[13], 1);  // the slots are still marked
  Set("@M_my_is_reach@GLOBAL", 1);
  EXPECT_EQ(Call("mahj_reach_candidates"), 0);
  EXPECT_EQ(Array("@M_reach_sel_stat#@GLOBAL")[13], 0);
}

TEST_F(CallsTest, CanKanRules) {
  PutHand(BuildHand({}, "555p234m678m34s9s", "5p"));
  EXPECT_EQ(Call("mahj_can_kan", {0}), 1);
  Set("@O_is_haitei@GLOBAL", 1);
  EXPECT_EQ(Call("mahj_can_kan", {0}), 0);  // never on the last tile
  EXPECT_EQ(Call("mahj_can_kan", {1}), 0);
  Set("@O_is_haitei@GLOBAL", 0);
  Set("@M_kan_kazu@GLOBAL", -1);
  EXPECT_EQ(Call("mahj_can_kan", {0}), 0);
  Set("@M_kan_kazu@GLOBAL", 0);
  // a concealed four of a kind elsewhere is found in the any-kind mode only
  PutHand(BuildHand({}, "5555p23m678m34s9s", "1z"));
  EXPECT_EQ(Call("mahj_can_kan", {0}), 0);
  EXPECT_EQ(Call("mahj_can_kan", {1}), 1);
  // in reach the closed kan must keep the waits: 555p with 34p wants 2p/5p... the kan would change them
  PutHand(BuildHand({}, "234m678m34s99s555p", "5p"));
  Set("@M_my_is_reach@GLOBAL", 1);
  EXPECT_EQ(Call("mahj_can_kan", {0}), 1);  // 555p is a plain triplet: waits 2s and 5s either way
  PutHand(BuildHand({}, "234m678m111z5556p", "5p"));
  EXPECT_EQ(Call("mahj_can_kan", {0}), 0);  // 5556p waits 4p 6p 7p; with the quad only 6p
}

TEST_F(CallsTest, PonAndChi) {
  PutHand(BuildHand({}, "55z234m678m34s9s", ""));
  Set("@M_last_sute_pl@GLOBAL", 2);  // the player's previous seat
  Call("mahj_pon", {3, 353});
  std::vector<int> tiles = Array("@M_my_pre_te#@GLOBAL");
  std::vector<int> flags = Array("@M_my_naki_flag#@GLOBAL");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(tiles[i] / 10, 35);
    EXPECT_EQ(flags[i], 4);
  }
  EXPECT_EQ(tiles[0], 353);  // the claimed tile sits at the mark
  EXPECT_EQ(Array("@M_my_naki_flag2#@GLOBAL")[0], 1);
  EXPECT_NE(tiles[13], kEmptySlot);  // one tile is left there for the discard

  PutHand(BuildHand({}, "24m678m34s9s11z5z", ""));
  Call("mahj_chi", {3, 33, 2});
  tiles = Array("@M_my_pre_te#@GLOBAL");
  flags = Array("@M_my_naki_flag#@GLOBAL");
  EXPECT_EQ(tiles[0] / 10, 2);
  EXPECT_EQ(tiles[1], 33);
  EXPECT_EQ(tiles[2] / 10, 4);
  EXPECT_EQ(std::vector<int>(flags.begin(), flags.begin() + 3), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(Array("@M_my_naki_flag2#@GLOBAL")[1], 1);
  EXPECT_TRUE(std::is_sorted(tiles.begin() + 3, tiles.begin() + 13));
}

TEST_F(CallsTest, InvalidCallsWriteNothing) {
  Set("@M_maj_mode@GLOBAL", 3);
  PutHand(BuildHand({}, "234m678m111z5556p", "5p"));
  std::vector<int> before = Array("@M_my_pre_te#@GLOBAL");
  Set("@M_my_score@GLOBAL", 5);
  // COM 2 does not exist with three players; 4 is no player; tiles stop at 379
  EXPECT_EQ(Call("mahj_evaluate", {2}), 0);
  EXPECT_EQ(Call("mahj_com_draw", {2}), 0);
  EXPECT_EQ(Call("mahj_com_draw", {3}), 0);
  EXPECT_EQ(Call("mahj_sort_hand", {4}), 0);
  EXPECT_EQ(Call("mahj_wait_count", {-1}), 0);
  EXPECT_EQ(Call("mahj_kan", {3, 380}), 0);
  EXPECT_EQ(Call("mahj_pon", {3, -5}), 0);
  EXPECT_EQ(Call("mahj_chi", {3, 153, 25}), 0);  // no run starts at 5 bamboo with this tile
  EXPECT_EQ(Call("mahj_com_ready", {0, 400}), 0);
  EXPECT_EQ(Call("mahj_return_tile", {11}), 0);  // never drawn
  EXPECT_EQ(Array("@M_my_pre_te#@GLOBAL"), before);
  EXPECT_EQ(Get("@M_my_score@GLOBAL"), 5);
  EXPECT_EQ(Call("mahj_wait_count", {3}), 3);  // and a valid call still works
}

TEST_F(CallsTest, ShortAndLongArraysStayInBounds) {
  // a hand array of 10 elements and a discard array of 60
  VariableTable& g = GlobalTable();
  for (int i = 0; i < g.count; ++i) {
    if (g.slots[i].hash == NameHash("@M_my_pre_te#@GLOBAL")) {
      ReleaseArray(g.slots[i].a, kTypeIntArray);
      g.slots[i].a = NewArray(0, 1, 1, 10);
      for (int j = 0; j < 10; ++j) g.slots[i].a->elements[j].i = 10 * (j + 1);
    }
    if (g.slots[i].hash == NameHash("@M_my_sute#@GLOBAL")) {
      ReleaseArray(g.slots[i].a, kTypeIntArray);
      g.slots[i].a = NewArray(0, 1, 1, 60);
      for (int j = 0; j < 60; ++j) g.slots[i].a->elements[j].i = 1000 + j;
      g.slots[i].a->elements[0].i = -1;
    }
  }
  EXPECT_EQ(Call("mahj_sort_hand", {3}), 0);
  std::vector<int> hand = Array("@M_my_pre_te#@GLOBAL");
  EXPECT_EQ(hand.size(), 10u);
  EXPECT_TRUE(std::is_sorted(hand.begin(), hand.end()));
  std::vector<int> sute = Array("@M_my_sute#@GLOBAL");
  EXPECT_EQ(sute[59], 1059);  // elements beyond the module's 40 are untouched
  EXPECT_EQ(sute[45], 1045);
}

TEST_F(CallsTest, MissingVariableNoticeOncePerName) {
  VariableTable& g = GlobalTable();
  for (int i = 0; i < g.count; ++i)
    if (g.slots[i].hash == NameHash("@M_ba_kaze@GLOBAL")) g.slots[i].hash = 1;  // now it is missing
  testing::internal::CaptureStderr();
  Call("mahj_seat_winds");
  Call("mahj_seat_winds");
  std::string out = testing::internal::GetCapturedStderr();
  size_t first = out.find("@M_ba_kaze@GLOBAL");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(out.find("@M_ba_kaze@GLOBAL", first + 1), std::string::npos);
  EXPECT_EQ(out.find("@M_tatioya@GLOBAL"), std::string::npos);
}

TEST_F(CallsTest, AGameThroughTheCalls) {
  SeedEngineRand(42);
  for (int i = 0; i < 3; ++i) {
    Elements("@com_lvl#@GLOBAL")[i] = 10 + i;
    Elements("@com_tuyosa#@GLOBAL")[i] = 3;
  }
  EXPECT_EQ(Call("mahj_build_wall"), 0);
  EXPECT_EQ(Get("@M_pi_tumo_nokori@GLOBAL"), 70);
  EXPECT_EQ(Call("mahj_seat_winds"), 0);
  EXPECT_EQ(Call("mahj_deal_player"), 0);
  EXPECT_EQ(Call("mahj_deal_targets"), 0);
  std::vector<int> end = Array("@M_com_end#@GLOBAL");
  for (int v : end) EXPECT_GE(v, 1);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(Call("mahj_com_show", {c}), 0);
  std::vector<int> shown = Array("@M_com_pre_te#@GLOBAL");
  for (int i = 0; i < 42; ++i) EXPECT_EQ(shown[i], 10 * end[i]);
  std::set<int> seen;
  for (int v : Array("@M_my_pre_te#@GLOBAL"))
    if (v != kEmptySlot) seen.insert(v);
  for (int turn = 0; turn < 40; ++turn) {
    int tile = Call(turn % 2 ? "mahj_player_draw" : "mahj_com_draw",
                    turn % 2 ? std::vector<int>{} : std::vector<int>{turn % 3});
    ASSERT_GE(tile, 0);
    ASSERT_TRUE(seen.insert(tile).second) << "tile " << tile << " came twice";
    EXPECT_GE(Call("mahj_com_discard_slot", {turn % 3}), 0);
  }
  EXPECT_EQ(Call("mahj_new_dora"), 0);
  EXPECT_GE(Array("@M_dora#@GLOBAL")[0], 0);
  EXPECT_TRUE(seen.insert(Array("@M_dora#@GLOBAL")[0]).second);
  EXPECT_GE(Call("mahj_exhaustive_draw"), 0);
}

}  // namespace
}  // namespace vk

namespace vk {
namespace {

class HostileCallsTest : public CallsTest {};

// A script that flags the first slot of all four groups but leaves slot 11 clear: a COM's call
// would take a fifth group past the end of its hand (into the next COM's row). It is refused.
TEST_F(HostileCallsTest, ACallNeverTakesAFifthGroup) {
  SetMahjongRandom([] { return 1; });  // progress never decides anything here
  EXPECT_EQ(Call("mahj_build_wall"), 0);
  for (int i = 0; i < 42; ++i) {
    Elements("@M_com_pre_te#@GLOBAL")[i] = 1000 + i;
    Elements("@M_com_naki_flag#@GLOBAL")[i] = 0;
  }
  for (int g = 0; g < 4; ++g) Elements("@M_com_naki_flag#@GLOBAL")[3 * g] = 4;
  Elements("@M_com_do_naki#@GLOBAL")[0] = 2;
  // planned: a triplet of 5 circles and a run 2-3-4 bamboo in the slots left concealed
  Elements("@M_com_end#@GLOBAL")[12] = 15;
  Elements("@M_com_endnaki#@GLOBAL")[12] = 4;
  Elements("@M_com_end#@GLOBAL")[13] = 23;
  Elements("@M_com_endnaki#@GLOBAL")[13] = 2;
  Set("@M_last_sute_pl@GLOBAL", 3);
  const std::vector<int> before = Array("@M_com_pre_te#@GLOBAL");
  for (int tile : {150, 230}) {
    Set("@M_last_sute@GLOBAL", tile);
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(Call("mahj_com_pon", {0}), 0);
      EXPECT_EQ(Call("mahj_com_chi", {0}), 0);
    }
  }
  EXPECT_EQ(Array("@M_com_pre_te#@GLOBAL"), before);
  SetMahjongRandom(nullptr);
}

// Pon and chi take the discard into slot 13; while the drawn tile is still there they are
// refused and the hand stays as it was (the drawn tile is not overwritten).
TEST_F(HostileCallsTest, PonAndChiWhileADrawnTileIsHeldAreRefused) {
  PutHand(BuildHand({}, "55z234m678m34s9s", "1z"));
  const std::vector<int> before = Array("@M_my_pre_te#@GLOBAL");
  EXPECT_EQ(Call("mahj_pon", {3, 353}), 0);
  EXPECT_EQ(Call("mahj_chi", {3, 222, 22}), 0);
  EXPECT_EQ(Array("@M_my_pre_te#@GLOBAL"), before);
  EXPECT_EQ(Array("@M_my_naki_flag#@GLOBAL"), std::vector<int>(14, 0));
}

// Calls made before there is a wall, a hand or a target: each answers (0, -1 for no tile) and
// leaves a consistent table.
TEST_F(HostileCallsTest, CallsBeforeTheTableIsSetUp) {
  MahjongWall() = Wall();
  EXPECT_EQ(Call("mahj_draw"), -1);
  EXPECT_EQ(Call("mahj_player_draw"), -1);
  EXPECT_EQ(Call("mahj_com_draw", {0}), -1);
  EXPECT_EQ(Call("mahj_return_tile", {12}), 0);
  EXPECT_EQ(Call("mahj_com_ready", {0, 12}), 0);
  EXPECT_EQ(Call("mahj_com_complete", {1}), 0);
  EXPECT_EQ(Call("mahj_new_dora"), 0);
  EXPECT_EQ(Array("@M_dora#@GLOBAL")[0], -1);
  EXPECT_EQ(Call("mahj_deal_player"), 0);
  EXPECT_EQ(Array("@M_my_pre_te#@GLOBAL")[0], kEmptySlot);
  EXPECT_EQ(Call("mahj_player_wins"), 0);
  EXPECT_EQ(Call("mahj_kan", {3, 12}), 0);
  EXPECT_EQ(Call("mahj_pon", {3, 12}), 0);
  EXPECT_EQ(Call("mahj_chi", {3, 12, 1}), 0);
  EXPECT_EQ(Call("mahj_exhaustive_draw"), 0);
}

}  // namespace
}  // namespace vk

namespace vk {
namespace {

// The claimed discard goes into the meld even when the hand holds more of its kind (it may be
// the red five the hand does not hold).
TEST_F(CallsTest, TheClaimedTileGoesIntoTheMeldWhenMoreOfItsKindAreHeld) {
  struct Case {
    const char* hand;
    const char* call;
    int tile, lowest, slot;
  };
  const Case cases[] = {
      // three 5 circles held (151, 152, 153), the red 150 claimed from COM 0 (mark at 2)
      {"555p234m678m9s11z", "mahj_pon", 150, 0, 2},
      // 4 and 6 circles and a 5 circles (153) held, the red 150 claimed: 4-5-6 with 150 in the middle
      {"4556p234m678m9s1z", "mahj_chi", 150, 14, 1},
      // 5 circles held twice before the claimed 4-6: the run's 5 is a held one, the 4 the claimed one
      {"3556p234m678m9s1z", "mahj_chi", 143, 13, 1},
  };
  for (const Case& c : cases) {
    PutHand(BuildHand({}, c.hand, ""));
    Set("@M_last_sute_pl@GLOBAL", 0);
    Call(c.call, {3, c.tile, c.lowest});
    std::vector<int> tiles = Array("@M_my_pre_te#@GLOBAL");
    std::vector<int> marks = Array("@M_my_naki_flag2#@GLOBAL");
    std::vector<int> flags = Array("@M_my_naki_flag#@GLOBAL");
    SCOPED_TRACE(c.hand);
    EXPECT_NE(flags[0], 0);
    EXPECT_EQ(std::count(tiles.begin(), tiles.end(), c.tile), 1);
    int marked = int(std::find(marks.begin(), marks.begin() + 3, 1) - marks.begin());
    ASSERT_LT(marked, 3);
    EXPECT_EQ(tiles[marked], c.tile);
    EXPECT_EQ(marked, c.slot);
  }
}

}  // namespace
}  // namespace vk
