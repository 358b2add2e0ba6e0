// Hand evaluation: counting, the winning test, waits, the readings of a winning hand, fu, yaku, dora and points.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "core/text.h"
#include "mahjong/mahjong.h"

namespace vk {
namespace {

// Per-kind class bits (kinds 0 to 63; anything from an empty or damaged slot has none).
enum : uint16_t {
  // These bits are combined in two ways by CollectSlots: ANDed over the slots to ask whether every
  // tile has a property, and ORed to ask whether some tile has it.
  kTerminal = 1,
  kHonour = 2,
  kGreen = 4,
  kSimple = 8,
  kCharacters = 16,
  kCircles = 32,
  kBamboo = 64,
  kDragon = 128,
  kWind = 256,
  // Set on terminals and honours alike. A hand mixing the two loses both kTerminal and kHonour
  // when its classes are ANDed, so this separate bit is what detects it.
  kOrphan = 512,
  kSuited = kCharacters | kCircles | kBamboo,
};

// Look-up tables by kind, filled at compile time. Entries that belong to no tile keep class 0, fu
// 0 and successor -1, so odd kinds drop out of every test without extra checks.
struct KindTables {
  uint16_t cls[64];
  int8_t fu_base[64];
  int8_t terminal_class[64];
  int8_t successor[64];
  constexpr KindTables() : cls(), fu_base(), terminal_class(), successor() {
    for (int k = 0; k < 64; ++k) successor[k] = -1;
    for (int s = 0; s < 3; ++s) {
      for (int n = 1; n <= 9; ++n) {
        int k = 10 * s + n;
        uint16_t c = uint16_t(s == 0 ? kCharacters : s == 1 ? kCircles : kBamboo);
        if (n == 1 || n == 9)
          c |= kTerminal | kOrphan;
        else
          c |= kSimple;
        cls[k] = c;
        fu_base[k] = (n == 1 || n == 9) ? 4 : 2;
        // 2 is a terminal, 3 an honour and 1 a seven, which reaches a terminal only as the start
        // of the run 7-8-9. The outside yaku reads this by the first kind of a set.
        terminal_class[k] = (n == 1 || n == 9) ? 2 : n == 7 ? 1 : 0;
        // The dora indicator wraps within its suit: kind 19 points to 11. Winds and dragons below
        // wrap in their own circles, 34 to 31 and 37 to 35.
        successor[k] = int8_t(n == 9 ? k - 8 : k + 1);
      }
    }
    for (int k = 31; k <= 37; ++k) {
      cls[k] = uint16_t(kHonour | kOrphan | (k >= 35 ? kDragon : kWind));
      fu_base[k] = 4;
      terminal_class[k] = 3;
    }
    for (int k = 31; k <= 34; ++k) successor[k] = int8_t(k == 34 ? 31 : k + 1);
    for (int k = 35; k <= 37; ++k) successor[k] = int8_t(k == 37 ? 35 : k + 1);
    for (int k : {22, 23, 24, 26, 28, 36}) cls[k] |= kGreen;
  }
};
constexpr KindTables kKinds;

inline int SlotKind(int tile) { return (tile >= 0 && tile < 640) ? tile / 10 : 63; }  // kind 63 has no class
inline bool ValidKind(int k) { return k >= 0 && k < 64; }

constexpr int kOrphanKinds[13] = {1, 9, 11, 19, 21, 29, 31, 32, 33, 34, 35, 36, 37};
constexpr int kUsedKinds[34] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  11, 12, 13, 14, 15, 16, 17, 18,
                                19, 21, 22, 23, 24, 25, 26, 27, 28, 29, 31, 32, 33, 34, 35, 36, 37};
constexpr uint64_t kOrphanMask =
    (1ull << 1) | (1ull << 9) | (1ull << 11) | (1ull << 19) | (1ull << 21) | (1ull << 29) | (0x7Full << 31);
// Place values of the base-5 suit key: the count of number n is multiplied by kPow5[n - 1].
constexpr int kPow5[10] = {1, 5, 25, 125, 625, 3125, 15625, 78125, 390625, 1953125};

// Concealed counts of a hand; `clean` says no damaged kinds (10, 20, 30, 38, 39 or more
// than four of a kind) were counted, so the suit tables give the same answers as the scan.
struct Counts {
  int8_t c[48];
  uint64_t present;  // bit k: some tile of kind k was counted (kind 0 left out)
  bool clean;
};

constexpr uint64_t kUnusedKinds = (1ull << 10) | (1ull << 20) | (1ull << 30) | (1ull << 38) | (1ull << 39);
constexpr uint64_t kSuitKinds = 0x3FEull | (0x3FEull << 10) | (0x3FEull << 20);
constexpr uint64_t kHonourKinds = 0x7Full << 31;

// Counts the concealed slots, leaving called melds out. With slot13_as_zero the last slot reads as
// tile 0, whose kind stays out of present, so FindWaits sees the hand without its fourteenth tile.
void CountConcealed(const MahjongHand& h, Counts& out, bool slot13_as_zero) {
  std::memset(out.c, 0, sizeof out.c);
  uint64_t present = 0;
  bool over = false;
  for (int i = 0; i < kHandSlots; ++i) {
    const int t = (i == 13 && slot13_as_zero) ? 0 : h.tiles[i];
    const bool counted = h.meld[i] == 0;
    const bool valid = IsCountedTile(t);
    // The first concealed slot without a countable tile ends the count, and later slots are
    // ignored even if they hold tiles.
    if (counted && !valid) break;
    // a called slot adds nothing (its kind is read through a spare entry so that no branch is needed)
    const int k = valid ? t / 10 : 47;
    out.c[k] = int8_t(out.c[k] + counted);
    over |= out.c[k] > 4;
    present |= uint64_t(counted) << k;
  }
  out.c[47] = 0;
  present &= (1ull << 40) - 1;
  out.present = present & ~1ull;
  out.clean = !over && (present & kUnusedKinds) == 0;
}

// The set scan of the winning test: removes sets from k = 1 to 29 by the count found, then
// every honour must be 0 or 3. False when a count would fall below zero.
bool ScanSets(int8_t* c) {
  for (int k = 1; k <= 29; ++k) {
    int n = c[k];
    if (n == 0) continue;
    int runs;
    // All smaller kinds are gone by now, so runs using k must start at k. One tile needs one run
    // and two need two; three form a triplet, and four a triplet plus one run. Counts of 2, 2, 2
    // on kinds 1 to 3 thus leave as two runs.
    switch (n) {
      case 1:
        runs = 1;
        break;
      case 2:
        runs = 2;
        break;
      case 3:
        runs = 0;
        break;
      case 4:
        runs = 1;
        break;
      default:
        return false;  // more than four of a kind cannot be read
    }
    c[k] = 0;
    if (runs) {
      // A run can't leave its suit while kinds 10, 20 and 30 are empty: starting at 8 or 9 it
      // drives the count of kind 10 below zero.
      c[k + 1] = int8_t(c[k + 1] - runs);
      c[k + 2] = int8_t(c[k + 2] - runs);
      if (c[k + 1] < 0 || c[k + 2] < 0) return false;
    }
  }
  for (int k = 31; k <= 37; ++k)
    if (c[k] != 0 && c[k] != 3) return false;
  return true;
}

int PairCandidates(const int8_t* c, int* out) {
  int n = 0;
  for (int k = 1; k <= 39 && n < 8; ++k)
    if (c[k] >= 2) out[n++] = k;
  return n;
}

// The same over the kinds present only.
int PairCandidates(const Counts& counts, int* out) {
  int n = 0;
  for (uint64_t m = counts.present; m && n < 8; m &= m - 1) {
    int k = __builtin_ctzll(m);
    // Written before the test and kept only if n advances, which avoids a branch. The loop
    // condition keeps n below 8, so the write stays inside the array.
    out[n] = k;
    n += counts.c[k] >= 2;
  }
  return n;
}

bool FourSetsByScan(const int8_t* counts) {
  int cand[8];
  int n = PairCandidates(counts, cand);
  for (int i = 0; i < n; ++i) {
    int8_t c[48];
    // ScanSets uses up the counts it is given, so each pair candidate needs a fresh copy.
    std::memcpy(c, counts, sizeof c);
    c[cand[i]] = int8_t(c[cand[i]] - 2);
    if (ScanSets(c)) return true;
  }
  return false;
}

// For every pattern of counts 0-4 over the nine numbers of one suit (base-5 key): bit 0 when
// it splits into sets only, bit 1 when it splits into sets and one pair. The scan above is
// complete (taking a triplet where three runs would also fit never loses a reading), so the
// table is built by generating every combination of at most four sets with or without a pair.
// Two bits per pattern keep the table at under 500 KB.
struct SuitTable {
  uint8_t* bits;
  SuitTable() {
    // 1953125 patterns at four to a byte need 488282 bytes, and the trailing parentheses start
    // them at zero. The table is held by a static object and lives until the program ends.
    bits = new uint8_t[kPow5[9] / 4 + 1]();
    int counts[10] = {};
    Generate(0, 0, counts);
  }
  // Four patterns share a byte: key 6 lies in byte 1 at bits 4 and 5. OR keeps the other answer
  // already stored for the same key.
  void Set(int key, int bit) { bits[key >> 2] = uint8_t(bits[key >> 2] | (bit << (2 * (key & 3)))); }
  // Records the current sets alone and then with each possible pair. A single run 1-2-3 has key 1
  // + 5 + 25 = 31; a pair of fives adds 2 * 625, so key 1281 gets the pair bit.
  void Mark(const int* counts) {
    int key = 0;
    for (int n = 1; n <= 9; ++n) key += counts[n] * kPow5[n - 1];
    Set(key, 1);
    for (int p = 1; p <= 9; ++p) {
      if (counts[p] + 2 > 4) continue;
      Set(key + 2 * kPow5[p - 1], 2);
    }
  }
  // Set types 0-6 are runs starting at 1-7, 7-15 triplets of 1-9; combinations in non-decreasing order.
  void Generate(int first, int depth, int* counts) {
    // Marks at every depth, not just at four sets, because called melds leave fewer sets in the
    // concealed part. Depth 0 marks the empty suit as valid.
    Mark(counts);
    if (depth == 4) return;
    for (int t = first; t < 16; ++t) {
      bool ok = true;
      if (t < 7) {
        for (int j = 0; j < 3; ++j) ok = ok && counts[t + 1 + j] < 4;
        if (!ok) continue;
        for (int j = 0; j < 3; ++j) ++counts[t + 1 + j];
        // Passing t rather than t + 1 allows the same set again, while never going back avoids
        // building a combination in several orders. The counts are restored afterwards for the
        // next type.
        Generate(t, depth + 1, counts);
        for (int j = 0; j < 3; ++j) --counts[t + 1 + j];
      } else {
        int n = t - 6;
        if (counts[n] + 3 > 4) continue;
        counts[n] += 3;
        Generate(t, depth + 1, counts);
        counts[n] -= 3;
      }
    }
  }
};
// The table is generated on the first call and shared from then on.
const uint8_t* SuitBits() {
  static SuitTable table;
  return table.bits;
}
inline int SuitFlags(const uint8_t* bits, int key) { return (bits[key >> 2] >> (2 * (key & 3))) & 3; }

// Number 1 is the lowest base-5 digit, the same layout that SuitTable::Mark writes. Counts must be
// 0 to 4, since a 5 would carry into the next digit and read another pattern.
inline int SuitKey(const int8_t* c, int suit) {
  const int8_t* p = c + 10 * suit + 1;
  return p[0] + 5 * (p[1] + 5 * (p[2] + 5 * (p[3] + 5 * (p[4] + 5 * (p[5] + 5 * (p[6] + 5 * (p[7] + 5 * p[8])))))));
}

// Bit 0: every honour count is 0 or 3; bit 1: one honour count is 2 and the rest 0 or 3.
inline int HonourBits(const int8_t* c) {
  int pairs = 0;
  for (int k = 31; k <= 37; ++k) {
    int n = c[k];
    if (n == 2)
      ++pairs;
    else if (n != 0 && n != 3)
      return 0;
  }
  return pairs == 0 ? 1 : pairs == 1 ? 2 : 0;
}

// Exactly one group holds the pair and the others split into sets.
inline bool FourSetsFromBits(int f0, int f1, int f2, int h) {
  return ((f0 & 2) && (f1 & 1) && (f2 & 1) && (h & 1)) || ((f0 & 1) && (f1 & 2) && (f2 & 1) && (h & 1)) ||
         ((f0 & 1) && (f1 & 1) && (f2 & 2) && (h & 1)) || ((f0 & 1) && (f1 & 1) && (f2 & 1) && (h & 2));
}

// Uses the tables for clean counts and falls back to the scan otherwise. Bad honour counts reject
// the hand before the three suit look-ups.
bool FourSets(const Counts& counts) {
  if (!counts.clean) return FourSetsByScan(counts.c);
  const uint8_t* bits = SuitBits();
  int h = HonourBits(counts.c);
  if (!h) return false;
  return FourSetsFromBits(SuitFlags(bits, SuitKey(counts.c, 0)), SuitFlags(bits, SuitKey(counts.c, 1)),
                          SuitFlags(bits, SuitKey(counts.c, 2)), h);
}

bool ThirteenOrphans(const int8_t* c);
bool ThirteenOrphans(const Counts& counts) {
  // The mask test quickly rejects hands that lack one of the kinds; the count check behind it
  // still has to confirm the total.
  return (counts.present & kOrphanMask) == kOrphanMask && ThirteenOrphans(counts.c);
}
bool ThirteenOrphans(const int8_t* c) {
  int sum = 0;
  for (int k : kOrphanKinds) {
    if (c[k] < 1) return false;
    sum += c[k];
  }
  // With each of the thirteen kinds present, a sum of 14 means that one is doubled and no other
  // tile is left over.
  return sum == 14;
}

// Counts kinds, not pairs, so four of a kind counts once and seven pairs need seven different
// kinds.
int PairCandidateCount(const int8_t* c) {
  int n = 0;
  for (int k = 1; k <= 39; ++k) n += c[k] >= 2;
  return n;
}

// Returns 3 for thirteen orphans, 2 for seven pairs, 1 for four sets and a pair, and 0 for no win.
// The first match decides, so a hand that also reads as four sets may return 2. These codes differ
// from Reading::form.
int WinningForm(const Counts& counts) {
  if (ThirteenOrphans(counts.c)) return 3;
  if (PairCandidateCount(counts.c) >= 7) return 2;
  if (FourSets(counts)) return 1;
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Readings

struct Reading {
  // 0 is four sets and a pair, 1 seven pairs, 2 thirteen orphans.
  int form;
  int pair;
  int pair_fu;
  int set_count;
  // Parallel arrays with one entry per set: kind is the triplet's kind or the run's first, type is
  // 1 for a run and 0 for a triplet or quad, and origin is 0 for a concealed set or the running
  // number of a called meld, apart from the two special kOrigin values.
  int kind[4], type[4], origin[4], set_fu[4];
  // yaku_han leaves dora out, because dora alone doesn't make a hand win.
  int fu, han, yaku_han;
  int total, dealer_share, nondealer_share;
  YakuEntry yaku[kYakuListSize];
};

// The remainder turns kOriginRonTriplet itself into 0, so a triplet completed by a discard does
// not open the hand.
inline bool OriginCalled(int origin) { return origin % kOriginRonTriplet > 0; }
inline bool OriginConcealed(int origin) { return origin <= 0; }

bool AddSet(Reading& r, int kind, int type, int origin, int fu) {
  if (r.set_count == 4) return false;  // a damaged hand with too many sets has no reading
  int i = r.set_count++;
  r.kind[i] = kind;
  r.type[i] = type;
  r.origin[i] = origin;
  r.set_fu[i] = fu;
  return true;
}

// One reading for the given pair: the called melds, then the concealed sets by the scan.
bool ReadWithPair(const MahjongHand& h, const Counts& counts, int pair, Reading& r) {
  r.form = 0;
  r.pair = pair;
  r.pair_fu = 0;
  r.set_count = 0;
  int8_t c[48];
  std::memcpy(c, counts.c, sizeof c);
  c[pair] = int8_t(c[pair] - 2);
  int recorded = 0;
  for (int g = 0; g < 5; ++g) {
    // Melds occupy groups of three slots, and the first slot's flag decides: 1 is a called run, 4
    // a called triplet, 5 a called quad and -1 a closed quad. Other flags leave the group to the
    // concealed scan.
    int flag = h.meld[3 * g];
    if (flag != 1 && flag != 4 && flag != 5 && flag != -1) continue;
    int tile = h.tiles[3 * g];
    if (!IsCountedTile(tile)) return false;
    int k = tile / 10;
    int base = kKinds.fu_base[k];
    ++recorded;
    // fu_base is 2 for simples and 4 for terminals and honours. A called triplet of kind 31 gives
    // 4, a called quad 16 and a closed quad 32; the concealed triplet below gives twice the base,
    // 8.
    bool ok = flag == 1   ? AddSet(r, k, 1, recorded, 0)
              : flag == 4 ? AddSet(r, k, 0, recorded, base)
              : flag == 5 ? AddSet(r, k, 0, recorded, 4 * base)
                          : AddSet(r, k, 0, kOriginClosedQuad, 8 * base);
    if (!ok) return false;
  }
  // Counts only fall during the scan, so the kinds present at the start are the ones to visit
  // (a run into an absent kind drives its count below zero and fails the reading).
  for (uint64_t m = counts.present & ((1ull << 30) - 1); m; m &= m - 1) {
    int k = __builtin_ctzll(m);
    int n = c[k];
    if (n == 0) continue;
    if (n > 4) return false;
    int runs = (n == 1 || n == 4) ? 1 : n == 2 ? 2 : 0;
    // Four of a kind records its triplet here and its remaining tile as a run below, matching the
    // rules of ScanSets.
    if (n >= 3 && !AddSet(r, k, 0, 0, 2 * kKinds.fu_base[k])) return false;
    c[k] = 0;
    if (runs) {
      c[k + 1] = int8_t(c[k + 1] - runs);
      c[k + 2] = int8_t(c[k + 2] - runs);
      if (c[k + 1] < 0 || c[k + 2] < 0) return false;
      for (int j = 0; j < runs; ++j)
        if (!AddSet(r, k, 1, 0, 0)) return false;
    }
  }
  for (int k = 31; k <= 37; ++k) {
    if (c[k] == 3) {
      if (!AddSet(r, k, 0, 0, 8)) return false;
    } else if (c[k] != 0) {
      return false;
    }
  }
  // Called and concealed sets together must make four, which the split of the concealed tiles
  // alone does not prove.
  return r.set_count == 4;
}

// Whether the concealed tiles without a pair of kind p split into sets, by the suit tables.
bool SetsAfterPair(const Counts& counts, const int* flags, const int* keys, int honours, int p) {
  if (p >= 30) {
    // The pair is an honour, so all three suits must split into sets without one; the honours are
    // then tested again with the pair removed.
    if (!(flags[0] & flags[1] & flags[2] & 1)) return false;
    int8_t c[48];
    std::memcpy(c, counts.c, sizeof c);
    c[p] = int8_t(c[p] - 2);
    return HonourBits(c) & 1;
  }
  int s = p / 10;
  if (!(honours & 1)) return false;
  for (int g = 0; g < 3; ++g)
    if (g != s && !(flags[g] & 1)) return false;
  // Removing two tiles lowers one base-5 digit by two: for kind 15 that is 2 * 625. The key stays
  // valid because p was a candidate with at least two tiles.
  return SuitFlags(SuitBits(), keys[s] - 2 * kPow5[p % 10 - 1]) & 1;
}

// Fills out with up to three readings: one per workable pair, then a special form if there is
// room. ReadWithPair writes into the next free entry, which a failed attempt leaves to be
// overwritten. For clean hands the tables weed out pairs that can't work first.
int Decompose(const MahjongHand& h, const Counts& counts, Reading* out) {
  int n = 0;
  int cand[8];
  int nc = PairCandidates(counts, cand);
  if (!counts.clean) {
    for (int i = 0; i < nc && n < 3; ++i)
      if (ReadWithPair(h, counts, cand[i], out[n])) ++n;
  } else if (nc > 0) {
    const uint8_t* bits = SuitBits();
    int keys[3] = {SuitKey(counts.c, 0), SuitKey(counts.c, 1), SuitKey(counts.c, 2)};
    int flags[3] = {SuitFlags(bits, keys[0]), SuitFlags(bits, keys[1]), SuitFlags(bits, keys[2])};
    int honours = HonourBits(counts.c);
    if (FourSetsFromBits(flags[0], flags[1], flags[2], honours)) {
      for (int i = 0; i < nc && n < 3; ++i)
        if (SetsAfterPair(counts, flags, keys, honours, cand[i]) && ReadWithPair(h, counts, cand[i], out[n])) ++n;
    }
  }
  if (n == 3) return n;
  auto special = [&](int form) {
    Reading& r = out[n++];
    // Clears the plain number fields up to yaku; ScoreReading resets the yaku list itself.
    std::memset(static_cast<void*>(&r), 0, offsetof(Reading, yaku));
    r.form = form;
  };
  if (n == 0 && ThirteenOrphans(counts)) special(2);
  // Seven pairs join the four-set readings instead of replacing them, so a hand of two twin runs
  // is priced both ways.
  if (n < 3 && nc >= 7) special(1);
  return n;
}

// ---------------------------------------------------------------------------------------------
// Yaku

void AddYaku(Reading& r, int number, int han, bool dora = false) {
  // Adds han and uses the first free list entry. When the list is full, the last entry becomes
  // kYakuOther and gathers the extra han, so the list may lose names but the totals stay right.
  r.han += han;
  if (!dora) r.yaku_han += han;
  for (auto& y : r.yaku) {
    if (y.IsFree()) {
      y.number = number;
      y.han = han;
      return;
    }
  }
  r.yaku[kYakuListSize - 1].number = kYakuOther;
  r.yaku[kYakuListSize - 1].han += han;
}

// What the fourteen slots hold, independent of the reading.
struct SlotFacts {
  uint16_t all;  // class bits every slot has
  uint16_t any;  // class bits some slot has
  int dragons, winds, quad_slots;
  int numbers_plus_quads;  // sum of the numbers with every quad's number once more (for the characters hand)
  int8_t slot_kind[kHandSlots];
  uint16_t quad_head;  // bit i: slot i is the first slot of a quad group
};

// Reads all fourteen slots, called or not. An empty slot has class 0 and clears f.all, so no yaku
// based on every tile can match.
void CollectSlots(const MahjongHand& h, SlotFacts& f) {
  f.all = 0xFFFF;
  f.any = 0;
  f.dragons = f.winds = f.quad_slots = 0;
  f.numbers_plus_quads = 0;
  f.quad_head = 0;
  for (int i = 0; i < kHandSlots; ++i) {
    int k = SlotKind(h.tiles[i]);
    uint16_t c = kKinds.cls[k];
    f.all &= c;
    f.any |= c;
    f.slot_kind[i] = int8_t(k);
    f.dragons += (c & kDragon) != 0;
    f.winds += (c & kWind) != 0;
    f.numbers_plus_quads += k % 10;
    int m = h.meld[i];
    if (m == 5 || m == -1) {
      // A quad also occupies just three slots, so three quads give 9 here and four give 12.
      ++f.quad_slots;
      if (i % 3 == 0) {
        // Adds the number of the quad's fourth tile, which has no slot of its own.
        f.numbers_plus_quads += k % 10;
        f.quad_head = uint16_t(f.quad_head | (1u << i));
      }
    }
  }
}

// Every indicator counts separately, so a repeated one scores again. A quad's first slot counts
// double to include its fourth tile, giving 2 + 1 + 1 = 4. The list ends at -1; other unusable
// entries are skipped.
int DoraCount(const MahjongHand& h, const SlotFacts& f) {
  int c = 0;
  for (int d = 0; d < kMaxDoraList; ++d) {
    int t = h.dora[d];
    if (t == -1) break;
    if (t < 0 || t >= 640) continue;
    int s = kKinds.successor[t / 10];
    if (s < 0) continue;
    for (int i = 0; i < kHandSlots; ++i)
      if (f.slot_kind[i] == s) c += ((f.quad_head >> i) & 1) ? 2 : 1;
  }
  if (h.rules.CountsRedFives())
    for (int i = 0; i < kHandSlots; ++i) c += h.tiles[i] == 150 || h.tiles[i] == 151;
  return c;
}

// The name depends on the number of dora, with one shared name from five up. They raise han but
// not yaku_han.
void AddDora(const MahjongHand& h, const SlotFacts& f, Reading& r) {
  int c = DoraCount(h, f);
  if (c <= 0) return;
  int number = c == 1 ? kYakuDora1 : c == 2 ? kYakuDora2 : c == 3 ? kYakuDora3 : c == 4 ? kYakuDora4 : kYakuDoraBomb;
  AddYaku(r, number, c, true);
}

// 100 han stands for one yakuman and 200 for a double, a scale PointsOf relies on. A dealer
// winning on a discard gets nothing here.
void AddFirstTurn(const MahjongHand& h, Reading& r) {
  if (!h.first_turn) return;
  bool dealer = h.seat_wind == 0;
  if (dealer && h.tsumo)
    AddYaku(r, kYakuTenhou, 100);
  else if (!dealer && h.tsumo)
    AddYaku(r, kYakuChiihou, 100);
  else if (!dealer)
    AddYaku(r, kYakuRenhou, 100);
}

void AddReach(const MahjongHand& h, Reading& r) {
  if (h.reach == 1)
    AddYaku(r, kYakuReach, 1);
  else if (h.reach == 2)
    AddYaku(r, kYakuDoubleReach, 2);
  if (h.reach != 0 && h.ippatsu) AddYaku(r, kYakuIppatsu, 1);
}

// Flush yaku: exactly one suit among the slots; honours too make it the half flush.
void AddFlush(const SlotFacts& f, Reading& r, bool open) {
  int suits = ((f.any & kCharacters) != 0) + ((f.any & kCircles) != 0) + ((f.any & kBamboo) != 0);
  if (suits != 1) return;
  if (f.any & kHonour)
    AddYaku(r, kYakuHalfFlush, open ? 2 : 3);
  else
    AddYaku(r, kYakuFullFlush, open ? 5 : 6);
}

int WinningKind(const MahjongHand& h) {
  int t = h.tiles[13];
  return IsCountedTile(t) ? t / 10 : -1;
}

// Scores a four-set reading: fu first, then yakuman, then ordinary yaku. The fu step must come
// first, since it may change a triplet's origin, which decides how many triplets count as
// concealed.
void ScoreFourSets(const MahjongHand& h, const SlotFacts& f, Reading& r) {
  const int w = WinningKind(h);
  const int p = r.pair;
  // -100 stands for an invalid wind and matches no pair or triplet.
  const int seat_kind = (h.seat_wind >= 0 && h.seat_wind <= 3) ? 31 + h.seat_wind : -100;
  const int round_kind = (h.round_wind >= 0 && h.round_wind <= 3) ? 31 + h.round_wind : -100;

  uint64_t run_mask = 0;      // runs by start kind, any origin
  uint64_t triplet_mask = 0;  // triplets and quads by kind, any origin
  bool called = false;
  for (int i = 0; i < 4; ++i) {
    if (OriginCalled(r.origin[i])) called = true;
    if (r.type[i] == 1)
      run_mask |= 1ull << r.kind[i];
    else
      triplet_mask |= 1ull << r.kind[i];
  }
  // runs in hand with the given start
  auto concealed_runs_at = [&](int k) {
    int n = 0;
    for (int i = 0; i < 4; ++i) n += r.type[i] == 1 && r.kind[i] == k && OriginConcealed(r.origin[i]);
    return n;
  };
  // The range check keeps the shift legal, as callers pass kinds such as w - 2 that may be
  // negative.
  auto runs_at = [&](int k) { return k >= 0 && k < 48 && ((run_mask >> k) & 1); };
  auto triplet = [&](int k) { return k >= 0 && k < 48 && ((triplet_mask >> k) & 1); };

  // Fu.
  int fu = h.tsumo ? 22 : (called ? 20 : 30);
  int pair_fu = 0;
  if (p == seat_kind) pair_fu += 2;
  // When seat and round wind are the same, the pair gets its 2 fu once, from the line above.
  if (h.round_wind != h.seat_wind && p == round_kind) pair_fu += 2;
  if (p >= 35 && p <= 37) pair_fu += 2;
  fu += pair_fu;
  r.pair_fu = pair_fu;
  if (w >= 0) {
    int n = w % 10;
    bool suited = (kKinds.cls[w] & kSuited) != 0;
    // A 3 finishing 1-2-3 or a 7 finishing 7-8-9 is an edge wait: w = 13 looks for a run at 11,
    // and w = 17 for one at 17. The next line adds 2 fu once, however many conditions hold.
    bool edge = suited && ((n == 3 && runs_at(w - 2)) || (n == 7 && runs_at(w)));
    if (edge || runs_at(w - 1) || w == p || triplet(w)) fu += 2;
    if (!h.tsumo && w != p) {
      bool in_run = false;
      for (int i = 0; i < 4; ++i)
        if (r.type[i] == 1 && r.kind[i] <= w && w <= r.kind[i] + 2) in_run = true;
      // A discard completes a triplet only if no run could have taken the tile. The triplet then
      // drops to half its fu, 8 to 4 for an honour, and no longer counts as concealed.
      if (!in_run) {
        for (int i = 0; i < 4; ++i) {
          if (r.type[i] == 0 && r.kind[i] == w) {
            r.origin[i] = kOriginRonTriplet;
            r.set_fu[i] /= 2;
          }
        }
      }
    }
  }
  for (int i = 0; i < 4; ++i) fu += r.set_fu[i];
  r.fu = fu;

  int triplet_sets = 0, concealed_triplets = 0;
  int min_kind = 99;
  for (int i = 0; i < 4; ++i) {
    if (r.type[i] == 0) {
      ++triplet_sets;
      if (r.origin[i] == 0 || r.origin[i] == kOriginClosedQuad) ++concealed_triplets;
    }
    min_kind = std::min(min_kind, r.kind[i]);
  }
  const bool all_triplets = triplet_sets == 4;

  // Yakuman.
  AddFirstTurn(h, r);
  if (f.all & kHonour) AddYaku(r, kYakuAllHonours, 100);
  if (triplet(35) && triplet(36) && triplet(37)) AddYaku(r, kYakuBigDragons, 100);
  if (concealed_triplets == 4) {
    if (p == w)
      AddYaku(r, kYakuFourConcealedSingle, 200);
    else
      AddYaku(r, kYakuFourConcealed, 100);
  }
  // The limit of 26 keeps the last step at kind 29 or lower, which shuts out the honours.
  if (all_triplets && min_kind <= 26 && triplet(min_kind + 1) && triplet(min_kind + 2) && triplet(min_kind + 3))
    AddYaku(r, kYakuFourStepTriplets, 100);
  if (f.quad_slots == 12) AddYaku(r, kYakuFourQuads, 100);
  // Twelve wind slots are four sets, and eleven are three sets and the pair; quads don't disturb
  // this, as they take three slots each.
  if (f.winds == 12)
    AddYaku(r, kYakuBigWinds, 200);
  else if (f.winds == 11)
    AddYaku(r, kYakuLittleWinds, 100);
  if (f.all & kTerminal) AddYaku(r, kYakuAllTerminals, 100);
  if (f.all & kGreen) AddYaku(r, kYakuAllGreen, 100);
  if (p == 12 && concealed_runs_at(13) == 2 && concealed_runs_at(16) == 2) AddYaku(r, kYakuBigWheels, 100);
  if (!called && (f.all & kSuited)) {
    // f.all keeps a suit bit only if all fourteen tiles share that suit, so the index below stays
    // within 1 to 9.
    int s = (f.all & kCharacters) ? 0 : (f.all & kCircles) ? 1 : 2;
    int by_number[10] = {};
    for (int i = 0; i < kHandSlots; ++i) ++by_number[f.slot_kind[i] - 10 * s];
    // Three 1s, three 9s and one of each number between them make thirteen tiles; the fourteenth
    // may be any tile of the suit.
    bool gates = by_number[1] >= 3 && by_number[9] >= 3;
    for (int n = 2; n <= 8 && gates; ++n) gates = by_number[n] >= 1;
    if (gates) AddYaku(r, kYakuNineGates, 100);
  }
  if ((f.all & kCharacters) && f.numbers_plus_quads >= 100) AddYaku(r, kYakuMillionStones, 100);
  // A yakuman stands alone: ordinary yaku and dora are not added to it.
  if (r.yaku_han != 0) return;

  // Ordinary yaku.
  AddReach(h, r);
  if (!called && pair_fu == 0 && triplet_sets == 0 && w >= 0) {
    int n = w % 10;
    // The winning tile must end a run that was open on both sides. A 4 finishing 4-5-6 qualifies,
    // while a 7 starting 7-8-9 or a 3 ending 1-2-3 does not.
    bool two_sided = (runs_at(w) && n != 7) || (runs_at(w - 2) && n != 3);
    if (two_sided && (!h.tsumo || h.rules.AllowsPinfuOnTsumo())) {
      AddYaku(r, kYakuPinfu, 1);
      // Replaces the fu worked out above, since another run in the hand may have made the same
      // tile look like an edge or middle wait.
      r.fu = h.tsumo ? 20 : 30;
    }
  }
  // Two dragon triplets and a dragon pair fill eight slots.
  if (f.dragons == 8) AddYaku(r, kYakuLittleDragons, 2);
  AddFlush(f, r, called);
  if (f.quad_slots == 9) AddYaku(r, kYakuThreeQuads, 2);
  for (int n = 1; n <= 9; ++n) {
    if (triplet(n) && triplet(n + 10) && triplet(n + 20)) {
      AddYaku(r, kYakuThreeColourTriplets, 2);
      break;
    }
  }
  for (int n = 1; n <= 7; ++n) {
    if (runs_at(n) && runs_at(n + 10) && runs_at(n + 20)) {
      AddYaku(r, kYakuThreeColourRuns, called ? 1 : 2);
      break;
    }
  }
  for (int i = 0; i < 4; ++i) {
    int a = r.kind[i];
    // The limit on a keeps the three dragons, kinds 35 to 37, from passing as consecutive
    // triplets.
    if (r.type[i] == 0 && a < 30 && triplet(a + 1) && triplet(a + 2)) {
      AddYaku(r, kYakuThreeStepTriplets, 2);
      break;
    }
  }
  if (concealed_triplets == 3) AddYaku(r, kYakuThreeConcealed, 2);
  if (!called) {
    int twins = 0;
    for (int i = 0; i < 4; ++i)
      if (r.type[i] == 1 && concealed_runs_at(r.kind[i]) == 2) ++twins;
    // Each run of a twin is counted, so one twin gives 2 and two twins give 4.
    if (twins == 2)
      AddYaku(r, kYakuTwinRuns, 1);
    else if (twins == 4)
      AddYaku(r, kYakuTwoTwinRuns, 3);
  }
  if (all_triplets) AddYaku(r, kYakuAllTriplets, 2);
  for (int s = 0; s < 3; ++s) {
    if (runs_at(10 * s + 1) && runs_at(10 * s + 4) && runs_at(10 * s + 7)) {
      AddYaku(r, kYakuStraight, called ? 1 : 2);
      break;
    }
  }
  if (kKinds.cls[p] & (kTerminal | kHonour)) {
    bool outside = true;
    bool honour = (kKinds.cls[p] & kHonour) != 0;
    for (int i = 0; i < 4 && outside; ++i) {
      int tc = kKinds.terminal_class[r.kind[i]];
      // A run starting at 1 shows class 2 and one starting at 7 class 1. A triplet of sevens also
      // has class 1, hence the check of the type.
      outside = tc == 2 || tc == 3 || (tc == 1 && r.type[i] == 1);
      if (tc == 3) honour = true;
    }
    if (outside) {
      if (honour)
        AddYaku(r, kYakuOutside, called ? 1 : 2);
      else
        AddYaku(r, kYakuPureOutside, called ? 2 : 3);
    }
  }
  if (f.all & kOrphan) {
    // A hand of nothing but terminals and honours also meets the outside test, so that entry is
    // withdrawn before the higher yaku is added. The cleared entry is free again and AddYaku
    // reuses it.
    for (auto& y : r.yaku) {
      if (y.number == kYakuOutside) {
        r.han -= y.han;
        y = YakuEntry();
        break;
      }
    }
    AddYaku(r, kYakuAllTerminalsHonours, 2);
  }
  if ((f.all & kSimple) && (!called || h.rules.AllowsOpenAllSimples())) AddYaku(r, kYakuAllSimples, 1);
  if (h.haitei) AddYaku(r, kYakuHaitei, 1);
  if (h.rinshan) AddYaku(r, kYakuRinshan, 1);
  if (h.tsumo && !called) AddYaku(r, kYakuTsumo, 1);
  // Sharing one wind for seat and round gives a single entry of 2 han; otherwise each matching
  // wind gives 1, with the lower wind listed first.
  if (seat_kind > 0 && h.seat_wind == h.round_wind) {
    if (triplet(seat_kind)) AddYaku(r, kYakuDoubleEast + h.seat_wind, 2);
  } else {
    int a = std::min(h.seat_wind, h.round_wind), b = std::max(h.seat_wind, h.round_wind);
    for (int wind : {a, b})
      if (wind >= 0 && wind <= 3 && triplet(31 + wind)) AddYaku(r, kYakuEast + wind, 1);
  }
  if (triplet(35)) AddYaku(r, kYakuWhite, 1);
  if (triplet(36)) AddYaku(r, kYakuGreen, 1);
  if (triplet(37)) AddYaku(r, kYakuRed, 1);
  AddDora(h, f, r);
}

void ScoreSevenPairs(const MahjongHand& h, const SlotFacts& f, Reading& r) {
  // PointsOf exempts exactly 25 from rounding, so this value must stay as it is.
  r.fu = 25;
  if (f.all & kHonour) {
    AddYaku(r, kYakuAllHonours, 100);
    return;
  }
  AddReach(h, r);
  AddFlush(f, r, false);
  if (f.all & kOrphan) AddYaku(r, kYakuAllTerminalsHonours, 2);
  AddYaku(r, kYakuSevenPairs, 2);
  if (h.haitei) AddYaku(r, kYakuHaitei, 1);
  if (f.all & kSimple) AddYaku(r, kYakuAllSimples, 1);
  if (h.tsumo) AddYaku(r, kYakuTsumo, 1);
  AddDora(h, f, r);
}

void ScoreReading(const MahjongHand& h, const SlotFacts& f, Reading& r) {
  r.han = r.yaku_han = 0;
  r.total = r.dealer_share = r.nondealer_share = 0;
  for (auto& y : r.yaku) y = YakuEntry();
  if (r.form == 0) {
    ScoreFourSets(h, f, r);
  } else if (r.form == 1) {
    ScoreSevenPairs(h, f, r);
  } else {
    r.fu = 30;
    AddFirstTurn(h, r);
    AddYaku(r, kYakuThirteenOrphans, 100);
  }
  // A fu of -1 marks a reading without yaku, even if it holds dora, and makes PointsOf refuse it.
  // One yaku han at 20 fu is raised to 30; pinfu on a self-draw has two han with the tsumo yaku
  // and stays at 20.
  if (r.yaku_han == 0)
    r.fu = -1;
  else if (r.yaku_han == 1 && r.fu == 20)
    r.fu = 30;
}

// Points are kept in hundreds from here on: 3840 becomes 39.
inline int CeilHundred(int x) { return (x + 99) / 100; }

// Points of one reading; false when its fu ends the examination.
bool PointsOf(const MahjongHand& h, Reading& r) {
  // Rounds up to the next ten, 32 to 40; the marker -1 becomes 0 and fails the next test.
  if (r.fu != 25) r.fu = (r.fu + 9) / 10 * 10;
  if (r.fu <= 0) return false;
  bool dealer = h.seat_wind == 0;
  int H = r.han;
  if (H >= 6) {
    // Fixed limits in hundreds. A non-dealer with 6 han has L = 60: 120 in total, 60 from the
    // dealer and 30 from each other player.
    int L = H >= 300 ? 480 : H >= 200 ? 320 : H >= 13 ? 160 : H >= 11 ? 120 : H >= 8 ? 80 : 60;
    if (dealer) {
      r.total = 3 * L;
      r.dealer_share = r.nondealer_share = L;
    } else {
      r.total = 2 * L;
      r.dealer_share = L;
      r.nondealer_share = L / 2;
    }
  } else {
    // 30 fu and 3 han give 30 << 5 = 960. A non-dealer then gets 39 on a discard, or 20 from the
    // dealer and 10 from each other player on a self-draw. The cap of 2000 limits that total to
    // 80.
    int B = std::min(2000, r.fu << (std::max(0, H) + 2));
    if (dealer) {
      r.total = CeilHundred(6 * B);
      r.dealer_share = r.nondealer_share = CeilHundred(2 * B);
    } else {
      r.total = CeilHundred(4 * B);
      r.dealer_share = CeilHundred(2 * B);
      r.nondealer_share = CeilHundred(B);
    }
  }
  return true;
}

void ToDecomposition(const Reading& r, HandDecomposition& d) {
  std::memset(d.v, 0, sizeof d.v);
  d.v[kDecForm] = r.form;
  d.v[kDecPairKind] = r.pair;
  d.v[kDecPairFu] = r.pair_fu;
  for (int i = 0; i < 4; ++i) {
    d.v[kDecSetKind + i] = r.kind[i];
    d.v[kDecSetType + i] = r.type[i];
    d.v[kDecSetOrigin + i] = r.origin[i];
    d.v[kDecSetFu + i] = r.set_fu[i];
  }
  d.v[kDecFu] = r.fu;
  d.v[kDecHan] = r.han;
  d.v[kDecTotal] = r.total;
  d.v[kDecDealerShare] = r.dealer_share;
  d.v[kDecNondealerShare] = r.nondealer_share;
}

// The yaku names, written here in UTF-8 and held as CP932 bytes at run time.
constexpr const char* kYakuNamesUtf8[kYakuNameCount] = {
    "その他",   "天和",   "地和",     "人和",     "九連宝燈",     "緑一色",   "大車輪",     "字一色",   "大三元",
    "百万石",   "四槓子", "四連刻",   "清老頭",   "大四喜",       "小四喜",   "四暗刻単騎", "四暗刻",   "国士無双",
    "清一色",   "混一色", "混老頭",   "二盃口",   "ジュンチャン", "三槓子",   "小三元",     "三暗刻",   "三連刻",
    "対々和",   "七対子", "一気通貫", "三色同刻", "三色同順",     "チャンタ", "ダブル立直", "ハイテイ", "嶺上開花",
    "タンヤオ", "平和",   "一盃口",   "立直",     "一発",         "自摸",     "ダブ東",     "ダブ南",   "ダブ西",
    "ダブ北",   "東",     "南",       "西",       "北",           "白",       "発",         "中",       "ドラドラ",
    "ドラ３",   "ドラ４", "ドラ５",   "ドラ６",   "ドラ７",       "ドラ８",   "ドラ爆",     "ドラ",
};

// Converts the names once, on first use. Their order is the yaku numbering, so an entry can't be
// moved without changing what YakuName returns.
struct YakuNames {
  std::string names[kYakuNameCount];
  YakuNames() {
    for (int i = 0; i < kYakuNameCount; ++i) names[i] = Utf8ToCp932(kYakuNamesUtf8[i]);
  }
};
const YakuNames& Names() {
  static YakuNames names;
  return names;
}

}  // namespace

bool IsTerminalKind(int k) { return ValidKind(k) && (kKinds.cls[k] & kTerminal); }
bool IsTerminalOrHonourKind(int k) { return ValidKind(k) && (kKinds.cls[k] & (kTerminal | kHonour)); }
bool IsOrphanKind(int k) { return ValidKind(k) && (kKinds.cls[k] & kOrphan); }
bool IsSimpleKind(int k) { return ValidKind(k) && (kKinds.cls[k] & kSimple); }
bool IsGreenKind(int k) { return ValidKind(k) && (kKinds.cls[k] & kGreen); }
bool IsHonourKind(int k) { return ValidKind(k) && (kKinds.cls[k] & kHonour); }
bool IsDragonKind(int k) { return ValidKind(k) && (kKinds.cls[k] & kDragon); }
int SetFuBase(int k) { return ValidKind(k) ? kKinds.fu_base[k] : 0; }
int TerminalClass(int k) { return ValidKind(k) ? kKinds.terminal_class[k] : 0; }
int DoraSuccessor(int k) { return ValidKind(k) ? kKinds.successor[k] : -1; }

// The text belongs to a static table, so callers may keep the pointer and must not free it.
const char* YakuName(int number) {
  if (number < 0 || number >= kYakuNameCount) return "";
  return Names().names[number].c_str();
}

int YakuNumberOfName(const char* cp932) {
  if (!cp932 || !*cp932) return -1;
  const YakuNames& n = Names();
  // Compares only as many bytes as the table name has, so text may follow the name. The first
  // match wins, which is why a longer name must stand before a shorter one it begins with, as
  // 四暗刻単騎 does before 四暗刻.
  for (int i = 0; i < kYakuNameCount; ++i)
    if (std::strncmp(cp932, n.names[i].c_str(), n.names[i].size()) == 0) return i;
  return -1;
}

MahjongHand::MahjongHand() {
  for (int i = 0; i < kHandSlots; ++i) {
    tiles[i] = kEmptySlot;
    meld[i] = 0;
    called_from[i] = 0;
  }
  for (int& d : dora) d = -1;
}

int IsWinningForm(const MahjongHand& hand) {
  Counts counts;
  CountConcealed(hand, counts, false);
  return WinningForm(counts);
}

// Writes the kinds that complete the hand in ascending order, followed by -1, and returns how many
// there are. The array needs room for the terminator as well: thirteen different orphans alone
// give 13 waits and 14 entries.
int FindWaits(const MahjongHand& hand, int* waits) {
  Counts counts;
  CountConcealed(hand, counts, true);
  int n = 0;
  int8_t* c = counts.c;
  // Damaged counts can't be used as table keys, so every kind is tried with the full winning test.
  if (!counts.clean) {
    for (int k : kUsedKinds) {
      if (c[k] == 4) continue;
      ++c[k];
      Counts trial = counts;
      if (WinningForm(trial)) waits[n++] = k;
      --c[k];
    }
    waits[n] = -1;
    return n;
  }
  // Adding one tile changes one group: the other groups' table answers stay as they are.
  const uint8_t* bits = SuitBits();
  int key[3] = {SuitKey(c, 0), SuitKey(c, 1), SuitKey(c, 2)};
  int f[3] = {SuitFlags(bits, key[0]), SuitFlags(bits, key[1]), SuitFlags(bits, key[2])};
  const int honours = HonourBits(c);
  int pairs = PairCandidateCount(c);
  int orphan_kinds = 0, orphan_sum = 0;
  for (int k : kOrphanKinds) {
    orphan_kinds += c[k] > 0;
    orphan_sum += c[k];
  }
  // A kind with no tile of its own within two numbers would stay a lone tile: only the
  // thirteen orphans can use it.
  uint64_t suited = counts.present & kSuitKinds;
  // Spreads each tile by one and two numbers. A shift may spill into the next suit, 9 reaching 11
  // for example, but that costs only a needless test, since every candidate is checked below.
  uint64_t near = suited | suited << 1 | suited << 2 | suited >> 1 | suited >> 2;
  uint64_t candidates = (near & kSuitKinds) | (counts.present & kHonourKinds);
  // Thirteen orphan tiles may wait for a kind that is not in the hand at all, which the neighbour
  // rule would leave out.
  if (orphan_sum == 13) candidates |= kOrphanMask;
  for (uint64_t m = candidates; m; m &= m - 1) {
    int k = __builtin_ctzll(m);
    int have = c[k];
    if (have == 4) continue;
    bool win = false;
    bool orphan = kKinds.cls[k] & kOrphan;
    if (orphan_kinds + (orphan && have == 0) == 13 && orphan_sum + orphan == 14)
      win = true;
    else if (pairs + (have == 1) >= 7)
      win = true;
    else if (have < 4) {
      if (k < 30) {
        int s = k / 10;
        int g[3] = {f[0], f[1], f[2]};
        // One more tile raises a single base-5 digit, so only this suit has to be looked up again.
        g[s] = SuitFlags(bits, key[s] + kPow5[k % 10 - 1]);
        win = FourSetsFromBits(g[0], g[1], g[2], honours);
      } else {
        ++c[k];
        win = FourSetsFromBits(f[0], f[1], f[2], HonourBits(c));
        --c[k];
      }
    }
    if (win) waits[n++] = k;
  }
  waits[n] = -1;
  return n;
}

// Lists every reading with its scores and ends with an entry whose form is -1, so out needs one
// place more than the number of readings. A reading without yaku is still listed, with fu -1 and
// no points.
int DecomposeHand(const MahjongHand& hand, HandDecomposition* out) {
  Counts counts;
  CountConcealed(hand, counts, false);
  Reading readings[kMaxReadings];
  int n = Decompose(hand, counts, readings);
  SlotFacts facts;
  CollectSlots(hand, facts);
  for (int i = 0; i < n; ++i) {
    Reading& r = readings[i];
    ScoreReading(hand, facts, r);
    Reading priced = r;  // the fu is reported before rounding
    if (PointsOf(hand, priced)) {
      r.total = priced.total;
      r.dealer_share = priced.dealer_share;
      r.nondealer_share = priced.nondealer_share;
    }
    ToDecomposition(r, out[i]);
  }
  std::memset(out[n].v, 0, sizeof out[n].v);
  out[n].v[kDecForm] = -1;
  return n;
}

// Scores the hand into its own result fields and returns the total in hundreds, or 0 when it has
// no reading or no yaku. The results are cleared first, so a failed call leaves no old values
// behind.
int EvaluateHand(MahjongHand& hand) {
  for (auto& y : hand.yaku) y = YakuEntry();
  hand.fu = hand.han = hand.total = hand.dealer_share = hand.nondealer_share = 0;
  Counts counts;
  CountConcealed(hand, counts, false);
  Reading readings[kMaxReadings];
  int n = Decompose(hand, counts, readings);
  if (n == 0) return 0;
  SlotFacts facts;
  CollectSlots(hand, facts);
  int best = -1, best_total = 0, best_han = 0;
  for (int i = 0; i < n; ++i) {
    Reading& r = readings[i];
    ScoreReading(hand, facts, r);
    if (!PointsOf(hand, r)) break;  // a reading without yaku ends the examination
    // A later reading wins only if neither points nor han fall; on a full tie the later one is
    // taken.
    if (r.total >= best_total && r.han >= best_han) {
      best = i;
      best_total = r.total;
      best_han = r.han;
    }
  }
  if (best < 0) return 0;
  const Reading& r = readings[best];
  std::copy(std::begin(r.yaku), std::end(r.yaku), hand.yaku);
  hand.fu = r.fu;
  hand.han = r.han;
  hand.total = r.total;
  hand.dealer_share = r.dealer_share;
  hand.nondealer_share = r.nondealer_share;
  return r.total;
}

// Joins the open indicators and, after a reach, the hidden ones into a single list ending in -1.
// Without kan dora just the first of each kind is used. The limit leaves room for the terminator
// that DoraCount looks for.
void BuildDoraList(const int* dora, int dora_count, const int* ura, int ura_count, int reach, const MahjongRules& rules,
                   int* out) {
  int n = 0;
  const bool kan_dora = rules.AllowsKanDora();
  for (int i = 0; i < dora_count && dora[i] != -1 && n < kMaxDoraList - 1; ++i) {
    out[n++] = dora[i];
    if (!kan_dora) break;
  }
  if (reach && rules.AllowsUraDora()) {
    for (int i = 0; i < ura_count && ura[i] != -1 && n < kMaxDoraList - 1; ++i) {
      out[n++] = ura[i];
      if (!kan_dora) break;
    }
  }
  out[n] = -1;
}

}  // namespace vk
