// The mahj_* system calls: each copies the table in from the scripts' variables, does its work and copies it back.
#include "mahjong/mahjong_calls.h"

#include <string>

#include "core/report.h"
#include "core/syscall.h"
#include "core/text.h"

namespace vk {
namespace {

// The one working copy shared by the handlers. It outlives a call, so a value whose script
// variable is missing carries over from the call before.
MahjongTable g_table;
// The wall is not part of the exchange with the scripts: it exists only here, so tiles drawn or
// returned stay so even when a call is refused.
Wall g_wall;
// Written by mahj_player_wins and mahj_evaluate and read by mahj_publish_result, so one of those
// two has to run before publishing.
MahjongHand g_last;
int g_difficulty = 0;
int g_speed = 1;  // the menu's default is "normal"

// The message is a UTF-8 literal and is converted before it joins the format. The value is filled
// in by ScriptError, so neither the call name nor the message may contain a percent sign.
void Report(const char* call, const char* what_utf8, int value) {
  std::string format = std::string(call) + " : " + Utf8ToCp932(what_utf8) + " (%d)";
  ScriptError(format.c_str(), value);
}

// Copy-in at the start of a call; copy-back at its end unless the call was refused.
class Exchange {
 public:
  // Handlers construct this before they touch the table; otherwise they would work on the values
  // left by the previous call.
  explicit Exchange(const char* call) : call_(call) { CopyTableIn(g_table); }
  ~Exchange() {
    // After a refusal the scripts' variables keep their old values, and the next copy-in
    // overwrites whatever was changed in g_table.
    if (!refused_) CopyTableBack(g_table);
  }
  MahjongTable& t() { return g_table; }
  // A player index of the mode (COMs 0 to players - 2, the player 3).
  bool Player(int p) { return Check(g_table.ValidPlayer(p), "プレイヤー番号が不正です", p); }
  // Handlers use the result as a guard, because the COM functions compute row offsets from the
  // index without checking it themselves.
  bool Com(int c) { return Check(c >= 0 && c < g_table.ComCount(), "COM番号が不正です", c); }
  // 379 is the top of kind 37, the last dragon. The empty-slot value 600 is therefore refused as
  // an argument.
  bool Tile(int v) { return Check(v >= 0 && v <= 379, "牌の値が不正です", v); }
  // Returning the condition lets handlers chain checks with &&, so the first failure is reported
  // and the later ones are not evaluated.
  bool Check(bool ok, const char* what, int value) {
    if (!ok) Refuse(what, value);
    return ok;
  }
  // May also be called after the work was tried: the flag is read only when the exchange is
  // destroyed.
  void Refuse(const char* what, int value) {
    refused_ = true;
    Report(call_, what, value);
  }

 private:
  // Only the pointer is kept, so the name must outlive the exchange; the handlers pass string
  // literals.
  const char* call_;
  bool refused_ = false;
};

// Pon and chi claim a discard into slot 13: refused while a drawn tile is held there.
bool DrawnTileHeld(Exchange& x, int p) {
  int held = HandTiles(x.t(), p)[13];
  if (held == kEmptySlot) return false;
  x.Refuse("ツモ牌があるので鳴けません", held);
  return true;
}

// Here and in the other handlers the int parameter is ignored; script arguments are read with
// ArgInt.
void DealTargetsCall(int) {
  Exchange x("mahj_deal_targets");
  DealTargets(x.t(), g_wall, g_difficulty);
  ReturnInt(0);
}
// The two menu settings are not table state, so no exchange is needed to return them.
void DifficultyCall(int) { ReturnInt(g_difficulty); }
void SpeedCall(int) { ReturnInt(g_speed); }
void BuildWallCall(int) {
  Exchange x("mahj_build_wall");
  int mode = x.t().maj_mode;
  // The wall is left as it was when the player count is outside 2 to 4.
  if (x.Check(mode >= 2 && mode <= 4, "人数が不正です", mode)) BuildWall(x.t(), g_wall);
  ReturnInt(0);
}
void SeatWindsCall(int) {
  Exchange x("mahj_seat_winds");
  AssignSeatWinds(x.t());
  ReturnInt(0);
}
void DealPlayerCall(int) {
  Exchange x("mahj_deal_player");
  DealPlayer(x.t(), g_wall);
  ReturnInt(0);
}
void SortHandCall(int) {
  Exchange x("mahj_sort_hand");
  if (x.Player(ArgInt(0))) SortHand(x.t(), ArgInt(0));
  ReturnInt(0);
}
void DrawCall(int) {
  Exchange x("mahj_draw");
  ReturnInt(DrawTile(g_wall));
}
void PlayerDrawCall(int) {
  Exchange x("mahj_player_draw");
  ReturnInt(PlayerDraw(x.t(), g_wall));
}
void ReturnTileCall(int) {
  Exchange x("mahj_return_tile");
  int tile = ArgInt(0);
  // a tile still in the wall (or never drawn) cannot go back: the wall would hold it twice
  if (x.Tile(tile) && !ReturnTile(g_wall, tile)) x.Refuse("山に戻せない牌です", tile);
  ReturnInt(0);
}
void NewDoraCall(int) {
  Exchange x("mahj_new_dora");
  NewDoraIndicators(x.t(), g_wall);
  ReturnInt(0);
}
void ComDrawCall(int) {
  Exchange x("mahj_com_draw");
  int c = ArgInt(0);
  // The return value is set before x goes out of scope, so the copy-back is the last step of the
  // call.
  ReturnInt(x.Com(c) ? ComDraw(x.t(), g_wall, c) : 0);
}
void ComDiscardSlotCall(int) {
  Exchange x("mahj_com_discard_slot");
  int c = ArgInt(0);
  ReturnInt(x.Com(c) ? ComDiscardSlot(x.t(), c) : 0);
}
void ComReadyCall(int) {
  Exchange x("mahj_com_ready");
  int c = ArgInt(0), tile = ArgInt(1);
  ReturnInt(x.Com(c) && x.Tile(tile) ? ComMakeReady(x.t(), g_wall, c, tile) : 0);
}
void ComCompleteCall(int) {
  Exchange x("mahj_com_complete");
  int c = ArgInt(0);
  ReturnInt(x.Com(c) ? ComComplete(x.t(), g_wall, c) : 0);
}
void ComShowCall(int) {
  Exchange x("mahj_com_show");
  int c = ArgInt(0);
  if (x.Com(c)) ComShowHand(x.t(), c);
  ReturnInt(0);
}
void ComPonCall(int) {
  Exchange x("mahj_com_pon");
  int c = ArgInt(0);
  ReturnInt(x.Com(c) ? ComCallTriplet(x.t(), g_wall, c) : 0);
}
void ComChiCall(int) {
  Exchange x("mahj_com_chi");
  int c = ArgInt(0);
  ReturnInt(x.Com(c) ? ComCallRun(x.t(), g_wall, c) : 0);
}
void PlayerWinsCall(int) {
  Exchange x("mahj_player_wins");
  // Evaluation works on a copy: the table is not changed, and the yaku list and points wait in
  // g_last until they are published.
  g_last = HandOf(x.t(), kPlayerIndex);
  ReturnInt(EvaluateHand(g_last) > 0 ? 1 : 0);
}
void EvaluateCall(int) {
  Exchange x("mahj_evaluate");
  int p = ArgInt(0);
  if (!x.Player(p)) return ReturnInt(0);
  g_last = HandOf(x.t(), p);
  ReturnInt(EvaluateHand(g_last));
}
void PublishCall(int) {
  Exchange x("mahj_publish_result");
  PublishResult(x.t(), g_last);
  ReturnInt(0);
}
void WaitCountCall(int) {
  Exchange x("mahj_wait_count");
  int p = ArgInt(0);
  if (!x.Player(p)) return ReturnInt(0);
  // FindWaits asks for room for at least 35 entries, end marker included.
  int waits[40];
  ReturnInt(FindWaits(HandOf(x.t(), p), waits));
}
void FuritenCall(int) {
  Exchange x("mahj_furiten");
  int p = ArgInt(0);
  ReturnInt(x.Player(p) ? IsFuriten(x.t(), p) : 0);
}
void ReachCandidatesCall(int) {
  Exchange x("mahj_reach_candidates");
  ReturnInt(ReachCandidates(x.t()));
}
void CanKanCall(int) {
  Exchange x("mahj_can_kan");
  ReturnInt(CanKan(x.t(), ArgInt(0)));
}
void KanCall(int) {
  Exchange x("mahj_kan");
  int p = ArgInt(0), tile = ArgInt(1);
  if (!x.Player(p) || !x.Tile(tile)) return ReturnInt(0);
  // A negative result comes before DeclareKan has changed anything. 1 means a closed quad; 0 means
  // one made with a discard or added to a pon.
  int r = DeclareKan(x.t(), p, tile);
  if (r < 0) {
    x.Refuse("槓できる牌がありません", tile);
    r = 0;
  }
  ReturnInt(r);
}
void PonCall(int) {
  Exchange x("mahj_pon");
  int p = ArgInt(0), tile = ArgInt(1);
  // The order matters: the player index must be valid before DrawnTileHeld reads that hand, and
  // because the chain stops early a call gets a single report.
  if (x.Player(p) && x.Tile(tile) && !DrawnTileHeld(x, p) && !DeclarePon(x.t(), p, tile))
    x.Refuse("ポンできる牌がありません", tile);
  ReturnInt(0);
}
void ChiCall(int) {
  Exchange x("mahj_chi");
  // The third argument is a kind, not a tile: claiming tile 52 with lowest 4 makes the run 4, 5,
  // 6. DeclareChi checks its range.
  int p = ArgInt(0), tile = ArgInt(1), lowest = ArgInt(2);
  if (x.Player(p) && x.Tile(tile) && !DrawnTileHeld(x, p) && !DeclareChi(x.t(), p, tile, lowest))
    x.Refuse("チーできる牌がありません", tile);
  ReturnInt(0);
}
void ExhaustiveDrawCall(int) {
  Exchange x("mahj_exhaustive_draw");
  ReturnInt(SettleExhaustiveDraw(x.t()));
}

struct CallEntry {
  uint32_t hash;
  SystemCallHandler handler;
};
// Handlers are reached by hash alone, so a new call needs a row here besides its function.
constexpr CallEntry kCalls[] = {
    {0x269BDA78, DealTargetsCall},
    {0x0692314A, DifficultyCall},
    {0x140C298E, SpeedCall},
    {0xFAF17B1C, BuildWallCall},
    {0x1F5A14D4, SeatWindsCall},
    {0xF5E5BE93, DealPlayerCall},
    {0xEBB5886C, SortHandCall},
    {0x62442EC6, DrawCall},
    {0xD583668C, PlayerDrawCall},
    {0xDA60F137, ReturnTileCall},
    {0x2E99E98C, NewDoraCall},
    {0xF0FD9886, ComDrawCall},
    {0x45E32EA6, ComDiscardSlotCall},
    {0xBEF4EDFA, ComReadyCall},
    {0x0D36E2A7, ComCompleteCall},
    {0xBB9D7A7F, ComShowCall},
    {0xCA5C98F2, ComPonCall},
    {0xFB7FB744, ComChiCall},
    {0x5C9761C5, PlayerWinsCall},
    {0xAEFC64DA, EvaluateCall},
    {0xE316A8F2, PublishCall},
    {0x23D5D11D, WaitCountCall},
    {0x6DDEB30E, FuritenCall},
    {0x2C18D5A9, ReachCandidatesCall},
    {0xB758AC4E, CanKanCall},
    {0x850EECF4, KanCall},
    {0xD481E1A2, PonCall},
    {0xE5A2CE14, ChiCall},
    {0x50CD2DCA, ExhaustiveDrawCall},
};

}  // namespace

void RegisterMahjongSystemCalls() {
  for (const CallEntry& c : kCalls) RegisterSystemCall(c.hash, c.handler);
}

// Out-of-range values are clamped, not refused: 7 becomes 4 and -1 becomes 0. The value reaches
// the game when mahj_deal_targets is called.
void SetMahjongDifficulty(int difficulty) { g_difficulty = difficulty < 0 ? 0 : difficulty > 4 ? 4 : difficulty; }
int MahjongDifficulty() { return g_difficulty; }
void SetMahjongSpeed(int speed) { g_speed = speed < 0 ? 0 : speed > 3 ? 3 : speed; }
int MahjongSpeed() { return g_speed; }

// This and the next two hand out references to the live state, not copies. Changes made to the
// table through it are overwritten by the next copy-in wherever the script variable exists.
MahjongTable& MahjongWorkingTable() { return g_table; }
Wall& MahjongWall() { return g_wall; }
MahjongHand& LastEvaluatedHand() { return g_last; }

}  // namespace vk
