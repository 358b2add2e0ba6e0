// The current thread's value stack, call frames and variable access.
#include "core/machine.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <cstring>

#include "core/hooks.h"
#include "core/module.h"
#include "core/report.h"
#include "core/text.h"

namespace vk {
namespace {
// Holds the current script thread and does the machine's stack, variable and error work on it.
// Values enter through Push and leave through Pop or PopArrayIndex, which move the sp of the
// current frame; the frames of a thread share one growable slot array. Variable access picks a
// table by scope, and a miss goes on to CreateVariable where the caller wants a slot.
// SetCurrentThread has to come before stack calls such as Push, Pop and Top, which use g_current
// without a null check.
ScriptThread* g_current = nullptr;
bool g_sandbox = false;
}  // namespace

int g_run_result = 0;  // shared with the interpreter

ScriptThread* CurrentThread() { return g_current; }
void SetCurrentThread(ScriptThread* t) { g_current = t; }
int GetRunResult() { return g_run_result; }
void SetRunResult(int r) { g_run_result = r; }
void SetSandboxMode(bool on) { g_sandbox = on; }
bool SandboxMode() { return g_sandbox; }

ScriptThread* NewThreadRecord(int id) {
  auto* t = static_cast<ScriptThread*>(VmAlloc(sizeof(ScriptThread)));
  std::memset(t, 0, sizeof *t);
  t->id = id;
  t->var_capacity = 256;
  t->vars = static_cast<ScriptValue*>(VmAlloc(sizeof(ScriptValue) * 256));
  t->stack_capacity = 256;
  t->stack = static_cast<ScriptValue*>(VmAlloc(sizeof(ScriptValue) * 256));
  t->stack[0] = ScriptValue{0, kTypeInt, kScopeLocal, {0}};
  t->stack[0].p = nullptr;
  t->frames[0].base = t->frames[0].sp = 1;
  return t;
}

void ClearThreadStack(ScriptThread* t) {
  // Read before the frames are zeroed. The innermost sp also covers the callers' slots, because a
  // new frame starts at its caller's sp.
  int top = t->frames[t->frame_index].sp;
  for (int k = 0; k < top && k < t->stack_capacity; ++k) DestroySlot(t->stack[k]);
  std::memset(t->frames, 0, sizeof t->frames);
  t->frame_index = 0;
  t->stack[0] = ScriptValue{0, kTypeInt, kScopeLocal, {0}};
  t->stack[0].p = nullptr;
  t->frames[0].base = t->frames[0].sp = 1;
}

void DeleteThreadRecord(ScriptThread* t) {
  ClearThreadStack(t);
  for (int k = 0; k < t->var_count; ++k) DestroySlot(t->vars[k]);
  std::free(t->vars);
  std::free(t->stack);
  // Keeps CurrentThread from returning a freed record.
  if (g_current == t) g_current = nullptr;
  std::free(t);
}

void EnsureStack(ScriptThread* t, int needed) {
  int sp = t->frames[t->frame_index].sp;
  // Strictly less, so one slot stays spare: at capacity 256, sp 254 plus 1 fits, but sp 255 plus 1
  // grows the stack to 512.
  if (int64_t(sp) + needed < t->stack_capacity) return;
  int64_t cap = t->stack_capacity;
  while (int64_t(sp) + needed >= cap) cap += 256;
  if (cap > (1 << 24)) {
    // A stack of millions of slots only comes from a runaway script.
    VmErrorBox("スタックオーバーフロー : ネストが深すぎます");
    std::exit(-1);
  }
  // The block may move, so references from Top and pointers to locals must not be kept across a
  // push.
  t->stack = static_cast<ScriptValue*>(VmRealloc(t->stack, sizeof(ScriptValue) * size_t(cap)));
  t->stack_capacity = int32_t(cap);
}

void Push(const ScriptValue& v) {
  ScriptThread* t = g_current;
  EnsureStack(t, 1);
  CallFrame& f = t->frames[t->frame_index];
  t->stack[f.sp++] = v;
}

void PushInt(int32_t value) {
  ScriptValue v{0, kTypeInt, kScopeLocal, {0}};
  // p, i and f share storage. Clearing p first zeroes the bytes i does not cover, which matters
  // because StoreVariable copies a value through p alone.
  v.p = nullptr;
  v.i = value;
  Push(v);
}

void PushFloat(float value) {
  ScriptValue v{0, kTypeFloat, kScopeLocal, {0}};
  v.p = nullptr;
  v.f = value;
  Push(v);
}

void PushString(std::string_view bytes) { PushObject(kTypeString, NewString(bytes)); }

void PushObject(int type, void* object) {
  ScriptValue v{0, uint16_t(type), kScopeLocal, {0}};
  v.p = object;
  Push(v);
}

ScriptValue& Top(int k) {
  ScriptThread* t = g_current;
  int idx = t->frames[t->frame_index].sp - 1 - k;
  if (idx < 0) idx = 0;  // slot 0 always exists
  return t->stack[idx];
}

void Pop() {
  ScriptThread* t = g_current;
  CallFrame& f = t->frames[t->frame_index];
  // The floor is 0 and not the frame's base, so keeping pushes and pops balanced within a frame is
  // up to the caller.
  if (f.sp <= 0) return;
  DestroySlot(t->stack[--f.sp]);
}

ScriptValue* ThreadVariable(ScriptThread* t, uint32_t hash) {
  for (int k = 0; k < t->var_count; ++k)
    if (t->vars[k].hash == hash) return &t->vars[k];
  return nullptr;
}

// Returns a slot that is already counted but not yet filled, so the caller must set it at once.
// Growth may move the block and end earlier pointers into it.
ScriptValue* AppendThreadVariable(ScriptThread* t) {
  if (t->var_count >= t->var_capacity) {
    t->var_capacity += 256;
    t->vars = static_cast<ScriptValue*>(VmRealloc(t->vars, sizeof(ScriptValue) * size_t(t->var_capacity)));
  }
  return &t->vars[t->var_count++];
}

static ScriptValue* FindInTable(VariableTable& table, uint32_t hash, uint16_t* hint) {
  // The hint is only a guess, trusted when it is in range and the hash matches; otherwise the scan
  // finds the slot and rewrites the hint. An index above 65535 is cut, so 70000 is kept as 4464
  // and the next lookup normally scans again.
  if (hint && *hint < table.count && table.slots[*hint].hash == hash) return &table.slots[*hint];
  for (int k = 0; k < table.count; ++k)
    if (table.slots[k].hash == hash) {
      if (hint) *hint = uint16_t(k);
      return &table.slots[k];
    }
  return nullptr;
}

ScriptValue* FindVariable(const ScriptValue& key, uint16_t* hint) {
  ScriptThread* t = g_current;
  switch (key.scope) {
    case kScopeEternal: return FindInTable(EternalTable(), key.hash, hint);
    case kScopeGlobal: return FindInTable(GlobalTable(), key.hash, hint);
    case kScopeThread: return t ? ThreadVariable(t, key.hash) : nullptr;
    case kScopeLocal: {
      if (!t || !hint) return nullptr;
      const CallFrame& f = t->frames[t->frame_index];
      // For locals the hint is the address itself, a signed offset from base, and the hash is not
      // compared. With base 10, hint 0xFFFF means -1 and gives slot 9.
      int64_t idx = int64_t(f.base) + int16_t(*hint);
      // A local outside the live stack is refused rather than read.
      if (idx < 0 || idx >= f.sp) return nullptr;
      return &t->stack[idx];
    }
    default: return nullptr;
  }
}

static ScriptValue* CreateVariable(const ScriptValue& key, uint16_t* hint) {
  ScriptValue* v = nullptr;
  switch (key.scope) {
    case kScopeEternal:
    case kScopeGlobal: {
      VariableTable& table = key.scope == kScopeEternal ? EternalTable() : GlobalTable();
      v = TableAppend(table);
      if (hint) *hint = uint16_t(table.count - 1);
      break;
    }
    case kScopeThread:
      if (!g_current) return nullptr;
      v = AppendThreadVariable(g_current);
      break;
    // Locals exist only as stack slots, so one that was not found cannot be created here.
    default: return nullptr;
  }
  v->hash = key.hash;
  v->scope = key.scope;
  // An integer with null p gives StoreVariable a valid old value to destroy, even in a new slot.
  v->type = kTypeInt;
  v->p = nullptr;
  return v;
}

ScriptValue* StoreVariable(const ScriptValue& slot, uint16_t* hint) {
  ScriptValue* v = FindVariable(slot, hint);
  if (!v) v = CreateVariable(slot, hint);
  if (!v) return nullptr;
  // When a variable is stored onto itself, destroying it first would lose the value about to be
  // copied.
  if (v != &slot) DestroySlot(*v);
  v->hash = slot.hash;
  v->type = slot.type;
  v->scope = slot.scope;
  v->p = slot.p;
  return v;
}

ScriptValue* FindOrCreateVariable(const ScriptValue& key, uint16_t* hint) {
  ScriptValue* v = FindVariable(key, hint);
  if (v) return v;
  v = CreateVariable(key, hint);
  // key.type matters only on creation; a variable that already exists keeps its own type.
  if (v) DefaultValue(*v, key.type);
  return v;
}

ScriptValue* FindAnyVariable(uint32_t hash, bool with_thread) {
  if (ScriptValue* v = FindInTable(EternalTable(), hash, nullptr)) return v;
  if (ScriptValue* v = FindInTable(GlobalTable(), hash, nullptr)) return v;
  if (with_thread && g_current) return ThreadVariable(g_current, hash);
  return nullptr;
}

// Wraps negatives from the end: with extent 5, 7 gives 2 and -1 gives 4. The extent must be
// positive.
static int32_t Wrap(int32_t i, int32_t extent) {
  int32_t r = int32_t(int64_t(i) % extent);
  return r < 0 ? r + extent : r;
}

int32_t PopArrayIndex(const ArrayObject* a, int n) {
  ScriptThread* t = g_current;
  CallFrame& f = t->frames[t->frame_index];
  if (n < 1) n = 1;
  int32_t idx[3] = {0, 0, 0};
  for (int k = 0; k < n; ++k) {
    if (f.sp <= 0) break;
    ScriptValue& s = t->stack[--f.sp];
    idx[k] = s.i;
    DestroySlot(s);
  }
  // Checked after the pops, so the indices have left the stack on the error path too.
  if (!a || a->dim0 <= 0 || a->dim1 <= 0 || a->dim2 <= 0) {
    VmError("配列が初期化されていません。");
    return -1;
  }
  int32_t x = Wrap(idx[0], a->dim2);
  if (n == 1) return x;
  int32_t y = Wrap(idx[1], a->dim1);
  if (n == 2) return a->dim2 * y + x;
  int32_t z = Wrap(idx[2], a->dim0);
  // The first index popped runs along dim2. With extents 2, 3, 4 (dim0 to dim2) and x 1, y 2, z 1,
  // this is (3 * 1 + 2) * 4 + 1 = 21.
  return (a->dim1 * z + y) * a->dim2 + x;
}

int VmError(const char* utf8_format, ...) {
  // Release mode answers 0 without reporting, which is why ResolveFunction switches to development
  // mode before it asks.
  if (IsReleaseMode()) return 0;
  std::string format = Utf8ToCp932(utf8_format);
  va_list ap;
  va_start(ap, utf8_format);
  int r = ScriptErrorV(format.c_str(), ap);
  va_end(ap);
  return r;
}

int VmErrorBox(const char* utf8_format, ...) {
  va_list ap;
  va_start(ap, utf8_format);
  std::string text = FormatUtf8MessageV(1023, utf8_format, ap);
  va_end(ap);
  // Passed as an argument so that a percent sign in the finished text is not formatted again.
  return ErrorBox("%s", text.c_str());
}

// Script positions for the error reports: frames 0..n of the current thread.
void InstallPositionHook() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  // The hook reads g_current when a report is made, so one installation serves whichever thread is
  // current then.
  SetScriptPositionHook([](std::vector<ScriptPosition>* frames) {
    ScriptThread* t = g_current;
    if (!t) return false;
    frames->clear();
    for (int k = 0; k <= t->frame_index; ++k) {
      ScriptModule* m = ModuleOfCode(t->frames[k].code);
      frames->push_back({m ? m->name : "", t->frames[k].line});
    }
    return ModuleOfCode(t->frames[t->frame_index].code) != nullptr;
  });
}

void AbortThread(const char* why) {
  VmError("%s", why);
  ScriptThread* t = g_current;
  // Only state 0 changes; a thread already in another state keeps it, while the run result is set
  // either way.
  if (t && t->state == 0) t->state = 1;
  g_run_result = kRunEnded;
}

EngineHooks g_engine_hooks{};

}  // namespace vk
