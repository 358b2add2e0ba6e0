// Whole games of four computer-driven players through the module's table operations, with the
// table's invariants checked after every action: every tile in exactly one place, the wall's
// counts, hand sizes, the points on the table, seat winds, and the round progression.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "mahjong/table.h"

namespace vk {
namespace {

std::mt19937 g_rng;
int SeededRandom() { return int(g_rng() & 0x7FFFFFFF); }

constexpr int kStartScore = 250;  // hundreds of points

struct Outcome {
  bool win = false;
  int winner = -1;
  int loser = -1;  // -1 for a self-draw
  bool dealer_ready = false;
};

class SelfPlay {
 public:
  // A quiet game: COMs never complete at will, have no luck and get ready late, so that more
  // hands end in an exhaustive draw.
  SelfPlay(uint32_t seed, int players, bool quiet) : rng_(seed), n_(players), quiet_(quiet) {
    g_rng.seed(seed ^ 0x9E3779B9u);
    SetMahjongRandom(SeededRandom);
  }

  int R(int n) { return int(rng_() % uint32_t(n)); }

  // Plays one game to its end; returns the number of hands.
  int PlayGame() {
    t_ = MahjongTable();
    t_.maj_mode = n_;
    t_.my_score = kStartScore;
    for (int c = 0; c < kComCount; ++c) {
      t_.com_score[c] = kStartScore;
      t_.com_lvl[c] = 1 + R(53);
      t_.com_tuyosa[c] = 1 + R(5);
      t_.com_luck[c] = quiet_ ? 0 : R(60);
      t_.com_unluck[c] = quiet_ ? 0 : R(60);
    }
    // now and then a level with a special rule at the table
    if (R(3) == 0) t_.com_lvl[R(3)] = std::vector<int>{20, 24, 33, 41}[R(4)];
    t_.my_luck = R(40);
    t_.my_unluck = R(40);
    t_.tatioya = R(4);
    t_.ba_kaze = 0;
    t_.ba_mawari = 0;
    t_.ba_100ten = 0;
    t_.ba_1000ten = 0;
    // the first dealer is the starting dealer's seat (with two players: the COM for 0, else the player)
    dealer_ = n_ == 4 ? t_.tatioya : n_ == 3 ? (t_.tatioya == 3 ? 2 : t_.tatioya) : (t_.tatioya == 0 ? 0 : 1);
    int hands = 0;
    for (;;) {
      ++hands;
      if (hands > 200) {
        ADD_FAILURE() << "the game does not end";
        return hands;
      }
      const int dealer = P(dealer_);
      Outcome o = PlayHand();
      if (::testing::Test::HasFatalFailure() || failed_) return hands;
      // the round progression: the dealer keeps the seat on a win or when ready at the draw
      const bool dealer_stays = o.win ? o.winner == dealer : o.dealer_ready;
      if (o.win && !dealer_stays)
        t_.ba_100ten = 0;
      else
        ++t_.ba_100ten;
      if (!dealer_stays) {
        dealer_ = (dealer_ + 1) % n_;
        if (++t_.ba_mawari == n_) {
          t_.ba_mawari = 0;
          ++t_.ba_kaze;
        }
      }
      bool busted = false;
      for (int s = 0; s < n_; ++s) busted |= Score(P(s)) < 0;
      if (busted || t_.ba_kaze >= 2) break;  // someone below zero, or the South round is over
    }
    EXPECT_TRUE(t_.ba_kaze >= 2 || MinScore() < 0);
    return hands;
  }

  int wins = 0, draws = 0, calls = 0, kans = 0, reaches = 0, readies = 0, completes = 0;

 private:
  std::mt19937 rng_;
  const int n_;  // players; seats 0 to n - 1 in turn order: the COMs, then the player
  bool quiet_;
  int dealer_ = 0;  // the seat that must be East in the coming hand
  MahjongTable t_;
  Wall w_;
  bool failed_ = false;
  bool first_go_ = true;  // nobody has called and the first go-around is not over
  int turns_ = 0;
  int com_turns_[kComCount] = {};
  std::string last_action_;

  int P(int seat) const { return seat < n_ - 1 ? seat : kPlayerIndex; }  // the player index at a seat
  int SeatOf(int p) const { return p == kPlayerIndex ? n_ - 1 : p; }
  bool IsCom(int p) const { return p != kPlayerIndex; }
  int Wind(int p) const { return p == kPlayerIndex ? t_.my_kaze : t_.com_kaze[p]; }
  int& Score(int p) { return p == kPlayerIndex ? t_.my_score : t_.com_score[p]; }
  int MinScore() {
    int m = Score(0);
    for (int s = 1; s < n_; ++s) m = std::min(m, Score(P(s)));
    return m;
  }
  int* Tiles(int p) { return HandTiles(t_, p); }
  int* Melds(int p) { return HandMelds(t_, p); }
  int Groups(int p) {
    int g = 0;
    while (g < 4 && Melds(p)[3 * g] != 0) ++g;
    return g;
  }
  // COMs before they are ready show target kinds, not real tiles
  bool HoldsRealTiles(int p) { return !IsCom(p) || t_.com_is_tenpai[p]; }

  // ---------------------------------------------------------------------------------------
  // Invariants

  void Fail(const std::string& what) {
    ADD_FAILURE() << what << " after " << last_action_;
    failed_ = true;
  }

  // `extra`: a player who holds a fourteenth tile in slot 13 at this point (after a call).
  void Check(const char* action, int extra = -1) {
    last_action_ = action;
    if (failed_) return;
    std::map<int, std::string> where;
    auto put = [&](int tile, const std::string& place) {
      if (tile < 0 || tile >= 400 || tile % 10 >= 4) {
        Fail("a tile value " + std::to_string(tile) + " that is not in the set, in " + place);
        return;
      }
      auto [it, fresh] = where.emplace(tile, place);
      if (!fresh) Fail("tile " + std::to_string(tile) + " in " + it->second + " and in " + place);
    };
    for (int i = w_.pos; i < w_.size; ++i) put(w_.tiles[i], "the wall");
    for (int s = 0; s < n_; ++s) {
      const int p = P(s);
      const int* tiles = Tiles(p);
      const int* meld = Melds(p);
      const std::string name = "hand " + std::to_string(p);
      for (int i = 0; i < 14; ++i) {
        if (meld[i] == 0 && !HoldsRealTiles(p)) continue;
        if (tiles[i] == kEmptySlot) continue;
        if ((meld[i] == 5 || meld[i] == -1) && i % 3 == 0) {
          for (int c = 0; c < 4; ++c) put(10 * (tiles[i] / 10) + c, name + " (quad)");
          i += 2;
          continue;
        }
        put(tiles[i], name);
      }
      const int* row = DiscardRow(t_, p);
      for (int i = 0; i < kDiscardRow && row[i] != -1; ++i) put(row[i], "discards " + std::to_string(p));
    }
    for (int i = 0; i < kDoraSlots; ++i) {
      if (t_.dora[i] != -1) put(t_.dora[i], "dora");
      if (t_.dora_ura[i] != -1) put(t_.dora_ura[i], "ura dora");
    }
    const int all = n_ == 3 ? 108 : 136;
    if (int(where.size()) != all && !failed_)
      Fail(std::to_string(where.size()) + " tiles accounted for, not " + std::to_string(all));

    // the wall's per-kind counts follow its contents
    int left[kKindCount] = {}, free[kKindCount] = {};
    for (int i = w_.pos; i < w_.size; ++i) {
      ++left[w_.tiles[i] / 10];
      if (!w_.reserved[i]) ++free[w_.tiles[i] / 10];
    }
    for (int k = 0; k < kKindCount; ++k)
      if (left[k] != w_.left_count[k] || free[k] != w_.free_count[k])
        Fail("wall counts of kind " + std::to_string(k) + ": " + std::to_string(w_.left_count[k]) + "/" +
             std::to_string(w_.free_count[k]) + " for " + std::to_string(left[k]) + "/" + std::to_string(free[k]));

    // between turns every hand holds thirteen tiles (a quad counts as three slots) and slot 13 is empty
    for (int s = 0; s < n_; ++s) {
      const int p = P(s);
      if (!HoldsRealTiles(p)) continue;
      int n = 0;
      for (int i = 0; i < 13; ++i) n += Tiles(p)[i] != kEmptySlot;
      if (n != 13 || (Tiles(p)[13] != kEmptySlot) != (p == extra))
        Fail("hand " + std::to_string(p) + " holds " + std::to_string(n));
    }

    int sum = 10 * t_.ba_1000ten;
    for (int s = 0; s < n_; ++s) sum += Score(P(s));
    if (sum != n_ * kStartScore) Fail("points on the table: " + std::to_string(sum));
    if (t_.pi_tumo_nokori < 0) Fail("tiles-left counter below zero");
  }

  // ---------------------------------------------------------------------------------------
  // A hand

  void ResetHand() {
    for (int i = 0; i < 14; ++i) {
      t_.my_pre_te[i] = kEmptySlot;
      t_.my_naki_flag[i] = t_.my_naki_flag2[i] = 0;
    }
    for (int i = 0; i < kComCount * 14; ++i) {
      t_.com_pre_te[i] = t_.com_end2[i] = kEmptySlot;
      t_.com_naki_flag[i] = t_.com_naki_flag2[i] = t_.com_endnaki2[i] = 0;
    }
    std::fill(std::begin(t_.my_sute), std::end(t_.my_sute), -1);
    std::fill(std::begin(t_.com_sute), std::end(t_.com_sute), -1);
    std::fill(std::begin(t_.dora), std::end(t_.dora), -1);
    std::fill(std::begin(t_.dora_ura), std::end(t_.dora_ura), -1);
    for (int c = 0; c < kComCount; ++c) {
      t_.com_is_tenpai[c] = t_.com_is_reach[c] = t_.com_reach_cyokugo[c] = 0;
      com_turns_[c] = 0;
    }
    t_.my_is_reach = t_.my_reach_cyokugo = 0;
    t_.kan_kazu = 0;
    t_.is_tumo = t_.is_haitei = t_.is_tenho = t_.is_kan_cyokugo = 0;
    first_go_ = true;
    turns_ = 0;
  }

  Outcome PlayHand() {
    ResetHand();
    BuildWall(t_, w_);
    AssignSeatWinds(t_);
    // the dealer is East and the winds follow the seats in turn order (East and West for two)
    if (Wind(P(dealer_)) != 0) Fail("the dealer's seat is not East");
    for (int s = 0; s < n_; ++s) {
      int next = Wind(P((s + 1) % n_)), here = Wind(P(s));
      if (n_ == 2 ? next != (here + 2) % 4 : next != (here + 1) % n_) Fail("seat winds out of turn order");
    }
    DealPlayer(t_, w_);
    NewDoraIndicators(t_, w_);
    DealTargets(t_, w_, R(5));
    for (int c = 0; c < n_ - 1; ++c) ComShowHand(t_, c);
    Check("the deal");
    int cur = dealer_;  // a seat
    bool draw = true;
    for (int step = 0; step < 400 && !failed_; ++step) {
      Outcome o;
      if (draw) {
        if (t_.pi_tumo_nokori <= 0) return ExhaustiveDraw();
        int discard_or_end = IsCom(P(cur)) ? ComTurn(P(cur), o) : PlayerTurn(o);
        if (o.win) return Settle(o);
        if (discard_or_end < 0) return ExhaustiveDraw();  // the wall ran dry
      } else if (IsCom(P(cur))) {
        int tile = DrawTile(w_);  // a COM that called throws a tile of its hidden hand: one from the wall
        if (tile < 0) return ExhaustiveDraw();
        Discard(P(cur), tile);
      } else {
        PlayerDiscard(false);
      }
      Check("a discard");
      if (++turns_ >= n_) first_go_ = false;
      int caller = React(P(cur), o);
      if (o.win) return Settle(o);
      if (caller >= 0) {
        first_go_ = false;
        cur = SeatOf(caller);
        draw = false;
        Check("a call", caller);
        continue;
      }
      cur = (cur + 1) % n_;
      draw = true;
    }
    if (!failed_) Fail("a hand that does not end");
    return Outcome();
  }

  void Discard(int p, int tile) {
    int* row = DiscardRow(t_, p);
    int n = 0;
    while (n < kDiscardRow && row[n] != -1) ++n;
    ASSERT_LT(n, kDiscardRow);
    row[n] = tile;
    t_.last_sute = tile;
    t_.last_sute_pl = p;
    if (IsCom(p)) t_.com_reach_cyokugo[p] = 0;
  }

  // Takes the last discard back out of the discarder's row (it goes to the caller or the winner).
  void TakeLastDiscard() {
    int* row = DiscardRow(t_, t_.last_sute_pl);
    int n = 0;
    while (n < kDiscardRow && row[n] != -1) ++n;
    if (n == 0 || row[n - 1] != t_.last_sute) return Fail("the last discard is not at the end of its row");
    row[n - 1] = -1;
  }

  int Evaluate(int p, int tile, bool tsumo) {
    Tiles(p)[13] = tile;
    t_.is_tumo = tsumo;
    MahjongHand h = HandOf(t_, p);
    int total = EvaluateHand(h);
    if (total <= 0) Tiles(p)[13] = kEmptySlot;
    return total;
  }

  // A COM's go: complete the target now and then, else draw, become ready when its plan says so, discard.
  int ComTurn(int c, Outcome& o) {
    ++com_turns_[c];
    t_.is_kan_cyokugo = 0;
    t_.is_tenho = first_go_;
    // the scripts let a COM complete its target at their own choice, ready or not
    if (!quiet_ && com_turns_[c] >= 3 && R(t_.com_is_tenpai[c] ? 8 : 12) == 0) {
      if (ComComplete(t_, w_, c)) {
        ++completes;
        --t_.pi_tumo_nokori;
        t_.is_haitei = t_.pi_tumo_nokori == 0;
        // the pulled target's last slot stands for the tile drawn now
        int* tiles = Tiles(c);
        int drawn = tiles[13];
        t_.com_is_tenpai[c] = 1;  // real tiles from now on
        if (!IsWinningForm(HandOf(t_, c))) Fail("a completed target is not a winning form");
        if (drawn != kEmptySlot && Evaluate(c, drawn, true) > 0) {
          o = {true, c, -1};
          return 0;
        }
        // not a scoring hand: the COM keeps the real tiles, throws the last one and is ready
        tiles[13] = kEmptySlot;
        t_.com_end2[14 * c + 13] = kEmptySlot;
        if (drawn != kEmptySlot) Discard(c, drawn);
        Check("a COM's completed target without yaku");
        return drawn;
      }
    }
    const int tile = ComDraw(t_, w_, c);
    if (tile < 0) return -1;
    --t_.pi_tumo_nokori;
    t_.is_haitei = t_.pi_tumo_nokori == 0;
    if (t_.com_is_tenpai[c]) {
      if (Evaluate(c, tile, true) > 0) {
        o = {true, c, -1};
        return 0;
      }
    } else if (com_turns_[c] >= t_.com_te_susunda[c] + (quiet_ ? 8 : 0) && ComMakeReady(t_, w_, c, tile)) {
      ++readies;
      int waits[40];
      if (FindWaits(HandOf(t_, c), waits) == 0) Fail("a COM made ready is not ready");
      bool closed = Groups(c) == 0;
      if (t_.com_do_reach[c] && closed && t_.com_score[c] >= 10) {
        t_.com_is_reach[c] = 1;
        t_.com_reach_cyokugo[c] = 1;
        t_.com_score[c] -= 10;
        ++t_.ba_1000ten;
        ++reaches;
      }
    }
    int slot = ComDiscardSlot(t_, c);
    if (slot < 0 || slot > 13) Fail("discard slot " + std::to_string(slot));
    Discard(c, tile);
    return tile;
  }

  // The player's go: draw, win, kan, reach or discard.
  int PlayerTurn(Outcome& o) {
    t_.is_kan_cyokugo = 0;
    t_.is_tenho = first_go_;
    int tile = PlayerDraw(t_, w_);
    if (tile < 0) return -1;
    --t_.pi_tumo_nokori;
    t_.is_haitei = t_.pi_tumo_nokori == 0;
    for (int kan = 0; kan < 4; ++kan) {
      if (Evaluate(kPlayerIndex, tile, true) > 0) {
        o = {true, kPlayerIndex, -1};
        return 0;
      }
      t_.my_pre_te[13] = tile;
      if (t_.pi_tumo_nokori <= 0 || R(2) != 0) break;
      // a kan of the drawn tile, else (not in reach) of four held earlier
      int kind = -1;
      if (CanKan(t_, 0)) {
        kind = tile / 10;
      } else if (!t_.my_is_reach && CanKan(t_, 1)) {
        for (int k = 1; k < kKindCount && kind < 0; ++k) {
          int n = 0;
          for (int i = 0; i < 14; ++i)
            n += (t_.my_naki_flag[i] == 0 || t_.my_naki_flag[i] == 4) && t_.my_pre_te[i] / 10 == k &&
                 t_.my_pre_te[i] != kEmptySlot;
          if (n >= 4) kind = k;
        }
        if (kind < 0) return Fail("a kan the check allowed has no four of a kind"), -1;
      }
      if (kind < 0) break;
      int closed = DeclareKan(t_, kPlayerIndex, kind == tile / 10 ? tile : 10 * kind);
      if (closed < 0) return Fail("a kan the check allowed was refused"), -1;
      ++kans;
      t_.my_reach_cyokugo = 0;
      Check("the player's kan");
      NewDoraIndicators(t_, w_);
      if (t_.my_pre_te[13] != kEmptySlot) Fail("slot 13 is not free for the replacement tile");
      tile = DrawTile(w_);  // the replacement tile
      if (tile < 0) return -1;
      t_.is_kan_cyokugo = 1;
      first_go_ = false;
    }
    t_.my_pre_te[13] = tile;
    PlayerDiscard(true);
    return 0;
  }

  // Chooses and throws a tile of the player's hand; slot 13 holds the drawn or left-over tile.
  void PlayerDiscard(bool may_reach) {
    int* tiles = t_.my_pre_te;
    const int* meld = t_.my_naki_flag;
    int slot = 13;
    if (t_.my_is_reach) {
      t_.my_reach_cyokugo = 0;
    } else {
      int can_reach = ReachCandidates(t_);
      std::vector<int> ready_slots;
      for (int i = 0; i < 14; ++i)
        if (t_.reach_sel_stat[i]) ready_slots.push_back(i);
      if (!ready_slots.empty()) {
        slot = ready_slots[R(int(ready_slots.size()))];
        if (can_reach && may_reach && t_.my_score >= 10 && t_.pi_tumo_nokori >= 4) {
          t_.my_is_reach = first_go_ ? 2 : 1;
          t_.my_reach_cyokugo = 1;
          t_.my_score -= 10;
          ++t_.ba_1000ten;
          ++reaches;
        }
      } else {
        // the loneliest tile: fewest neighbours within two numbers
        int best = -1;
        for (int i = 0; i < 14; ++i) {
          if (meld[i] != 0 || tiles[i] == kEmptySlot) continue;
          int k = tiles[i] / 10, near = 0;
          for (int j = 0; j < 14; ++j) {
            if (j == i || meld[j] != 0 || tiles[j] == kEmptySlot) continue;
            int d = std::abs(tiles[j] / 10 - k);
            near += d == 0 ? 3 : (k < 30 && d <= 2) ? 1 : 0;
          }
          int score = near * 8 + R(8);
          if (best < 0 || score < best) best = score, slot = i;
        }
      }
    }
    if (meld[slot] != 0 || tiles[slot] == kEmptySlot) return Fail("the player's discard slot holds no tile");
    int tile = tiles[slot];
    tiles[slot] = tiles[13];
    tiles[13] = kEmptySlot;
    SortHand(t_, kPlayerIndex);
    Discard(kPlayerIndex, tile);
  }

  // After a discard: a win by ron (first in turn order), else a call. Returns the caller or -1.
  int React(int from, Outcome& o) {
    const int tile = t_.last_sute;
    for (int k = 1; k < n_; ++k) {
      int p = P((SeatOf(from) + k) % n_);
      if (!HoldsRealTiles(p) || IsFuriten(t_, p)) continue;
      t_.is_tenho = 0;
      t_.is_kan_cyokugo = 0;
      if (Evaluate(p, tile, false) > 0) {
        TakeLastDiscard();
        o = {true, p, from};
        return -1;
      }
    }
    if (t_.pi_tumo_nokori <= 0) return -1;  // no call on the last discard
    // COM calls: triplets from any seat, runs from the seat before
    for (int k = 1; k < n_; ++k) {
      int c = P((SeatOf(from) + k) % n_);
      if (!IsCom(c)) continue;
      if (ComCallTriplet(t_, w_, c) || (k == 1 && ComCallRun(t_, w_, c))) {
        TakeLastDiscard();
        CheckClaim(c, from, tile);
        ++calls;
        return c;
      }
    }
    // the player: a pon of two held tiles now and then (not in reach), or an open kan
    if (from != kPlayerIndex && !t_.my_is_reach && Groups(kPlayerIndex) < 4) {
      int held = 0;
      for (int i = 0; i < 13; ++i) held += t_.my_naki_flag[i] == 0 && t_.my_pre_te[i] / 10 == tile / 10;
      if (held == 3 && R(3) == 0 && t_.kan_kazu != -1) {
        int r = DeclareKan(t_, kPlayerIndex, tile);
        if (r != 0) return Fail("an open kan on a discard was refused or closed"), -1;
        TakeLastDiscard();
        ++kans;
        Check("the player's open kan");
        NewDoraIndicators(t_, w_);
        int extra = DrawTile(w_);
        if (extra < 0) return -1;
        t_.my_pre_te[13] = extra;
        ++calls;
        return kPlayerIndex;
      }
      if (held >= 2 && R(3) == 0) {
        if (!DeclarePon(t_, kPlayerIndex, tile)) return Fail("a pon of two held tiles was refused"), -1;
        TakeLastDiscard();
        CheckClaim(kPlayerIndex, from, tile);
        ++calls;
        return kPlayerIndex;
      }
      if (SeatOf(from) == n_ - 2 && tile / 10 < 30 && R(4) == 0) {
        int k = tile / 10;
        for (int b = std::max(k - 2, 10 * (k / 10) + 1); b <= k && b % 10 <= 7; ++b) {
          auto has = [&](int kind) {
            for (int i = 0; i < 13; ++i)
              if (t_.my_naki_flag[i] == 0 && t_.my_pre_te[i] / 10 == kind && t_.my_pre_te[i] != kEmptySlot) return true;
            return false;
          };
          bool ok = true;
          for (int j = 0; j < 3; ++j) ok &= b + j == k || has(b + j);
          if (!ok) continue;
          if (!DeclareChi(t_, kPlayerIndex, tile, b)) return Fail("a possible chi was refused"), -1;
          TakeLastDiscard();
          CheckClaim(kPlayerIndex, from, tile);
          ++calls;
          return kPlayerIndex;
        }
      }
    }
    return -1;
  }

  // The newest meld holds the claimed tile under its one mark: for a triplet at the place the
  // seats give, for a run wherever the tile went.
  void CheckClaim(int caller, int from, int tile) {
    const int g = Groups(caller) - 1;
    if (g < 0) return Fail("a call without a meld");
    const int* marks = HandClaimMarks(t_, caller);
    int marked = -1, n = 0;
    for (int i = 0; i < 3; ++i)
      if (marks[3 * g + i]) marked = i, ++n;
    if (n != 1) return Fail("a meld with " + std::to_string(n) + " claim marks");
    if (Tiles(caller)[3 * g + marked] != tile) {
      std::string d;
      for (int i = 0; i < 3; ++i)
        d += " " + std::to_string(Tiles(caller)[3 * g + i]) + "/" + std::to_string(Melds(caller)[3 * g + i]) + "/" +
             std::to_string(marks[3 * g + i]);
      return Fail("the claim mark is not on the claimed tile " + std::to_string(tile) + " (caller " +
                  std::to_string(caller) + " from " + std::to_string(from) + ":" + d + ")");
    }
    if (Melds(caller)[3 * g] == 4 && marked != ClaimMarkPosition(t_, caller, from))
      Fail("a triplet's claim mark is not where the seats put it");
  }

  Outcome Settle(const Outcome& o) {
    const int p = o.winner;
    MahjongHand h = HandOf(t_, p);
    const int total = EvaluateHand(h);
    if (total <= 0) {
      Fail("a settled win that does not score");
      return o;
    }
    const int honba = t_.ba_100ten;
    int gain = 10 * t_.ba_1000ten;
    t_.ba_1000ten = 0;
    if (o.loser >= 0) {
      Score(o.loser) -= total + 3 * honba;
      gain += total + 3 * honba;
    } else {
      const bool dealer = Wind(p) == 0;
      if (dealer && h.dealer_share != h.nondealer_share) Fail("a dealer's shares differ");
      for (int s = 0; s < n_; ++s) {
        const int q = P(s);
        if (q == p) continue;
        int pay = (Wind(q) == 0 ? h.dealer_share : h.nondealer_share) + honba;
        Score(q) -= pay;
        gain += pay;
      }
    }
    Score(p) += gain;
    ++wins;
    // the winning tile sits in slot 13 until the table is cleared; account for it as a discard
    int tile = Tiles(p)[13];
    Tiles(p)[13] = kEmptySlot;
    if (HoldsRealTiles(p)) Discard(p, tile);
    Check("a win");
    return o;
  }

  Outcome ExhaustiveDraw() {
    ++draws;
    Outcome o;
    o.dealer_ready = SettleExhaustiveDraw(t_) != 0;
    Check("an exhaustive draw");
    return o;
  }
};

struct Totals {
  int hands = 0, wins = 0, draws = 0, calls = 0, kans = 0, reaches = 0, readies = 0, completes = 0;
};

Totals PlayGames(int players, uint32_t first_seed, int games) {
  Totals n;
  for (uint32_t seed = first_seed; seed < first_seed + uint32_t(games); ++seed) {
    SelfPlay game(seed, players, seed % 3 == 0);
    n.hands += game.PlayGame();
    if (::testing::Test::HasFailure()) {
      ADD_FAILURE() << players << " players, seed " << seed;
      break;
    }
    n.wins += game.wins, n.draws += game.draws, n.calls += game.calls, n.kans += game.kans;
    n.reaches += game.reaches, n.readies += game.readies, n.completes += game.completes;
  }
  SetMahjongRandom(nullptr);
  return n;
}

TEST(SelfPlay, WholeGamesKeepTheTableConsistent) {
  Totals n = PlayGames(4, 1, 24);
  // the games went through every kind of action
  EXPECT_GT(n.hands, 150);
  EXPECT_GT(n.wins, 80);
  EXPECT_GT(n.draws, 20);
  EXPECT_GT(n.calls, 100);
  EXPECT_GT(n.kans, 3);
  EXPECT_GT(n.reaches, 30);
  EXPECT_GT(n.readies, 50);
  EXPECT_GT(n.completes, 20);
}

TEST(SelfPlay, ThreeAndTwoPlayerGamesKeepTheTableConsistent) {
  for (int players : {3, 2}) {
    Totals n = PlayGames(players, 100, 12);
    EXPECT_GT(n.hands, 40) << players;
    EXPECT_GT(n.wins, 20) << players;
    EXPECT_GT(n.draws, 3) << players;
    EXPECT_GT(n.calls, 10) << players;
    EXPECT_GT(n.readies, 10) << players;
  }
}

}  // namespace
}  // namespace vk

namespace vk {
namespace {

// Every tile of the wall, the player's hand and a COM's real tiles, once each.
std::multiset<int> RealTiles(const MahjongTable& t, const Wall& w, int com, std::vector<int> elsewhere) {
  std::multiset<int> s(w.tiles + w.pos, w.tiles + w.size);
  for (int v : t.my_pre_te)
    if (v != kEmptySlot) s.insert(v);
  for (int i = 0; i < 14; ++i)
    if (t.com_end2[14 * com + i] != kEmptySlot) s.insert(t.com_end2[14 * com + i]);
  s.insert(elsewhere.begin(), elsewhere.end());
  return s;
}

// A COM that is ready already holds real tiles; making it ready again or completing its target
// must not lose them (nor take a tile twice).
TEST(SelfPlay, AReadyComPullingItsTargetAgainKeepsEveryTile) {
  g_rng.seed(7);
  SetMahjongRandom(SeededRandom);
  for (int again = 0; again < 2; ++again) {
    MahjongTable t;
    t.maj_mode = 4;
    Wall w;
    BuildWall(t, w);
    DealPlayer(t, w);
    const int target[14] = {11, 11, 1, 2, 3, 4, 5, 6, 12, 13, 14, 22, 23, 24};
    for (int i = 0; i < 14; ++i) {
      t.com_end[i] = target[i];
      t.com_endnaki[i] = 0;
      t.com_naki_flag[i] = 0;
      t.com_end2[i] = t.com_pre_te[i] = kEmptySlot;
    }
    t.com_yuusen = 0;
    const int drawn = DrawTile(w);
    ASSERT_EQ(ComMakeReady(t, w, 0, drawn), 1);
    ASSERT_EQ(RealTiles(t, w, 0, {drawn}).size(), 136u);
    int result = again == 0 ? ComMakeReady(t, w, 0, drawn) : ComComplete(t, w, 0);
    ASSERT_EQ(result, 1);
    std::multiset<int> s = RealTiles(t, w, 0, {drawn});
    EXPECT_EQ(s.size(), 136u) << (again == 0 ? "ready twice" : "complete after ready");
    EXPECT_EQ(std::set<int>(s.begin(), s.end()).size(), s.size());
  }
  SetMahjongRandom(nullptr);
}

}  // namespace
}  // namespace vk
