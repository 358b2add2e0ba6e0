// The wall, seat winds, the player's deal and the COMs' target hands.
#include <algorithm>
#include <cstring>

#include "core/random.h"
#include "mahjong/table.h"

namespace vk {
namespace {

// Builds and shuffles the wall, hands out and takes back its tiles, sets the seat winds, deals the
// player's thirteen tiles and composes a target hand for each COM. The wall is one array split by
// pos: slots before it are drawn, slots from it on are undrawn, and two counters per kind follow
// every move. BuildWall has to run first, since it clears the reservations that DealTargets makes
// afterwards for the COM ranked first; DrawTile then passes over those tiles. TargetBuilder
// composes a hand block by block from its own count of copies, and DealTargets copies the result
// into the table. Random choices all go through MahjongRandom, so adding, dropping or reordering a
// call changes every later result from the same number sequence.
MahjongRandomFn g_random = nullptr;

inline int R() { return MahjongRandom(); }

// A tile number is ten times its kind plus a copy digit, so 113 is copy 3 of kind 11 and passes,
// while 114 fails because copies run from 0 to 3.
bool InTileSet(int tile, int players) {
  if (tile < 0 || tile >= 400) return false;
  return tile % 10 < TileSetCopies(tile / 10, players);
}

// Takes the tile at position p out of the undrawn part: the tile at pos moves into its place.
int TakeAt(Wall& w, int p) {
  int tile = w.tiles[p];
  bool was_reserved = w.reserved[p] != 0;
  // When p equals pos these two copies change nothing, and the slot is then emptied as usual, so
  // the front tile needs no special case.
  w.tiles[p] = w.tiles[w.pos];
  w.reserved[p] = w.reserved[w.pos];
  w.tiles[w.pos] = -1;
  w.reserved[w.pos] = 0;
  ++w.pos;
  int k = tile / 10;
  if (k >= 0 && k < kKindCount) {
    --w.left_count[k];
    // A reserved tile already left free_count in ReserveKind; lowering the count again here would
    // take it off twice.
    if (!was_reserved) --w.free_count[k];
  }
  return tile;
}

}  // namespace

// The function must return non-negative numbers, because results are reduced with % and used as
// array indexes. Passing null goes back to EngineRand.
void SetMahjongRandom(MahjongRandomFn fn) { g_random = fn; }
int MahjongRandom() { return g_random ? g_random() : EngineRand(); }

// Kinds ending in 0 hold no tiles, which leaves 34 kinds and 136 tiles. With three players the
// characters 2 to 8 drop out, leaving 27 kinds and 108 tiles; ReturnTile relies on that 108 to
// recognise a three-player wall.
int TileSetCopies(int kind, int players) {
  if (kind < 1 || kind > 37 || kind % 10 == 0) return 0;
  if (players == 3 && kind >= 2 && kind <= 8) return 0;
  return 4;
}

MahjongRules MahjongTable::Rules() const {
  MahjongRules r;
  r.options_on = con_en;
  r.open_all_simples = kuitan;
  r.pinfu_on_tsumo = tumopin;
  r.ura_dora = uradora;
  r.kan_dora = kandora;
  r.red_fives = akau;
  r.players = maj_mode;
  return r;
}

Wall::Wall() {
  for (int i = 0; i < kWallCapacity; ++i) {
    tiles[i] = -1;
    reserved[i] = 0;
  }
  std::memset(free_count, 0, sizeof free_count);
  std::memset(left_count, 0, sizeof left_count);
}

// Writes every tile in order, then shuffles, and resets the counters, reservations and pos
// together, so a Wall object can be used again for the next hand.
void BuildWall(MahjongTable& t, Wall& w) {
  const int players = t.Players();
  int n = 0;
  for (int k = 0; k < kKindCount; ++k) {
    int copies = TileSetCopies(k, players);
    w.free_count[k] = w.left_count[k] = copies;
    for (int c = 0; c < copies; ++c) w.tiles[n++] = 10 * k + c;
  }
  w.size = n;
  for (int i = n; i < kWallCapacity; ++i) w.tiles[i] = -1;
  std::memset(w.reserved, 0, sizeof w.reserved);
  for (int pass = 0; pass < 2; ++pass) {
    // The partner slot is picked from the whole wall, so a tile may move several times in one
    // pass; n must not be 0 here.
    for (int i = 0; i < n; ++i) std::swap(w.tiles[i], w.tiles[R() % n]);
  }
  w.pos = 0;
  t.pi_tumo_nokori = players == 4 ? 70 : players == 2 ? 40 : 55;
}

// Takes the first unreserved tile from the front. TakeAt moves the front tile into the gap, so pos
// still grows by exactly one even when reserved tiles were skipped. Returns -1 when the undrawn
// part is empty or holds reserved tiles only.
int DrawTile(Wall& w) {
  for (int p = w.pos; p < w.size; ++p)
    if (!w.reserved[p]) return TakeAt(w, p);
  return -1;
}

// Undoes a draw: the tile goes back to a random undrawn place and counts as free, even if it had
// been reserved before. It refuses when nothing has been drawn, when the tile is not in this set,
// or when the same tile is still undrawn, so a tile can't be in the wall twice.
bool ReturnTile(Wall& w, int tile) {
  if (w.pos <= 0 || w.size <= 0) return false;
  int players = w.size == 108 ? 3 : 4;
  if (!InTileSet(tile, players)) return false;
  for (int p = w.pos; p < w.size; ++p)
    if (w.tiles[p] == tile) return false;
  int k = tile / 10;
  ++w.left_count[k];
  ++w.free_count[k];
  --w.pos;
  // After the step back, pos is the emptied slot and belongs to the range. With size 136 and pos
  // now 52, r runs from 0 to 83; r = 0 puts the tile straight into slot 52, and otherwise the tile
  // at the chosen place moves to slot 52 first.
  int r = R() % (w.size - w.pos);
  w.tiles[w.pos] = w.tiles[w.pos + r];
  w.reserved[w.pos] = w.reserved[w.pos + r];
  w.tiles[w.pos + r] = tile;
  w.reserved[w.pos + r] = 0;
  return true;
}

// Marks one free tile of the kind, searching from the back, and does nothing when none is free.
// The tile stays in left_count, because it is still undrawn.
void ReserveKind(Wall& w, int kind) {
  for (int p = w.size - 1; p >= w.pos; --p) {
    // The test for a non-negative tile matters for kind 0: an empty slot holds -1, and -1 / 10 is
    // 0 in C++.
    if (!w.reserved[p] && w.tiles[p] / 10 == kind && w.tiles[p] >= 0) {
      w.reserved[p] = 1;
      --w.free_count[kind];
      return;
    }
  }
}

// With priority the search takes a reserved tile of the kind first and then any other; without it
// reserved tiles are left alone. Both search from the back and return -1 when nothing fits.
int PullKind(Wall& w, int kind, bool priority) {
  if (kind < 0) return -1;
  if (priority) {
    for (int p = w.size - 1; p >= w.pos; --p)
      if (w.reserved[p] && w.tiles[p] >= 0 && w.tiles[p] / 10 == kind) return TakeAt(w, p);
    for (int p = w.size - 1; p >= w.pos; --p)
      if (w.tiles[p] >= 0 && w.tiles[p] / 10 == kind) return TakeAt(w, p);
    return -1;
  }
  for (int p = w.size - 1; p >= w.pos; --p)
    if (!w.reserved[p] && w.tiles[p] >= 0 && w.tiles[p] / 10 == kind) return TakeAt(w, p);
  return -1;
}

// ---------------------------------------------------------------------------------------------

void AssignSeatWinds(MahjongTable& t) {
  // wide arithmetic: the dealer and hand numbers come from the scripts unchecked
  auto mod = [](long long a, int m) { return int(((a % m) + m) % m); };
  const long long d = t.tatioya, h = t.ba_mawari;
  switch (t.Players()) {
    // Two players always sit on opposite winds, 0 and 2. With dealer 0 and hand 0 the COM gets 0
    // and the player 2; with another dealer s is 2, which gives the COM 2 and the player 0.
    case 2: {
      long long s = 2 * (d != 0 ? 1 : 0) + 2 * h;
      t.com_kaze[0] = mod(0 - s, 4);
      t.my_kaze = mod(2 - s, 4);
      break;
    }
    case 3: {
      // Dealer number 3 stands for the player at a four-seat table, so it is mapped to 2, the
      // player's place among three. With d = 3 and h = 0 the player gets wind 0 and the COMs get 1
      // and 2.
      long long dd = d == 3 ? 2 : d;
      for (int i = 0; i < 2; ++i) t.com_kaze[i] = mod(i - dd - h, 3);
      t.my_kaze = mod(2 - dd - h, 3);
      break;
    }
    default:
      // The COMs count as seats 0 to 2 and the player as seat 3. With d = 3 and h = 0 the COMs get
      // 1, 2 and 3 and the player gets 0.
      for (int i = 0; i < 3; ++i) t.com_kaze[i] = mod(i - d - h, 4);
      t.my_kaze = mod(3 - d - h, 4);
      break;
  }
}

// Needs a built wall. A draw that fails leaves an empty marker in its slot, and the fourteenth
// slot is left empty for the tile drawn in play.
void DealPlayer(MahjongTable& t, Wall& w) {
  for (int i = 0; i < 13; ++i) {
    int tile = DrawTile(w);
    t.my_pre_te[i] = tile < 0 ? kEmptySlot : tile;
  }
  t.my_pre_te[13] = kEmptySlot;
  std::sort(t.my_pre_te, t.my_pre_te + 14);
}

// ---------------------------------------------------------------------------------------------
// Target hands

namespace {

// Class bits per kind for pairs and triplets, and per start kind for runs.
uint8_t PairClass(int k) {
  if (k < 1 || k > 37 || k % 10 == 0) return 0;
  // Bit m of the class answers the mask m that P receives: 0 any, 1 simples, 2 to 4 the suits, 5
  // honours, 6 terminals. Kind 19 gets 1 + 64 + 8 = 73, so masks 0, 3 and 6 accept it.
  uint8_t c = 1;
  if (k >= 31) return uint8_t(c | 32);
  int n = k % 10;
  if (n >= 2 && n <= 8)
    c |= 2;
  else
    c |= 64;
  c |= uint8_t(4 << (k / 10));
  return c;
}
uint8_t TripletClass(int k) {
  if (k < 1 || k > 37 || k % 10 == 0) return 0;
  // Mask 6 means dragons for triplets, unlike pairs, where it means terminals: kind 36 gets 1 + 32
  // + 64 = 97.
  if (k >= 31) return uint8_t(1 | 32 | (k >= 35 ? 64 : 0));
  int n = k % 10;
  return uint8_t(1 | (n >= 2 && n <= 8 ? 2 : 0) | (4 << (k / 10)));
}
uint8_t RunClass(int s) {
  if (s < 1 || s > 27) return 0;
  int n = s % 10;
  if (n < 1 || n > 7) return 0;
  // A run is simple when it starts at 2 to 6. Bit 6 marks starts 1 and 7, the runs that contain a
  // terminal; start 17 gets 1 + 8 + 64 = 73.
  return uint8_t(1 | (n >= 2 && n <= 6 ? 2 : 0) | (4 << (s / 10)) | (n == 1 || n == 7 ? 64 : 0));
}

constexpr int kOrphans[13] = {1, 9, 11, 19, 21, 29, 31, 32, 33, 34, 35, 36, 37};
constexpr int kTries = 100;    // after this many misses a block falls back to any kind
constexpr int kGiveUp = 2000;  // a choice that keeps failing ends with a plain scan (no endless loop)

// Composes one target hand. Each block looks for kinds with enough copies left in rem, appends
// them to kind and flag, and lowers rem, so a hand never plans on more copies than exist. A fresh
// builder serves each COM, so targets of different COMs may want the same tiles.
struct TargetBuilder {
  int players;
  int rem[kKindCount + 4];
  int kind[14];
  // 0 marks a pair or single tile, 1 to 3 the place within a run, and 4 a triplet tile; it runs
  // parallel to kind.
  int flag[14];
  int n = 0;
  int reach = 0;
  int call = 0;

  explicit TargetBuilder(int p) : players(p) {
    for (int k = 0; k < kKindCount + 4; ++k) rem[k] = k < kKindCount ? TileSetCopies(k, p) : 0;
    for (int i = 0; i < 14; ++i) kind[i] = -1, flag[i] = 0;
  }

  bool Half() { return R() % 2 == 0; }
  bool TwoThirds() { return R() % 3 < 2; }
  // Three players have no characters 2 to 8, so the characters mask is widened to any kind rather
  // than searching a nearly empty suit.
  int Mask(int m) const { return (players == 3 && m == 2) ? 0 : m; }
  bool NorthBanned(int k) const { return players == 3 && k == 34; }

  void Add(int k, int f) {
    if (n < 14) {
      kind[n] = k;
      flag[n] = f;
      ++n;
    }
  }
  void AddPair(int k) {
    Add(k, 0);
    Add(k, 0);
    rem[k] -= 2;
  }
  void AddTriplet(int k) {
    for (int i = 0; i < 3; ++i) Add(k, 4);
    rem[k] -= 3;
  }
  void AddRun(int s) {
    for (int i = 0; i < 3; ++i) {
      Add(s + i, i + 1);
      --rem[s + i];
    }
  }
  // RunClass comes first, so rem is read only for starts 1 to 7 of a suit. TwinRuns passes need =
  // 2 to place the same run twice.
  bool RunFree(int s, int need = 1) const {
    return RunClass(s) && rem[s] >= need && rem[s + 1] >= need && rem[s + 2] >= need;
  }

  // The reach flag at random; without reach the COM calls with probability 1/3.
  void ReachHalf() {
    reach = R() % 2;
    // When reach is 1, call keeps whatever value it had, so a generator that needs it cleared must
    // do so itself.
    if (reach == 0) call = R() % 3 == 0 ? 1 : 0;
  }

  // Asks for three copies left, although a pair uses two. A kind that already gave a pair has 2
  // left and one that gave a triplet has 1, so neither is picked again. When the random tries run
  // out, the scan takes the first possible pair regardless of m.
  void P(int m) {
    m = Mask(m);
    for (int i = 0; i < kGiveUp; ++i) {
      int k = R() % 40;
      if ((PairClass(k) >> m & 1) && rem[k] >= 3 && !NorthBanned(k)) return AddPair(k);
    }
    for (int k = 1; k <= 37; ++k)
      if (PairClass(k) && rem[k] >= 3 && !NorthBanned(k)) return AddPair(k);
  }
  // Tries kinds of class m at random, any kind from the 101st try on, and finally scans in order.
  // A kind used once by a run still has three copies and can become a triplet.
  void T(int m) {
    m = Mask(m);
    for (int i = 0; i < kGiveUp; ++i) {
      if (i == kTries) m = 0;
      int k = R() % 40;
      if ((TripletClass(k) >> m & 1) && rem[k] >= 3 && !NorthBanned(k)) return AddTriplet(k);
    }
    for (int k = 1; k <= 37; ++k)
      if (TripletClass(k) && rem[k] >= 3 && !NorthBanned(k)) return AddTriplet(k);
  }
  // Works like T, but needs just one copy of each of the three kinds, so runs can overlap earlier
  // blocks. Mask 6 asks for a run with a terminal.
  void Rn(int m) {
    m = Mask(m);
    for (int i = 0; i < kGiveUp; ++i) {
      if (i == kTries) m = 0;
      int s = R() % 27;
      if ((RunClass(s) >> m & 1) && RunFree(s)) return AddRun(s);
    }
    for (int s = 1; s <= 27; ++s)
      if (RunFree(s)) return AddRun(s);
  }
  void RorT(int m, bool two_thirds) {
    if (two_thirds ? TwoThirds() : Half())
      Rn(m);
    else
      T(m);
  }

  // A triplet of a dragon with three copies left (any triplet when none has).
  void DragonTripletBlock() {
    for (int i = 0; i < kGiveUp; ++i) {
      int k = 35 + R() % 3;
      if (rem[k] >= 3) return AddTriplet(k);
    }
    T(6);
  }
  // Three runs 1-2-3, 4-5-6, 7-8-9 of a suit with all nine kinds left.
  void StraightBlock() {
    for (int i = 0; i < kGiveUp; ++i) {
      int s = 10 * (R() % 3);
      if (RunFree(s + 1) && RunFree(s + 4) && RunFree(s + 7)) {
        for (int j : {1, 4, 7}) AddRun(s + j);
        return;
      }
    }
    for (int j = 0; j < 3; ++j) Rn(0);
  }
  // Runs at c in the three suits with all nine kinds left.
  void ThreeColourBlock() {
    for (int i = 0; i < kGiveUp; ++i) {
      int c = 1 + R() % 7;
      if (RunFree(c) && RunFree(c + 10) && RunFree(c + 20)) {
        for (int j : {0, 10, 20}) AddRun(c + j);
        return;
      }
    }
    // With three players no characters run can be filled, so the search above fails every time and
    // this line gives three unrelated runs.
    for (int j = 0; j < 3; ++j) Rn(0);
  }

  // --- generators
  void RunsShape() {
    P(0);
    Rn(0);
    Rn(6);
    RorT(0, false);
    RorT(0, false);
  }
  void RunsReach() {
    reach = 1;
    call = 0;
    RunsShape();
  }
  // Leaves reach and call alone; callers set them, or keep the builder's starting zeros.
  void AllSimplesShape() {
    P(1);
    Rn(1);
    Rn(1);
    RorT(1, false);
    RorT(1, false);
  }
  void AllSimples() {
    reach = 0;
    call = R() % 3 == 0 ? 1 : 0;
    AllSimplesShape();
  }
  // Pair of honours, an honour or suit triplet, then runs and triplets of one suit.
  void FlushTail(int s) {
    Rn(s);
    RorT(s, true);
    RorT(s, true);
  }
  void HalfFlush() {
    ReachHalf();
    int s = 2 + R() % 3;
    P(5);
    if (R() % 3 == 0)
      T(s);
    else
      T(5);
    FlushTail(s);
  }
  void OneSuit() {
    ReachHalf();
    int x = R() % 3;
    int s = (players == 3 && x == 0) ? 0 : 2 + x;
    P(s);
    T(s);
    FlushTail(s);
  }
  void ThirteenOrphans() {
    reach = 1;
    call = 0;
    // One of each kind comes first and then a second copy of one of them. With three players kind
    // 34 is included once but can't be the doubled one.
    for (int k : kOrphans) {
      Add(k, 0);
      --rem[k];
    }
    for (int i = 0; i < kGiveUp; ++i) {
      int k = kOrphans[R() % 13];
      if (rem[k] > 0 && !NorthBanned(k)) {
        Add(k, 0);
        --rem[k];
        return;
      }
    }
    Add(1, 0);
    --rem[1];
  }
  void TwinRuns() {
    reach = 1;
    call = 0;
    P(0);
    bool done = false;
    for (int i = 0; i < kGiveUp && !done; ++i) {
      int s = 10 * (R() % 3) + 1 + R() % 7;
      if (RunFree(s, 2)) {
        AddRun(s);
        AddRun(s);
        done = true;
      }
    }
    if (!done) {
      Rn(0);
      Rn(0);
    }
    Rn(0);
    T(0);
  }
  void SevenPairs() {
    reach = 1;
    call = 0;
    for (int p = 0; p < 7; ++p) {
      bool done = false;
      for (int i = 0; i < kGiveUp && !done; ++i) {
        // One try in four picks a suited kind and three pick an honour. Honours already paired
        // fail the check below, so later tries drift towards the suits.
        int k = R() % 4 == 0 ? 10 * (R() % 3) + 1 + R() % 9 : 31 + R() % 7;
        if (rem[k] >= 3 && !NorthBanned(k)) {
          AddPair(k);
          done = true;
        }
      }
      for (int k = 1; k <= 37 && !done; ++k) {
        if (PairClass(k) && rem[k] >= 3 && !NorthBanned(k)) {
          AddPair(k);
          done = true;
        }
      }
    }
  }
  // The runs are taken without looking at what is left; with three players the characters
  // run (which needs characters 2 to 8) is replaced by any run.
  void ThreeColours() {
    reach = 0;
    call = 1;
    int c = 1 + R() % 7;
    if (players == 3)
      Rn(0);
    else
      AddRun(c);
    AddRun(c + 10);
    AddRun(c + 20);
    T(0);
    P(0);
  }
  void AllTriplets() {
    reach = 0;
    call = 1;
    P(0);
    for (int i = 0; i < 4; ++i) T(0);
  }
  void ThreeColoursChecked() {
    reach = 0;
    call = 1;
    P(0);
    ThreeColourBlock();
    T(0);
  }
  void Straight() {
    reach = 0;
    call = 1;
    P(0);
    StraightBlock();
    T(0);
  }
  void DragonTriplet() {
    reach = 0;
    call = 1;
    DragonTripletBlock();
    P(0);
    T(0);
    T(0);
    int x = R() % 3;
    if (x == 0)
      T(0);
    else if (x == 1)
      Rn(0);
    else
      T(5);
  }
  void SuitFlush(int m) {
    if (Half()) {
      ReachHalf();
      P(m);
      T(m);
      FlushTail(m);
    } else {
      call = 0;
      ReachHalf();
      P(5);
      if (R() % 3 == 0)
        T(m);
      else
        T(5);
      FlushTail(m);
    }
  }
  void ThreeWay() {
    int x = R() % 3;
    if (x == 0)
      RunsReach();
    else if (x == 1)
      AllSimples();
    else
      HalfFlush();
  }
  void SimplesOrHalfFlush() {
    if (Half())
      AllSimples();
    else
      HalfFlush();
    // These replace whatever the chosen generator set, so a hand may carry both flags here.
    call = 1;
    reach = R() % 2;
  }
  void ChosenKinds() {
    static constexpr int kSetKinds[] = {11, 12, 13, 14, 16, 17, 18, 21, 22, 23, 24, 26, 28, 31, 32, 33, 34, 35, 36};
    static constexpr int kRunStarts[] = {11, 12, 13, 14, 16, 21, 22, 23, 24, 25, 26};
    // Returns -1 when the tries run out, and the callers then fall back to a block of any kind.
    // The lists contain no characters, so with three players the only exclusion is kind 34.
    auto pick = [&](int need) {
      for (int i = 0; i < kGiveUp; ++i) {
        int k = kSetKinds[R() % (sizeof kSetKinds / sizeof *kSetKinds)];
        if (rem[k] >= need && !NorthBanned(k)) return k;
      }
      return -1;
    };
    int k = pick(3);
    if (k >= 0)
      AddPair(k);
    else
      P(0);
    for (int i = 0; i < 2; ++i) {
      k = pick(3);
      if (k >= 0)
        AddTriplet(k);
      else
        T(0);
    }
    for (int j = 0; j < 2; ++j) {
      bool done = false;
      for (int i = 0; i < kGiveUp && !done; ++i) {
        int s = kRunStarts[R() % (sizeof kRunStarts / sizeof *kRunStarts)];
        if (RunFree(s)) {
          AddRun(s);
          done = true;
        }
      }
      if (!done) Rn(0);
    }
  }
  // Two different suit masks (2 characters, 3 circles, 4 bamboo).
  void TwoSuits(int& x, int& y) {
    x = 2 + R() % 3;
    y = x;
    for (int i = 0; i < kGiveUp && y == x; ++i) y = 2 + R() % 3;
    // Guarantees two different masks even if the tries never differed: 4 becomes 3, and 2 or 3
    // moves up by one.
    if (y == x) y = x == 4 ? 3 : x + 1;
  }
  void HonourTriplets() {
    int x, y;
    TwoSuits(x, y);
    if (players == 3 && x == 2) x = 0;
    P(x);
    T(5);
    T(5);
    Rn(y);
    Rn(y);
  }
  // Must come after the generator, since the generators set these flags themselves.
  void Quiet() { reach = call = 0; }
  void TripletsReach() {
    reach = 1;
    call = 0;
    P(0);
    for (int i = 0; i < 3; ++i) T(0);
    RorT(0, false);
  }
  void OrphansOrDragons() {
    int x = R() % 3;
    if (x == 0) {
      ThirteenOrphans();
    } else if (x == 1) {
      reach = 0;
      call = 1;
      P(0);
      for (int d = 35; d <= 37; ++d) {
        // The pair above may have used this dragon and left two copies; any triplet then takes its
        // place.
        if (rem[d] >= 3)
          AddTriplet(d);
        else
          T(0);
      }
      T(0);
    } else {
      call = 0;
      P(0);
      for (int i = 0; i < 4; ++i) T(0);
    }
  }
  void AllRuns(int re, int ca, int m) {
    reach = re;
    call = ca;
    P(m);
    for (int i = 0; i < 4; ++i) Rn(m);
  }
  void TwinOrColours() {
    int x = R() % 3;
    if (x == 0)
      TwinRuns();
    else if (x == 1) {
      P(1);
      for (int i = 0; i < 4; ++i) Rn(1);
    } else
      ThreeColours();
  }
  void SixWay() {
    int x = R() % 6;
    if (x == 0)
      OneSuit();
    else if (x <= 2) {
      reach = 1;
      RunsShape();
    } else if (x <= 4)
      AllSimplesShape();
    else
      HalfFlush();
  }
  void SevenWay(bool twin) {
    int x = R() % 7;
    if (x == 0) {
      reach = 1;
      call = 1;
      DragonTripletBlock();
      P(0);
      Rn(0);
      Rn(0);
      T(0);
    } else if (x <= 2)
      RunsShape();
    else if (x <= 4)
      AllSimplesShape();
    else if (x == 5)
      HalfFlush();
    else if (twin)
      TwinRuns();
    else
      ThreeColours();
  }
  void StraightHonour() {
    StraightBlock();
    P(0);
    T(5);
  }
  void RunsOpen() {
    reach = 0;
    call = 1;
    RunsShape();
  }
  void BambooFlush() {
    reach = 0;
    call = 1;
    P(5);
    if (R() % 3 == 0)
      T(4);
    else
      T(5);
    FlushTail(4);
  }
  void TwoDragons() {
    reach = 0;
    call = 1;
    P(0);
    Rn(0);
    Rn(0);
    T(6);
    // The first dragon triplet leaves one copy of its kind, so the second can't repeat it.
    T(6);
  }
  void DragonHonour() {
    reach = 0;
    call = 1;
    P(0);
    T(6);
    T(5);
    Rn(0);
    Rn(0);
  }
  // Stops at eleven tiles; the caller must add the fourth set.
  void TripletsOpen() {
    reach = 0;
    call = 1;
    P(0);
    for (int i = 0; i < 3; ++i) T(0);
  }
  // Level 14: runs at 1 or 7 in characters and bamboo, nearly the same in circles.
  void MixedTerminalRuns() {
    reach = 0;
    call = 1;
    P(0);
    bool done = false;
    for (int i = 0; i < kGiveUp && !done; ++i) {
      int t = Half() ? 1 : 7;
      // Circles usually start at the same number as the other two suits, but one time in four they
      // shift by one: t = 7 then gives 16-17-18.
      int c = R() % 4 < 3 ? t : (t == 1 ? 2 : 6);
      if (RunFree(t) && RunFree(20 + t) && RunFree(10 + c)) {
        AddRun(t);
        AddRun(10 + c);
        AddRun(20 + t);
        done = true;
      }
    }
    if (!done)
      for (int j = 0; j < 3; ++j) Rn(0);
    T(5);
  }

  // Maps a COM's level to its style of hand. Some cases run a generator and then overwrite reach
  // or call, so the order of statements within a case matters.
  void Level(int level) {
    switch (level) {
      case 2:
        return DragonHonour();
      case 3:
        return ThreeColoursChecked();
      case 5:
        if (TwoThirds()) return RunsReach();
        ReachHalf();
        P(5);
        if (R() % 3 == 0)
          T(3);
        else
          T(5);
        return FlushTail(3);
      case 6:
        return SevenPairs();
      case 7:
        TripletsOpen();
        return T(0);
      case 8:
        return AllRuns(0, 0, 0);
      case 9:
        return AllRuns(0, 1, 1);
      case 10:
        reach = 0;
        call = 1;
        P(4);
        for (int i = 0; i < 3; ++i) Rn(6);
        return T(5);
      case 11:
        return AllRuns(1, 0, 1);
      case 12:
        if (Half()) {
          TripletsOpen();
          return Rn(0);
        }
        return AllTriplets();
      case 13:
        return HalfFlush();
      case 14:
        return MixedTerminalRuns();
      case 15: {
        int x = R() % 3;
        if (x == 0)
          AllSimples();
        else if (x == 1)
          RunsReach();
        else
          TwinRuns();
        // Placed after the choice because AllSimples may have set call.
        call = 0;
        return;
      }
      case 16:
        return Straight();
      case 17:
        if (Half()) return TwinRuns();
        return ThreeColours();
      case 18:
        if (TwoThirds()) return AllRuns(0, 1, 6);
        return OneSuit();
      case 19: {
        reach = 1;
        call = 0;
        int x, y;
        TwoSuits(x, y);
        P(x);
        for (int i = 0; i < 3; ++i) Rn(y);
        return T(x);
      }
      case 20: {
        int x = R() % 3;
        if (x == 1) return RunsReach();
        if (x == 2) return AllSimples();
        return HalfFlush();
      }
      case 21:
        return DragonTriplet();
      case 22:
        return ThreeColours();
      case 23:
        return SuitFlush(2);
      case 24:
        return ThreeWay();
      case 25:
      case 32:
        if (Half()) return RunsReach();
        return AllSimples();
      case 26:
      case 28:
      case 53:
        return SimplesOrHalfFlush();
      case 27:
        return ThirteenOrphans();
      case 29:
        return ChosenKinds();
      case 30:
        return HonourTriplets();
      case 31:
        HalfFlush();
        call = 1;
        reach = 0;
        return;
      case 33:
      case 41:
        return ThreeWay();
      case 34: {
        int x = R() % 3;
        if (x == 0)
          OneSuit();
        else if (x == 1)
          AllSimples();
        else
          HalfFlush();
        return Quiet();
      }
      case 35:
        ThreeWay();
        return Quiet();
      case 36:
      case 37:
        return TripletsReach();
      case 38:
        ThreeWay();
        reach = 1;
        call = 0;
        return;
      case 39:
        return OrphansOrDragons();
      case 40:
        return TwinOrColours();
      case 42:
        if (Half()) return AllTriplets();
        return SevenPairs();
      case 43:
        reach = 0;
        call = 1;
        P(1);
        for (int i = 0; i < 4; ++i) T(1);
        return;
      case 44:
        return SixWay();
      case 45:
      case 52:
        return SevenWay(false);
      case 46:
        return SevenWay(true);
      case 47:
        return StraightHonour();
      case 48:
        return SuitFlush(3);
      case 49:
        return RunsOpen();
      case 50:
        return BambooFlush();
      case 51:
        return TwoDragons();
      default:
        return RunsReach();  // 1, 4 and every level not listed
    }
  }
};

bool AlwaysUsesPattern(int level) {
  return level == 35 || level == 39 || level == 48 || level == 49 || level == 50 || level == 51;
}

}  // namespace

// Ranks the COMs, composes a target for each in that order, and stores kinds, flags and starting
// values in the table. It needs a built wall, since the first COM's tiles are reserved in it.
void DealTargets(MahjongTable& t, Wall& w, int difficulty) {
  const int players = t.Players();
  const int coms = players - 1;
  int key[kComCount] = {};
  int order[kComCount] = {0, 1, 2};
  for (int i = 0; i < coms; ++i) {
    int r = R();
    // A strength of 3 gives a span of 12 and a key from 0 to 11, so a stronger COM tends to rank
    // higher without being certain to. The wide type keeps the product from overflowing.
    long long span = 4LL * t.com_tuyosa[i];
    key[i] = span > 0 ? int(r % span) : 0;  // a strength of 0 or less gives the lowest key
  }
  // Ties keep the lower COM number first because the sort is stable.
  std::stable_sort(order, order + coms, [&](int a, int b) { return key[a] > key[b]; });
  t.com_yuusen = order[0];
  static constexpr int kDifficultyBase[5] = {0, 1, 2, 3, 5};
  int base = kDifficultyBase[std::clamp(difficulty, 0, 4)];

  for (int o = 0; o < coms; ++o) {
    const int com = order[o];
    TargetBuilder b(players);
    int progress = (t.in_suv || players == 2) ? R() % 3 + 4 : base + R() % 3 + 4;
    int level = t.com_lvl[com];
    // For the fixed levels the second test is skipped and draws no random number; the others
    // follow their level about half the time.
    bool use_level = AlwaysUsesPattern(level) || R() % 4 >= 2;
    if (use_level) {
      // A level outside 1 to 53 leaves the target empty, with -1 in every kind.
      if (level >= 1 && level <= 53) b.Level(level);
    } else {
      switch (R() % 4) {
        case 0:
          b.HalfFlush();
          break;
        case 1:
          b.ThreeColoursChecked();
          break;
        case 2:
          b.RunsReach();
          break;
        default:
          b.TwinRuns();
          break;
      }
    }
    // Kinds with no free tile left are passed over by ReserveKind, so the target may be only
    // partly reserved.
    if (com == t.com_yuusen)
      for (int i = 0; i < 14; ++i)
        if (b.kind[i] >= 0) ReserveKind(w, b.kind[i]);
    for (int i = 0; i < 14; ++i) {
      t.com_end[14 * com + i] = b.kind[i];
      t.com_endnaki[14 * com + i] = b.flag[i];
    }
    t.com_do_reach[com] = b.reach;
    t.com_do_naki[com] = b.call;
    t.com_is_tenpai[com] = 0;
    t.com_te_susunda[com] = progress;
  }
}

}  // namespace vk
