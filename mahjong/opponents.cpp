// The COMs' visible hands, draws, discards, calls, ready and complete steps; the player's luck draw,
// new dora indicators and the settlement of an exhaustive draw.
#include <algorithm>
#include <cstring>
#include <vector>

#include "mahjong/table.h"

namespace vk {
namespace {

// Callers reduce the result with %, so the ranges given below rely on it being non-negative.
inline int R() { return MahjongRandom(); }
// Gives -1 for the empty slot 600 and for the list end -1, so neither matches a real kind. A red
// five such as 150 counts as kind 15.
inline int KindOf(int tile) { return (tile >= 0 && tile < 400) ? tile / 10 : -1; }

// The hand arrays of the COMs lie end to end, 14 slots each. Discard rows have another width and
// go through DiscardRow.
int* Row(int* base, int com) { return base + 14 * com; }

// Kinds among a discard row (ended by -1).
bool Discarded(const int* row, int kind) {
  for (int i = 0; i < kDiscardRow && row[i] != -1; ++i)
    if (KindOf(row[i]) == kind) return true;
  return false;
}
// A full row has no end marker; the count is then kDiscardRow.
int DiscardCount(const int* row) {
  int n = 0;
  while (n < kDiscardRow && row[n] != -1) ++n;
  return n;
}

bool IsPriority(const MahjongTable& t, int com) { return t.com_yuusen == com; }

// Tiles of a kind the COM may still take from the wall: the priority COM counts reserved tiles too.
int Available(const MahjongTable& t, const Wall& w, int com, int kind) {
  // ComCallRun may ask for a neighbour computed from script values, so a kind outside the table
  // counts as none instead of indexing past it.
  if (kind < 0 || kind >= kKindCount) return 0;
  return IsPriority(t, com) ? w.left_count[kind] : w.free_count[kind];
}

// Looks only at the first slot of each group. Melds must be packed from slot 0, and the concealed
// part then starts at slot 3 times the result.
int MeldGroups(const int* meld) {
  int g = 0;
  while (g < 4 && meld[3 * g] != 0) ++g;
  return g;
}

// The concealed real tiles a ready COM holds (a COM that is not ready holds none: it shows
// its target's kinds).
template <typename Fn>
void ForHeldTiles(const MahjongTable& t, int com, Fn fn) {
  // Before the COM is ready, end2 holds real tiles only for its called melds, so there is nothing
  // concealed to give back.
  if (!t.com_is_tenpai[com]) return;
  const int* end2 = t.com_end2 + 14 * com;
  const int* endnaki2 = t.com_endnaki2 + 14 * com;
  for (int i = 0; i < 14; ++i)
    if (endnaki2[i] == 0 && KindOf(end2[i]) >= 0) fn(i, end2[i]);
}

// Four melds are called when slot 11 is flagged; a first slot flagged in every group (meld flags
// a script wrote) counts as four too, so that a call never writes past the hand's last group.
bool FourMelds(const int* flags) { return flags[11] != 0 || MeldGroups(flags) >= 4; }

// Whether every concealed target slot's kind is still in the wall in the needed number. The
// tiles a ready COM already holds count too: they go back before the target is pulled again.
bool TargetAvailable(const MahjongTable& t, const Wall& w, int com) {
  int need[kKindCount] = {};
  int held[kKindCount] = {};
  const int* end = t.com_end + 14 * com;
  const int* flags = t.com_naki_flag + 14 * com;
  for (int i = 0; i < 14; ++i) {
    if (flags[i] != 0) continue;
    // A target slot without a valid kind makes the whole target unavailable, so PullTarget never
    // has to look up such a kind.
    if (end[i] < 0 || end[i] >= kKindCount) return false;
    ++need[end[i]];
  }
  // Example: the target needs three of a kind, the wall has two and the COM holds one. 3 > 2 + 1
  // is false, so the target is still available.
  ForHeldTiles(t, com, [&](int, int tile) { ++held[tile / 10]; });
  for (int k = 0; k < kKindCount; ++k)
    if (need[k] > w.left_count[k] + held[k]) return false;
  return true;
}

// Pulls the real tile of every concealed target slot into end2. A ready COM first puts the
// concealed tiles it holds back into the wall, or they would be lost from the game.
void PullTarget(MahjongTable& t, Wall& w, int com) {
  // The tiles must be returned before the loop below pulls, since TargetAvailable counted them as
  // part of the wall.
  ForHeldTiles(t, com, [&](int i, int tile) {
    ReturnTile(w, tile);
    t.com_end2[14 * com + i] = kEmptySlot;
  });
  int* end = Row(t.com_end, com);
  int* end2 = Row(t.com_end2, com);
  int* endnaki2 = Row(t.com_endnaki2, com);
  const int* flags = Row(t.com_naki_flag, com);
  for (int i = 0; i < 14; ++i) {
    if (flags[i] != 0) {
      // A called slot keeps the real tile that FinishCall stored in end2; only its flag is brought
      // up to date.
      endnaki2[i] = flags[i];
      continue;
    }
    // Passing true fits the check in TargetAvailable, which counts left_count and so includes
    // reserved tiles.
    int tile = PullKind(w, end[i], true);
    end2[i] = tile < 0 ? kEmptySlot : tile;
    endnaki2[i] = 0;
  }
}

// Overwrites the visible hand and its flags together, so end2 and endnaki2 must be complete,
// called melds included, before this runs.
void ShowReal(MahjongTable& t, int com) {
  std::memcpy(Row(t.com_pre_te, com), Row(t.com_end2, com), 14 * sizeof(int));
  std::memcpy(Row(t.com_naki_flag, com), Row(t.com_endnaki2, com), 14 * sizeof(int));
}

// Moves the planned meld starting at target slot j to the group at slot g3 (the slots between shift by three).
void MoveTargetMeld(MahjongTable& t, int com, int j, int g3) {
  // Example: with j = 6 and g3 = 3, slots 6 to 8 move to 3 to 5 and the old 3 to 5 move to 6 to 8.
  // The target has to line up with the called groups, because later steps skip target slots by the
  // flag at the same index.
  if (j <= g3 || j + 3 > 14) return;
  int* end = Row(t.com_end, com);
  int* endnaki = Row(t.com_endnaki, com);
  std::rotate(end + g3, end + j, end + j + 3);
  std::rotate(endnaki + g3, endnaki + j, endnaki + j + 3);
}

// g is the number of melds before this call, so 3 means the fourth was just made. The group is
// copied to the real hand so that a later ShowReal does not lose it.
void FinishCall(MahjongTable& t, int com, int g) {
  if (g == 3) t.com_te_susunda[com] = 15;
  for (int i = 3 * g; i < 3 * g + 3; ++i) {
    t.com_end2[14 * com + i] = t.com_pre_te[14 * com + i];
    t.com_endnaki2[14 * com + i] = t.com_naki_flag[14 * com + i];
  }
}

// Candidate score for the player's luck draw.
int PlayerScore(const MahjongTable& t, const MahjongHand& base, const int8_t* c, int tile) {
  MahjongHand h = base;
  h.tiles[13] = tile;
  int total = EvaluateHand(h);
  // The 1000 puts every scoring completion above the shape scores below, which stay far smaller. A
  // completed shape without a yaku totals 0 and is judged by shape.
  if (total > 0) return 1000 + total;
  int k = KindOf(tile);
  if (k < 0) return 0;
  auto count = [&](int x) { return (x >= 0 && x < kKindCount) ? c[x] : 0; };
  // Honours form no runs: five points per copy held, plus one for each different terminal or
  // honour kind held. With two of kind 31 and one of kind 1 concealed, tile 310 scores 10 + 2 =
  // 12.
  if (k >= 31) {
    int held = 0;
    for (int o : {1, 9, 11, 19, 21, 29, 31, 32, 33, 34, 35, 36, 37}) held += count(o) > 0;
    return 5 * count(k) + held;
  }
  // Number tiles score by copies and neighbours up to three away. The limits on n keep these
  // neighbours inside the suit.
  int n = k % 10;
  int s = 2 * count(k);
  if (n > 1) s += 2 * count(k - 1);
  if (n != 9) s += 2 * count(k + 1);
  if (n > 2) s += 2 * count(k - 2);
  if (n < 8) s += 2 * count(k + 2);
  if (n > 3) s += count(k - 3);
  if (n < 7) s += count(k + 3);
  // Filling a gap earns extra: with only 14 and 16 held, kind 15 scores 2 + 2 for the neighbours
  // and 5 here, 9 in all.
  if (count(k) == 0 && count(k - 1) != 0 && count(k + 1) != 0) s += 5;
  int suit = 10 * (k / 10);
  for (int o : {1, 3, 5, 7, 9}) s += count(suit + o) > 0;
  return s;
}

void ConcealedCounts(const MahjongHand& h, int8_t* c) {
  std::memset(c, 0, kKindCount);
  for (int i = 0; i < kHandSlots; ++i) {
    if (h.meld[i] != 0) continue;
    // Stops at the first concealed slot without a countable tile, so the concealed tiles must be
    // packed with empty slots last.
    if (!IsCountedTile(h.tiles[i])) break;
    ++c[h.tiles[i] / 10];
  }
}

// One indicator, favouring a COM's target when one is favoured.
int ChooseIndicator(MahjongTable& t, Wall& w, int favoured, int tries) {
  int b = DrawTile(w);
  // Without a favoured COM this is a plain draw; a negative tile means that the wall gave nothing.
  if (favoured < 0 || b < 0) return b;
  const int* end = t.com_end + 14 * favoured;
  // Counts the target slots that the indicator would turn into dora. An indicator of kind 4 points
  // at kind 5, so a target with three 5s gives 3.
  auto value = [&](int tile) {
    int target = DoraSuccessor(KindOf(tile));
    int v = 0;
    for (int i = 0; i < 14; ++i) v += end[i] == target && target >= 0;
    return v;
  };
  for (int i = 0; i < tries; ++i) {
    int f = DrawTile(w);
    if (f < 0) break;
    // On a tie the earlier tile stays. The loser goes straight back, so a later try may draw it
    // again.
    if (value(f) > value(b)) {
      ReturnTile(w, b);
      b = f;
    } else {
      ReturnTile(w, f);
    }
  }
  return b;
}

}  // namespace

// These accessors return pointers into the table, so writing through them changes the hand itself.
// A COM index is not checked here.
int* HandTiles(MahjongTable& t, int p) { return p == kPlayerIndex ? t.my_pre_te : t.com_pre_te + 14 * p; }
int* HandMelds(MahjongTable& t, int p) { return p == kPlayerIndex ? t.my_naki_flag : t.com_naki_flag + 14 * p; }
int* HandClaimMarks(MahjongTable& t, int p) { return p == kPlayerIndex ? t.my_naki_flag2 : t.com_naki_flag2 + 14 * p; }
int* DiscardRow(MahjongTable& t, int p) { return p == kPlayerIndex ? t.my_sute : t.com_sute + kDiscardRow * p; }

MahjongHand HandOf(const MahjongTable& t, int p) {
  // The accessors take a non-const table; the pointers are only read from here, so the caller's
  // table stays unchanged.
  MahjongTable& m = const_cast<MahjongTable&>(t);
  MahjongHand h;
  std::memcpy(h.tiles, HandTiles(m, p), sizeof h.tiles);
  std::memcpy(h.meld, HandMelds(m, p), sizeof h.meld);
  std::memcpy(h.called_from, HandClaimMarks(m, p), sizeof h.called_from);
  if (p == kPlayerIndex) {
    h.reach = t.my_is_reach;
    h.ippatsu = t.my_reach_cyokugo;
    h.seat_wind = t.my_kaze;
  } else {
    h.reach = t.com_is_reach[p];
    h.ippatsu = t.com_reach_cyokugo[p];
    h.seat_wind = t.com_kaze[p];
  }
  // These flags belong to the table, not to a player: whoever's hand is asked for receives the
  // current values.
  h.tsumo = t.is_tumo;
  h.rinshan = t.is_kan_cyokugo;
  h.first_turn = t.is_tenho;
  h.haitei = t.is_haitei;
  h.round_wind = t.ba_kaze;
  h.rules = t.Rules();
  // Must come after reach and the rules are set, since both are inputs to the choice of indicator
  // lists.
  BuildDoraList(t.dora, kDoraSlots, t.dora_ura, kDoraSlots, h.reach, h.rules, h.dora);
  return h;
}

int ClaimMarkPosition(const MahjongTable& t, int caller, int discarder) {
  const int n = t.Players();
  // With two players a distance of 1 would also equal n - 1, so the middle slot is settled first.
  if (n == 2) return 1;
  auto seat = [&](int p) { return p == kPlayerIndex ? n - 1 : p; };
  // The second modulo makes a negative difference positive. With four players, caller seat 1 and
  // discarder seat 0 give -1, then 3, which is n - 1 and marks slot 0. The wide type prevents
  // overflow from odd script values.
  int rel = int(((long long)seat(discarder) - seat(caller)) % n + n) % n;
  if (rel == 1) return 2;
  if (rel == n - 1) return 0;
  return 1;
}

// A COM that is not ready shows copy 0 of each target kind, such as 150 for kind 15, as a
// placeholder rather than a tile taken from the wall. Called slots are left alone.
void ComShowHand(MahjongTable& t, int com) {
  if (t.com_is_tenpai[com]) return ShowReal(t, com);
  int* shown = Row(t.com_pre_te, com);
  const int* flags = Row(t.com_naki_flag, com);
  const int* end = Row(t.com_end, com);
  for (int i = 0; i < 14; ++i)
    if (flags[i] == 0) shown[i] = (end[i] >= 0 && end[i] < kKindCount) ? 10 * end[i] : kEmptySlot;
}

int ComDraw(MahjongTable& t, Wall& w, int com) {
  if (t.com_is_tenpai[com]) {
    // The roll is 0 to 399, so an unluck of 25 gives a plain draw for rolls 0 to 100. The next
    // roll must then be at most four times the luck to reach the choice among candidates.
    if (!(4LL * t.com_unluck[com] < R() % 400)) return DrawTile(w);
    if (4LL * t.com_luck[com] < R() % 400) return DrawTile(w);
    // HandOf reads the visible hand, so it is brought in line with the real tiles before the
    // candidates are tried in slot 13.
    ComShowHand(t, com);
    int cand[4], n = 0;
    for (int i = 0; i < 4; ++i) {
      int c = DrawTile(w);
      if (c >= 0) cand[n++] = c;
    }
    int* slot13 = &t.com_pre_te[14 * com + 13];
    // Starting at 1 means a candidate needs a total of at least 2 to be chosen; if none has it,
    // best stays -1.
    int best = -1, best_total = 1;
    for (int i = 0; i < n; ++i) {
      *slot13 = cand[i];
      MahjongHand h = HandOf(t, com);
      int total = EvaluateHand(h);
      if (total > best_total) {
        best_total = total;
        best = i;
      }
    }
    *slot13 = kEmptySlot;
    // All rejected candidates go back before the fallback draw below, so that draw has the full
    // wall again.
    for (int i = 0; i < n; ++i)
      if (i != best) ReturnTile(w, cand[i]);
    if (best >= 0) return cand[best];
    return DrawTile(w);
  }

  // Weights: twice the target's tiles of a kind, plus one per occurrence among the last three discards.
  int weight[kKindCount + 2] = {};
  const int* end = Row(t.com_end, com);
  for (int i = 0; i < 14; ++i)
    if (end[i] >= 0 && end[i] < kKindCount) weight[end[i]] += 2;
  const int* sute = DiscardRow(t, com);
  int nd = DiscardCount(sute);
  // With ten discards this covers entries 7, 8 and 9; with fewer than three it starts at 0.
  for (int i = std::max(0, nd - 3); i < nd; ++i) {
    int k = KindOf(sute[i]);
    if (k >= 0) ++weight[k];
  }
  auto wt = [&](int k) { return (k >= 0 && k < kKindCount) ? weight[k] : 0; };

  // A level-20 COM keeps back every tile that would complete the player's hand while another exists.
  const bool guards_player = t.com_lvl[com] == 20;
  MahjongHand player = guards_player ? HandOf(t, kPlayerIndex) : MahjongHand();
  auto completes_player = [&](int tile) {
    MahjongHand h = player;
    h.tiles[13] = tile;
    return EvaluateHand(h) > 0;
  };
  // Sized for the whole wall, because every remaining tile might complete the player's hand.
  int held_back[kWallCapacity];
  int nh = 0;
  int cand[4], n = 0;
  for (int i = 0; i < 4; ++i) {
    // Held-back tiles stay out of the wall until all four candidates are found; returned earlier,
    // they could be drawn again without end.
    int c = DrawTile(w);
    while (c >= 0 && guards_player && completes_player(c)) {
      held_back[nh++] = c;
      c = DrawTile(w);
    }
    if (c >= 0) cand[n++] = c;
  }
  // If nothing but completing tiles remains, one is used after all. Lowering nh keeps that tile
  // from also being returned to the wall.
  if (n == 0 && nh > 0) cand[n++] = held_back[--nh];  // nothing else is left
  for (int i = 0; i < nh; ++i) ReturnTile(w, held_back[i]);
  if (n == 0) return -1;

  // Indexed by the tile's number: 0 for 1 and 9, rising to 3 for 4, 5 and 6.
  static constexpr int kEdge[10] = {0, 0, 1, 2, 3, 3, 3, 2, 1, 0};
  // The lowest score wins, so a COM that is not ready draws the candidate least related to its
  // target and recent discards.
  int best = 0, best_score = 0;
  for (int i = 0; i < n; ++i) {
    int k = KindOf(cand[i]);
    int num = k % 10;
    int score;
    if (k >= 31) {
      score = 15 * wt(k) + (k >= 35 ? 1 : 0);
    } else if (t.Players() == 3 && k < 10) {
      // With three players the kinds below 10 get 3 off, which makes them likelier to be picked.
      score = 15 * wt(k) - 3;
    } else {
      int suit = 10 * (k / 10), used = 0;
      for (int x = 1; x <= 9; ++x) used += wt(suit + x) != 0;
      // Example: if the target's only tiles in the suit are three of kind 15, its weight is 6 and
      // it scores 3 + 12 + 1 = 16. An unrelated wind scores 0 and is picked first, as the random 0
      // to 3 cannot close that gap.
      score = kEdge[num] + 2 * wt(k) + (num > 1 ? wt(k - 1) : 0) + (num != 9 ? wt(k + 1) : 0) + used;
    }
    score += R() % 4;
    if (i == 0 || score < best_score) {
      best = i;
      best_score = score;
    }
  }
  for (int i = 0; i < n; ++i)
    if (i != best) ReturnTile(w, cand[i]);
  return cand[best];
}

int ComDiscardSlot(MahjongTable& t, int com) {
  int i = DiscardCount(DiscardRow(t, com));
  // The chance of discarding from slots 0 to 12 falls as the row grows: certain for the first four
  // discards, 55 percent with ten made, 30 percent from eighteen on. Otherwise the drawn tile in
  // slot 13 goes.
  int p = i <= 3 ? 100 : i <= 6 ? 70 : i <= 13 ? 55 : i <= 17 ? 40 : 30;
  if (R() % 100 < p) return R() % 13;
  return 13;
}

int ComCallTriplet(MahjongTable& t, Wall& w, int com) {
  const int k = KindOf(t.last_sute);
  // A kind the COM has discarded itself is not called, and a ready COM makes no calls.
  if (k < 0 || t.com_is_tenpai[com] || Discarded(DiscardRow(t, com), k)) return 0;
  int* flags = Row(t.com_naki_flag, com);
  const int* end = Row(t.com_end, com);
  const int* plan = Row(t.com_endnaki, com);
  int j = -1;
  // Finds the first concealed target slot planned as a pon of this kind; the move further down
  // takes it as the start of three adjacent slots.
  for (int i = 0; i < 14 && j < 0; ++i)
    if (flags[i] == 0 && plan[i] == 4 && end[i] == k) j = i;
  if (j < 0) return 0;
  if (!t.com_do_naki[com] || FourMelds(flags)) return 0;
  // This step comes before the wall is checked, so the counter can rise even when the call is then
  // given up.
  if (R() % 2 == 0) t.com_te_susunda[com] = AddWrapped(t.com_te_susunda[com], 1);
  // The discard supplies one tile, so two more must be available from the wall.
  if (Available(t, w, com, k) <= 1) return 0;

  const int g = MeldGroups(flags);
  int* shown = Row(t.com_pre_te, com);
  int* marks = Row(t.com_naki_flag2, com);
  const int mark = ClaimMarkPosition(t, com, t.last_sute_pl);
  for (int i = 0; i < 3; ++i) {
    int s = 3 * g + i;
    if (i == mark) {
      shown[s] = t.last_sute;
    } else {
      int tile = PullKind(w, k, IsPriority(t, com));
      // If the pull fails, copy 0 of the kind is shown so the group still has a valid tile.
      shown[s] = tile < 0 ? 10 * k : tile;
    }
    flags[s] = 4;
    marks[s] = i == mark ? 1 : 0;
  }
  // Has to precede the next target check: the new flags cover slots from 3 * g, and the planned
  // meld must lie under them.
  MoveTargetMeld(t, com, j, 3 * g);
  FinishCall(t, com, g);
  return 1;
}

int ComCallRun(MahjongTable& t, Wall& w, int com) {
  const int k = KindOf(t.last_sute);
  if (k < 0 || t.com_is_tenpai[com] || Discarded(DiscardRow(t, com), k)) return 0;
  int* flags = Row(t.com_naki_flag, com);
  const int* end = Row(t.com_end, com);
  const int* plan = Row(t.com_endnaki, com);
  int slot = -1;
  for (int i = 0; i < 14; ++i) {
    if (flags[i] != 0 || end[i] != k || plan[i] < 1 || plan[i] > 3) continue;
    // A slot where the discard would be the middle of the run wins at once; otherwise the first
    // matching slot is kept.
    if (plan[i] == 2) {
      slot = i;
      break;
    }
    if (slot < 0) slot = i;
  }
  if (slot < 0) return 0;
  if (!t.com_do_naki[com] || FourMelds(flags)) return 0;
  if (R() % 2 == 0) t.com_te_susunda[com] = AddWrapped(t.com_te_susunda[com], 1);
  const int position = plan[slot];  // 1, 2 or 3
  // Kind 5 at position 2 gives start 4, so kinds 4 and 6 must come from the wall.
  const int start = k - (position - 1);
  for (int i = 0; i < 3; ++i)
    if (i != position - 1 && Available(t, w, com, start + i) < 1) return 0;
  // One chance in two when com_do_naki is 2, otherwise one in four. No tile has been pulled yet,
  // so giving up here costs the wall nothing.
  if (R() % (t.com_do_naki[com] == 2 ? 2 : 4) != 0) return 0;

  const int g = MeldGroups(flags);
  int* shown = Row(t.com_pre_te, com);
  int* marks = Row(t.com_naki_flag2, com);
  for (int i = 0; i < 3; ++i) {
    int s = 3 * g + i;
    if (i == position - 1) {
      shown[s] = t.last_sute;
    } else {
      int tile = PullKind(w, start + i, IsPriority(t, com));
      shown[s] = tile < 0 ? 10 * (start + i) : tile;
    }
    flags[s] = i + 1;
    // Unlike a pon, the mark follows the claimed tile's place in the run and not the discarder's
    // seat.
    marks[s] = i == position - 1 ? 1 : 0;
  }
  MoveTargetMeld(t, com, slot - (position - 1), 3 * g);
  FinishCall(t, com, g);
  return 1;
}

int ComMakeReady(MahjongTable& t, Wall& w, int com, int tile) {
  // Tested before anything is touched, so this failure leaves hand and wall unchanged.
  if (!TargetAvailable(t, w, com)) return 0;
  // This takes all fourteen tiles of the target; the rest of the method gives one back to leave a
  // waiting hand of thirteen.
  PullTarget(t, w, com);
  int* end2 = Row(t.com_end2, com);
  int* endnaki2 = Row(t.com_endnaki2, com);
  int concealed[14], nc = 0;
  for (int i = 0; i < 14; ++i)
    if (endnaki2[i] == 0) concealed[nc++] = i;
  if (nc == 0) return 0;
  const int* sute = DiscardRow(t, com);
  const int tk = KindOf(tile);
  auto score = [&](int drop) {
    MahjongHand h;
    int n = 0;
    std::vector<int> rest;
    for (int i = 0; i < 14; ++i) {
      if (endnaki2[i] != 0) {
        h.tiles[n] = end2[i];
        h.meld[n] = endnaki2[i];
        ++n;
      } else if (i != drop) {
        rest.push_back(end2[i]);
      }
    }
    // The evaluation expects the concealed tiles in ascending order after the melds.
    std::sort(rest.begin(), rest.end());
    for (int v : rest)
      if (n < 13) h.tiles[n++] = v;
    int waits[40];
    int nw = FindWaits(h, waits);
    int penalty = 0;
    bool furiten = false;
    for (int i = 0; i < nw; ++i) {
      if (Discarded(sute, waits[i])) furiten = true;
      if (waits[i] == tk) ++penalty;
    }
    // Example: three waits, one of them the kind of the given tile, score 3 - 10 = -7. If the COM
    // has also discarded one of its waits, the score is -17.
    return nw - 10 * ((furiten ? 1 : 0) + penalty);
  };
  // Two random slots are compared instead of trying them all, so the hand is not always the best
  // possible. They may be the same slot, and a tie keeps the first.
  int a = concealed[R() % nc];
  int b = concealed[R() % nc];
  int chosen = score(b) > score(a) ? b : a;
  ReturnTile(w, end2[chosen]);
  // The tile in slot 13 fills the gap, leaving slot 13 free for the next draw. If slot 13 itself
  // was chosen, this changes nothing.
  end2[chosen] = end2[13];
  end2[13] = kEmptySlot;
  endnaki2[13] = 0;
  // the concealed part in order, after the called melds
  int g = MeldGroups(endnaki2);
  std::sort(end2 + 3 * g, end2 + 13);
  ShowReal(t, com);
  // Set last, because PullTarget uses the flag to decide whether the COM holds tiles to return.
  t.com_is_tenpai[com] = 1;
  return 1;
}

// Shows the full fourteen-tile target as real tiles, with no tile dropped and the ready flag
// untouched. It returns 0 with nothing changed when the wall cannot supply the target.
int ComComplete(MahjongTable& t, Wall& w, int com) {
  if (!TargetAvailable(t, w, com)) return 0;
  PullTarget(t, w, com);
  ShowReal(t, com);
  return 1;
}

int PlayerDraw(MahjongTable& t, Wall& w) {
  const MahjongHand base = HandOf(t, kPlayerIndex);
  int8_t counts[kKindCount];
  ConcealedCounts(base, counts);
  // A luck of 23 gives 92 chances in 460, or one in five; from 115 on it succeeds every time. Bad
  // luck is rolled only when this fails.
  bool lucky = R() % 460 < 4LL * t.my_luck;
  bool unlucky = !lucky && R() % 460 < 4LL * t.my_unluck;
  if (!lucky && !unlucky) return DrawTile(w);
  int cand[5], n = 0;
  for (int i = 0; i < 5; ++i) {
    int c = DrawTile(w);
    if (c >= 0) cand[n++] = c;
  }
  if (n == 0) return -1;
  int best = 0, best_score = 0;
  for (int i = 0; i < n; ++i) {
    int s = PlayerScore(t, base, counts, cand[i]);
    // The same scores serve both cases: luck keeps the highest and bad luck the lowest, with the
    // earlier candidate kept on a tie.
    if (i == 0 || (lucky ? s > best_score : s < best_score)) {
      best = i;
      best_score = s;
    }
  }
  for (int i = 0; i < n; ++i)
    if (i != best) ReturnTile(w, cand[i]);
  return cand[best];
}

void NewDoraIndicators(MahjongTable& t, Wall& w) {
  // The first free place in the dora list is used for both lists, which keeps each indicator
  // paired with its ura indicator.
  int at = -1;
  for (int i = 0; i < kDoraSlots && at < 0; ++i)
    if (t.dora[i] == -1) at = i;
  if (at < 0) return;  // both lists are full
  const int coms = t.ComCount();
  int favoured = -1, tries = 0;
  for (int i = 0; i < coms && favoured < 0; ++i)
    if (t.com_lvl[i] == 33) favoured = i, tries = 9;
  if (favoured < 0) {
    // There is no early exit here, so with several matching COMs the last one is favoured. The
    // loop above stops at its first match and takes precedence.
    for (int i = 0; i < coms; ++i) {
      if (t.com_lvl[i] == 41)
        favoured = i, tries = 4;
      else if (t.com_lvl[i] == 24)
        favoured = i, tries = 6;
    }
  }
  int d = ChooseIndicator(t, w, favoured, tries);
  // If the wall has no tile left, the place keeps its end marker.
  if (d >= 0) t.dora[at] = d;
  int u = ChooseIndicator(t, w, favoured, tries);
  if (u >= 0) t.dora_ura[at] = u;
}

int SettleExhaustiveDraw(MahjongTable& t) {
  const int n = t.Players();
  const int coms = n - 1;
  bool ready[kComCount + 1] = {};
  int a = 0;
  bool dealer_ready = false;
  for (int i = 0; i < coms; ++i) {
    // COMs count as ready by their flag, while the player's hand is tested for actual waits
    // further down.
    ready[i] = t.com_is_tenpai[i] != 0;
    if (ready[i]) {
      ++a;
      dealer_ready |= t.com_kaze[i] == 0;
    }
  }
  MahjongHand mine = HandOf(t, kPlayerIndex);
  int waits[40];
  bool me = FindWaits(mine, waits) > 0;
  if (me) {
    ++a;
    dealer_ready |= t.my_kaze == 0;
  }
  // No points move when nobody or everybody is ready, so the tables below are read only for a from
  // 1 to n - 1.
  if (a == 0 || a == n) return dealer_ready ? 1 : 0;
  // Indexed by players, then by ready hands. With four players and one ready, three pay 10 and one
  // gets 30; with three ready, one pays 30 and three get 10. Both sides always balance.
  static constexpr int kPay[5][4] = {{}, {}, {0, 15, 0, 0}, {0, 15, 30, 0}, {0, 10, 15, 30}};
  static constexpr int kGet[5][4] = {{}, {}, {0, 15, 0, 0}, {0, 30, 15, 0}, {0, 30, 15, 10}};
  const int pay = kPay[n][a], get = kGet[n][a];
  for (int i = 0; i < coms; ++i) {
    // Hands that are not ready pay in either mode, but ready hands are credited only while in_suv
    // is 0.
    if (!ready[i])
      t.com_score[i] = AddWrapped(t.com_score[i], -pay);
    else if (!t.in_suv)
      t.com_score[i] = AddWrapped(t.com_score[i], get);
  }
  if (!me)
    t.my_score = AddWrapped(t.my_score, -pay);
  else if (!t.in_suv)
    t.my_score = AddWrapped(t.my_score, get);
  // The result tells whether the hand with seat wind 0 was ready, whether or not points were
  // moved.
  return dealer_ready ? 1 : 0;
}

}  // namespace vk
