// Fuzz target: hands and table states as hostile scripts could leave them, through evaluation and every table
// operation.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "mahjong/table.h"

namespace {

// The input and read position are globals because the random callback takes no arguments yet draws
// from the same bytes.
size_t g_pos;
const uint8_t* g_data;
size_t g_size;

// Past the end it returns 0 without moving, so callers need no length checks.
int Next() {
  if (g_pos >= g_size) return 0;
  return g_data[g_pos++];
}
int NextInt() {
  // Bytes below 200 give even numbers from -20 to 378, bytes from 200 to 249 give 600, and the
  // last six values take four more bytes as a raw integer.
  int b = Next();
  // mostly plausible values, sometimes anything
  if (b < 200) return b * 2 - 20;
  if (b < 250) return 600;
  return (Next() << 24) | (Next() << 16) | (Next() << 8) | Next();
}
int g_rand_state = 1;
// Results lie between 0 and 32767. The counter fills the low seven bits, so the numbers keep
// changing even after the input has run out.
int FuzzRandom() { return Next() * 128 + (g_rand_state++ & 127); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  g_data = data;
  g_size = size;
  g_pos = 0;
  vk::SetMahjongRandom(FuzzRandom);

  vk::MahjongHand h;
  for (int i = 0; i < vk::kHandSlots; ++i) {
    h.tiles[i] = NextInt();
    // The remainder keeps the sign of the byte, so the values run from -7 to 5.
    h.meld[i] = int8_t(Next()) % 7 - 1;
  }
  for (int i = 0; i < 4; ++i) h.dora[i] = NextInt();
  h.seat_wind = Next() % 6 - 1;
  h.round_wind = Next() % 6 - 1;
  h.tsumo = Next() & 1;
  h.reach = Next() % 4;
  int waits[40];
  vk::FindWaits(h, waits);
  vk::IsWinningForm(h);
  vk::HandDecomposition d[vk::kMaxReadings + 1];
  vk::DecomposeHand(h, d);
  vk::EvaluateHand(h);

  vk::MahjongTable t;
  // The whole table is overwritten as a row of ints, which only works while it holds plain integer
  // fields; a member owning memory would be corrupted.
  int* fields = reinterpret_cast<int*>(&t);
  const size_t n = sizeof(t) / sizeof(int);
  for (size_t i = 0; i < n; ++i) fields[i] = NextInt();
  // Set after the fill, which would overwrite it, and before the wall is built from the table; the
  // range is 2 to 4.
  t.maj_mode = 2 + Next() % 3;
  vk::Wall w;
  vk::BuildWall(t, w);
  // Each round takes at least one byte, so the loop ends with the input.
  while (g_pos < g_size) {
    int op = Next() % 20, a = Next() % 4;
    if (a == 3 && a >= t.ComCount()) a = 3;
    // Computer operations run only for a seat below the table's count. Sorting and declaring use
    // the player's index instead when the seat is out of range.
    bool com = a < t.ComCount();
    int tile = Next() * 2;
    switch (op) {
      case 0:
        vk::DealTargets(t, w, Next());
        break;
      case 1:
        vk::DrawTile(w);
        break;
      case 2:
        vk::ReturnTile(w, tile);
        break;
      case 3:
        if (com) vk::ComDraw(t, w, a);
        break;
      case 4:
        if (com) vk::ComCallTriplet(t, w, a);
        break;
      case 5:
        if (com) vk::ComCallRun(t, w, a);
        break;
      case 6:
        if (com) vk::ComMakeReady(t, w, a, tile);
        break;
      case 7:
        if (com) vk::ComComplete(t, w, a);
        break;
      case 8:
        if (com) vk::ComShowHand(t, a);
        break;
      case 9:
        vk::PlayerDraw(t, w);
        break;
      case 10:
        vk::NewDoraIndicators(t, w);
        break;
      case 11:
        vk::SettleExhaustiveDraw(t);
        break;
      case 12:
        vk::SortHand(t, com ? a : vk::kPlayerIndex);
        break;
      case 13:
        vk::ReachCandidates(t);
        break;
      case 14:
        vk::CanKan(t, Next() & 1);
        break;
      case 15:
        vk::DeclareKan(t, com ? a : vk::kPlayerIndex, tile);
        break;
      case 16:
        vk::DeclarePon(t, com ? a : vk::kPlayerIndex, tile);
        break;
      case 17:
        vk::DeclareChi(t, com ? a : vk::kPlayerIndex, tile, Next() % 40);
        break;
      case 18:
        vk::PublishResult(t, h);
        // The hand comes from the start of the run, so it need not match anything on the table.
        break;
      case 19:
        vk::AssignSeatWinds(t);
        vk::DealPlayer(t, w);
        break;
    }
  }
  // The callback reads the caller's buffer through the globals, so it is taken out before that
  // buffer goes away.
  vk::SetMahjongRandom(nullptr);
  return 0;
}
