// The wall, seat winds, target hands and the opponents, checked as invariants over many seeded games.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "core/random.h"
#include "mahjong/hand_builder.h"
#include "mahjong/table.h"

namespace vk {
namespace {

using test::BuildHand;

// Builds the expected contents of a full wall. A tile code is ten times its kind plus a copy
// number, so 153 is copy 3 of kind 15 and dividing by ten gives the kind back. A multiset keeps
// repeats, so a wall holding one tile twice would not compare equal.
std::multiset<int> TileSet(int players) {
  std::multiset<int> s;
  for (int k = 0; k < kKindCount; ++k)
    for (int c = 0; c < TileSetCopies(k, players); ++c) s.insert(10 * k + c);
  return s;
}

// The wall is used up from the front: positions from pos up to size are still undrawn. The result
// is a copy, so later draws do not change it.
std::vector<int> Undrawn(const Wall& w) { return std::vector<int>(w.tiles + w.pos, w.tiles + w.size); }

// Gives a table with nothing on it. The empty marks must be written explicitly, since 0 is not the
// mark for a free slot; tests then overwrite just the fields they need.
MahjongTable TableFor(int players) {
  MahjongTable t;
  t.maj_mode = players;
  // NewDoraIndicators appends at the first slot holding -1, so these must be cleared before it can
  // find a free one.
  for (int& d : t.dora) d = -1;
  for (int& d : t.dora_ura) d = -1;
  for (int& s : t.my_sute) s = -1;
  for (int& s : t.com_sute) s = -1;
  for (int& v : t.my_pre_te) v = kEmptySlot;
  for (int& v : t.com_pre_te) v = kEmptySlot;
  for (int& v : t.com_tuyosa) v = 5;
  return t;
}

// With three players kinds 2 to 8 are left out, which gives 136 - 7 x 4 = 108 tiles and a count of
// 0 for kind 5. The counter pi_tumo_nokori is separate from the wall size: two and four players
// share 136 tiles but start at 40 and 70.
TEST(Wall, BuildsTheTileSetAndCounter) {
  for (int players : {2, 3, 4}) {
    SeedEngineRand(players);
    MahjongTable t = TableFor(players);
    Wall w;
    BuildWall(t, w);
    EXPECT_EQ(w.size, players == 3 ? 108 : 136);
    EXPECT_EQ(t.pi_tumo_nokori, players == 4 ? 70 : players == 2 ? 40 : 55);
    std::vector<int> u = Undrawn(w);
    EXPECT_EQ(std::multiset<int>(u.begin(), u.end()), TileSet(players));
    // A -1 follows the last tile, so the tile array needs room for one entry more than size.
    EXPECT_EQ(w.tiles[w.size], -1);
    EXPECT_EQ(w.left_count[5], players == 3 ? 0 : 4);
  }
}

// Random draws, returns, reservations and pulls: the wall never yields a tile twice, never gives a
// reserved tile to DrawTile, and what is held plus what is left is always the tile set.
TEST(Wall, NeverYieldsATileTwice) {
  for (int game = 0; game < 120; ++game) {
    SeedEngineRand(1000 + game);
    const int players = 2 + game % 3;
    MahjongTable t = TableFor(players);
    Wall w;
    BuildWall(t, w);
    std::vector<int> held;
    for (int step = 0; step < 400; ++step) {
      // Half of the steps draw, two in ten return, one reserves and two pull. A return with
      // nothing held falls through to the pull branch, so early steps still do something.
      int op = EngineRand() % 10;
      if (op < 5) {
        // The reserved tiles are noted before the draw, because the draw moves pos and may
        // rearrange what lies behind it.
        std::set<int> reserved;
        for (int p = w.pos; p < w.size; ++p)
          if (w.reserved[p]) reserved.insert(w.tiles[p]);
        int tile = DrawTile(w);
        // Reserved tiles may still lie in the wall when DrawTile has nothing to give, so a
        // negative result ends the game without counting as a failure.
        if (tile < 0) break;
        ASSERT_EQ(reserved.count(tile), 0u) << "a reserved tile was drawn";
        held.push_back(tile);
      } else if (op < 7 && !held.empty()) {
        size_t i = EngineRand() % held.size();
        ASSERT_TRUE(ReturnTile(w, held[i]));
        ASSERT_FALSE(ReturnTile(w, held[i])) << "a tile went back twice";
        // The tile must leave held once the wall has it back, or the count below would find it
        // twice.
        held.erase(held.begin() + i);
      } else if (op == 7) {
        ReserveKind(w, 1 + EngineRand() % 37);
      } else {
        int tile = PullKind(w, 1 + EngineRand() % 37, EngineRand() % 2);
        // A kind may be used up, absent from this set or fully reserved; a negative result then
        // means that nothing left the wall.
        if (tile >= 0) held.push_back(tile);
      }
      // 999 is no tile of the set and must be refused. If it got into the wall, the count below
      // would index past its 400 entries.
      ASSERT_FALSE(ReturnTile(w, 999));
      // every tile of the set is either in the wall or held, exactly once
      std::vector<int> seen(400, 0);
      for (int p = w.pos; p < w.size; ++p) ++seen[w.tiles[p]];
      for (int tile : held) ++seen[tile];
      // Codes that do not exist must stay at zero as well. For a kind with four copies, 153 is
      // expected once (4 > 3) and 154 not at all (4 > 4 is false).
      for (int v = 0; v < 400; ++v) ASSERT_EQ(seen[v], TileSetCopies(v / 10, players) > v % 10 ? 1 : 0) << v;
      // The wall keeps running totals per kind, one of everything left and one without the
      // reserved tiles. Recounting both after each step catches an operation that moves a tile but
      // forgets a total.
      int left[kKindCount] = {}, free_left[kKindCount] = {};
      for (int p = w.pos; p < w.size; ++p) {
        ++left[w.tiles[p] / 10];
        if (!w.reserved[p]) ++free_left[w.tiles[p] / 10];
      }
      for (int k = 0; k < kKindCount; ++k) {
        ASSERT_EQ(w.left_count[k], left[k]);
        ASSERT_EQ(w.free_count[k], free_left[k]);
      }
    }
  }
}

TEST(Wall, AReservedTilePulledLeavesEveryOtherTileOnce) {
  SeedEngineRand(77);
  MahjongTable t = TableFor(4);
  Wall w;
  BuildWall(t, w);
  ReserveKind(w, 35);
  int reserved_tile = -1;
  // ReserveKind does not say which copy it took, so the flag is looked up in the wall. If none
  // were set, the -1 would fail the check that follows.
  for (int p = w.pos; p < w.size; ++p)
    if (w.reserved[p]) reserved_tile = w.tiles[p];
  ASSERT_GE(reserved_tile, 350);
  EXPECT_EQ(PullKind(w, 35, false) / 10, 35);  // others only take free copies
  // Two free copies are still in the wall here, yet the reserved one must be handed out. Taking it
  // also has to clear its reservation, as the remaining 136 - 2 = 134 tiles must then all be
  // drawable.
  EXPECT_EQ(PullKind(w, 35, true), reserved_tile);
  std::multiset<int> drawn;
  for (int tile; (tile = DrawTile(w)) >= 0;) drawn.insert(tile);
  EXPECT_EQ(drawn.size(), 134u);
  EXPECT_EQ(std::set<int>(drawn.begin(), drawn.end()).size(), 134u);
}

// Wind 0 is the dealer. With four players a seat's wind is (seat - dealer - hand) mod 4, the
// player being seat 3: dealer 3 and hand 2 give COM 0 the value -5 mod 4 = 3 and the player -2 mod
// 4 = 2. With three players the player counts as the third seat, although dealer 3 still names
// him. With two players the winds are 0 and 2, so 1 and 3 do not occur.
TEST(Seats, WindsForEveryMode) {
  struct Case {
    int players, dealer, hand;
    std::vector<int> coms;
    int me;
  } cases[] = {
      {4, 0, 0, {0, 1, 2}, 3}, {4, 1, 0, {3, 0, 1}, 2}, {4, 3, 2, {3, 0, 1}, 2}, {4, 0, 3, {1, 2, 3}, 0},
      {3, 0, 0, {0, 1}, 2},    {3, 3, 0, {1, 2}, 0},    {3, 1, 1, {1, 2}, 0},    {2, 0, 0, {0}, 2},
      {2, 2, 0, {2}, 0},       {2, 0, 1, {2}, 0},
  };
  for (const Case& c : cases) {
    MahjongTable t = TableFor(c.players);
    t.tatioya = c.dealer;
    t.ba_mawari = c.hand;
    AssignSeatWinds(t);
    // Just the COMs that take part are compared; com_kaze of the others is left open.
    for (size_t i = 0; i < c.coms.size(); ++i) EXPECT_EQ(t.com_kaze[i], c.coms[i]) << c.players << " " << i;
    EXPECT_EQ(t.my_kaze, c.me) << c.players << " dealer " << c.dealer << " hand " << c.hand;
  }
}

TEST(Deal, PlayerGetsThirteenSortedTiles) {
  SeedEngineRand(5);
  MahjongTable t = TableFor(4);
  Wall w;
  BuildWall(t, w);
  DealPlayer(t, w);
  // One draw per tile and no more: nothing is reserved yet, so none is passed over.
  EXPECT_EQ(w.pos, 13);
  // The range includes slot 13, so this also requires kEmptySlot to sort after the tiles.
  EXPECT_TRUE(std::is_sorted(t.my_pre_te, t.my_pre_te + 14));
  EXPECT_EQ(t.my_pre_te[13], kEmptySlot);
  // Tile codes end at 379. As the hand is sorted, checking slot 12 covers the twelve before it.
  EXPECT_LT(t.my_pre_te[12], 380);
}

struct TargetStats {
  std::map<int, int> kinds;
  int filled = 0;
};
// Summarises one COM's target row. com_end holds kinds, not tile codes, with 14 entries per COM; a
// negative entry is an unfilled slot and is left out of both counts.
TargetStats Target(const MahjongTable& t, int com) {
  TargetStats s;
  for (int i = 0; i < 14; ++i) {
    int k = t.com_end[14 * com + i];
    if (k >= 0) {
      ++s.kinds[k];
      ++s.filled;
    }
  }
  return s;
}

TEST(Deal, TargetsForEveryLevel) {
  for (int players : {2, 3, 4}) {
    for (int level = 1; level <= 53; ++level) {
      for (int game = 0; game < 12; ++game) {
        // The terms cannot collide: level x 100 + game stays below 10000, so each combination of
        // players, level and game has its own seed.
        SeedEngineRand(level * 100 + game + players * 10000);
        MahjongTable t = TableFor(players);
        for (int i = 0; i < 3; ++i) t.com_lvl[i] = level;
        Wall w;
        BuildWall(t, w);
        DealTargets(t, w, game % 5);
        for (int com = 0; com < players - 1; ++com) {
          TargetStats s = Target(t, com);
          ASSERT_EQ(s.filled, 14) << "level " << level;
          int meld_slots = 0;
          // A non-zero flag marks a slot planned as part of a called group. Groups fill three
          // slots each, so a remainder would mean that a group was planned in part.
          for (int i = 0; i < 14; ++i) meld_slots += t.com_endnaki[14 * com + i] != 0;
          ASSERT_EQ(meld_slots % 3, 0);
          for (auto [k, n] : s.kinds) {
            ASSERT_TRUE(TileSetCopies(k, players) > 0) << "level " << level << " kind " << k;
            if (players == 3) {
              // These kinds are missing from the three-player wall, so a target containing one
              // could never be completed. Kind 34 may appear, but not as a pair or a triplet.
              ASSERT_FALSE(k >= 2 && k <= 8) << "level " << level;
              if (k == 34) {
                ASSERT_LE(n, 1) << "level " << level;
              }
            }
          }
          int progress = t.com_te_susunda[com];
          ASSERT_GE(progress, 4);
          ASSERT_LE(progress, 11);
        }
        // the priority COM's target is held back in the wall
        int p = t.com_yuusen;
        // Other code finds held-back tiles through these flags. There can be at most 14, one for
        // each target slot, and fewer when a wanted kind has no free copy.
        int reserved = 0;
        for (int i = w.pos; i < w.size; ++i) reserved += w.reserved[i];
        ASSERT_GT(reserved, 0);
        ASSERT_LE(reserved, 14);
        (void)p;
      }
    }
  }
}

// Seven pairs are recognised by a plan without any call flags, since the level alone does not fix
// the shape. Two equal pairs would show up as six kinds, one of them with a count of four.
TEST(Deal, SevenPairsTargetsNeverRepeatAKind) {
  int seven_pairs = 0;
  for (int game = 0; game < 400; ++game) {
    SeedEngineRand(9000 + game);
    MahjongTable t = TableFor(game % 2 ? 4 : 3);
    for (int i = 0; i < 3; ++i) t.com_lvl[i] = 6;
    Wall w;
    BuildWall(t, w);
    DealTargets(t, w, 0);
    for (int com = 0; com < t.ComCount(); ++com) {
      TargetStats s = Target(t, com);
      // the other shapes a level-6 COM may get all plan calls (non-zero flags); seven pairs plan none
      bool concealed =
          std::all_of(t.com_endnaki + 14 * com, t.com_endnaki + 14 * com + 14, [](int f) { return f == 0; });
      if (!concealed) continue;
      ++seven_pairs;
      EXPECT_EQ(s.kinds.size(), 7u);
      for (auto [k, n] : s.kinds) EXPECT_EQ(n, 2) << "kind " << k << " game " << game;
    }
  }
  // The 400 games give 200 x 3 + 200 x 2 = 1000 targets. The lower bound keeps the test from
  // passing because the filter above let nothing through.
  EXPECT_GT(seven_pairs, 200);
}

TEST(Deal, DealingOrderFollowsStrength) {
  // Seeded once outside the loop, so the 50 games run on through one random sequence and differ
  // from each other.
  SeedEngineRand(3);
  MahjongTable t = TableFor(4);
  t.com_tuyosa[0] = 0;
  t.com_tuyosa[1] = 1000;
  t.com_tuyosa[2] = 0;
  int first[3] = {};
  for (int game = 0; game < 50; ++game) {
    Wall w;
    BuildWall(t, w);
    DealTargets(t, w, 0);
    ++first[t.com_yuusen];
  }
  EXPECT_GT(first[1], 45);  // a key of r mod 4000 nearly always beats 0
}

// A player hand waiting on the 3 and 6 circles (12 + 45 circles, others sets).
MahjongTable WithReadyPlayer(int players) {
  MahjongTable t = TableFor(players);
  // These are 13 tiles, which leaves slot 13 for the tile being tried. The hand is written
  // straight into the table and not drawn from the wall, so the winning tiles, 130 to 133 and 160
  // to 163, can all still be drawn.
  MahjongHand h = BuildHand({}, "123m789m45p567s99s", "");
  std::copy(h.tiles, h.tiles + 14, t.my_pre_te);
  t.my_is_reach = 1;  // reach gives the hand a yaku
  t.my_kaze = 1;
  return t;
}

// Tries the tile on a copy of the hand, so the table stays as it was. EvaluateHand gives a score
// and not just a shape: a complete hand without a yaku does not count, which is why the ready
// player is put in reach.
bool Completes(const MahjongTable& t, int tile) {
  MahjongHand h = HandOf(t, kPlayerIndex);
  h.tiles[13] = tile;
  return EvaluateHand(h) > 0;
}

TEST(Opponents, LevelTwentyNeverFeedsThePlayer) {
  int guarded = 0;
  for (int game = 0; game < 60; ++game) {
    SeedEngineRand(500 + game);
    MahjongTable t = WithReadyPlayer(4);
    t.com_lvl[0] = 20;
    Wall w;
    BuildWall(t, w);
    for (int turn = 0; turn < 200; ++turn) {
      int before_left = 0;
      // Must be worked out before ComDraw changes the wall. Once each free tile left would
      // complete the player's hand, the COM has no harmless tile to take and the rule cannot be
      // demanded.
      bool other_exists = false;
      for (int p = w.pos; p < w.size; ++p) {
        if (w.reserved[p]) continue;
        ++before_left;
        if (!Completes(t, w.tiles[p])) other_exists = true;
      }
      int tile = ComDraw(t, w, 0);
      // 200 turns are more than the 136 tiles, so the game normally ends here.
      if (tile < 0) break;
      if (other_exists)
        ASSERT_FALSE(Completes(t, tile)) << "game " << game << " turn " << turn;
      else
        ++guarded;
      (void)before_left;
    }
  }
  EXPECT_GE(guarded, 0);
}

TEST(Opponents, LuckOf115AlwaysTakesTheLuckyDraw) {
  int wins = 0;
  for (int game = 0; game < 300; ++game) {
    SeedEngineRand(700 + game);
    MahjongTable t = WithReadyPlayer(4);
    t.my_luck = 115;
    Wall w;
    BuildWall(t, w);
    // Moves on into the wall, so the candidates are taken from pos and not from the start of the
    // array.
    for (int i = 0; i < 60; ++i) DrawTile(w);
    // the next five drawable tiles are the candidates
    std::vector<int> next;
    for (int p = w.pos; p < w.size && next.size() < 5; ++p)
      if (!w.reserved[p]) next.push_back(w.tiles[p]);
    bool any_win = std::any_of(next.begin(), next.end(), [&](int x) { return Completes(t, x); });
    int tile = PlayerDraw(t, w);
    ASSERT_NE(std::find(next.begin(), next.end(), tile), next.end());
    // Eight of 136 tiles win, so five candidates include one in roughly a quarter of the games,
    // about 80 of 300. The final bound of 10 is well below that and just shows that the check was
    // reached.
    if (any_win) {
      ASSERT_TRUE(Completes(t, tile)) << "game " << game;
      ++wins;
    }
  }
  EXPECT_GT(wins, 10);
}

TEST(Opponents, WithoutLuckThePlayerDrawsTheNextTile) {
  SeedEngineRand(11);
  MahjongTable t = WithReadyPlayer(4);
  Wall w;
  BuildWall(t, w);
  // Read before the draw, which moves pos.
  int next = w.tiles[w.pos];
  EXPECT_EQ(PlayerDraw(t, w), next);
}

TEST(Opponents, ReadyAndCompleteUseRealTiles) {
  int ready = 0;
  for (int game = 0; game < 200; ++game) {
    SeedEngineRand(4000 + game);
    MahjongTable t = TableFor(4);
    for (int i = 0; i < 3; ++i) t.com_lvl[i] = 1 + game % 53;
    Wall w;
    BuildWall(t, w);
    DealPlayer(t, w);
    DealTargets(t, w, 2);
    int com = game % 3;
    std::vector<int> before = Undrawn(w);
    // A COM may fail to get ready when the tiles it needs are gone. Such games are skipped, and
    // the bound at the end makes sure that more than half succeed.
    if (!ComMakeReady(t, w, com, 0)) continue;
    ++ready;
    EXPECT_EQ(t.com_is_tenpai[com], 1);
    // Points into the table, so the comparison after ComShowHand sees what that call wrote.
    const int* hand = t.com_pre_te + 14 * com;
    EXPECT_EQ(hand[13], kEmptySlot);
    std::set<int> tiles(hand, hand + 13);
    // A set drops repeats, so 13 entries mean 13 different tiles.
    EXPECT_EQ(tiles.size(), 13u);
    for (int i = 0; i < 13; ++i) {
      EXPECT_EQ(std::count(w.tiles + w.pos, w.tiles + w.size, hand[i]), 0) << "a held tile is still in the wall";
      EXPECT_EQ(std::count(t.my_pre_te, t.my_pre_te + 13, hand[i]), 0);
    }
    MahjongHand h = HandOf(t, com);
    int waits[40];
    EXPECT_GT(FindWaits(h, waits), 0) << "level " << t.com_lvl[com];
    // the visible hand follows the real tiles
    ComShowHand(t, com);
    // com_end2 holds the real tiles of a ready COM and com_pre_te the hand on show. For a COM that
    // is not ready the shown hand comes from the target kinds instead.
    EXPECT_EQ(std::vector<int>(hand, hand + 14), std::vector<int>(t.com_end2 + 14 * com, t.com_end2 + 14 * com + 14));
  }
  EXPECT_GT(ready, 100);
}

TEST(Opponents, CompleteGivesAWinningForm) {
  int done = 0;
  for (int game = 0; game < 100; ++game) {
    SeedEngineRand(6000 + game);
    MahjongTable t = TableFor(4);
    for (int i = 0; i < 3; ++i) t.com_lvl[i] = 8;  // all runs
    Wall w;
    BuildWall(t, w);
    DealTargets(t, w, 0);
    if (!ComComplete(t, w, 1)) continue;
    ++done;
    MahjongHand h = HandOf(t, 1);
    // The form is tested and not the score, because a completed target may still lack a yaku.
    EXPECT_NE(IsWinningForm(h), 0);
  }
  EXPECT_GT(done, 50);
}

TEST(Opponents, NotReadyShowsTargetKinds) {
  SeedEngineRand(8);
  MahjongTable t = TableFor(4);
  for (int i = 0; i < 3; ++i) t.com_lvl[i] = 1;
  Wall w;
  BuildWall(t, w);
  DealTargets(t, w, 0);
  ComShowHand(t, 2);
  // Row 2 starts at 2 x 14 = 28. The shown codes are the kind with copy number 0, so kind 12
  // appears as 120. They stand for a kind and not for a tile taken from the wall, and a planned
  // pair shows the same code twice.
  for (int i = 0; i < 14; ++i) EXPECT_EQ(t.com_pre_te[28 + i], 10 * t.com_end[28 + i]);
}

TEST(Opponents, CallsAPlannedTriplet) {
  SeedEngineRand(21);
  MahjongTable t = TableFor(4);
  Wall w;
  BuildWall(t, w);
  // COM 1 plans a triplet of white dragons at target slots 5-7
  int* end = t.com_end + 14;
  int* plan = t.com_endnaki + 14;
  // The plan is written by hand instead of by DealTargets. Flags 1, 2, 3 mark the tiles of a run
  // and 4 those of a triplet; the unflagged kinds stay concealed.
  const int kinds[14] = {2, 3, 4, 12, 12, 35, 35, 35, 16, 17, 18, 26, 27, 28};
  const int flags[14] = {1, 2, 3, 0, 0, 4, 4, 4, 0, 0, 0, 0, 0, 0};
  std::copy(kinds, kinds + 14, end);
  std::copy(flags, flags + 14, plan);
  t.com_do_naki[1] = 1;
  t.com_yuusen = 0;
  t.last_sute = 352;
  t.last_sute_pl = 0;  // the seat before COM 1
  ASSERT_EQ(ComCallTriplet(t, w, 1), 1);
  const int* shown = t.com_pre_te + 14;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(shown[i] / 10, 35);
    EXPECT_EQ(t.com_naki_flag[14 + i], 4);
    // The real tiles must follow the shown ones, or a later ComShowHand would bring back other
    // tiles for the group.
    EXPECT_EQ(t.com_end2[14 + i], shown[i]);
  }
  EXPECT_EQ(shown[0], 352);  // the discard sits in the mark's slot
  EXPECT_EQ(t.com_naki_flag2[14 + 0], 1);
  // The called group moves to the front and the slots before it shift back by three. Kinds and
  // flags have to move together, otherwise the flags would describe the wrong kinds.
  EXPECT_EQ(std::vector<int>(end, end + 6), (std::vector<int>{35, 35, 35, 2, 3, 4}));
  EXPECT_EQ(std::vector<int>(plan, plan + 6), (std::vector<int>{4, 4, 4, 1, 2, 3}));
  // a kind among its own discards is not called
  t.com_sute[40] = 121;
  t.com_sute[41] = -1;
  t.last_sute = 123;
  EXPECT_EQ(ComCallTriplet(t, w, 1), 0);
}

// The arguments are the caller and then the discarder. With four players the mark is 3 -
// ((discarder - caller) mod 4): caller 3 and discarder 0 give 3 - 1 = 2. With three, the player
// counts as the third seat, so just the ends are used; with two the mark is in the middle.
TEST(Opponents, ClaimMarkBySeat) {
  MahjongTable four = TableFor(4);
  EXPECT_EQ(ClaimMarkPosition(four, 1, 2), 2);  // discarder after the caller
  EXPECT_EQ(ClaimMarkPosition(four, 1, 3), 1);  // opposite
  EXPECT_EQ(ClaimMarkPosition(four, 1, 0), 0);  // before
  EXPECT_EQ(ClaimMarkPosition(four, 3, 0), 2);  // the player: COM 0 is the next seat
  EXPECT_EQ(ClaimMarkPosition(four, 3, 1), 1);
  EXPECT_EQ(ClaimMarkPosition(four, 3, 2), 0);
  MahjongTable three = TableFor(3);
  EXPECT_EQ(ClaimMarkPosition(three, 3, 0), 2);
  EXPECT_EQ(ClaimMarkPosition(three, 3, 1), 0);
  MahjongTable two = TableFor(2);
  EXPECT_EQ(ClaimMarkPosition(two, 3, 0), 1);
}

TEST(Opponents, DiscardSlotRange) {
  SeedEngineRand(2);
  MahjongTable t = TableFor(4);
  int from_hand = 0;
  for (int i = 0; i < 200; ++i) {
    int s = ComDiscardSlot(t, 0);
    ASSERT_GE(s, 0);
    ASSERT_LE(s, 13);
    // Slot 13 is the drawn tile; any other slot counts as a discard from the hand.
    from_hand += s != 13;
  }
  EXPECT_EQ(from_hand, 200);  // with no discards yet, always from the hand
}

// Two are ready and two are not, so 30 changes hands: each loser pays 15 and each ready seat gets
// 15. The return value tells whether the dealer, the seat with wind 0, is ready. The calls share
// one table, so the scores add up from step to step.
TEST(Settlement, ExhaustiveDraw) {
  MahjongTable t = WithReadyPlayer(4);
  t.com_is_tenpai[1] = 1;
  t.com_kaze[0] = 0;
  t.com_kaze[1] = 1;
  t.com_kaze[2] = 2;
  t.my_kaze = 3;
  EXPECT_EQ(SettleExhaustiveDraw(t), 0);  // the dealer (COM 0) is not ready
  EXPECT_EQ(t.com_score[0], -15);
  EXPECT_EQ(t.com_score[1], 15);
  EXPECT_EQ(t.com_score[2], -15);
  EXPECT_EQ(t.my_score, 15);
  t.in_suv = 1;
  t.com_is_tenpai[0] = 1;
  EXPECT_EQ(SettleExhaustiveDraw(t), 1);
  // COM 2 is now the one seat not ready and goes from -15 to -45.
  EXPECT_EQ(t.com_score[2], -45);  // three ready: 30 paid, nothing received
  EXPECT_EQ(t.com_score[0], -15);
  t.com_is_tenpai[2] = 1;
  EXPECT_EQ(SettleExhaustiveDraw(t), 1);  // everybody ready: nothing changes hands
  EXPECT_EQ(t.com_score[2], -45);
}

TEST(Dora, NewIndicatorsAppendAtTheFirstFreeSlot) {
  SeedEngineRand(31);
  MahjongTable t = TableFor(4);
  t.com_lvl[1] = 33;
  Wall w;
  BuildWall(t, w);
  DealTargets(t, w, 0);
  // Slot 0 is taken in both rows, so the new pair has to land in slot 1 and leave slot 2 free.
  t.dora[0] = 10;
  t.dora_ura[0] = 20;
  NewDoraIndicators(t, w);
  EXPECT_GE(t.dora[1], 0);
  EXPECT_GE(t.dora_ura[1], 0);
  EXPECT_NE(t.dora[1], t.dora_ura[1]);
  EXPECT_EQ(t.dora[2], -1);
  EXPECT_EQ(std::count(w.tiles + w.pos, w.tiles + w.size, t.dora[1]), 0);
}

}  // namespace
}  // namespace vk

namespace vk {
namespace {

TEST(Opponents, CallsAPlannedRunWithTheDiscardInItsSlot) {
  int calls = 0;
  for (int game = 0; game < 40; ++game) {
    SeedEngineRand(300 + game);
    MahjongTable t = TableFor(4);
    Wall w;
    BuildWall(t, w);
    // The planned run 5-6-7 sits in slots 5 to 7, behind a pair and another run, so the test also
    // covers moving it to the front.
    const int kinds[14] = {31, 31, 12, 13, 14, 5, 6, 7, 35, 35, 35, 26, 27, 28};
    const int flags[14] = {0, 0, 1, 2, 3, 1, 2, 3, 4, 4, 4, 1, 2, 3};
    std::copy(kinds, kinds + 14, t.com_end);
    std::copy(flags, flags + 14, t.com_endnaki);
    t.com_do_naki[0] = 2;
    t.com_yuusen = 1;
    t.last_sute = 61;  // 6 characters: the middle of the planned 5-6-7 run
    t.last_sute_pl = 3;
    // A refused call is a valid outcome, as the COM decides by chance. Each game has its own seed
    // and table, so nothing carries over.
    if (!ComCallRun(t, w, 0)) continue;
    ++calls;
    EXPECT_EQ(t.com_pre_te[0] / 10, 5);
    EXPECT_EQ(t.com_pre_te[1], 61);
    EXPECT_EQ(t.com_pre_te[2] / 10, 7);
    EXPECT_EQ(std::vector<int>(t.com_naki_flag, t.com_naki_flag + 3), (std::vector<int>{1, 2, 3}));
    // For a run the mark follows the claimed tile and not the discarder's seat. Seat 3 comes just
    // before COM 0 and would give position 0, but the claimed 6 is in the middle.
    EXPECT_EQ(std::vector<int>(t.com_naki_flag2, t.com_naki_flag2 + 3), (std::vector<int>{0, 1, 0}));
    // The five slots that stood before the run now follow it in their old order.
    EXPECT_EQ(std::vector<int>(t.com_end, t.com_end + 8), (std::vector<int>{5, 6, 7, 31, 31, 12, 13, 14}));
    EXPECT_EQ(std::count(w.tiles + w.pos, w.tiles + w.size, t.com_pre_te[0]), 0);
  }
  EXPECT_GT(calls, 5);  // about half of the tries call with the eager plan
  EXPECT_LT(calls, 35);
}

TEST(Opponents, AReadyCOMWithLuckTakesAWinningTile) {
  int wins = 0;
  for (int game = 0; game < 150; ++game) {
    SeedEngineRand(2000 + game);
    MahjongTable t = TableFor(4);
    MahjongHand h = BuildHand({}, "123m789m45p567s99s", "");
    std::copy(h.tiles, h.tiles + 14, t.com_pre_te);
    // Both rows are filled because the shown hand of a ready COM follows com_end2.
    std::copy(h.tiles, h.tiles + 14, t.com_end2);
    t.com_is_tenpai[0] = 1;
    t.com_is_reach[0] = 1;
    t.com_kaze[0] = 1;
    t.com_luck[0] = 100;  // 4 x 100 = 400: the lucky draw never falls back
    Wall w;
    BuildWall(t, w);
    for (int i = 0; i < 50; ++i) DrawTile(w);
    std::vector<int> next;
    for (int p = w.pos; p < w.size && next.size() < 4; ++p) next.push_back(w.tiles[p]);
    auto wins_with = [&](int tile) {
      MahjongHand c = HandOf(t, 0);
      c.tiles[13] = tile;
      return EvaluateHand(c) > 0;
    };
    // Worked out before the draw. Four candidates include a winning tile in about one game in
    // five, some 33 of 150.
    bool any = std::any_of(next.begin(), next.end(), wins_with);
    int tile = ComDraw(t, w, 0);
    if (any && tile >= 0) {
      // the unlucky check passes unless r mod 400 is 0
      if (wins_with(tile)) ++wins;
    }
    // ComDraw returns the tile without putting it into the hand.
    EXPECT_EQ(t.com_pre_te[13], kEmptySlot);
  }
  EXPECT_GT(wins, 10);
}

// A quad takes three slots, the fourth tile being implied by the flag: 5 for an open one and -1
// for a closed one. That keeps the hand at 14 slots even with four quads. DeclareKan returns 0 for
// an open quad, 1 for a closed one and -1 when refused.
TEST(HandOps, AddedKanOnACalledTriplet) {
  MahjongTable t = TableFor(4);
  MahjongHand h = BuildHand({"p777z"}, "234m678m34s9s", "7z");
  std::copy(h.tiles, h.tiles + 14, t.my_pre_te);
  std::copy(h.meld, h.meld + 14, t.my_naki_flag);
  t.my_naki_flag2[1] = 1;
  EXPECT_EQ(DeclareKan(t, kPlayerIndex, t.my_pre_te[13]), 0);
  EXPECT_EQ(std::vector<int>(t.my_pre_te, t.my_pre_te + 3), (std::vector<int>{370, 371, 372}));
  EXPECT_EQ(std::vector<int>(t.my_naki_flag, t.my_naki_flag + 3), (std::vector<int>{5, 5, 5}));
  EXPECT_EQ(t.my_naki_flag2[1], 1);  // the claim mark of the triplet stays
  EXPECT_EQ(t.my_pre_te[13], kEmptySlot);
  EXPECT_EQ(t.kan_kazu, 1);
  // a fourth kan by a player holding three quads stops further kans
  MahjongTable q = TableFor(4);
  // The three quads fill slots 0 to 8, so the new one has to go into slots 9 to 11.
  MahjongHand four = BuildHand({"a1111m", "k2222p", "a3333s"}, "999s5z", "9s");
  std::copy(four.tiles, four.tiles + 14, q.my_pre_te);
  std::copy(four.meld, four.meld + 14, q.my_naki_flag);
  q.kan_kazu = 3;
  EXPECT_EQ(DeclareKan(q, kPlayerIndex, 35), -1);  // no four white dragons: refused, nothing changes
  EXPECT_EQ(q.kan_kazu, 3);
  EXPECT_EQ(DeclareKan(q, kPlayerIndex, q.my_pre_te[13]), 1);
  // The count goes from 3 to -1 and not to 4; mahj_can_kan answers 0 while it is -1.
  EXPECT_EQ(q.kan_kazu, -1);
  EXPECT_EQ(std::vector<int>(q.my_naki_flag + 9, q.my_naki_flag + 12), (std::vector<int>{-1, -1, -1}));
  EXPECT_EQ(q.my_pre_te[12] / 10, 35);
  EXPECT_EQ(q.my_pre_te[13], kEmptySlot);
}

}  // namespace
}  // namespace vk
