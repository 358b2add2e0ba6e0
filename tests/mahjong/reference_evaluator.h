// A slow, plain second evaluator for the tests: every rule of the hand evaluation written out
// directly (vectors, loops, a recursive search for set splits), to be compared with the module's
// table-driven one on many hands.
#pragma once
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "mahjong/mahjong.h"

namespace vk::ref {

using Counts = std::array<int, 40>;

inline bool Suited(int k) { return k >= 1 && k <= 29 && k % 10 != 0; }
inline bool Honour(int k) { return k >= 31 && k <= 37; }
inline bool Dragon(int k) { return k >= 35 && k <= 37; }
inline bool Wind(int k) { return k >= 31 && k <= 34; }
inline bool Terminal(int k) { return Suited(k) && (k % 10 == 1 || k % 10 == 9); }
inline bool Simple(int k) { return Suited(k) && k % 10 >= 2 && k % 10 <= 8; }
inline bool Orphan(int k) { return Terminal(k) || Honour(k); }
// Kinds 22, 23, 24, 26 and 28 are bamboo 2, 3, 4, 6 and 8; 36 is the green honour.
inline bool Green(int k) { return k == 22 || k == 23 || k == 24 || k == 26 || k == 28 || k == 36; }
// Fu of a called triplet. ReadFor scales it: twice for a concealed triplet, four times for an open
// quad, eight times for a closed one, so a closed white quad gives 32.
inline int FuBase(int k) { return Orphan(k) ? 4 : 2; }
// Classifies a set by its lowest kind for the outside hands. Class 1 marks a 7, which qualifies
// only as the start of 789; a 1 is class 2 both as a triplet and as the start of 123.
inline int TermClass(int k) {
  if (Terminal(k)) return 2;
  if (k == 7 || k == 17 || k == 27) return 1;
  if (Honour(k)) return 3;
  return 0;
}
// Maps a dora indicator to the kind it makes dora, wrapping inside its group: 9 to 1 of the same
// suit, north to east, red to white. Gives -1 for numbers that are no tile kind.
inline int Successor(int k) {
  if (Suited(k)) return k % 10 == 9 ? k - 8 : k + 1;
  if (Wind(k)) return k == 34 ? 31 : k + 1;
  if (Dragon(k)) return k == 37 ? 35 : k + 1;
  return -1;
}
inline int KindOfSlot(int tile) { return (tile >= 0 && tile <= 399) ? tile / 10 : -1; }

// Concealed tiles per kind, stopping at the first concealed slot outside 0..399.
inline Counts CountHand(const MahjongHand& h, bool slot13_zero) {
  // Slots with a meld flag are skipped, but a bad concealed slot ends the count, so tiles behind
  // it are left out. With slot13_zero the last slot counts as kind 0, which Form clears.
  Counts c{};
  for (int i = 0; i < 14; ++i) {
    if (h.meld[i] != 0) continue;
    int t = (i == 13 && slot13_zero) ? 0 : h.tiles[i];
    if (t < 0 || t > 399) break;
    ++c[t / 10];
  }
  return c;
}

// Whether the counts split into sets and (if need_pair) exactly one pair, by trying every
// way of taking the lowest remaining tile: as a pair, in a triplet or as the start of a run.
inline bool Splits(Counts& c, bool need_pair) {
  // The lowest remaining kind can only begin a run, never sit in its middle or end, so trying
  // pair, triplet and run for it covers every split. Each attempt puts its tiles back, which
  // leaves the caller's counts unchanged.
  int k = 0;
  while (k < 40 && c[k] == 0) ++k;
  // No tiles left is a success only if the pair was already taken. The number of sets is not
  // checked, so hands with melds split by the same search.
  if (k == 40) return !need_pair;
  if (k == 0 || k % 10 == 0 || k >= 38) return false;
  if (need_pair && c[k] >= 2) {
    c[k] -= 2;
    bool ok = Splits(c, false);
    c[k] += 2;
    if (ok) return true;
  }
  if (c[k] >= 3) {
    c[k] -= 3;
    bool ok = Splits(c, need_pair);
    c[k] += 3;
    if (ok) return true;
  }
  if (Suited(k) && k % 10 <= 7 && c[k + 1] > 0 && c[k + 2] > 0) {
    --c[k], --c[k + 1], --c[k + 2];
    bool ok = Splits(c, need_pair);
    ++c[k], ++c[k + 1], ++c[k + 2];
    if (ok) return true;
  }
  return false;
}

// Ascending kinds held at least twice. Four of a kind appears once, so seven pairs needs seven
// different kinds.
inline std::vector<int> PairKinds(const Counts& c) {
  std::vector<int> out;
  for (int k = 1; k <= 39 && out.size() < 8; ++k)
    if (c[k] >= 2) out.push_back(k);
  return out;
}

// With each of the thirteen kinds present and a sum of 14, exactly one of them is doubled.
inline bool Orphans13(const Counts& c) {
  int sum = 0;
  for (int k : {1, 9, 11, 19, 21, 29, 31, 32, 33, 34, 35, 36, 37}) {
    if (c[k] < 1) return false;
    sum += c[k];
  }
  return sum == 14;
}

// Works on its own copy of the counts. Order matters: a hand such as 112233 in twin runs that is
// also seven pairs reports 2, not 1.
inline int Form(Counts c) {
  c[0] = 0;  // the stand-in for an empty slot 13 during the wait search belongs to no set
  if (Orphans13(c)) return 3;
  if (PairKinds(c).size() >= 7) return 2;
  if (Splits(c, true)) return 1;
  return 0;
}

inline int WinningForm(const MahjongHand& h) { return Form(CountHand(h, false)); }

// Tries each kind as the fourteenth tile and keeps those that complete a form. The count is taken
// back after each trial so that the next starts from the same hand; a kind already held four times
// is skipped.
inline std::vector<int> Waits(const MahjongHand& h) {
  Counts c = CountHand(h, true);
  std::vector<int> out;
  for (int k = 1; k <= 37; ++k) {
    if (k % 10 == 0 || k == 30 || c[k] == 4) continue;
    ++c[k];
    if (Form(c)) out.push_back(k);
    --c[k];
  }
  return out;
}

// kind is the triplet's kind or the lowest kind of a run. origin is 0 for a set from the hand, the
// meld's position from 1 up for a called set, or a special constant for closed quads and triplets
// won by ron.
struct Set {
  int kind, run, origin, fu;
};

struct Yaku {
  int number, han;
  bool operator==(const Yaku& o) const { return number == o.number && han == o.han; }
};

struct Reading {
  // 0 is four sets and a pair, 1 seven pairs, 2 thirteen orphans. These numbers differ from the
  // ones Form returns.
  int form = 0;
  int pair = 0, pair_fu = 0;
  std::vector<Set> sets;
  // yaku_han leaves out dora, because dora alone cannot make a hand score; han includes them and
  // sets the price.
  int fu = 0, han = 0, yaku_han = 0;
  int total = 0, dealer = 0, nondealer = 0;
  std::vector<Yaku> list;  // up to eight; a freed entry keeps its place with number -1

  // Fills a freed entry first, then appends. The totals are raised before a place is looked for,
  // so a full list never loses han.
  void Add(int number, int h, bool dora = false) {
    han += h;
    if (!dora) yaku_han += h;
    for (Yaku& y : list) {
      if (y.number < 0) {
        y = {number, h};
        return;
      }
    }
    if (list.size() < 8) {
      list.push_back({number, h});
      return;
    }
    // A ninth yaku merges into the eighth entry: 2 han there and 1 new become one kYakuOther entry
    // with 3.
    list[7].number = kYakuOther;
    list[7].han += h;
  }
};

// The greedy reading of the winning rules for one pair; false when it does not come out as four sets.
inline bool ReadFor(const MahjongHand& h, Counts c, int pair, Reading& r) {
  // Sets come out melds first, then concealed ones by ascending kind. The comparison with the
  // module checks them position by position, so this order must stay.
  r = Reading();
  r.pair = pair;
  c[pair] -= 2;
  int n = 0;
  // The flag on the first slot of each group of three tells the type of the meld; other values
  // mean concealed tiles, which the counts already cover.
  for (int g = 0; g < 5; ++g) {
    int f = h.meld[3 * g];
    if (f != 1 && f != 4 && f != 5 && f != -1) continue;
    int k = KindOfSlot(h.tiles[3 * g]);
    if (k < 0) return false;
    // Closed quads advance the number too, although they store their own origin, so a called meld
    // after one gets the higher number.
    ++n;
    if (f == 1) r.sets.push_back({k, 1, n, 0});
    if (f == 4) r.sets.push_back({k, 0, n, FuBase(k)});
    if (f == 5) r.sets.push_back({k, 0, n, 4 * FuBase(k)});
    if (f == -1) r.sets.push_back({k, 0, kOriginClosedQuad, 8 * FuBase(k)});
  }
  // Lower kinds are already used up, so what remains of k must start here: one or two tiles start
  // runs, three form a triplet, four a triplet and a run. Thus 222333444 reads as triplets; it
  // gives runs only when the chosen pair breaks up a triplet.
  for (int k = 1; k <= 29; ++k) {
    int runs = 0;
    switch (c[k]) {
      case 0:
        continue;
      case 1:
        runs = 1;
        break;
      case 2:
        runs = 2;
        break;
      case 3:
        r.sets.push_back({k, 0, 0, 2 * FuBase(k)});
        break;
      case 4:
        r.sets.push_back({k, 0, 0, 2 * FuBase(k)});
        runs = 1;
        break;
      default:
        return false;
    }
    c[k] = 0;
    for (int j = 0; j < runs; ++j) {
      // Kinds 10, 20 and 30 hold no tiles, so a run from an 8 or 9 fails here instead of crossing
      // into the next suit.
      if (--c[k + 1] < 0 || --c[k + 2] < 0) return false;
      r.sets.push_back({k, 1, 0, 0});
    }
  }
  // Honours form no runs, so after the pair is removed each kind must be absent or a triplet.
  for (int k = 31; k <= 37; ++k) {
    if (c[k] == 3)
      r.sets.push_back({k, 0, 0, 8});
    else if (c[k] != 0)
      return false;
  }
  return r.sets.size() == 4;
}

inline std::vector<Reading> Readings(const MahjongHand& h) {
  Counts c = CountHand(h, false);
  std::vector<Reading> out;
  std::vector<int> pairs = PairKinds(c);
  // One attempt per pair kind in ascending order, with at most three readings kept. Evaluate
  // depends on this order.
  for (int p : pairs) {
    Reading r;
    if (out.size() < 3 && ReadFor(h, c, p, r)) out.push_back(r);
  }
  if (out.size() == 3) return out;
  // Orphans are added only when no four-set reading exists, while seven pairs may stand beside one
  // and then comes last.
  if (out.empty() && Orphans13(c)) {
    Reading r;
    r.form = 2;
    out.push_back(r);
  }
  if (out.size() < 3 && pairs.size() >= 7) {
    Reading r;
    r.form = 1;
    out.push_back(r);
  }
  return out;
}

// Covers melds and the winning tile as well as the hand. A quad fills only three slots, so Number
// counts three tiles for it.
struct Slots {
  std::vector<int> kind;  // 14 slot kinds, -1 for an empty or damaged slot
  bool All(bool (*test)(int)) const {
    for (int k : kind)
      if (k < 0 || !test(k)) return false;
    return true;
  }
  int Number(bool (*test)(int)) const {
    int n = 0;
    for (int k : kind) n += k >= 0 && test(k);
    return n;
  }
};

inline Slots SlotsOf(const MahjongHand& h) {
  Slots s;
  for (int i = 0; i < 14; ++i) s.kind.push_back(KindOfSlot(h.tiles[i]));
  return s;
}

inline void Flush(const Slots& s, Reading& r, bool open) {
  bool suit[3] = {}, honours = false;
  for (int k : s.kind) {
    if (k < 0) continue;
    if (Suited(k)) suit[k / 10] = true;
    if (Honour(k)) honours = true;
  }
  // Exactly one suit must occur; a hand of honours alone has none and gets no flush.
  if (suit[0] + suit[1] + suit[2] != 1) return;
  if (honours)
    r.Add(kYakuHalfFlush, open ? 2 : 3);
  else
    r.Add(kYakuFullFlush, open ? 5 : 6);
}

inline void Reach(const MahjongHand& h, Reading& r) {
  if (h.reach == 1) r.Add(kYakuReach, 1);
  if (h.reach == 2) r.Add(kYakuDoubleReach, 2);
  if (h.reach != 0 && h.ippatsu) r.Add(kYakuIppatsu, 1);
}

inline void FirstTurn(const MahjongHand& h, Reading& r) {
  if (!h.first_turn) return;
  // Seat 0 is the dealer. At most one of the three cases applies, and a dealer winning by discard
  // gets nothing here.
  if (h.seat_wind == 0 && h.tsumo) r.Add(kYakuTenhou, 100);
  if (h.seat_wind != 0 && h.tsumo) r.Add(kYakuChiihou, 100);
  if (h.seat_wind != 0 && !h.tsumo) r.Add(kYakuRenhou, 100);
}

inline void Dora(const MahjongHand& h, Reading& r) {
  int c = 0;
  for (int d = 0; d < kMaxDoraList && h.dora[d] != -1; ++d) {
    for (int i = 0; i < 14; ++i) {
      int k = KindOfSlot(h.tiles[i]);
      int ind = KindOfSlot(h.dora[d]);
      if (k < 0 || ind < 0 || Successor(ind) != k) continue;
      // The first slot of a quad counts double to stand for the fourth tile, which has no slot of
      // its own.
      bool quad_head = i % 3 == 0 && (h.meld[i] == 5 || h.meld[i] == -1);
      c += quad_head ? 2 : 1;
    }
  }
  // Two-player games always count red fives; otherwise both the options switch and the red-five
  // rule must be on.
  bool red = h.rules.players == 2 || (h.rules.options_on && h.rules.red_fives);
  if (red)
    for (int i = 0; i < 14; ++i) c += h.tiles[i] == 150 || h.tiles[i] == 151;
  if (c == 0) return;
  // Five or more dora share one yaku number, but the entry still carries the full count as han.
  int number = c == 1 ? kYakuDora1 : c == 2 ? kYakuDora2 : c == 3 ? kYakuDora3 : c == 4 ? kYakuDora4 : kYakuDoraBomb;
  r.Add(number, c, true);
}

inline void ScoreFourSets(const MahjongHand& h, const Slots& s, Reading& r) {
  const int w = KindOfSlot(h.tiles[13]);
  const int p = r.pair;
  // A positive multiple of 99 is neither called nor concealed, so a set can lose its concealed
  // status without opening the hand.
  auto called = [](const Set& x) { return x.origin % 99 > 0; };
  auto concealed = [](const Set& x) { return x.origin <= 0; };
  bool open = false;
  for (const Set& x : r.sets) open |= called(x);
  auto run_at = [&](int k) {
    for (const Set& x : r.sets)
      if (x.run && x.kind == k) return true;
    return false;
  };
  auto triplet_of = [&](int k) {
    for (const Set& x : r.sets)
      if (!x.run && x.kind == k) return true;
    return false;
  };

  // fu
  int fu = h.tsumo ? 22 : open ? 20 : 30;
  if (p == 31 + h.seat_wind) r.pair_fu += 2;
  // When seat and round wind are the same, the pair is paid once, by the line above.
  if (h.round_wind != h.seat_wind && p == 31 + h.round_wind) r.pair_fu += 2;
  if (Dragon(p)) r.pair_fu += 2;
  fu += r.pair_fu;
  if (w >= 0) {
    // A 3 completing 123 or a 7 completing 789 is an edge wait. Edge, middle, single and triplet
    // waits add 2 fu once, even if several fit.
    bool edge = Suited(w) && ((w % 10 == 3 && run_at(w - 2)) || (w % 10 == 7 && run_at(w)));
    if (edge || run_at(w - 1) || w == p || triplet_of(w)) fu += 2;
    // A discard counts towards a run if any run holds its kind. Otherwise it completed the
    // triplet, which then gets half its fu (4 becomes 2 for a simple kind) and is no longer
    // concealed. This must come before the fu sum and the count of closed triplets.
    if (!h.tsumo && w != p) {
      bool in_run = false;
      for (const Set& x : r.sets) in_run |= x.run && x.kind <= w && w <= x.kind + 2;
      if (!in_run)
        for (Set& x : r.sets)
          if (!x.run && x.kind == w) x.origin = kOriginRonTriplet, x.fu /= 2;
    }
  }
  for (const Set& x : r.sets) fu += x.fu;
  r.fu = fu;

  int triplets = 0, closed_triplets = 0, smallest = 1000;
  for (const Set& x : r.sets) {
    if (!x.run) ++triplets;
    if (!x.run && concealed(x)) ++closed_triplets;
    smallest = std::min(smallest, x.kind);
  }
  // Each quad contributes three slots, so 9 means three quads and 12 means four.
  int quad_slots = 0;
  for (int i = 0; i < 14; ++i) quad_slots += h.meld[i] == 5 || h.meld[i] == -1;
  auto concealed_runs_at = [&](int k) {
    int n = 0;
    for (const Set& x : r.sets) n += x.run && x.kind == k && concealed(x);
    return n;
  };

  // limit hands
  FirstTurn(h, r);
  if (s.All(Honour)) r.Add(kYakuAllHonours, 100);
  if (triplet_of(35) && triplet_of(36) && triplet_of(37)) r.Add(kYakuBigDragons, 100);
  if (closed_triplets == 4) r.Add(p == w ? kYakuFourConcealedSingle : kYakuFourConcealed, p == w ? 200 : 100);
  // The limit of 26 leaves room for 26 to 29 and keeps the four winds, 31 to 34, from passing as
  // steps.
  if (triplets == 4 && smallest <= 26 && triplet_of(smallest + 1) && triplet_of(smallest + 2) &&
      triplet_of(smallest + 3))
    r.Add(kYakuFourStepTriplets, 100);
  if (quad_slots == 12) r.Add(kYakuFourQuads, 100);
  // Twelve wind slots are four triplets; eleven are three triplets and the pair.
  if (s.Number(Wind) == 12) r.Add(kYakuBigWinds, 200);
  if (s.Number(Wind) == 11) r.Add(kYakuLittleWinds, 100);
  if (s.All(Terminal)) r.Add(kYakuAllTerminals, 100);
  if (s.All(Green)) r.Add(kYakuAllGreen, 100);
  // The hand 22334455667788p, recognised in the reading whose pair is 2p.
  if (p == 12 && concealed_runs_at(13) == 2 && concealed_runs_at(16) == 2) r.Add(kYakuBigWheels, 100);
  if (!open) {
    for (int suit = 0; suit < 3; ++suit) {
      int by[10] = {};
      bool one_suit = true;
      for (int k : s.kind) {
        if (k < 0 || !Suited(k) || k / 10 != suit) {
          one_suit = false;
          break;
        }
        ++by[k % 10];
      }
      if (!one_suit) continue;
      // The pattern 1112345678999 takes thirteen tiles, and the fourteenth may be any number of
      // the suit.
      bool gates = by[1] >= 3 && by[9] >= 3;
      for (int n = 2; n <= 8; ++n) gates = gates && by[n] >= 1;
      if (gates) r.Add(kYakuNineGates, 100);
    }
  }
  {
    bool chars = true;
    int sum = 0;
    for (int i = 0; i < 14; ++i) {
      int k = s.kind[i];
      if (k < 1 || k > 9) chars = false;
      sum += k < 0 ? 0 : k % 10;
    }
    // Adds the fourth tile of each quad, which the slots lack. Without quads, 66m and four runs of
    // 789m give 12 + 96 = 108, enough for the 100 required.
    for (int g = 0; g < 5; ++g)
      if (h.meld[3 * g] == 5 || h.meld[3 * g] == -1) sum += s.kind[3 * g] < 0 ? 0 : s.kind[3 * g] % 10;
    if (chars && sum >= 100) r.Add(kYakuMillionStones, 100);
  }
  // A limit hand stops here, so ordinary yaku and dora are never added to it.
  if (r.yaku_han != 0) return;

  Reach(h, r);
  if (!open && r.pair_fu == 0 && triplets == 0 && w >= 0) {
    // The winning tile must be the low end of a run other than 789 or the high end of one other
    // than 123.
    bool two_sided = (run_at(w) && w % 10 != 7) || (run_at(w - 2) && w % 10 != 3);
    bool allowed = !h.tsumo || !h.rules.options_on || h.rules.pinfu_on_tsumo;
    if (two_sided && allowed) {
      r.Add(kYakuPinfu, 1);
      // Replaces the sum above, which may include 2 fu for a closed wait when the same tile also
      // fits the middle of another run.
      r.fu = h.tsumo ? 20 : 30;
    }
  }
  // Two dragon triplets and a dragon pair fill 3 + 3 + 2 = 8 slots.
  if (s.Number(Dragon) == 8) r.Add(kYakuLittleDragons, 2);
  Flush(s, r, open);
  if (quad_slots == 9) r.Add(kYakuThreeQuads, 2);
  for (int n = 1; n <= 9; ++n) {
    if (triplet_of(n) && triplet_of(n + 10) && triplet_of(n + 20)) {
      r.Add(kYakuThreeColourTriplets, 2);
      break;
    }
  }
  for (int n = 1; n <= 7; ++n) {
    if (run_at(n) && run_at(n + 10) && run_at(n + 20)) {
      r.Add(kYakuThreeColourRuns, open ? 1 : 2);
      break;
    }
  }
  for (const Set& x : r.sets) {
    // Kinds from 30 up are excluded so that triplets of neighbouring honours do not count as
    // steps.
    if (x.kind < 30 && triplet_of(x.kind) && triplet_of(x.kind + 1) && triplet_of(x.kind + 2)) {
      r.Add(kYakuThreeStepTriplets, 2);
      break;
    }
  }
  if (closed_triplets == 3) r.Add(kYakuThreeConcealed, 2);
  if (!open) {
    // Each run with a twin is counted, so one twin pair gives 2 and two give 4. ReadFor takes at
    // most two runs from one kind, so a comparison with 2 is enough.
    int twins = 0;
    for (const Set& x : r.sets)
      if (x.run && concealed_runs_at(x.kind) == 2) ++twins;
    if (twins == 2) r.Add(kYakuTwinRuns, 1);
    if (twins == 4) r.Add(kYakuTwoTwinRuns, 3);
  }
  if (triplets == 4) r.Add(kYakuAllTriplets, 2);
  for (int suit = 0; suit < 3; ++suit) {
    if (run_at(10 * suit + 1) && run_at(10 * suit + 4) && run_at(10 * suit + 7)) {
      r.Add(kYakuStraight, open ? 1 : 2);
      break;
    }
  }
  if (Orphan(p)) {
    bool outside = true, honour = Honour(p);
    for (const Set& x : r.sets) {
      int tc = TermClass(x.kind);
      // Every set must touch a terminal or be honours; a triplet of 7s has class 1 but fails
      // because it is not a run.
      if (!(tc == 2 || tc == 3 || (tc == 1 && x.run))) outside = false;
      if (Honour(x.kind)) honour = true;
    }
    if (outside) {
      if (honour)
        r.Add(kYakuOutside, open ? 1 : 2);
      else
        r.Add(kYakuPureOutside, open ? 2 : 3);
    }
  }
  if (s.All(Orphan)) {
    for (Yaku& y : r.list) {
      if (y.number == kYakuOutside) {
        r.han -= y.han;
        // Frees the entry, and the Add that follows fills it first, so the new yaku takes the
        // outside hand's place in the list.
        y = {-1, 0};
        break;
      }
    }
    r.Add(kYakuAllTerminalsHonours, 2);
  }
  if (s.All(Simple) && (!open || !h.rules.options_on || h.rules.open_all_simples)) r.Add(kYakuAllSimples, 1);
  if (h.haitei) r.Add(kYakuHaitei, 1);
  if (h.rinshan) r.Add(kYakuRinshan, 1);
  if (h.tsumo && !open) r.Add(kYakuTsumo, 1);
  // A triplet of the shared wind is one entry of 2 han; with different winds, seat and round
  // triplets give 1 han each.
  if (h.seat_wind == h.round_wind) {
    if (triplet_of(31 + h.seat_wind)) r.Add(kYakuDoubleEast + h.seat_wind, 2);
  } else {
    for (int wind = 0; wind < 4; ++wind)
      if ((wind == h.seat_wind || wind == h.round_wind) && triplet_of(31 + wind)) r.Add(kYakuEast + wind, 1);
  }
  for (int d = 0; d < 3; ++d)
    if (triplet_of(35 + d)) r.Add(kYakuWhite + d, 1);
  Dora(h, r);
}

inline void ScoreSevenPairs(const MahjongHand& h, const Slots& s, Reading& r) {
  r.fu = 25;
  // All honours is the limit case of this form and returns before any ordinary yaku or dora is
  // added.
  if (s.All(Honour)) {
    r.Add(kYakuAllHonours, 100);
    return;
  }
  Reach(h, r);
  Flush(s, r, false);
  if (s.All(Orphan)) r.Add(kYakuAllTerminalsHonours, 2);
  r.Add(kYakuSevenPairs, 2);
  if (h.haitei) r.Add(kYakuHaitei, 1);
  if (s.All(Simple)) r.Add(kYakuAllSimples, 1);
  if (h.tsumo) r.Add(kYakuTsumo, 1);
  Dora(h, r);
}

// Scores one reading: yaku, fu (before rounding) and, when it has yaku, its points.
inline void Score(const MahjongHand& h, Reading& r) {
  Slots s = SlotsOf(h);
  if (r.form == 0) {
    ScoreFourSets(h, s, r);
  } else if (r.form == 1) {
    ScoreSevenPairs(h, s, r);
  } else {
    r.fu = 30;
    FirstTurn(h, r);
    r.Add(kYakuThirteenOrphans, 100);
  }
  // Without a yaku, fu becomes -1 and Price rejects the reading, however many dora it holds. Since
  // yaku_han decides the second case, one yaku at 20 fu is raised to 30 even when dora lift han
  // above 1.
  if (r.yaku_han == 0)
    r.fu = -1;
  else if (r.yaku_han == 1 && r.fu == 20)
    r.fu = 30;
}

// Points of a scored reading, fu rounded; false when the rounded fu is not positive.
inline bool Price(const MahjongHand& h, Reading& r) {
  // Rounds up to the next ten, 62 to 70, but the 25 fu of seven pairs stay as they are.
  int fu = r.fu == 25 ? 25 : (r.fu + 9) / 10 * 10;
  if (r.fu < 0) fu = 0;
  r.fu = fu;
  if (fu <= 0) return false;
  bool dealer = h.seat_wind == 0;
  int H = r.han;
  // From six han on fu no longer matters. Each limit yaku adds 100 han or more, so 200 and 300
  // mark double and triple limits.
  if (H >= 6) {
    int L = 60;
    if (H >= 8) L = 80;
    if (H >= 11) L = 120;
    if (H >= 13) L = 160;
    if (H >= 200) L = 320;
    if (H >= 300) L = 480;
    r.total = dealer ? 3 * L : 2 * L;
    r.dealer = L;
    r.nondealer = dealer ? L : L / 2;
    return true;
  }
  // Doubles fu han + 2 times, capped at 2000. For 40 fu and 1 han, B is 320: a non-dealer gets
  // 1280, 640 and 320, rounded up in hundreds to 13, 7 and 4.
  long long B = fu;
  for (int i = 0; i < H + 2; ++i) B *= 2;
  if (B > 2000) B = 2000;
  auto up = [](long long x) { return int((x + 99) / 100); };
  r.total = up((dealer ? 6 : 4) * B);
  r.dealer = up(2 * B);
  r.nondealer = dealer ? up(2 * B) : up(B);
  return true;
}

struct Result {
  int total = 0, fu = 0, han = 0, dealer = 0, nondealer = 0;
  std::vector<Yaku> list;  // entries in list order, freed entries included as -1
};

inline Result Evaluate(const MahjongHand& h) {
  Result best;
  std::vector<Reading> rs = Readings(h);
  int best_total = 0, best_han = 0;
  bool taken = false;
  for (Reading& r : rs) {
    Score(h, r);
    // A reading without yaku ends the loop, so readings after it are not considered.
    if (!Price(h, r)) break;
    // A later reading replaces the best only if neither points nor han fall; on a tie the later
    // one wins. In the step-triplet test, 39 points at 3 han give way to 80 at 5.
    if (r.total >= best_total && r.han >= best_han) {
      best_total = r.total;
      best_han = r.han;
      best = {r.total, r.fu, r.han, r.dealer, r.nondealer, r.list};
      taken = true;
    }
  }
  // No scoring reading gives zeros and an empty list.
  if (!taken) return Result();
  return best;
}

}  // namespace vk::ref
