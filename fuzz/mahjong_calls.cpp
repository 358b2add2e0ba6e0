// Fuzz target: the mahj_* system calls in random order with random arguments, over table variables a
// hostile script declared with any size or type (or not at all) and filled with anything, edited
// between the calls. Every call must leave exactly one result and keep the wall whole.
#include "mahjong/mahjong_calls.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/machine.h"
#include "core/report.h"
#include "core/scheduler.h"
#include "core/syscall.h"
#include "core/syscall_internal.h"
#include "core/text.h"
#include "core/value.h"
#include "mahjong/table.h"
#include "tests/mahjong/table_variables.h"
#include "fuzz/byte_reader.h"

namespace {

// The table variables with the sizes the scripts declare (0 for an integer).
const auto& kVariables = vk::test::kTableVariables;
constexpr int kVariableCount = int(sizeof kVariables / sizeof kVariables[0]);

struct Reader : ByteReader {
  // Mostly plausible table values, sometimes anything.
  int32_t Value() {
    uint8_t b = Byte();
    if (b < 160) return int32_t(b) * 2 + Byte() % 2 - 2;  // tiles of the lower kinds, flags, seats
    if (b < 200) return 10 * (b - 160) + Byte() % 4;      // any tile of the set
    if (b < 230) return 600;
    if (b < 240) return -1;
    return int32_t(Word());
  }
};

uint8_t g_code[16];
std::vector<uint32_t> g_calls;
uint32_t g_seed;
int FuzzRandom() {
  g_seed = g_seed * 1103515245u + 12345u;
  return int(g_seed >> 1);
}

void Setup() {
  vk::SetSandboxMode(true);
  vk::SetRunMode(vk::RunMode::Release);
  vk::RegisterMahjongSystemCalls();
  vk::TableInit(vk::EternalTable());
  vk::TableInit(vk::GlobalTable());
  vk::SetCurrentThread(vk::CreateThread(0));
  int count = 0;
  const vk::SystemCallInfo* list = vk::SystemCallList(&count);
  for (int i = 0; i < count; ++i)
    if (std::strncmp(list[i].name, "mahj_", 5) == 0) g_calls.push_back(list[i].hash);
  if (g_calls.size() != 29) __builtin_trap();
}

void Declare(Reader& in) {
  vk::TableClear(vk::EternalTable());
  vk::TableClear(vk::GlobalTable());
  for (const auto& [name, size] : kVariables) {
    uint8_t shape = in.Byte();
    if (shape % 16 == 0) continue;  // not declared
    vk::ScriptValue* v = vk::TableAppend(name[0] == '#' ? vk::EternalTable() : vk::GlobalTable());
    v->hash = vk::NameHash(name);
    v->scope = name[0] == '#' ? vk::kScopeEternal : vk::kScopeGlobal;
    bool as_array = size > 0;
    if (shape % 16 == 1) as_array = !as_array;  // the wrong type
    if (!as_array) {
      v->type = vk::kTypeInt;
      v->i = in.Value();
      continue;
    }
    int n = size > 0 ? size : 3;
    if (shape % 16 == 2) n = in.Byte() % (n + 1);  // too short (or empty)
    if (shape % 16 == 3) n += in.Byte() % 20;      // longer
    int dim1 = (shape / 16) % 3 == 0 && n % 3 == 0 && n > 0 ? 3 : 1;
    v->type = vk::kTypeIntArray;
    v->a = vk::NewArray(0, 1, dim1, n / dim1);
    for (int i = 0; i < v->a->count; ++i) v->a->elements[i].i = in.Value();
  }
}

// One element (or integer) of a declared variable set to a fresh value.
void Edit(Reader& in) {
  const auto& [name, size] = kVariables[in.Byte() % kVariableCount];
  vk::VariableTable& t = name[0] == '#' ? vk::EternalTable() : vk::GlobalTable();
  for (int i = 0; i < t.count; ++i) {
    vk::ScriptValue& v = t.slots[i];
    if (v.hash != vk::NameHash(name)) continue;
    if (v.type == vk::kTypeInt) v.i = in.Value();
    if (v.type == vk::kTypeIntArray && v.a->count > 0) v.a->elements[in.Byte() % v.a->count].i = in.Value();
  }
}

void Call(Reader& in) {
  uint32_t hash = g_calls[in.Byte() % g_calls.size()];
  int args = in.Byte() % 4;
  vk::ScriptThread* t = vk::CurrentThread();
  int sp0 = vk::CurrentFrame().sp;
  t->frames[t->frame_index].code = g_code + 8;
  for (int i = 0; i < args; ++i) {
    uint8_t b = in.Byte();
    vk::PushInt(b < 128 ? int(b % 8) - 2 : b < 200 ? int(b) * 2 - 256 : in.Value());
  }
  vk::DispatchSystemCall(hash, args, 0);
  // exactly one result, an integer
  if (vk::CurrentFrame().sp != sp0 + 1 || vk::Top().type != vk::kTypeInt) __builtin_trap();
  vk::Pop();
}

// The wall never holds a tile twice and its counts follow its contents.
void CheckWall() {
  const vk::Wall& w = vk::MahjongWall();
  if (w.size != 0 && w.size != 136 && w.size != 108) __builtin_trap();
  if (w.pos < 0 || w.pos > w.size) __builtin_trap();
  bool seen[400] = {};
  int left[vk::kKindCount] = {}, free[vk::kKindCount] = {};
  for (int i = w.pos; i < w.size; ++i) {
    int tile = w.tiles[i];
    if (tile < 0 || tile >= 380 || seen[tile]) __builtin_trap();
    seen[tile] = true;
    ++left[tile / 10];
    if (!w.reserved[i]) ++free[tile / 10];
  }
  for (int k = 0; k < vk::kKindCount; ++k)
    if (left[k] != w.left_count[k] || free[k] != w.free_count[k]) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (Setup(), true);
  (void)ready;
  Reader in{{data, size}};
  g_seed = in.Byte() | in.Byte() << 8;
  vk::SetMahjongRandom(FuzzRandom);
  vk::ResetExchangeNotices();
  vk::MahjongWorkingTable() = vk::MahjongTable();
  vk::MahjongWall() = vk::Wall();
  Declare(in);
  for (int step = 0; step < 300 && in.n > 0; ++step) {
    if (in.Byte() % 4 == 0) Edit(in);
    Call(in);
    CheckWall();
  }
  vk::TableClear(vk::EternalTable());
  vk::TableClear(vk::GlobalTable());
  vk::SetMahjongRandom(nullptr);
  return 0;
}
