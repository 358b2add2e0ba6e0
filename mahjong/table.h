// The mahjong table state (a working copy of the scripts' table variables), the wall, and the
// dealing, opponent and meld operations that act on them.
#pragma once
#include <cstdint>

#include "mahjong/mahjong.h"

namespace vk {

constexpr int kComCount = 3;
constexpr int kPlayerIndex = 3;  // the player's index in every mode; COMs are 0 to players - 2
constexpr int kDiscardRow = 40;
constexpr int kDoraSlots = 12;
constexpr int kWallCapacity = 150;

// Every table variable the scripts share with the module, under the engine's own names.
struct MahjongTable {
  int my_score = 0;
  int my_pre_te[14] = {};
  int my_naki_flag[14] = {};
  int my_naki_flag2[14] = {};
  int my_sute[kDiscardRow] = {};
  int my_is_reach = 0;
  int my_reach_cyokugo = 0;
  int my_kaze = 0;
  int my_luck = 0;
  int my_unluck = 0;
  int tatioya = 0;
  int ba_kaze = 0;
  int ba_mawari = 0;
  int kan_kazu = 0;
  int ba_100ten = 0;
  int ba_1000ten = 0;
  int dora[kDoraSlots] = {};
  int dora_ura[kDoraSlots] = {};
  int maj_mode = 4;
  int pi_tumo_nokori = 0;
  int reach_sel_stat[14] = {};
  int com_end[kComCount * 14] = {};
  int com_endnaki[kComCount * 14] = {};
  int com_end2[kComCount * 14] = {};
  int com_endnaki2[kComCount * 14] = {};
  int com_pre_te[kComCount * 14] = {};
  int com_naki_flag[kComCount * 14] = {};
  int com_naki_flag2[kComCount * 14] = {};
  int com_sute[kComCount * kDiscardRow] = {};
  int com_do_reach[kComCount] = {};
  int com_do_naki[kComCount] = {};
  int com_te_susunda[kComCount] = {};
  int com_is_tenpai[kComCount] = {};
  int com_yuusen = 0;
  int com_score[kComCount] = {};
  int com_kaze[kComCount] = {};
  int com_is_reach[kComCount] = {};
  int com_reach_cyokugo[kComCount] = {};
  int com_id[kComCount] = {};
  int com_lvl[kComCount] = {};
  int com_tuyosa[kComCount] = {};
  int com_luck[kComCount] = {};
  int com_unluck[kComCount] = {};
  int ply_luck_seed[kComCount + 1] = {};
  int ply_unluck_seed[kComCount + 1] = {};
  int is_tumo_not_wait = 0;
  int is_quit = 0;
  int winner = 0;
  int is_kandora_akero = 0;
  int is_tenho = 0;
  int is_haitei = 0;
  int is_tumo = 0;
  int is_kan_cyokugo = 0;
  int last_sute = 0;
  int last_sute_pl = 0;
  int kuitan = 1;
  int tumopin = 1;
  int uradora = 1;
  int kandora = 1;
  int akau = 0;
  int dobon = 0;
  int tonnan = 0;
  int syairi = 0;
  int oyanagare = 0;
  int con_en = 0;
  int in_suv = 0;
  int yaku_no[8] = {};
  int yaku_han[8] = {};
  int yaku_fu_total = 0;
  int yaku_han_total = 0;
  int yaku_man_total = 0;
  int yaku_score = 0;
  int yaku_score_oya = 0;
  int yaku_score_ko = 0;
  int yaku_is_tumo = 0;
  int yaku_is_reach = 0;
  int yaku_my_kaze = 0;

  int Players() const { return maj_mode == 2 || maj_mode == 3 ? maj_mode : 4; }
  int ComCount() const { return Players() - 1; }
  bool ValidPlayer(int p) const { return p == kPlayerIndex || (p >= 0 && p < ComCount()); }
  MahjongRules Rules() const;
};

// The wall: tiles in drawing order with the flags of the tiles held back for the priority COM.
struct Wall {
  int tiles[kWallCapacity];
  uint8_t reserved[kWallCapacity];
  int pos = 0;
  int size = 0;                // 136, or 108 with three players; 0 before the first build
  int free_count[kKindCount];  // per kind: in the wall, not drawn, not reserved
  int left_count[kKindCount];  // per kind: in the wall, not drawn
  Wall();
};

// Adds to a counter the scripts own, wrapping like the 32-bit integers of the script machine.
inline int AddWrapped(int value, int delta) { return int(uint32_t(value) + uint32_t(delta)); }

// The random source of the dealer (the engine's generator unless a test installs another).
using MahjongRandomFn = int (*)();
void SetMahjongRandom(MahjongRandomFn fn);  // null restores the engine's generator
int MahjongRandom();

// Copies of each kind in the tile set of a mode (the three-player set has no characters 2 to 8).
int TileSetCopies(int kind, int players);

// Wall.
void BuildWall(MahjongTable& t, Wall& w);
int DrawTile(Wall& w);  // -1 when no unreserved tile is left
// Puts a drawn tile back at a random undrawn position. False (nothing changes) when the tile
// is not of the tile set or is still in the wall, so no tile can ever be in it twice.
bool ReturnTile(Wall& w, int tile);
void ReserveKind(Wall& w, int kind);
int PullKind(Wall& w, int kind, bool priority);

// Seats and deals.
void AssignSeatWinds(MahjongTable& t);
void DealPlayer(MahjongTable& t, Wall& w);
void DealTargets(MahjongTable& t, Wall& w, int difficulty);

// The hand of a player index as the evaluation sees it (dora list and rules included).
MahjongHand HandOf(const MahjongTable& t, int player);
int* HandTiles(MahjongTable& t, int player);       // 14 slots
int* HandMelds(MahjongTable& t, int player);       // 14 meld flags
int* HandClaimMarks(MahjongTable& t, int player);  // 14 claimed-tile marks
int* DiscardRow(MahjongTable& t, int player);      // 40 discards ended by -1

// Opponents.
void ComShowHand(MahjongTable& t, int com);
int ComDraw(MahjongTable& t, Wall& w, int com);
int ComDiscardSlot(MahjongTable& t, int com);
int ComCallTriplet(MahjongTable& t, Wall& w, int com);
int ComCallRun(MahjongTable& t, Wall& w, int com);
int ComMakeReady(MahjongTable& t, Wall& w, int com, int tile);
int ComComplete(MahjongTable& t, Wall& w, int com);
int PlayerDraw(MahjongTable& t, Wall& w);
void NewDoraIndicators(MahjongTable& t, Wall& w);
int SettleExhaustiveDraw(MahjongTable& t);

// Position (0 to 2) of the claimed-tile mark in a called triplet's group.
int ClaimMarkPosition(const MahjongTable& t, int caller, int discarder);

// Hand operations of the system calls.
void SortHand(MahjongTable& t, int player);
int ReachCandidates(MahjongTable& t);
int CanKan(MahjongTable& t, int mode);
// The meld calls check the hand first: -1 / false when the tiles are not there (nothing changes).
int DeclareKan(MahjongTable& t, int player, int tile);  // 1 closed, 0 open
bool DeclarePon(MahjongTable& t, int player, int tile);
bool DeclareChi(MahjongTable& t, int player, int tile, int lowest_kind);
// Writes the result variables from an evaluated hand.
void PublishResult(MahjongTable& t, const MahjongHand& h);
int IsFuriten(MahjongTable& t, int player);

}  // namespace vk
