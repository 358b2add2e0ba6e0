// The system-call dispatcher: handlers by hash, argument reads, results and the waiting protocol.
#include <cstring>
#include <set>
#include <utility>

#include "core/machine.h"
#include "core/report.h"
#include "core/syscall.h"
#include "core/syscall_internal.h"

namespace vk {
namespace {
struct Entry {
  uint32_t hash;
  SystemCallKind kind;
  SystemCallHandler ordinary;
  SelfSettlingHandler settling;
  int fewest;  // arguments the call needs; a call given fewer is reported in development mode
};
// Open addressing over a power-of-two table; the hashes are CRCs, so their low
// bits spread well.
constexpr uint32_t kSlots = 2048;
Entry g_table[kSlots];
bool g_used[kSlots];

// The running call: index of the deepest argument and the count.
int g_arg_base = 0;
int g_arg_count = 0;
bool g_wait_again = false;

Entry* Find(uint32_t hash, bool insert) {
  uint32_t k = (hash ^ (hash >> 11)) & (kSlots - 1);
  for (uint32_t n = 0; n < kSlots; ++n, k = (k + 1) & (kSlots - 1)) {
    if (!g_used[k]) {
      if (!insert) return nullptr;
      g_used[k] = true;
      g_table[k] = Entry{hash, SystemCallKind::Ordinary, nullptr, nullptr, SystemCallMinArgs(hash)};
      return &g_table[k];
    }
    if (g_table[k].hash == hash) return &g_table[k];
  }
  return nullptr;
}

const ScriptValue* Arg(int index) {
  if (index < 0 || index >= g_arg_count) return nullptr;
  ScriptThread* t = CurrentThread();
  int idx = g_arg_base + g_arg_count - 1 - index;
  if (!t || idx < 0 || idx >= t->frames[t->frame_index].sp) return nullptr;
  return &t->stack[idx];
}

// Calls given too few arguments that are waiting: their next runs are the same call, reported once.
std::set<std::pair<const ScriptThread*, CodeAddress>> g_short_waiting;

// In development mode a call given fewer arguments than it needs is a script error; the handler then runs
// with the default values (0, 0.0, the empty text) in the place of the missing ones.
void ReportTooFewArguments(const Entry& e, int argc) {
  const SystemCallInfo* info = FindSystemCallByHash(e.hash);
  VmError("%s : 引数が足りません（%d 個必要なところに %d 個）", info ? info->name : "?", e.fewest, argc);
}
}  // namespace

void RegisterSystemCall(uint32_t hash, SystemCallHandler handler, SystemCallKind kind) {
  Entry* e = Find(hash, true);
  e->kind = kind;
  e->ordinary = handler;
  e->settling = nullptr;
}

void RegisterSelfSettlingCall(uint32_t hash, SelfSettlingHandler handler) {
  Entry* e = Find(hash, true);
  e->kind = SystemCallKind::SelfSettling;
  e->ordinary = nullptr;
  e->settling = handler;
}

bool HasSystemCall(uint32_t hash) { return Find(hash, false) != nullptr; }

void ClearSystemCalls() {
  std::memset(g_used, 0, sizeof g_used);
}

int32_t ArgInt(int index) {
  const ScriptValue* v = Arg(index);
  return v ? v->i : 0;
}

float ArgFloat(int index) {
  const ScriptValue* v = Arg(index);
  return v ? v->f : 0.0f;
}

const char* ArgText(int index) {
  const ScriptValue* v = Arg(index);
  return v && v->type == kTypeString ? v->s->text : "";
}

StringObject* ArgString(int index) {
  const ScriptValue* v = Arg(index);
  return v && v->type == kTypeString ? v->s : nullptr;
}

ArrayObject* ArgArray(int index) {
  const ScriptValue* v = Arg(index);
  return v && v->type >= kTypeIntArray && v->type <= kTypeStringArray ? v->a : nullptr;
}

int ArgType(int index) {
  const ScriptValue* v = Arg(index);
  return v ? v->type : -1;
}

void ReturnInt(int32_t value) { PushInt(value); }
void ReturnFloat(float value) { PushFloat(value); }
void ReturnText(std::string_view cp932) { PushString(cp932); }
void ReturnArray(ArrayObject* array, int type) { PushObject(type, array); }

void WaitAgain() {
  g_wait_again = true;
  SetRunResult(kRunYield);
  CurrentFrame().code -= 8;
}

void DispatchSystemCall(uint32_t hash, int argc, int keep) {
  ScriptThread* t = CurrentThread();
  int base = t->frames[t->frame_index].sp - argc;
  Entry* e = Find(hash, false);
  int saved_base = g_arg_base, saved_count = g_arg_count;
  g_arg_base = base;
  g_arg_count = argc;
  bool short_call = e && argc < e->fewest && !IsReleaseMode();
  std::pair<const ScriptThread*, CodeAddress> site;
  if (short_call) {
    site = {t, t->frames[t->frame_index].code};
    if (!g_short_waiting.count(site)) ReportTooFewArguments(*e, argc);
    g_short_waiting.erase(site);
  }
  if (e && e->kind == SystemCallKind::SelfSettling) {
    e->settling(argc, keep);
    g_arg_base = saved_base;
    g_arg_count = saved_count;
    return;
  }
  if (e && e->ordinary) {
    g_wait_again = false;
    e->ordinary(argc);
    bool waiting = g_wait_again;
    g_wait_again = false;
    g_arg_base = saved_base;
    g_arg_count = saved_count;
    if (waiting) {
      if (short_call) {
        if (g_short_waiting.size() >= 256) g_short_waiting.clear();  // threads that ended while waiting
        g_short_waiting.insert(site);
      }
      return;
    }
  } else {
    g_arg_base = saved_base;
    g_arg_count = saved_count;
    VmError("組み込み関数[%08X]は定義されていません", hash);
    PushInt(0);
  }
  // Settle: the result replaces the arguments (keep 0) or everything goes (keep 1).
  t = CurrentThread();
  CallFrame& f = t->frames[t->frame_index];
  ScriptValue* S = t->stack;
  if (base < 0) base = 0;
  if (f.sp <= base) {  // a handler that pushed no result
    base = f.sp;
    PushInt(0);
    S = t->stack;
  }
  if (keep == 0) {
    for (int k = base; k < f.sp - 1; ++k) DestroySlot(S[k]);
    S[base] = S[f.sp - 1];
    f.sp = base + 1;
  } else {
    for (int k = f.sp - 1; k >= base; --k) DestroySlot(S[k]);
    f.sp = base;
  }
}

}  // namespace vk
