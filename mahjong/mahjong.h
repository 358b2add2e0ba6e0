// Mahjong hand evaluation: tiles and kinds, the winning test, waits, readings, fu, yaku, dora and points.
#pragma once
#include <cstdint>

namespace vk {

// A tile is 10 * kind + copy. Kinds 1-9, 11-19, 21-29 are the suits, 31-34 the winds,
// 35-37 the dragons; 150 and 151 are the red fives; 600 marks an empty hand slot.
constexpr int kEmptySlot = 600;
constexpr int kKindCount = 40;
constexpr int kHandSlots = 14;
constexpr int kMaxDoraList = 32;  // indicators of both lists plus the end marker

inline int TileKind(int tile) { return tile / 10; }
// A value that counting accepts (the counting loops stop at anything else).
inline bool IsCountedTile(int tile) { return tile >= 0 && tile <= 399; }

bool IsTerminalKind(int kind);
bool IsTerminalOrHonourKind(int kind);
bool IsOrphanKind(int kind);
bool IsSimpleKind(int kind);
bool IsGreenKind(int kind);
bool IsHonourKind(int kind);
bool IsDragonKind(int kind);
int SetFuBase(int kind);      // 4 for terminals and honours, 2 for simples
int TerminalClass(int kind);  // for the outside-hand yaku
int DoraSuccessor(int kind);  // the kind an indicator of this kind points at; -1 for unused kinds

// The yaku are reported by their place in this table of 62 names (0 is the "other" entry).
constexpr int kYakuNameCount = 62;
enum YakuNumber {
  kYakuOther = 0,
  kYakuTenhou,
  kYakuChiihou,
  kYakuRenhou,
  kYakuNineGates,
  kYakuAllGreen,
  kYakuBigWheels,
  kYakuAllHonours,
  kYakuBigDragons,
  kYakuMillionStones,
  kYakuFourQuads,
  kYakuFourStepTriplets,
  kYakuAllTerminals,
  kYakuBigWinds,
  kYakuLittleWinds,
  kYakuFourConcealedSingle,
  kYakuFourConcealed,
  kYakuThirteenOrphans,
  kYakuFullFlush,
  kYakuHalfFlush,
  kYakuAllTerminalsHonours,
  kYakuTwoTwinRuns,
  kYakuPureOutside,
  kYakuThreeQuads,
  kYakuLittleDragons,
  kYakuThreeConcealed,
  kYakuThreeStepTriplets,
  kYakuAllTriplets,
  kYakuSevenPairs,
  kYakuStraight,
  kYakuThreeColourTriplets,
  kYakuThreeColourRuns,
  kYakuOutside,
  kYakuDoubleReach,
  kYakuHaitei,
  kYakuRinshan,
  kYakuAllSimples,
  kYakuPinfu,
  kYakuTwinRuns,
  kYakuReach,
  kYakuIppatsu,
  kYakuTsumo,
  kYakuDoubleEast,
  kYakuDoubleSouth,
  kYakuDoubleWest,
  kYakuDoubleNorth,
  kYakuEast,
  kYakuSouth,
  kYakuWest,
  kYakuNorth,
  kYakuWhite,
  kYakuGreen,
  kYakuRed,
  kYakuDora2,
  kYakuDora3,
  kYakuDora4,
  kYakuDora5,
  kYakuDora6,
  kYakuDora7,
  kYakuDora8,
  kYakuDoraBomb,
  kYakuDora1,
};
// The name of a yaku number as CP932 bytes ("" outside the table).
const char* YakuName(int number);
// The number of the first table name that is a prefix of the given CP932 name, or -1.
int YakuNumberOfName(const char* cp932);

// One entry of a hand's yaku list; number -1 marks a free entry.
struct YakuEntry {
  int number = -1;
  int han = 0;
  bool IsFree() const { return number < 0; }
  const char* Name() const { return number < 0 ? "" : YakuName(number); }
};
constexpr int kYakuListSize = 8;

// The rule options that the evaluation consults (copied from the table state).
struct MahjongRules {
  int options_on = 0;  // while 0 everything below is allowed and red fives do not count
  int open_all_simples = 1;
  int pinfu_on_tsumo = 1;
  int ura_dora = 1;
  int kan_dora = 1;
  int red_fives = 0;
  int players = 4;  // red fives always count with two players

  bool AllowsOpenAllSimples() const { return !options_on || open_all_simples; }
  bool AllowsPinfuOnTsumo() const { return !options_on || pinfu_on_tsumo; }
  bool AllowsUraDora() const { return !options_on || ura_dora; }
  bool AllowsKanDora() const { return !options_on || kan_dora; }
  bool CountsRedFives() const { return players == 2 || (options_on && red_fives); }
};

// A hand of fourteen slots: called melds in groups of three at the front, then the concealed
// tiles in ascending order, slot 13 the tile just drawn or claimed (or 600).
struct MahjongHand {
  int tiles[kHandSlots];
  int meld[kHandSlots];         // 0 concealed; 1,2,3 chi; 4 pon; 5 open quad; -1 closed quad
  int called_from[kHandSlots];  // 1 on the slot holding a claimed tile (display only)
  int tsumo = 0;
  int reach = 0;  // 0 none, 1 reach, 2 double reach
  int seat_wind = 0;
  int round_wind = 0;
  int rinshan = 0;
  int ippatsu = 0;
  int first_turn = 0;
  int haitei = 0;
  int dora[kMaxDoraList];  // indicator tiles, ended by -1
  MahjongRules rules;

  // Result of the last EvaluateHand: the chosen reading.
  YakuEntry yaku[kYakuListSize];
  int fu = 0;
  int han = 0;
  int total = 0;
  int dealer_share = 0;
  int nondealer_share = 0;

  MahjongHand();  // all slots 600 / 0, no dora
};

// One reading of a winning hand, 24 integers (see the field indices below).
struct HandDecomposition {
  int v[24];
};
enum DecompositionField {
  kDecForm = 0,
  kDecPairKind = 1,
  kDecPairFu = 2,
  kDecSetKind = 3,
  kDecSetType = 7,
  kDecSetOrigin = 11,
  kDecSetFu = 15,
  kDecFu = 19,
  kDecHan = 20,
  kDecTotal = 21,
  kDecDealerShare = 22,
  kDecNondealerShare = 23,
};
constexpr int kOriginRonTriplet = 99;
constexpr int kOriginClosedQuad = -2;
constexpr int kMaxReadings = 4;  // three four-sets readings or two and a special form, plus the end marker

// 0 no winning form, 1 four sets and a pair, 2 seven pairs, 3 thirteen orphans.
int IsWinningForm(const MahjongHand& hand);
// The kinds that complete the thirteen-tile hand (slot 13 ignored), ascending, ended by -1; returns their number.
// waits must hold at least 35 entries.
int FindWaits(const MahjongHand& hand, int* waits);
// The readings of a winning hand, ended by a form -1 marker; returns the number of readings.
// Each reading is scored as EvaluateHand scores it; its fu is given before rounding.
int DecomposeHand(const MahjongHand& hand, HandDecomposition* out /* kMaxReadings */);
// Total score in hundreds of points of the best reading (0 when no win or no yaku);
// the chosen reading's yaku list, fu, han, total and shares are left in the hand.
int EvaluateHand(MahjongHand& hand);
// Composes the indicator list (ended by -1) from the table's dora and ura dora lists (each
// ended by -1 or by its length).
void BuildDoraList(const int* dora, int dora_count, const int* ura, int ura_count, int reach, const MahjongRules& rules,
                   int* out /* kMaxDoraList */);

}  // namespace vk
