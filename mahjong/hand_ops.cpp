// Operations on a hand of the table: sorting, reach candidates, the kan check, kan, pon and chi,
// the furiten test and the publication of an evaluated hand.
#include <algorithm>
#include <cstring>
#include <vector>

#include "mahjong/table.h"

namespace vk {
namespace {

inline int KindOf(int tile) { return (tile >= 0 && tile < 400) ? tile / 10 : -1; }

int MeldGroups(const int* meld) {
  int g = 0;
  while (g < 4 && meld[3 * g] != 0) ++g;
  return g;
}

// Sorts slots [from, to) by tile value, keeping each slot's meld flag and mark with its tile.
void SortSlots(int* tiles, int* meld, int* marks, int from, int to) {
  if (from >= to) return;
  struct Slot {
    int tile, meld, mark;
  } s[14];
  int n = 0;
  for (int i = from; i < to; ++i) s[n++] = {tiles[i], meld[i], marks[i]};
  std::stable_sort(s, s + n, [](const Slot& a, const Slot& b) { return a.tile < b.tile; });
  for (int i = 0; i < n; ++i) {
    tiles[from + i] = s[i].tile;
    meld[from + i] = s[i].meld;
    marks[from + i] = s[i].mark;
  }
}

// Puts `tile` at slot `at` of the group starting at `group`: when it lies among the concealed
// slots after the group it changes places with the tile there (which is of the same kind).
void BringIntoGroup(int* tiles, const int* meld, int group, int at, int tile) {
  for (int j = 0; j < 3; ++j) {
    if (tiles[group + j] == tile) {
      std::swap(tiles[group + j], tiles[at]);
      return;
    }
  }
  for (int s = group + 3; s < 14; ++s) {
    if (meld[s] == 0 && tiles[s] == tile) {
      std::swap(tiles[s], tiles[at]);
      return;
    }
  }
}

std::vector<int> WaitList(const MahjongHand& h) {
  int waits[40];
  int n = FindWaits(h, waits);
  return std::vector<int>(waits, waits + n);
}

}  // namespace

void SortHand(MahjongTable& t, int p) {
  int* meld = HandMelds(t, p);
  SortSlots(HandTiles(t, p), meld, HandClaimMarks(t, p), 3 * MeldGroups(meld), 14);
}

int ReachCandidates(MahjongTable& t) {
  std::memset(t.reach_sel_stat, 0, sizeof t.reach_sel_stat);
  if (t.my_is_reach != 0) return 0;
  const MahjongHand base = HandOf(t, kPlayerIndex);
  bool any = false, called = false;
  for (int i = 0; i < 14; ++i) {
    if (base.meld[i] > 0) called = true;
    if (base.meld[i] != 0) continue;
    MahjongHand h = base;
    for (int j = i; j < 13; ++j) {
      h.tiles[j] = base.tiles[j + 1];
      h.meld[j] = base.meld[j + 1];
    }
    h.tiles[13] = kEmptySlot;
    h.meld[13] = 0;
    int waits[40];
    if (FindWaits(h, waits) > 0) {
      t.reach_sel_stat[i] = 1;
      any = true;
    }
  }
  return any && !called ? 1 : 0;
}

int CanKan(MahjongTable& t, int mode) {
  if (t.is_haitei || t.kan_kazu == -1) return 0;
  const int* tiles = t.my_pre_te;
  const int* meld = t.my_naki_flag;
  const int d = KindOf(tiles[13]);
  auto held_in_hand = [&](int kind, int upto) {
    int n = 0;
    for (int i = 0; i < upto; ++i)
      if ((meld[i] == 0 || meld[i] == 4) && KindOf(tiles[i]) == kind) ++n;
    return n;
  };
  if (t.my_is_reach != 0) {
    if (d < 0 || held_in_hand(d, 13) < 3) return 0;
    MahjongHand before = HandOf(t, kPlayerIndex);
    // the same hand with the kind moved into a closed quad after the other groups
    MahjongHand after = before;
    int n = 0;
    for (int g = 0; g < 4 && before.meld[3 * g] != 0; ++g) {
      if (KindOf(before.tiles[3 * g]) == d) continue;
      for (int i = 0; i < 3; ++i, ++n) {
        after.tiles[n] = before.tiles[3 * g + i];
        after.meld[n] = before.meld[3 * g + i];
      }
    }
    if (n > 9) return 0;
    for (int i = 0; i < 3; ++i, ++n) {
      after.tiles[n] = 10 * d + i;
      after.meld[n] = -1;
    }
    int rest[32], nr = 0;  // room beyond 14 keeps the compiler's unrolled sort quiet
    for (int i = 0; i < 13; ++i)
      if (before.meld[i] == 0 && KindOf(before.tiles[i]) != d) rest[nr++] = before.tiles[i];
    std::sort(rest, rest + nr);
    for (int i = 0; i < nr && n < 14; ++i, ++n) {
      after.tiles[n] = rest[i];
      after.meld[n] = 0;
    }
    for (; n < 14; ++n) {
      after.tiles[n] = kEmptySlot;
      after.meld[n] = 0;
    }
    return WaitList(before) == WaitList(after) ? 1 : 0;
  }
  if (mode != 0) {
    for (int k = 1; k < kKindCount; ++k)
      if (held_in_hand(k, 14) >= 4) return 1;
    return 0;
  }
  return d >= 0 && held_in_hand(d, 13) >= 3 ? 1 : 0;
}

int DeclareKan(MahjongTable& t, int p, int tile) {
  int* tiles = HandTiles(t, p);
  int* meld = HandMelds(t, p);
  int* marks = HandClaimMarks(t, p);
  const int k = KindOf(tile);
  if (k < 0) return -1;
  const bool on_discard = tiles[13] == kEmptySlot;
  int pon_group = -1;
  for (int g = 0; g < 4 && meld[3 * g] != 0; ++g)
    if (meld[3 * g] == 4 && KindOf(tiles[3 * g]) == k) pon_group = g;
  int concealed_k = 0;
  for (int i = 0; i < 14; ++i)
    if (meld[i] == 0 && KindOf(tiles[i]) == k) ++concealed_k;
  if (on_discard) ++concealed_k;
  const bool added = !on_discard && pon_group >= 0;
  const int groups = MeldGroups(meld);
  if (added ? concealed_k < 1 : (concealed_k < 4 || groups >= 4)) return -1;

  int kans = 0;
  for (int g = 0; g < groups; ++g) kans += meld[3 * g] == 5 || meld[3 * g] == -1;
  const int before = t.kan_kazu;
  if (before != -1) t.kan_kazu = AddWrapped(before, 1);
  if (before == 3 && kans == 3) t.kan_kazu = -1;
  t.is_kan_cyokugo = 1;
  if (on_discard) tiles[13] = tile;

  if (added) {
    for (int i = 0; i < 14; ++i)
      if (meld[i] == 0 && KindOf(tiles[i]) == k) tiles[i] = kEmptySlot;
    for (int i = 0; i < 3; ++i) {
      tiles[3 * pon_group + i] = 10 * k + i;
      meld[3 * pon_group + i] = 5;
    }
  } else {
    const bool open = on_discard;
    int rest[14], nr = 0;
    for (int i = 3 * groups; i < 14; ++i)
      if (meld[i] == 0 && KindOf(tiles[i]) != k && tiles[i] != kEmptySlot) rest[nr++] = tiles[i];
    const int mark = open ? ClaimMarkPosition(t, p, t.last_sute_pl) : -1;
    for (int i = 0; i < 3; ++i) {
      int s = 3 * groups + i;
      tiles[s] = 10 * k + i;
      meld[s] = open ? 5 : -1;
      marks[s] = i == mark ? 1 : 0;
    }
    int s = 3 * groups + 3;
    for (int i = 0; i < nr && s < 14; ++i, ++s) {
      tiles[s] = rest[i];
      meld[s] = 0;
      marks[s] = 0;
    }
    for (; s < 14; ++s) {
      tiles[s] = kEmptySlot;
      meld[s] = 0;
      marks[s] = 0;
    }
    if (!open) {
      SortSlots(tiles, meld, marks, 3 * MeldGroups(meld), 14);
      return 1;
    }
  }
  SortSlots(tiles, meld, marks, 3 * MeldGroups(meld), 14);
  return 0;
}

bool DeclarePon(MahjongTable& t, int p, int tile) {
  int* tiles = HandTiles(t, p);
  int* meld = HandMelds(t, p);
  int* marks = HandClaimMarks(t, p);
  const int k = KindOf(tile);
  const int g = MeldGroups(meld);
  // a call takes a discard into the empty slot 13; a drawn tile there would be lost
  if (k < 0 || g >= 4 || tiles[13] != kEmptySlot) return false;
  int held = 0;
  for (int i = 3 * g; i < 13; ++i)
    if (meld[i] == 0 && KindOf(tiles[i]) == k) ++held;
  if (held < 2) return false;
  tiles[13] = tile;
  meld[13] = 0;
  for (int j = 0; j < 3; ++j) {
    int pos = 3 * g + j;
    for (int s = pos; s < 14; ++s) {
      if (meld[s] == 0 && KindOf(tiles[s]) == k) {
        std::swap(tiles[pos], tiles[s]);
        break;
      }
    }
  }
  const int mark = ClaimMarkPosition(t, p, t.last_sute_pl);
  // The claimed tile itself goes under the mark. With three of the kind held, the exchange
  // above took the held ones and left the claimed tile behind (a red five would stay in hand).
  BringIntoGroup(tiles, meld, 3 * g, 3 * g + mark, tile);
  for (int j = 0; j < 3; ++j) {
    meld[3 * g + j] = 4;
    marks[3 * g + j] = j == mark ? 1 : 0;
  }
  SortSlots(tiles, meld, marks, 3 * g + 3, 13);
  return true;
}

bool DeclareChi(MahjongTable& t, int p, int tile, int b) {
  int* tiles = HandTiles(t, p);
  int* meld = HandMelds(t, p);
  int* marks = HandClaimMarks(t, p);
  const int k = KindOf(tile);
  const int g = MeldGroups(meld);
  if (k < 0 || g >= 4 || b < 1 || b >= 30 || b % 10 < 1 || b % 10 > 7 || k < b || k > b + 2) return false;
  if (tiles[13] != kEmptySlot) return false;  // a drawn tile in slot 13 would be lost
  // the two other kinds must be in hand
  for (int j = 0; j < 3; ++j) {
    if (b + j == k) continue;
    bool found = false;
    for (int i = 3 * g; i < 14 && !found; ++i) found = meld[i] == 0 && KindOf(tiles[i]) == b + j;
    if (!found) return false;
  }
  tiles[13] = tiles[3 * g];
  meld[13] = 0;
  tiles[3 * g] = tile;
  for (int j = 0; j < 3; ++j) {
    int pos = 3 * g + j;
    for (int s = pos; s < 14; ++s) {
      if (meld[s] == 0 && KindOf(tiles[s]) == b + j) {
        std::swap(tiles[pos], tiles[s]);
        break;
      }
    }
  }
  // the claimed tile itself takes its kind's place in the run (a held tile of the kind found
  // first by the exchange goes back to the hand)
  BringIntoGroup(tiles, meld, 3 * g, 3 * g + (k - b), tile);
  bool marked = false;
  for (int j = 0; j < 3; ++j) {
    meld[3 * g + j] = j + 1;
    bool here = !marked && KindOf(tiles[3 * g + j]) == k;
    marks[3 * g + j] = here ? 1 : 0;
    marked |= here;
  }
  SortSlots(tiles, meld, marks, 3 * g + 3, 13);
  return true;
}

void PublishResult(MahjongTable& t, const MahjongHand& h) {
  for (int i = 0; i < kYakuListSize; ++i) {
    t.yaku_no[i] = -1;
    if (h.yaku[i].IsFree()) break;
    t.yaku_no[i] = YakuNumberOfName(h.yaku[i].Name());
    t.yaku_han[i] = h.yaku[i].han;
  }
  t.yaku_fu_total = h.fu;
  t.yaku_han_total = h.han;
  t.yaku_score = h.total;
  t.yaku_score_oya = h.dealer_share;
  t.yaku_score_ko = h.nondealer_share;
  t.yaku_is_tumo = h.tsumo;
  t.yaku_is_reach = h.reach;
  t.yaku_my_kaze = h.seat_wind;
  int b = h.seat_wind != 0 ? h.total / 2 : h.total / 3;
  t.yaku_man_total = b < 40 ? 0 : b < 60 ? 1 : b < 80 ? 2 : b < 120 ? 3 : b < 160 ? 4 : b < 320 ? 5 : b < 480 ? 6 : 7;
}

int IsFuriten(MahjongTable& t, int p) {
  int waits[40];
  int n = FindWaits(HandOf(t, p), waits);
  const int* row = DiscardRow(t, p);
  for (int i = 0; i < kDiscardRow && row[i] != -1; ++i)
    for (int j = 0; j < n; ++j)
      if (KindOf(row[i]) == waits[j]) return 1;
  return 0;
}

}  // namespace vk
