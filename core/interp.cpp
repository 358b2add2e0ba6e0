// The interpreter: executes a thread's instructions until a run result ends its turn.
#if defined(__GNUC__) && !defined(__clang__)
// Slots are written as two words and read back the same way; merging the two
// into one wide move would make the processor wait for both stores.
#pragma GCC optimize("no-tree-slp-vectorize")
#endif
#if defined(__clang__) && defined(__has_feature)
#if __has_feature(address_sanitizer)
// The instrumented optimiser takes many minutes over the one large dispatch
// function; sanitizer builds (fuzzing) do not need its speed.
#pragma clang optimize off
#endif
#endif
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/bytecode.h"
#include "core/debugger.h"
#include "core/hooks.h"
#include "core/machine.h"
#include "core/module.h"
#include "core/report.h"
#include "core/syscall_internal.h"
#include "core/text.h"

namespace vk {

extern int g_run_result;

namespace {
bool g_trace = false;
bool g_fusion = true;
int64_t g_budget_setting = 0;
bool g_budget_cut = false;  // see EndBudgetedRun
int g_text_read = 0;
std::string g_forced_read;

#define LIKELY(x) __builtin_expect(!!(x), 1)
// The address of a table, taken afresh where it is used: the compiler would
// otherwise keep it in a register (or a stack slot) through every handler.
template <typename T, size_t N>
inline T* TableAddress(T (&table)[N]) {
#if defined(__GNUC__) && defined(__x86_64__)
  T* p;
  asm volatile("lea %1, %0" : "=r"(p) : "m"(table));
  return p;
#else
  return table;
#endif
}
#define OPAQUE(table) TableAddress(table)
#define UNLIKELY(x) __builtin_expect(!!(x), 0)

inline int32_t TruncToInt(double x) {
  // Out-of-range conversions give the processor's "integer indefinite" value.
  if (!(x > -2147483649.0 && x < 2147483648.0)) return INT32_MIN;
  return int32_t(x);
}
inline float AsFloat(const ScriptValue& v) { return v.type == kTypeFloat ? v.f : float(v.i); }
inline float BitsFloat(int32_t bits) { float f; std::memcpy(&f, &bits, 4); return f; }
inline int32_t FloatBits(float f) { int32_t b; std::memcpy(&b, &f, 4); return b; }
inline int32_t WAdd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
inline int32_t WSub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
inline int32_t WMul(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }
inline int32_t IDiv(int32_t a, int32_t b) {
  if (b == 0) return WMul(a, 10000);
  if (b == -1) return WSub(0, a);
  return a / b;
}
inline int32_t IMod(int32_t a, int32_t b) {
  if (b == 0 || b == -1) return 0;
  return a % b;
}
// Remainders by a divisor that repeats (a loop's constant, an array extent):
// for non-negative operands the remainder is taken by multiplication with the
// divisor's reciprocal, worked out once per divisor (exact for every 32-bit
// value); anything else goes the plain way.
struct ModCache {
  uint32_t d = 0;
  uint64_t m = 0;
};
__attribute__((always_inline)) inline int32_t CachedMod(int32_t a, int32_t b, ModCache& c) {
  if (UNLIKELY(a < 0 || b <= 0)) return IMod(a, b);
  if (UNLIKELY(uint32_t(b) != c.d)) {
    c.d = uint32_t(b);
    c.m = UINT64_C(0xFFFFFFFFFFFFFFFF) / uint32_t(b) + 1;
  }
  uint64_t low = c.m * uint32_t(a);
  return int32_t((unsigned __int128)low * c.d >> 64);
}
inline float FDiv(double a, double b) { return float(a / (b == 0.0 ? 0.00001 : b)); }

constexpr uint64_t kIntTemp = SlotHeader(kTypeInt, kScopeLocal);
constexpr uint64_t kFloatTemp = SlotHeader(kTypeFloat, kScopeLocal);
constexpr uint64_t kTypeMask = uint64_t(0xFFFF) << 32;
constexpr uint64_t kScopeMask = uint64_t(0xFFFF) << 48;
// Whole-word slot writes (see ScriptValue).
#define COPY_SLOT(d, s_)     \
  do {                       \
    uint64_t h_ = (s_).header; \
    uint64_t r_ = (s_).raw;    \
    (d).header = h_;         \
    (d).raw = r_;            \
  } while (0)
// Pops the top slot, dropping an object it holds (S and sp of the handler).
#define DROP_TOP()                                 \
  do {                                             \
    ScriptValue& v_ = S[--sp];                     \
    if (UNLIKELY(v_.type > kTypeFloat)) DestroySlot(v_); \
  } while (0)
// Pushes an integer temporary.
#define PUSH_INT(x)              \
  do {                           \
    ScriptValue& d_ = S[sp++];   \
    d_.header = kIntTemp;        \
    d_.raw = uint32_t(x);        \
  } while (0)

// Zeroes a frame from its call kind on.
inline void ClearFrameTail(CallFrame* fr) {
  char* p = reinterpret_cast<char*>(fr) + offsetof(CallFrame, call_kind);
#if defined(__SSE2__)
  // (written out: as a loop the compiler turns it into a string instruction)
  const __m128i z = _mm_setzero_si128();
  __m128i* q = reinterpret_cast<__m128i*>(p);
  _mm_storeu_si128(q + 0, z);
  _mm_storeu_si128(q + 1, z);
  _mm_storeu_si128(q + 2, z);
  _mm_storeu_si128(q + 3, z);
  _mm_storeu_si128(q + 4, z);
  _mm_storeu_si128(q + 5, z);
  _mm_storeu_si128(q + 6, z);
#else
  std::memset(p, 0, sizeof(CallFrame) - offsetof(CallFrame, call_kind));
#endif
}

inline std::string_view TextOf(const ScriptValue& v) { return v.type == kTypeString ? StringView(v.s) : std::string_view(); }

bool Truth(const ScriptValue& v) {
  switch (v.type) {
    case kTypeFloat: return v.f != 0.0f;
    case kTypeString: return v.s->length > 1;
    case kTypeInt: return v.i != 0;
    default: return v.p != nullptr;
  }
}

// The slot becomes a plain integer slot (dropping an object it held).
inline void MakeScalar(ScriptValue& v) {
  if (UNLIKELY(v.type > kTypeFloat)) DestroySlot(v);
}

const char kTypeMismatch[] = "発見した変数のタイプが違うエラー\nスタックに積まれて居ないのに参照したんではないか？";

// Compares the case variable with a case constant: <0, 0, >0, or 2 for "not comparable".
int CompareCase(const ScriptValue& var, const ScriptValue& c, bool numbers_only) {
  bool vs = var.type == kTypeString, cs = c.type == kTypeString;
  if (vs || cs) {
    if (numbers_only || !(vs && cs)) return 2;
    int r = CompareTextNoCase(StringView(var.s), StringView(c.s));
    return r < 0 ? -1 : r > 0;
  }
  if (var.type > kTypeFloat || c.type > kTypeFloat) {
    if (numbers_only) return 2;
    return var.p == c.p ? 0 : 2;
  }
  if (var.type == kTypeFloat || c.type == kTypeFloat) {
    float a = AsFloat(var), b = AsFloat(c);
    return a < b ? -1 : a > b ? 1 : a == b ? 0 : 2;
  }
  return var.i < c.i ? -1 : var.i > c.i;
}

void TraceInstruction(const uint8_t* lo, const uint8_t* hi, const uint8_t* pc, const ScriptThread* t) {
  Instruction ins;
  ScriptModule* m = ModuleOfCode(pc);
  DecodeInstruction(lo, uint32_t(hi - lo), uint32_t(pc - lo), ins);
  const CallFrame& f = t->frames[t->frame_index];
  std::fprintf(stderr, "trace: %s %06X %-14s thread=%d frame=%d sp=%d", m ? m->name : "?", unsigned(pc - lo),
               ins.info ? ins.info->mnemonic : "?", t->id, t->frame_index, f.sp);
  if (f.sp > 0) {
    const ScriptValue& top = t->stack[f.sp - 1];
    std::fprintf(stderr, " top=%d:%d", top.type, top.i);
  }
  std::fputc('\n', stderr);
}

// Fused instructions. A run of common instructions is executed by one
// handler: the module's shadow code at the run's first opcode gets an
// internal code (outside the opcode table). The code block itself is never
// changed and the shadow is written only by the interpreter, so a file cannot
// bring in internal codes (one met in the code block is an unknown opcode),
// and jumps into the middle of a run still find the instructions there.
//   LK  load int local; push_i K; integer operator           (18 bytes)
//   LKJ the same followed by jt / jf                         (24 bytes)
//   PK  push_i K; integer operator                           (8 bytes)
//   LL  load int local; load int local; integer operator     (22 bytes)
//   LB  load int local; integer operator                     (12 bytes)
//   LKB LK followed by add_i / sub_i                         (20 bytes)
//   PKS PK followed by set_i_pop of an integer local         (18 bytes)
//   LR  load int local; ret                                  (12 bytes)
//   BR  integer operator; ret                                (4 bytes)
//   LLKB load int local; LKB                                 (30 bytes)
//   LKC LK followed by call / call_void (the argument of a call)  (30 bytes)
//   LE  load_elem of a local integer array, one index         (10 bytes)
//   ES  eset_i_pop into a local integer array, one index      (10 bytes)
//       (both only for an index inside the extent; else the plain way)
//   PARAMS the parameter check with n (0-7) type bytes that lie in the block: run
//       as the plain check, but a call finds the count in the shadow code
//   SA  load str local; push_s; add_s; set_s_pop the same local (26 bytes + text):
//       the local's string grows in place when nothing else refers to it
#define VK_INT_BINOPS(X)                                  \
  X(0, MUL_I, WMul(a, b))                                 \
  X(1, DIV_I, IDiv(a, b))                                 \
  X(2, MOD_I, CachedMod(a, b, mod_cache))                 \
  X(3, ADD_I, WAdd(a, b))                                 \
  X(4, SUB_I, WSub(a, b))                                 \
  X(5, SHR, a >> (b & 31))                                \
  X(6, SHL, int32_t(uint32_t(a) << (b & 31)))             \
  X(7, LE_I, a <= b ? 1 : 0)                              \
  X(8, LT_I, a < b ? 1 : 0)                               \
  X(9, GE_I, a >= b ? -1 : 0)                             \
  X(10, GT_I, a > b ? 1 : 0)                              \
  X(11, EQ_I, a == b ? 1 : 0)                             \
  X(12, NE_I, a != b ? 1 : 0)                             \
  X(13, XOR, a ^ b)                                       \
  X(14, AND, a & b)                                       \
  X(15, OR, a | b)
constexpr uint16_t kFusedLK = 0x0880, kFusedLKJ = 0x08A0, kFusedPK = 0x08C0, kFusedLL = 0x08E0, kFusedLB = 0x0860,
                   kFusedPKS = 0x0870, kFusedLKB = 0x0900, kFusedLR = 0x0910, kFusedSA = 0x0911, kFusedBR = 0x0920,
                   kFusedLE = 0x0930, kFusedES = 0x0931, kFusedLLKB = 0x0940, kFusedLKC = 0x0960, kShadowSlow = 0x0970,
                   kFusedLKJ0 = 0x0980, kFusedLKC0 = 0x09A0, kFusedPARAMS = 0x0A58;
static_assert(OP_JTAB < kFusedLB, "internal codes lie above the opcode table");
static_assert(OP_JTAB < kFusedLK, "internal codes lie above the opcode table");
constexpr uint16_t kFirstInternal = kFusedLB, kInternalCount = 0x0200;
static_assert(kFusedLLKB + 16 <= kFusedLKC && kFusedLKC + 16 <= kShadowSlow && kShadowSlow < kFusedLKJ0 &&
                  kFusedLKJ0 + 32 <= kFusedLKC0 && kFusedLKC0 + 16 <= kFusedPARAMS,
              "internal codes do not overlap");
// The parameter checks are the last internal codes: no shadow word lies above them,
// so a call reads any word at or above the first of them as a type count.
static_assert(kFusedPARAMS + 8 == kFirstInternal + kInternalCount, "parameter checks end the internal codes");
inline bool IsInternalCode(uint16_t op) { return uint16_t(op - kFirstInternal) < kInternalCount; }

// The operator index of an integer operator opcode, or -1.
int IntBinopIndex(uint16_t op) {
  switch (op) {
#define VK_BINOP_INDEX(k, name, expr) \
  case OP_##name: return k;
    VK_INT_BINOPS(VK_BINOP_INDEX)
#undef VK_BINOP_INDEX
    default: return -1;
  }
}

// An integer operator by its index, as the fused runs compute it.
__attribute__((always_inline)) inline int32_t BinopByIndex(unsigned k, int32_t a, int32_t b, ModCache& mod_cache) {
  switch (k) {
#define VK_BINOP_CASE(k, name, expr) \
  case k: return expr;
    VK_INT_BINOPS(VK_BINOP_CASE)
#undef VK_BINOP_CASE
    default: return 0;
  }
}

constexpr uint16_t kPlainIntLocal = (kScopeLocal << 5) | (kTypeInt << 8);
constexpr uint16_t kPlainStrLocal = (kScopeLocal << 5) | (kTypeString << 8);

// Looks at the run starting at `at` (an opcode word) and returns the fused
// code for it, or 0. The whole run must lie in the block.
uint16_t FusionFor(const uint8_t* at, const uint8_t* lo, const uint8_t* hi) {
  uint16_t op = ReadU16(at);
  auto fits = [&](int n) { return hi - at >= n; };
  if (op == OP_LOAD) {
    uint16_t fl = ReadU16(at + 2);
    if (fl == kPlainStrLocal) {
      if (!fits(14) || ReadU16(at + 10) != OP_PUSH_S) return 0;
      int n = ReadI16(at + 12);
      if (n < 0 || !fits(26 + n)) return 0;
      const uint8_t* rest = at + 14 + n;
      if (ReadU16(rest) != OP_ADD_S || ReadU16(rest + 2) != OP_SET_S_POP || ReadU16(rest + 4) != kPlainStrLocal ||
          ReadI16(rest + 10) != ReadI16(at + 8))
        return 0;
      return kFusedSA;
    }
    if ((fl & ~7) != kPlainIntLocal || flags::IncrMode(fl) > 4) return 0;
    if (!fits(12)) return 0;
    uint16_t next = ReadU16(at + 10);
    if (next == OP_PUSH_I && fits(18)) {
      int k = IntBinopIndex(ReadU16(at + 16));
      if (k < 0) return 0;
      if (fits(24)) {
        uint16_t j = ReadU16(at + 18);
        if (j == OP_JT || j == OP_JF) {
          // The jump's target is checked here, once: the fused run jumps
          // without a test. A target outside the block leaves the run to the
          // plain instructions, whose jump reports it when taken.
          int64_t to = int64_t(at + 24 - lo) + ReadI32(at + 20);
          if (to < 0 || to >= hi - lo) return 0;
          return uint16_t((flags::IncrMode(fl) ? kFusedLKJ : kFusedLKJ0) + 2 * k + (j == OP_JF));
        }
      }
      if (fits(20)) {
        uint16_t j = ReadU16(at + 18);
        if (j == OP_ADD_I || j == OP_SUB_I) return uint16_t(kFusedLKB + k);
      }
      if (fits(30)) {
        uint16_t j = ReadU16(at + 18);
        if (j == OP_CALL || j == OP_CALL_VOID) return uint16_t((flags::IncrMode(fl) ? kFusedLKC : kFusedLKC0) + k);
      }
      return uint16_t(kFusedLK + k);
    }
    if (next == OP_LOAD && fits(30) && flags::IncrMode(fl) == 0 && (ReadU16(at + 12) & ~7) == kPlainIntLocal &&
        flags::IncrMode(ReadU16(at + 12)) <= 4 && ReadU16(at + 20) == OP_PUSH_I &&
        (ReadU16(at + 28) == OP_ADD_I || ReadU16(at + 28) == OP_SUB_I)) {
      int k = IntBinopIndex(ReadU16(at + 26));
      if (k >= 0) return uint16_t(kFusedLLKB + k);
    }
    if (next == OP_LOAD && fits(22) && flags::IncrMode(fl) == 0 && ReadU16(at + 12) == kPlainIntLocal) {
      int k = IntBinopIndex(ReadU16(at + 20));
      if (k >= 0) return uint16_t(kFusedLL + k);
    }
    if (flags::IncrMode(fl) == 0) {
      int k = IntBinopIndex(next);
      if (k >= 0) return uint16_t(kFusedLB + k);
      if (next == OP_RET) return kFusedLR;
    }
    return 0;
  }
  if ((op == OP_LOAD_ELEM || op == OP_ESET_I_POP) && fits(10)) {
    uint16_t fl = ReadU16(at + 2);
    if (flags::IndexCount(fl) > 1) return 0;
    if (op == OP_LOAD_ELEM) return (fl & ~(3 << 11)) == kPlainIntLocal ? kFusedLE : 0;
    return flags::Scope(fl) == kScopeLocal ? kFusedES : 0;
  }
  if (int k = IntBinopIndex(op); k >= 0) {
    if (fits(4) && ReadU16(at + 2) == OP_RET) return uint16_t(kFusedBR + k);
    return 0;
  }
  if (op == OP_PARAMS && fits(4)) {
    int n = ReadI16(at + 2);
    return n >= 0 && n < 8 && fits(4 + n) ? uint16_t(kFusedPARAMS + n) : 0;
  }
  if (op == OP_PUSH_I && fits(8)) {
    int k = IntBinopIndex(ReadU16(at + 6));
    if (k < 0) return 0;
    if (fits(18) && ReadU16(at + 8) == OP_SET_I_POP && ReadU16(at + 10) == kPlainIntLocal) return uint16_t(kFusedPKS + k);
    return uint16_t(kFusedPK + k);
  }
  return 0;
}
// Code-block bounds of the module that holds an address, and the base from
// which an address of the block finds its shadow code (base + 2 * address).
// The word for the block's end sends dispatch to the slow path, which stops
// there; so does every word of the slow shadow, which dispatch reads instead
// while every instruction is traced or counted.
uint16_t* SlowShadow(size_t words) {
  static std::vector<uint16_t> slow;
  if (slow.size() < words) {
    slow.assign(words, kShadowSlow);
    ++g_module_epoch;  // (dispatch bases into it move)
  }
  return slow.data();
}
inline bool BlockOf(const uint8_t* a, uint8_t*& lo, uint8_t*& hi, uintptr_t& shadow, uintptr_t& dispatch,
                    bool slow) {
  ScriptModule* m = ModuleOfCode(a);
  if (!m) return false;
  lo = m->code_block;
  hi = m->code_block + m->code_size;
  uint16_t* own = ShadowCode(m);
  own[m->code_size] = kShadowSlow;
  shadow = reinterpret_cast<uintptr_t>(own) - 2 * reinterpret_cast<uintptr_t>(lo);
  dispatch = slow ? reinterpret_cast<uintptr_t>(SlowShadow(size_t(m->code_size) + 1)) - 2 * reinterpret_cast<uintptr_t>(lo)
                  : shadow;
  return true;
}

}  // namespace

void SetTrace(bool on) { g_trace = on; }
void SetFusion(bool on) { g_fusion = on; }
int TextReadFlag() { return g_text_read; }
void SetTextReadFlag(int v) { g_text_read = v; }
void SetForcedReadText(std::string_view upper_text) { g_forced_read.assign(upper_text.substr(0, 511)); }
std::string_view ForcedReadText() { return g_forced_read; }
void SetInstructionBudget(int64_t n) {
  g_budget_setting = n;
  g_budget_cut = false;
}
void EndBudgetedRun() { g_budget_cut = true; }

CallFrame& PushFrame() {
  ScriptThread* t = CurrentThread();
  if (t->frame_index + 1 >= kMaxFrames) {
    if (!SandboxMode()) {
      VmErrorBox("スタックオーバーフロー : ネストが深すぎます");
      std::exit(-1);
    }
    VmError("スタックオーバーフロー : ネストが深すぎます");
    return t->frames[t->frame_index];  // the caller checks frame_index
  }
  CallFrame& caller = t->frames[t->frame_index];
  CallFrame& f = t->frames[++t->frame_index];
  std::memset(&f, 0, sizeof f);
  f.sp = f.base = caller.sp;
  f.code = caller.code;
  f.line = caller.line;
  return f;
}

void CallAddress(CodeAddress target, int argc, int keep) {
  ScriptThread* t = CurrentThread();
  PushInt(argc);
  t->frames[t->frame_index].call_kind = keep;
  int before = t->frame_index;
  CallFrame& f = PushFrame();
  if (t->frame_index == before) {  // frame limit in sandbox mode
    AbortThread("関数呼び出しのネストが深すぎます");
    return;
  }
  t->frames[t->frame_index - 1].sp -= argc + 1;
  f.code = target;
}

void CallFunction(uint32_t hash, int argc, int keep) {
  CodeAddress target = ResolveFunction(hash);
  ScriptThread* t = CurrentThread();
  if (!target) {
    // Unresolved in sandbox mode: the arguments are dropped and the call gives 0.
    CallFrame& f = t->frames[t->frame_index];
    for (int k = 0; k < argc && f.sp > 0; ++k) Pop();
    if (keep == 0) PushInt(0);
    return;
  }
  CallAddress(target, argc, keep);
}

// The return instruction outside the interpreter loop (the scheduler and
// RunThread with a frame that has no code).
void ExecuteReturn() {
  ScriptThread* t = CurrentThread();
  for (;;) {
    CallFrame& f = t->frames[t->frame_index];
    if (f.resume) {
      f.code = f.resume;
      f.resume = nullptr;
      return;
    }
    if (t->frame_index == 0) {
      switch (t->state) {
        case 0: t->state = 1; break;
        case 2: t->state = 3; break;
        case 4: t->state = -1; break;
        case 1:
        case 3:
          if (f.code) f.code -= 2;
          break;
        default: break;
      }
      g_run_result = kRunEnded;
      return;
    }
    if (Hooks().input_frame_end) Hooks().input_frame_end();
    CallFrame& caller = t->frames[t->frame_index - 1];
    ScriptValue* S = t->stack;
    int cs = f.sp, ps = caller.sp;
    if (cs < ps) ps = cs;  // the callee popped into its caller's part
    if (caller.call_kind == 1) {
      for (int k = cs - 1; k >= ps; --k) DestroySlot(S[k]);
      caller.sp = ps;
    } else if (cs > ps) {
      for (int k = cs - 2; k >= ps; --k) DestroySlot(S[k]);
      S[ps] = S[cs - 1];
      caller.sp = ps + 1;
    } else {
      caller.sp = ps;
      t->frame_index--;
      PushInt(0);
      t->frame_index++;
    }
    t->frame_index--;
    if (t->frames[t->frame_index].code) return;
  }
}

int RunThread(ScriptThread* th) {
  InstallPositionHook();
  SetCurrentThread(th);
  g_run_result = 0;
  // The handlers' working state lives in fixed registers: in a function this
  // large the compiler would otherwise move it between registers and the stack
  // around every dispatch.
  // (GCC's own extension, optimised builds only.)
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__OPTIMIZE__)
#define VK_PINNED register
#define VK_REG(r) asm(r)
#else
#define VK_PINNED
#define VK_REG(r)
#endif
  VK_PINNED CallFrame* f VK_REG("rbx") = &th->frames[th->frame_index];
  VK_PINNED uint8_t* pc VK_REG("r12") = f->code;
  uint8_t* lo = nullptr;
  uint8_t* hi = nullptr;
  uintptr_t span = 0;  // hi - lo
  uintptr_t shadow = 0;    // see BlockOf
  uintptr_t dispatch = 0;  // the shadow that dispatch reads
  const bool fuse = g_fusion && !g_trace;
  CallFrame* const frame_limit = th->frames + (kMaxFrames - 1);
  ScriptValue* S = th->stack;
  int64_t budget = g_budget_setting;
  const bool slow_always = g_trace || budget > 0;
  VK_PINNED intptr_t sp VK_REG("r13") = f->sp;  // the current frame's sp, kept here between call-outs (pointer-wide: it indexes)
  // The last call target followed. Modules change only while the interpreter
  // has called out (system calls, hooks, resolving), so it is forgotten then.
  // (64 bits wide, so that "none" is no 32-bit cache word)
  constexpr uint64_t kNoToken = ~uint64_t(0);
  uint64_t last_token = kNoToken;
  uint64_t epoch = g_module_epoch;
  ModCache mod_cache;
  CodeAddress last_target = nullptr;

  // One entry per 16-bit word, so that dispatch needs no range check.
  static void* labels[0x10000];
  static uint8_t sizes[0x10000];  // opcode + fixed operands; 0 for an unknown opcode
  static bool labels_ready = false;
  if (!labels_ready) {
    for (auto& l : labels) l = &&op_unknown;
    labels[0] = &&op_decode;  // shadow code not written yet
    labels[kShadowSlow] = &&slow_entry;
#define VK_OP_LABEL(code, name, mn, sig, doc) \
  labels[code] = &&op_##name;                 \
  sizes[code] = uint8_t(2 + FixedOperandSize(Sig::sig));
    VK_OPCODE_TABLE(VK_OP_LABEL)
#undef VK_OP_LABEL
#define VK_FUSED_LABEL(k, name, expr)                  \
  labels[kFusedLK + k] = &&fused_lk_##name;            \
  sizes[kFusedLK + k] = 18;                            \
  labels[kFusedLKJ + 2 * k] = &&fused_lkjt_##name;     \
  sizes[kFusedLKJ + 2 * k] = 24;                       \
  labels[kFusedLKJ + 2 * k + 1] = &&fused_lkjf_##name; \
  sizes[kFusedLKJ + 2 * k + 1] = 24;                   \
  labels[kFusedPK + k] = &&fused_pk_##name;            \
  sizes[kFusedPK + k] = 8;                             \
  labels[kFusedLL + k] = &&fused_ll_##name;            \
  sizes[kFusedLL + k] = 22;                            \
  labels[kFusedLB + k] = &&fused_lb_##name;            \
  sizes[kFusedLB + k] = 12;                            \
  labels[kFusedLKB + k] = &&fused_lkb_##name;          \
  sizes[kFusedLKB + k] = 20;                           \
  labels[kFusedPKS + k] = &&fused_pks_##name;          \
  sizes[kFusedPKS + k] = 18;                           \
  labels[kFusedBR + k] = &&fused_br_##name;            \
  sizes[kFusedBR + k] = 4;                             \
  labels[kFusedLLKB + k] = &&fused_llkb_##name;        \
  sizes[kFusedLLKB + k] = 30;                          \
  labels[kFusedLKC + k] = &&fused_lkc_##name;          \
  sizes[kFusedLKC + k] = 30;                           \
  labels[kFusedLKJ0 + 2 * k] = &&fused_lkjt0_##name;   \
  sizes[kFusedLKJ0 + 2 * k] = 24;                      \
  labels[kFusedLKJ0 + 2 * k + 1] = &&fused_lkjf0_##name; \
  sizes[kFusedLKJ0 + 2 * k + 1] = 24;                  \
  labels[kFusedLKC0 + k] = &&fused_lkc0_##name;        \
  sizes[kFusedLKC0 + k] = 30;
    VK_INT_BINOPS(VK_FUSED_LABEL)
#undef VK_FUSED_LABEL
    labels[kFusedLR] = &&fused_lr;
    sizes[kFusedLR] = 12;
    labels[kFusedLE] = &&fused_le;
    sizes[kFusedLE] = 10;
    labels[kFusedES] = &&fused_es;
    sizes[kFusedES] = 10;
    labels[kFusedSA] = &&fused_sa;
    sizes[kFusedSA] = 26;
    for (int n = 0; n < 8; ++n) {
      labels[kFusedPARAMS + n] = &&op_PARAMS;
      sizes[kFusedPARAMS + n] = uint8_t(4 + n);
    }
    labels_ready = true;
  }

// Every address of the block and its end dispatches through the shadow
// code, which holds only instructions whose fixed operands lie in the block
// (pc never passes the end: operands are checked at decode, jumps and
// entries before they are taken).
#define ENTER_BLOCK()                                                            \
  do {                                                                           \
    if (uintptr_t(pc - lo) >= span) {                                            \
      if (!BlockOf(pc, lo, hi, shadow, dispatch, slow_always)) goto out_of_block; \
      span = uintptr_t(hi - lo);                                                 \
    }                                                                            \
  } while (0)
// The frame index is kept in f while running, and written out with the rest
// before anything outside the interpreter may look at the thread.
#define SYNC_FRAME() (th->frame_index = int32_t(f - th->frames))
#define SAVE() (f->code = pc, f->sp = sp, SYNC_FRAME())
// What is known of the current block and the last call target stays good
// while no module, code block or shadow has changed.
#define FORGET_BLOCKS_IF_CHANGED()      \
  do {                                  \
    if (UNLIKELY(g_module_epoch != epoch)) { \
      epoch = g_module_epoch;           \
      last_token = kNoToken;            \
      lo = hi = nullptr;                \
      span = 0;                         \
    }                                   \
  } while (0)
// After anything that may push or pop frames, grow the stack, load or reload
// modules, or end the turn. The block is looked up again: its module may have
// been reloaded meanwhile.
#define RELOAD()                              \
  do {                                        \
    f = &th->frames[th->frame_index];         \
    pc = f->code;                             \
    sp = f->sp;                               \
    S = th->stack;                            \
    FORGET_BLOCKS_IF_CHANGED();               \
    if (g_run_result) goto done;              \
    if (!pc) goto op_RET_again;               \
    ENTER_BLOCK();                            \
  } while (0)
// The shadow code word of an address of the current block.
#define SHADOW_AT(p) (*reinterpret_cast<uint16_t*>(shadow + 2 * reinterpret_cast<uintptr_t>(p)))
// The word that dispatch reads (the slow shadow's while tracing or counting).
#define DISPATCH_AT(p) (*reinterpret_cast<const uint16_t*>(dispatch + 2 * reinterpret_cast<uintptr_t>(p)))
#define DISPATCH()                                         \
  do {                                                     \
    uint16_t code_ = DISPATCH_AT(pc);                      \
    pc += 2;                                               \
    goto* OPAQUE(labels)[code_];                           \
  } while (0)
#define SP sp
#define NEED(n) \
  if (UNLIKELY(sp < (n))) goto underflow
#define ROOM(n)                                               \
  if (UNLIKELY(sp + (n) >= th->stack_capacity)) {            \
    f->sp = sp;                                               \
    SYNC_FRAME();                                             \
    EnsureStack(th, (n));                                     \
    S = th->stack;                                            \
  }
// Jump by the displacement at pc (pc is then just past it).
#define JUMP_REL(rel)                                                  \
  do {                                                                 \
    int64_t to_ = int64_t(pc - lo) + int64_t(rel);                     \
    if (UNLIKELY(uint64_t(to_) >= uint64_t(span))) goto bad_jump;      \
    pc = lo + to_;                                                     \
  } while (0)
#define REPORT(...)            \
  do {                         \
    SAVE();                    \
    VmError(__VA_ARGS__);  \
  } while (0)

  if (!pc) goto op_RET_again;
  if (!BlockOf(pc, lo, hi, shadow, dispatch, slow_always)) goto out_of_block;
  span = uintptr_t(hi - lo);
  DISPATCH();

slow_entry: {
  pc -= 2;
  if (UNLIKELY(pc < lo || hi - pc < 2)) goto out_of_block;
  uint16_t op = ReadU16(pc);
  const uint8_t* size_of = OPAQUE(sizes);
  if (size_of[op] && hi - pc < size_of[op]) goto out_of_block;
  if (g_trace) {
    f->sp = sp;
    SYNC_FRAME();
    TraceInstruction(lo, hi, pc, th);
  }
  if (budget > 0 && (--budget == 0 || UNLIKELY(g_budget_cut))) {
    g_budget_cut = false;
    SAVE();
    g_run_result = kRunYield;
    goto done;
  }
  pc += 2;
  goto op_decode;
}

  // The first time an instruction runs (and every time on the slow path):
  // the opcode comes from the code block, its shadow code is written once its
  // fixed operands are known to lie in the block.
op_decode: {
  if (UNLIKELY(hi - (pc - 2) < 2)) {  // half an opcode at the block's end
    pc -= 2;
    goto out_of_block;
  }
  uint16_t op = ReadU16(pc - 2);
  const uint8_t* size_of = OPAQUE(sizes);
  if (UNLIKELY(!size_of[op] || IsInternalCode(op))) goto op_unknown;
  if (UNLIKELY(hi - (pc - 2) < size_of[op])) {
    pc -= 2;
    goto out_of_block;
  }
  if (!fuse) goto* OPAQUE(labels)[op];
  uint16_t& code = SHADOW_AT(pc - 2);
  if (!code) {
    uint16_t fused = FusionFor(pc - 2, lo, hi);
    code = fused ? fused : op;
  }
  goto* OPAQUE(labels)[code];
}

op_unknown:
  // pc is past the opcode word, as it stands in the code block
  REPORT("コード[%04X]は定義されていません", unsigned(ReadU16(pc - 2)));
  DISPATCH();

out_of_block:
  SAVE();
  AbortThread("コードブロックの外を実行しようとしました");
  goto done;

underflow:
  pc -= 2;  // at the faulty instruction
  SAVE();
  AbortThread("スタックに値がありません");
  goto done;

bad_jump:
  REPORT("ジャンプ先がコードブロックの外です");
  DISPATCH();

  // ---- integer arithmetic: the left slot keeps its type, its data changes ----
#define BIN_I(expr)                                   \
  {                                                   \
    NEED(2);                                          \
    ScriptValue& r = S[SP - 1];                       \
    ScriptValue& l = S[SP - 2];                       \
    if (UNLIKELY((l.type | r.type) > kTypeFloat)) {   \
      int32_t a = l.i, b = r.i;                       \
      MakeScalar(l);                                  \
      DestroySlot(r);                                 \
      l.raw = uint32_t(expr);                         \
      --SP;                                           \
      DISPATCH();                                     \
    }                                                 \
    int32_t a = l.i, b = r.i;                         \
    l.raw = uint32_t(expr);                           \
    --SP;                                             \
    DISPATCH();                                       \
  }
op_MUL_I: BIN_I(WMul(a, b))
op_DIV_I: BIN_I(IDiv(a, b))
op_MOD_I: BIN_I(IMod(a, b))
op_ADD_I: BIN_I(WAdd(a, b))
op_SUB_I: BIN_I(WSub(a, b))
op_SHR: BIN_I(a >> (b & 31))
op_SHL: BIN_I(int32_t(uint32_t(a) << (b & 31)))
op_LE_I: BIN_I(a <= b ? 1 : 0)
op_LT_I: BIN_I(a < b ? 1 : 0)
op_GE_I: BIN_I(a >= b ? -1 : 0)
op_GT_I: BIN_I(a > b ? 1 : 0)
op_EQ_I: BIN_I(a == b ? 1 : 0)
op_NE_I: BIN_I(a != b ? 1 : 0)
op_XOR: BIN_I(a ^ b)
op_LAND: BIN_I((a && b) ? 1 : 0)
op_LOR: BIN_I((a || b) ? 1 : 0)
op_AND: BIN_I(a & b)
op_OR: BIN_I(a | b)

  // ---- float arithmetic: operands by their own type, result a float ----
#define BIN_F(expr, result_type)                                                  \
  {                                                                               \
    NEED(2);                                                                      \
    ScriptValue& r = S[SP - 1];                                                   \
    ScriptValue& l = S[SP - 2];                                                   \
    double a = l.type == kTypeFloat ? double(l.f) : double(l.i);                  \
    double b = r.type == kTypeFloat ? double(r.f) : double(r.i);                  \
    if (UNLIKELY((l.type | r.type) > kTypeFloat)) {                               \
      MakeScalar(l);                                                              \
      DestroySlot(r);                                                             \
    }                                                                             \
    uint32_t bits_;                                                               \
    if (result_type == kTypeFloat) {                                              \
      float v_ = float(expr);                                                     \
      std::memcpy(&bits_, &v_, 4);                                                \
    } else {                                                                      \
      bits_ = uint32_t(int32_t(expr));                                            \
    }                                                                             \
    l.header = (l.header & ~kTypeMask) | (uint64_t(result_type) << 32);           \
    l.raw = bits_;                                                                \
    --SP;                                                                         \
    DISPATCH();                                                                   \
  }
op_MUL_F: BIN_F(a * b, kTypeFloat)
op_DIV_F: BIN_F(FDiv(a, b), kTypeFloat)
op_ADD_F: BIN_F(a + b, kTypeFloat)
op_SUB_F: BIN_F(a - b, kTypeFloat)
op_LE_F: BIN_F(a <= b ? 1 : 0, kTypeInt)
op_LT_F: BIN_F(a < b ? -1 : 0, kTypeInt)
op_GE_F: BIN_F(a >= b ? -1 : 0, kTypeInt)
op_GT_F: BIN_F(a > b ? 1 : 0, kTypeInt)
op_EQ_F: BIN_F(a == b ? 1 : 0, kTypeInt)
op_NE_F: BIN_F(a != b ? 1 : 0, kTypeInt)

  // ---- strings: both popped, the result pushed ----
#define BIN_S(test)                                                       \
  {                                                                       \
    NEED(2);                                                              \
    ScriptValue& r = S[SP - 1];                                           \
    ScriptValue& l = S[SP - 2];                                           \
    int c = CompareTextNoCase(TextOf(l), TextOf(r));                      \
    DestroySlot(r);                                                       \
    DestroySlot(l);                                                       \
    l.header = kIntTemp;                                                  \
    l.raw = (test) ? 1 : 0;                                               \
    --SP;                                                                 \
    DISPATCH();                                                           \
  }
op_LE_S: BIN_S(c <= 0)
op_LT_S: BIN_S(c < 0)
op_GE_S: BIN_S(c >= 0)
op_GT_S: BIN_S(c > 0)
op_EQ_S: BIN_S(c == 0)
op_NE_S: BIN_S(c != 0)

op_ADD_S: {
  NEED(2);
  ScriptValue& r = S[SP - 1];
  ScriptValue& l = S[SP - 2];
  StringObject* s = NewStringConcat(TextOf(l), TextOf(r));
  DestroySlot(r);
  DestroySlot(l);
  l.hash = 0;
  l.scope = kScopeLocal;
  l.type = kTypeString;
  l.s = s;
  --SP;
  DISPATCH();
}

#define BIN_A(test)                 \
  {                                 \
    NEED(2);                        \
    ScriptValue& r = S[SP - 1];     \
    ScriptValue& l = S[SP - 2];     \
    bool same = l.p == r.p;         \
    DestroySlot(r);                 \
    DestroySlot(l);                 \
    l.hash = 0;                     \
    l.scope = kScopeLocal;          \
    l.i = (test) ? 1 : 0;           \
    --SP;                           \
    DISPATCH();                     \
  }
op_EQ_AI: BIN_A(same)
op_EQ_AF: BIN_A(same)
op_EQ_AS: BIN_A(same)
op_NE_AI: BIN_A(!same)
op_NE_AF: BIN_A(!same)
op_NE_AS: BIN_A(!same)

  // ---- unary ----
#define UN_I(expr)                \
  {                               \
    NEED(1);                      \
    ScriptValue& v = S[SP - 1];   \
    int32_t a = v.i;              \
    MakeScalar(v);                \
    v.raw = uint32_t(expr);       \
    DISPATCH();                   \
  }
op_LNOT: UN_I(a == 0 ? 1 : 0)
op_NOT: UN_I(~a)
op_NEG_I: UN_I(WSub(0, a))
op_NEG_F: UN_I(int32_t(uint32_t(a) ^ 0x80000000u))
op_NOP:
op_NOP_A8:
op_NOP_A9:
  DISPATCH();

op_FTOI: {
  NEED(1);
  ScriptValue& v = S[SP - 1];
  int32_t a = v.i;
  MakeScalar(v);
  v.i = TruncToInt(BitsFloat(a));
  v.type = kTypeInt;
  DISPATCH();
}
op_ITOF: {
  NEED(1);
  ScriptValue& v = S[SP - 1];
  int32_t a = v.i;
  MakeScalar(v);
  v.f = float(a);
  v.type = kTypeFloat;
  DISPATCH();
}

  // ---- literals ----
op_PUSH_I: {
  ROOM(1);
  ScriptValue& v = S[SP++];
  v.header = kIntTemp;
  v.raw = ReadU32(pc);
  pc += 4;
  DISPATCH();
}
op_PUSH_F: {
  ROOM(1);
  ScriptValue& v = S[SP++];
  v.header = kFloatTemp;
  v.raw = ReadU32(pc);
  pc += 4;
  DISPATCH();
}
op_PUSH_S: {
  int n = ReadI16(pc);
  if (n < 0 || hi - pc < 2 + n) goto out_of_block;
  auto* s = static_cast<StringObject*>(VmAlloc(12 + size_t(n) + 1));
  s->refs = 1;
  s->work = 0;
  s->length = n;
  std::memcpy(s->text, pc + 2, size_t(n));
  s->text[n] = '\0';
  pc += 2 + n;
  ROOM(1);
  ScriptValue& v = S[SP++];
  v.hash = 0;
  v.type = kTypeString;
  v.scope = kScopeLocal;
  v.s = s;
  DISPATCH();
}
op_POP: {
  NEED(1);
  ScriptValue& v = S[--SP];
  if (UNLIKELY(v.type > kTypeFloat)) DestroySlot(v);
  DISPATCH();
}

  // ---- variables ----
  // Finds the variable of the VAR operands at pc (creating it with the default
  // of the flags' type unless `create` is false); null when it cannot exist.
#define FIND_VAR(out, fl, type_for_create)                                         \
  do {                                                                             \
    int scope_ = flags::Scope(fl);                                                 \
    if (LIKELY(scope_ == kScopeLocal)) {                                           \
      int64_t idx_ = int64_t(f->base) + ReadI16(pc + 6);                           \
      out = (uint64_t(idx_) < uint64_t(SP)) ? &S[idx_] : nullptr;                  \
      if (UNLIKELY(!out)) REPORT("ローカル変数の位置がスタックの外です");             \
    } else if (scope_ <= kScopeGlobal) {                                           \
      VariableTable& t_ = scope_ == kScopeEternal ? EternalTable() : GlobalTable(); \
      uint16_t h_ = ReadU16(pc + 6);                                               \
      uint32_t hash_ = ReadU32(pc + 2);                                            \
      if (LIKELY(h_ < t_.count && t_.slots[h_].hash == hash_)) {                   \
        out = &t_.slots[h_];                                                       \
      } else {                                                                     \
        ScriptValue key_{hash_, uint16_t(type_for_create), uint16_t(scope_), {0}}; \
        SYNC_FRAME();                                                              \
        out = FindOrCreateVariable(key_, &h_);                                     \
        WriteU16(pc + 6, h_);                                                      \
      }                                                                            \
    } else if (scope_ == kScopeThread) {                                           \
      ScriptValue key_{ReadU32(pc + 2), uint16_t(type_for_create), kScopeThread, {0}}; \
      SYNC_FRAME();                                                                \
      out = FindOrCreateVariable(key_, nullptr);                                   \
    } else {                                                                       \
      out = nullptr;                                                               \
      REPORT("変数のスコープが不正です(%d)", scope_);                                 \
    }                                                                              \
  } while (0)

op_LOAD: {
  uint16_t fl = ReadU16(pc);
  int ty = flags::Type(fl);
  ScriptValue* v;
  ROOM(1);
  if (LIKELY((fl & ~0x0700) == (kScopeLocal << 5))) {
    // A plain load of a local: the most common instruction.
    int64_t idx = int64_t(f->base) + ReadI16(pc + 6);
    if (LIKELY(uint64_t(idx) < uint64_t(sp))) {
      v = &S[idx];
      if (LIKELY(v->type == ty)) {
        ScriptValue& d = S[sp++];
        uint64_t h = (v->header & ~kScopeMask) | (uint64_t(kScopeLocal) << 48);
        uint64_t r = v->raw;
        d.header = h;
        d.raw = r;
        if (UNLIKELY(ty > kTypeFloat)) RetainSlot(d);
        pc += 8;
        DISPATCH();
      }
    }
  }
  FIND_VAR(v, fl, ty);
  pc += 8;
  if (UNLIKELY(!v)) {
    ScriptValue& d = S[SP++];
    d.hash = 0;
    d.scope = kScopeLocal;
    DefaultValue(d, ty);
    DISPATCH();
  }
  if (UNLIKELY(v->type != ty) && !(ty == kTypeFloat && v->type == kTypeInt)) REPORT(kTypeMismatch);
  if (LIKELY((fl & 0x1F) == 0)) {
    ScriptValue& d = S[SP++];
    uint64_t h = (v->header & ~kScopeMask) | (uint64_t(kScopeLocal) << 48);
    uint64_t r = v->raw;
    d.header = h;
    d.raw = r;
    RetainSlot(d);
    DISPATCH();
  }
  {
    int mode = flags::IncrMode(fl);
    uint64_t h = v->header, before = v->raw, after = before;
    if (mode >= 1 && mode <= 4 && v->type <= kTypeFloat) {
      bool up = mode == 1 || mode == 3;
      if (v->type == kTypeFloat) {
        float x = v->f + (up ? 1.0f : -1.0f);
        uint32_t b;
        std::memcpy(&b, &x, 4);
        after = b;
      } else {
        after = uint32_t(up ? WAdd(v->i, 1) : WSub(v->i, 1));
      }
      v->raw = after;
    }
    ScriptValue& d = S[SP++];
    d.header = (h & ~kScopeMask) | (uint64_t(kScopeLocal) << 48);
    d.raw = (mode == 3 || mode == 4) ? before : after;
    RetainSlot(d);
    switch (flags::Unary(fl)) {
      case 1:
        if (d.type == kTypeFloat) d.raw = d.bits ^ 0x80000000u;
        else if (d.type == kTypeInt) d.raw = uint32_t(WSub(0, d.i));
        break;
      case 2:
        if (d.type <= kTypeFloat) {
          d.raw = d.i == 0;
          d.header = (d.header & ~kTypeMask) | (uint64_t(kTypeInt) << 32);
        }
        break;
      case 3:
        if (d.type <= kTypeFloat) {
          d.raw = uint32_t(~d.i);
          d.header = (d.header & ~kTypeMask) | (uint64_t(kTypeInt) << 32);
        }
        break;
      default: break;
    }
  }
  DISPATCH();
}

  // Plain assignment: the value (top) goes into the variable.
#define SET_PLAIN(convert, pop)                                               \
  {                                                                           \
    NEED(1);                                                                  \
    uint16_t fl = ReadU16(pc);                                                \
    ScriptValue& top = S[SP - 1];                                             \
    convert;                                                                  \
    top.header = (top.header & kTypeMask) | ReadU32(pc + 2) |                 \
                 (uint64_t(flags::Scope(fl)) << 48);                          \
    ScriptValue val;                                                          \
    COPY_SLOT(val, top);                                                      \
    if (pop) --SP;                                                            \
    ScriptValue* v;                                                           \
    FIND_VAR(v, fl, val.type);                                                \
    pc += 8;                                                                  \
    if (UNLIKELY(!v)) {                                                       \
      if (pop) DestroySlot(val);                                              \
      DISPATCH();                                                             \
    }                                                                         \
    if (!(pop)) RetainSlot(val);                                              \
    if (UNLIKELY(v->type > kTypeFloat)) DestroySlot(*v);                      \
    COPY_SLOT(*v, val);                                                       \
    DISPATCH();                                                               \
  }
#define TO_INT if (top.type == kTypeFloat) { top.i = TruncToInt(top.f); top.type = kTypeInt; }
#define TO_FLOAT if (top.type == kTypeInt) { top.f = float(top.i); top.type = kTypeFloat; }
op_SET_I: SET_PLAIN(TO_INT, false)
op_SET_F: SET_PLAIN(TO_FLOAT, false)
op_SET_S:
op_SET_AI:
op_SET_AF:
op_SET_AS: SET_PLAIN((void)0, false)
op_SET_I_POP: {
  // An integer stored into an integer local: done in place.
  uint16_t fl = ReadU16(pc);
  if (LIKELY(fl == ((kScopeLocal << 5) | (kTypeInt << 8)) && sp >= 2)) {
    int64_t idx = int64_t(f->base) + ReadI16(pc + 6);
    ScriptValue& top = S[sp - 1];
    if (LIKELY(uint64_t(idx) < uint64_t(sp - 1) && top.type == kTypeInt && S[idx].type <= kTypeFloat)) {
      ScriptValue& v = S[idx];
      v.header = SlotHeader(kTypeInt, kScopeLocal, ReadU32(pc + 2));
      v.raw = top.bits;
      --sp;
      pc += 8;
      DISPATCH();
    }
  }
}
  SET_PLAIN(TO_INT, true)
op_SET_F_POP: SET_PLAIN(TO_FLOAT, true)
op_SET_S_POP:
op_SET_AI_POP:
op_SET_AF_POP:
op_SET_AS_POP: SET_PLAIN((void)0, true)

  // Compound assignment with integer or float arithmetic.
#define SET_COMPOUND(body, pop) SET_COMPOUND_Z(body, pop, false)
#define SET_COMPOUND_Z(body, pop, zero_result)                                               \
  {                                                                           \
    NEED(1);                                                                  \
    uint16_t fl = ReadU16(pc);                                                \
    ScriptValue* v;                                                           \
    FIND_VAR(v, fl, S[SP - 1].type);                                          \
    pc += 8;                                                                  \
    ScriptValue& top = S[SP - 1];                                             \
    if (LIKELY(v != nullptr)) {                                               \
      if (UNLIKELY(v->type > kTypeFloat)) {                                   \
        REPORT(kTypeMismatch);                                                \
        DestroySlot(*v);                                                      \
      }                                                                       \
      int32_t r = top.i;                                                      \
      MakeScalar(top);                                                        \
      body;                                                                   \
      v->raw = v->bits;                                                       \
      top.raw = (zero_result) ? 0 : v->bits;                                  \
    }                                                                         \
    if (pop) DROP_TOP();                                                  \
    DISPATCH();                                                               \
  }
#define RF (top.type == kTypeFloat ? double(BitsFloat(r)) : double(r))
op_MUL_SET_I: SET_COMPOUND(v->i = WMul(v->i, r), false)
op_MUL_SET_F: SET_COMPOUND(v->f = float(double(v->f) * RF), false)
op_DIV_SET_I: SET_COMPOUND(v->i = IDiv(v->i, r), false)
op_DIV_SET_F: SET_COMPOUND(v->f = FDiv(v->f, RF), false)
op_MOD_SET_I: SET_COMPOUND_Z(if (r != 0) v->i = IMod(v->i, r), false, r == 0)
op_ADD_SET_I: SET_COMPOUND(v->i = WAdd(v->i, r), false)
op_ADD_SET_F: SET_COMPOUND(v->f = float(double(v->f) + RF), false)
op_SUB_SET_I: SET_COMPOUND(v->i = WSub(v->i, r), false)
op_SUB_SET_F: SET_COMPOUND(v->f = float(double(v->f) - RF), false)
op_SHL_SET: SET_COMPOUND(v->i = int32_t(uint32_t(v->i) << (r & 31)), false)
op_SHR_SET: SET_COMPOUND(v->i = v->i >> (r & 31), false)
op_AND_SET: SET_COMPOUND(v->i &= r, false)
op_XOR_SET: SET_COMPOUND(v->i ^= r, false)
op_OR_SET: SET_COMPOUND(v->i |= r, false)
op_MUL_SET_I_POP: SET_COMPOUND(v->i = WMul(v->i, r), true)
op_MUL_SET_F_POP: SET_COMPOUND(v->f = float(double(v->f) * RF), true)
op_DIV_SET_I_POP: SET_COMPOUND(v->i = IDiv(v->i, r), true)
op_DIV_SET_F_POP: SET_COMPOUND(v->f = FDiv(v->f, RF), true)
op_MOD_SET_I_POP: SET_COMPOUND_Z(if (r != 0) v->i = IMod(v->i, r), true, r == 0)
op_ADD_SET_I_POP: SET_COMPOUND(v->i = WAdd(v->i, r), true)
op_ADD_SET_F_POP: SET_COMPOUND(v->f = float(double(v->f) + RF), true)
op_SUB_SET_I_POP: SET_COMPOUND(v->i = WSub(v->i, r), true)
op_SUB_SET_F_POP: SET_COMPOUND(v->f = float(double(v->f) - RF), true)
op_SHL_SET_POP: SET_COMPOUND(v->i = int32_t(uint32_t(v->i) << (r & 31)), true)
op_SHR_SET_POP: SET_COMPOUND(v->i = v->i >> (r & 31), true)
op_AND_SET_POP: SET_COMPOUND(v->i &= r, true)
op_XOR_SET_POP: SET_COMPOUND(v->i ^= r, true)
op_OR_SET_POP: SET_COMPOUND(v->i |= r, true)

  // String +=: the variable gets a new string of its text and the value's.
#define SET_ADD_S(pop)                                                        \
  {                                                                           \
    NEED(1);                                                                  \
    uint16_t fl = ReadU16(pc);                                                \
    ScriptValue* v;                                                           \
    FIND_VAR(v, fl, kTypeString);                                             \
    pc += 8;                                                                  \
    ScriptValue& top = S[SP - 1];                                             \
    if (UNLIKELY(!v)) {                                                       \
      if (pop) DROP_TOP();                                                \
      DISPATCH();                                                             \
    }                                                                         \
    /* the variable may be the value slot itself (a local at the top) */      \
    bool same = v == &top;                                                    \
    StringObject* s = nullptr;                                                \
    /* a string only the variable holds grows in place */                     \
    if (!same && v->type == kTypeString && v->s->refs == 1 &&                 \
        !(top.type == kTypeString && top.s == v->s))                          \
      s = AppendToString(v->s, TextOf(top));                                  \
    if (s) {                                                                  \
      v->s = s;                                                               \
      DestroySlot(top);                                                       \
    } else {                                                                  \
      s = NewStringConcat(TextOf(*v), TextOf(top));                           \
      if (!same) DestroySlot(*v);                                             \
      DestroySlot(top);                                                       \
      v->type = kTypeString;                                                  \
      v->s = s;                                                               \
    }                                                                         \
    if (pop) {                                                                \
      if (same) DestroySlot(top);                                             \
      --SP;                                                                   \
    } else if (!same) {                                                       \
      RetainString(s);                                                        \
      top.header = SlotHeader(kTypeString, kScopeLocal);                      \
      top.s = s;                                                              \
    }                                                                         \
    DISPATCH();                                                               \
  }
op_ADD_SET_S: SET_ADD_S(false)
op_ADD_SET_S_POP: SET_ADD_S(true)

  // ---- array elements ----
  // Finds the array variable and pops the indices; `el` is the element or null.
#define FIND_ELEMENT(el, fl, elem_type)                                              \
  ArrayElement* el = nullptr;                                                        \
  bool el##_done = false;                                                            \
  if (LIKELY(flags::Scope(fl) == kScopeLocal && flags::IndexCount(fl) <= 1 && sp >= 2)) { \
    /* a local array with one index: the common case, done in place */              \
    int64_t ai_ = int64_t(f->base) + ReadI16(pc + 6);                                \
    ScriptValue& ix_ = S[sp - 1];                                                    \
    if (uint64_t(ai_) < uint64_t(sp - 1) && S[ai_].type == elem_type + 3 &&          \
        ix_.type <= kTypeFloat) {                                                    \
      ArrayObject* arr_ = S[ai_].a;                                                  \
      /* an index already inside the extent needs no division */                    \
      int32_t x_ = ix_.i;                                                            \
      if (UNLIKELY(!(x_ >= 0 && x_ < arr_->dim2))) {                                 \
        if (arr_->dim2 > 0) {                                                        \
          x_ = CachedMod(ix_.i, arr_->dim2, mod_cache);                              \
          if (x_ < 0) x_ += arr_->dim2;                                              \
        } else {                                                                     \
          x_ = -1; /* an array without extents has no elements */                    \
        }                                                                            \
      }                                                                              \
      if (x_ >= 0 && x_ < arr_->count) el = &arr_->elements[x_];                     \
      --sp;                                                                          \
      el##_done = true;                                                              \
    }                                                                                \
  }                                                                                  \
  if (!el##_done) {                                                                  \
    int n_ = flags::IndexCount(fl);                                                  \
    if (n_ == 0) n_ = 1;                                                             \
    NEED(n_);                                                                        \
    ScriptValue* av_;                                                                \
    {                                                                                \
      ScriptValue key_{ReadU32(pc + 2), uint16_t(elem_type + 3), uint16_t(flags::Scope(fl)), {0}}; \
      uint16_t h_ = ReadU16(pc + 6);                                                 \
      SAVE();                                                                        \
      av_ = FindVariable(key_, &h_);                                                 \
      if (!av_ && key_.scope != kScopeLocal) {                                       \
        VmError("Array : イニシャライズされていない配列を参照しました");             \
        av_ = FindOrCreateVariable(key_, &h_);                                       \
      }                                                                              \
      if (key_.scope <= kScopeGlobal) WriteU16(pc + 6, h_);                          \
    }                                                                                \
    bool ok_ = av_ && av_->type >= kTypeIntArray && av_->type <= kTypeStringArray && \
               ((av_->type == kTypeStringArray) == (elem_type == kTypeString));      \
    if (!ok_) VmError(kTypeMismatch);                                            \
    ArrayObject* arr_ = ok_ ? av_->a : nullptr;                                      \
    if (arr_) RetainArray(arr_);                                                     \
    f->sp = sp;                                                                      \
    SYNC_FRAME();                                                                    \
    int32_t flat_ = PopArrayIndex(ok_ ? arr_ : nullptr, n_);                         \
    sp = f->sp;                                                                      \
    if (arr_ && flat_ >= 0 && flat_ < arr_->count) el = &arr_->elements[flat_];      \
    if (arr_) {                                                                      \
      /* the variable still holds the array */                                       \
      if (arr_->refs > 1) --arr_->refs;                                              \
      else { ReleaseArray(arr_, elem_type + 3); el = nullptr; }                      \
    }                                                                                \
  }

#define ELEM_OP(elem_type, body, pop)                                        \
  {                                                                          \
    uint16_t fl = ReadU16(pc);                                               \
    FIND_ELEMENT(el, fl, elem_type);                                         \
    pc += 8;                                                                 \
    NEED(1);                                                                 \
    ScriptValue& val = S[SP - 1];                                            \
    if (el) {                                                                \
      int32_t r = val.i;                                                     \
      body;                                                                  \
    }                                                                        \
    if (pop) DROP_TOP();                                                 \
    DISPATCH();                                                              \
  }
#define WRITE_VAL(x)  \
  do {                \
    MakeScalar(val);  \
    val.i = (x);      \
  } while (0)
op_ESET_I: ELEM_OP(0, el->i = r, false)
op_ESET_F: ELEM_OP(1, el->i = r, false)
op_EMUL_I: ELEM_OP(0, el->i = WMul(el->i, r); WRITE_VAL(el->i), false)
op_EMUL_F: ELEM_OP(1, el->f = float(double(el->f) * double(r)), false)
op_EDIV_I: ELEM_OP(0, el->i = IDiv(el->i, r), false)
op_EDIV_F: ELEM_OP(1, if (BitsFloat(r) == 0.0f) el->f = float(double(el->f) * 10000.0); else el->f = float(double(el->f) / double(BitsFloat(r))), false)
op_EMOD_I: ELEM_OP(0, el->i = IMod(el->i, r), false)
op_EADD_I: ELEM_OP(0, el->i = WAdd(el->i, r), false)
op_EADD_F: ELEM_OP(1, el->f = float(double(el->f) + double(BitsFloat(r))), false)
op_ESUB_I: ELEM_OP(0, el->i = WSub(el->i, r), false)
op_ESUB_F: ELEM_OP(1, el->f = float(double(el->f) - double(BitsFloat(r))), false)
op_ESHL: ELEM_OP(0, el->i = int32_t(uint32_t(el->i) << (r & 31)), false)
op_ESHR: ELEM_OP(0, el->i = el->i >> (r & 31), false)
op_EAND: ELEM_OP(0, el->i &= r, false)
op_EXOR: ELEM_OP(0, el->i ^= r, false)
op_EOR: ELEM_OP(0, el->i |= r, false)
op_ESET_I_POP: ELEM_OP(0, el->i = r, true)
op_ESET_F_POP: ELEM_OP(1, el->i = r, true)
op_EMUL_I_POP: ELEM_OP(0, el->i = WMul(el->i, r), true)
op_EMUL_F_POP: ELEM_OP(1, el->f = float(double(el->f) * double(r)), true)
op_EDIV_I_POP: ELEM_OP(0, el->i = IDiv(el->i, r), true)
op_EDIV_F_POP: ELEM_OP(1, if (BitsFloat(r) == 0.0f) el->f = float(double(el->f) * 10000.0); else el->f = float(double(el->f) / double(BitsFloat(r))), true)
op_EMOD_I_POP: ELEM_OP(0, el->i = IMod(el->i, r), true)
op_EADD_I_POP: ELEM_OP(0, el->i = WAdd(el->i, r), true)
op_EADD_F_POP: ELEM_OP(1, el->f = float(double(el->f) + double(BitsFloat(r))), true)
op_ESUB_I_POP: ELEM_OP(0, el->i = WSub(el->i, r), true)
op_ESUB_F_POP: ELEM_OP(1, el->f = float(double(el->f) - double(BitsFloat(r))), true)
op_ESHL_POP: ELEM_OP(0, el->i = int32_t(uint32_t(el->i) << (r & 31)), true)
op_ESHR_POP: ELEM_OP(0, el->i = el->i >> (r & 31), true)
op_EAND_POP: ELEM_OP(0, el->i &= r, true)
op_EXOR_POP: ELEM_OP(0, el->i ^= r, true)
op_EOR_POP: ELEM_OP(0, el->i |= r, true)

#define ESET_S(pop)                                                          \
  {                                                                          \
    uint16_t fl = ReadU16(pc);                                               \
    FIND_ELEMENT(el, fl, kTypeString);                                       \
    pc += 8;                                                                 \
    NEED(1);                                                                 \
    ScriptValue& val = S[SP - 1];                                            \
    if (el) {                                                                \
      StringObject* s;                                                       \
      if (val.type == kTypeString) {                                         \
        s = val.s;                                                           \
        RetainString(s);                                                     \
      } else {                                                               \
        s = NewString(TextOf(val));                                          \
      }                                                                      \
      ReleaseString(el->s);                                                  \
      el->s = s;                                                             \
    }                                                                        \
    if (pop) DROP_TOP();                                                 \
    DISPATCH();                                                              \
  }
op_ESET_S: ESET_S(false)
op_ESET_S_POP: ESET_S(true)

#define EADD_S(pop)                                                          \
  {                                                                          \
    uint16_t fl = ReadU16(pc);                                               \
    FIND_ELEMENT(el, fl, kTypeString);                                       \
    pc += 8;                                                                 \
    NEED(1);                                                                 \
    ScriptValue& val = S[SP - 1];                                            \
    StringObject* s = nullptr;                                               \
    if (el) {                                                                \
      s = NewStringConcat(StringView(el->s), TextOf(val));                   \
      ReleaseString(el->s);                                                  \
      el->s = s;                                                             \
      /* taken before the value goes: the value may hold the array itself */ \
      if (!(pop)) RetainString(s);                                           \
    }                                                                        \
    DestroySlot(val);                                                        \
    if (pop || !s) {                                                         \
      --SP;                                                                  \
      if (!(pop)) { ROOM(1); PUSH_INT(0); }                          \
    } else {                                                                 \
      val.header = SlotHeader(kTypeString, kScopeLocal);                     \
      val.s = s;                                                             \
    }                                                                        \
    DISPATCH();                                                              \
  }
op_EADD_S: EADD_S(false)
op_EADD_S_POP: EADD_S(true)

op_LOAD_ELEM: {
  uint16_t fl = ReadU16(pc);
  int et = flags::Type(fl);
  if (et > kTypeString) et = kTypeInt;
  FIND_ELEMENT(el, fl, et);
  pc += 8;
  ROOM(1);
  ScriptValue& d = S[SP++];
  d.hash = 0;
  d.scope = kScopeLocal;
  if (!el) {
    DefaultValue(d, et);
    DISPATCH();
  }
  int mode = flags::IncrMode(fl);
  if (et == kTypeString) {
    d.type = kTypeString;
    d.s = el->s;
    RetainString(d.s);
    DISPATCH();
  }
  if (LIKELY(mode == 0 && flags::Unary(fl) == 0)) {
    d.header = SlotHeader(et, kScopeLocal);
    d.raw = el->bits;
    DISPATCH();
  }
  ArrayElement before = *el;
  if (mode >= 1 && mode <= 4) {
    bool up = mode == 1 || mode == 3;
    if (et == kTypeFloat) el->f += up ? 1.0f : -1.0f;
    else el->i = up ? WAdd(el->i, 1) : WSub(el->i, 1);
  }
  d.type = uint16_t(et);
  d.p = nullptr;
  d.i = (mode == 3 || mode == 4) ? before.i : el->i;
  switch (flags::Unary(fl)) {
    case 1:
      if (et == kTypeFloat) d.f = -d.f;
      else d.i = WSub(0, d.i);
      break;
    case 2: d.i = d.i == 0; d.type = kTypeInt; break;
    case 3: d.i = ~d.i; d.type = kTypeInt; break;
    default: break;
  }
  DISPATCH();
}

  // ---- control flow ----
op_JMP: {
  int32_t rel = ReadI32(pc);
  pc += 4;
  JUMP_REL(rel);
  DISPATCH();
}
op_JT:
op_JF: {
  NEED(1);
  int32_t rel = ReadI32(pc);
  pc += 4;
  ScriptValue& v = S[--SP];
  bool t = Truth(v);
  if (UNLIKELY(v.type > kTypeFloat)) DestroySlot(v);
  if (t == (ReadU16(pc - 6) == OP_JT)) JUMP_REL(rel);
  DISPATCH();
}
op_JTAB: {
  NEED(1);
  int n = ReadI16(pc);
  if (n <= 0 || hi - pc < 2 + 4 * int64_t(n)) {
    if (n > 0) goto out_of_block;
    REPORT("jtab : 表が空です");
    DestroySlot(S[--SP]);
    pc += 2;
    DISPATCH();
  }
  ScriptValue& v = S[--SP];
  int32_t k = v.i;
  DestroySlot(v);
  if (k < 0 || k >= n) k = n - 1;
  pc += 2 + 4 * k;
  int32_t rel = ReadI32(pc);
  pc += 4;
  JUMP_REL(rel);
  DISPATCH();
}
op_SWITCH: {
  NEED(1);
  int32_t rel = ReadI32(pc);
  pc += 4;
  ScriptValue val = S[--SP];
  ScriptValue* cv = ThreadVariable(th, kCaseVariableHash);
  if (!cv) cv = AppendThreadVariable(th);
  else DestroySlot(*cv);
  *cv = val;
  cv->hash = kCaseVariableHash;
  cv->scope = kScopeThread;
  JUMP_REL(rel);
  DISPATCH();
}
#define CASE_TEST(numbers_only, no_jump_when)                         \
  {                                                                   \
    NEED(1);                                                          \
    int32_t rel = ReadI32(pc);                                        \
    pc += 4;                                                          \
    ScriptValue* cv = ThreadVariable(th, kCaseVariableHash);          \
    int c = cv ? CompareCase(*cv, S[SP - 1], numbers_only) : 2;       \
    if (!(no_jump_when)) JUMP_REL(rel);                               \
    DISPATCH();                                                       \
  }
op_CASE: CASE_TEST(false, c == 0)
op_CASE_LT: CASE_TEST(true, c == 2 || c < 0)
op_CASE_GT: CASE_TEST(true, c == 2 || c > 0)
op_CASE_GE: CASE_TEST(true, c == 2 || c >= 0)
op_CASE_LE: CASE_TEST(true, c == 2 || c <= 0)

  // ---- calls ----
  // A call to the function the call before it reached (nothing has changed
  // modules since), with room on the stack and in the frames, goes the short
  // way: the count is pushed, the frame entered and the callee's parameter
  // check run at once. pc is at the call's operands.
#define CALL_ENTER(ARGC)                                                 \
  {                                                                      \
    ScriptValue* count_ = S + sp++;                                      \
    count_->header = kIntTemp;                                           \
    count_->raw = uint32_t(ARGC);                                        \
    f->call_kind = ReadU16(pc - 2) != OP_CALL;                           \
    f->code = pc + 10;                                                   \
    f->sp = int32_t(sp - ((ARGC) + 1));                                  \
    CallFrame* nf_ = f + 1;                                              \
    nf_->base = nf_->sp = int32_t(sp);                                   \
    ClearFrameTail(nf_);                                                 \
    nf_->line = f->line;                                                 \
    f = nf_;                                                             \
    pc = last_target;                                                    \
    ENTER_BLOCK();                                                       \
  }
  // A function normally starts with its parameter check: run it at once.
  // With no more parameters than arguments, all of the right types, it
  // passes without a word; anything else goes the full way.
  // (Its shadow code, once it has run, gives the count of its type bytes;
  // the arguments lie just below the count, the last one pushed first.
  // TOP_INT: the last argument is known to be an integer.)
#define CALL_PARAMS(ARGC, TOP_INT)                                                        \
  {                                                                                       \
    unsigned n_ = unsigned(DISPATCH_AT(pc)) - kFusedPARAMS;                               \
    if (LIKELY(n_ == 1)) { /* (the common case) */                                        \
      if (LIKELY((ARGC) >= 1 && ((TOP_INT) ? pc[4] == kTypeInt : S[sp - 2].type == pc[4]))) { \
        pc += 5;                                                                          \
        DISPATCH();                                                                       \
      }                                                                                   \
    } else if (n_ <= uint64_t(ARGC)) {                                                    \
      const ScriptValue* arg_ = S + sp - 2;                                               \
      bool ok_ = true;                                                                    \
      for (unsigned k_ = 0; ok_ && k_ < n_; ++k_)                                         \
        ok_ = ((TOP_INT) && k_ == 0) ? pc[4] == kTypeInt : arg_[-intptr_t(k_)].type == pc[4 + k_]; \
      if (LIKELY(ok_)) {                                                                  \
        pc += 4 + n_;                                                                     \
        DISPATCH();                                                                       \
      }                                                                                   \
    }                                                                                     \
    DISPATCH();                                                                           \
  }
op_CALL:
op_CALL_VOID: {
  {
    const uint64_t cache = ReadU32(pc + 4);
    const int64_t argc = ReadI16(pc + 8);
    if (LIKELY(cache == last_token && uint64_t(argc) < uint64_t(sp) && f < frame_limit &&
               sp + 1 < th->stack_capacity)) {
      CALL_ENTER(argc);
      CALL_PARAMS(argc, false);
    }
  }
  uint32_t hash = ReadU32(pc);
  uint32_t cache = ReadU32(pc + 4);
  int argc = ReadI16(pc + 8);
  // (one unsigned test: a negative count wraps to a large one)
  if (UNLIKELY(uint64_t(int64_t(argc)) >= uint64_t(SP))) {
    pc -= 2;
    SAVE();
    AbortThread("関数呼び出しの引数の数が不正です");
    goto done;
  }
  CodeAddress target;
  if (LIKELY(cache == last_token)) {
    target = last_target;
  } else if (LIKELY(cache != 0)) {
    target = CallTargetOfToken(cache);
    if (UNLIKELY(!target)) {
      REPORT("関数呼び出しのキャッシュが不正です [%08X]", hash);
      WriteU32(pc + 4, 0);
      pc -= 2;  // run the call again, now resolving by hash
      DISPATCH();
    }
    last_token = cache;
    last_target = target;
  } else {
    SAVE();
    last_token = kNoToken;  // resolving may load or reload modules
    target = ResolveFunction(hash);
    if (!target) {
      pc += 10;
      for (int k = 0; k < argc; ++k) DestroySlot(S[--SP]);
      if (ReadU16(pc - 12) == OP_CALL) {
        ROOM(1);
        PUSH_INT(0);
      }
      DISPATCH();
    }
    WriteU32(pc + 4, CallTargetToken(target));
  }
  pc += 10;
  if (UNLIKELY(f >= th->frames + (kMaxFrames - 1))) {
    SAVE();
    if (!SandboxMode()) {
      VmErrorBox("スタックオーバーフロー : ネストが深すぎます");
      std::exit(-1);
    }
    AbortThread("スタックオーバーフロー : ネストが深すぎます");
    goto done;
  }
  ROOM(1);
  {
    ScriptValue* count = S + sp++;
    count->header = kIntTemp;
    count->raw = uint32_t(argc);
  }
  f->call_kind = ReadU16(pc - 12) != OP_CALL;
  f->code = pc;
  CallFrame* nf = f + 1;
  nf->base = nf->sp = sp;
  ClearFrameTail(nf);
  nf->line = f->line;
  f->sp = sp - (argc + 1);
  f = nf;
  pc = target;
  ENTER_BLOCK();
  // A function normally starts with its parameter check: run it at once.
  // With no more parameters than arguments, all of the right types, it
  // passes without a word; anything else goes the full way.
  // (Its shadow code, once it has run, gives the count of its type bytes.)
  {
    unsigned n = unsigned(DISPATCH_AT(pc)) - kFusedPARAMS;
    if (LIKELY(n <= unsigned(argc))) {
      // the arguments lie just below the count, at sp - 2 - k
      const uint8_t* types = pc + 4;
      const ScriptValue* arg = S + sp - 2;
      bool ok = true;
      if (n) {  // (one parameter is the common case)
        ok = arg->type == types[0];
        for (unsigned k = 1; ok && k < n; ++k) ok = arg[-intptr_t(k)].type == types[k];
      }
      if (LIKELY(ok)) {
        pc += 4 + n;
        DISPATCH();
      }
    }
  }
  DISPATCH();
}

op_LOCALS: {
  int n = ReadI16(pc);
  if (n < 0 || hi - pc < 2 + n) goto out_of_block;
  ROOM(n + 1);
  for (int k = 0; k < n; ++k) {
    ScriptValue& d = S[SP++];
    int ty = pc[2 + k];
    d.header = kIntTemp;
    d.raw = 0;
    if (UNLIKELY(ty != kTypeInt)) DefaultValue(d, ty);
  }
  pc += 2 + n;
  DISPATCH();
}

op_PARAMS: {
  int n = ReadI16(pc);
  if (n < 0 || hi - pc < 2 + n) goto out_of_block;
  const uint8_t* types = pc + 2;
  pc += 2 + n;
  int64_t below = int64_t(f->base) - 1;
  int32_t argc = (below >= 0 && below < SP) ? S[below].i : 0;
  if (n > argc) {
    REPORT("関数のパラメータが不足しています。");
    ROOM(n + 2);
    for (int k = n - 1; k >= 0; --k) {
      ScriptValue& d = S[SP++];
      d.hash = 0;
      d.scope = kScopeLocal;
      DefaultValue(d, types[k]);
    }
    PUSH_INT(n);
    f->base = sp;
    DISPATCH();
  }
  for (int k = 0; k < n; ++k) {
    int64_t idx = int64_t(f->base) - 2 - k;
    if (idx < 0 || idx >= SP || S[idx].type != types[k])
      REPORT("関数のパラメータが(%d個中、%d番目)間違っています。", n, k + 1);
  }
  DISPATCH();
}

// The return, written out once for each way in (the plain instruction, and the
// fused runs that end in one), so that each has its own jump to the caller's
// next instruction to predict.
#define RET_BODY() \
{ \
  /* pc is past the return instruction (or null for a frame without code). */ \
  if (f->resume) { \
    pc = f->resume; \
    f->resume = nullptr; \
    ENTER_BLOCK(); \
    DISPATCH(); \
  } \
  if (f == th->frames) { \
    f->code = pc; \
    f->sp = sp; \
    th->frame_index = 0; \
    switch (th->state) { \
      case 0: th->state = 1; break; \
      case 2: th->state = 3; break; \
      case 4: th->state = -1; break; \
      case 1: \
      case 3: \
        if (pc) f->code = pc - 2; \
        break; \
      default: break; \
    } \
    g_run_result = kRunEnded; \
    goto done; \
  } \
  if (Hooks().input_frame_end) { \
    SAVE(); \
    Hooks().input_frame_end(); \
    FORGET_BLOCKS_IF_CHANGED(); \
  } \
  CallFrame* caller = f - 1; \
  intptr_t cs = sp, ps = caller->sp; \
  if (UNLIKELY(cs < ps)) ps = cs;  /* the callee popped into its caller's part */ \
  if (caller->call_kind == 1) { \
    for (intptr_t k = cs - 1; k >= ps; --k) \
      if (UNLIKELY(S[k].type > kTypeFloat)) DestroySlot(S[k]); \
    sp = ps; \
  } else if (LIKELY(cs > ps)) { \
    /* (walked by address: the slots between are mostly numbers) */ \
    ScriptValue* const first = S + ps; \
    ScriptValue* const result = S + cs - 1; \
    for (ScriptValue* p = result - 1; p >= first; --p) \
      if (UNLIKELY(p->type > kTypeFloat)) DestroySlot(*p); \
    COPY_SLOT(*first, *result); \
    sp = ps + 1; \
  } else { \
    S[ps].header = kIntTemp; \
    S[ps].raw = 0; \
    sp = ps + 1; \
  } \
  caller->sp = int32_t(sp); \
  f = caller; \
  pc = f->code; \
  if (!pc) goto op_RET_again; \
  ENTER_BLOCK(); \
  DISPATCH(); \
}
op_RET:
op_RET_again:
  RET_BODY()
ret_after_lr:
  RET_BODY()
ret_after_br:
  RET_BODY()
#undef RET_BODY

op_SYS:
op_SYS_VOID: {
  uint32_t hash = ReadU32(pc);
  int argc = ReadI16(pc + 4);
  const bool keep = ReadU16(pc - 2) == OP_SYS;
  pc += 6;
  if (UNLIKELY(argc < 0 || argc > SP)) {
    pc -= 8;
    SAVE();
    AbortThread("組み込み関数の引数の数が不正です");
    goto done;
  }
  SAVE();
  DispatchSystemCall(hash, argc, keep ? 0 : 1);
  RELOAD();
  DISPATCH();
}

  // ---- handlers, exits, resumes ----
#define HANDLER(field, trigger)                                   \
  {                                                               \
    int32_t rel = ReadI32(pc);                                    \
    pc += 4;                                                      \
    uint8_t* after = pc;                                          \
    JUMP_REL(rel);                                                \
    uint8_t* target = pc;                                         \
    pc = after;                                                   \
    f->field = target;                                            \
    if (th->trigger) {                                            \
      pc = target;                                                \
      f->field = nullptr;                                         \
      f->wake_time = f->wake_frame = 0;                           \
      th->trigger = 0;                                            \
    }                                                             \
    DISPATCH();                                                   \
  }
op_ON_A: HANDLER(handler_a, trigger_a)
op_ON_C: HANDLER(handler_c, trigger_c)
op_ON_B: HANDLER(handler_b, trigger_b)
op_ON_ALL: {
  int32_t rel = ReadI32(pc);
  pc += 4;
  uint8_t* after = pc;
  JUMP_REL(rel);
  uint8_t* target = pc;
  pc = after;
  f->handler_a = f->handler_b = f->handler_c = target;
  if (th->trigger_a) {
    pc = target;
    f->handler_a = nullptr;
    f->wake_time = f->wake_frame = 0;
    th->trigger_a = 0;
  } else if (th->trigger_c) {
    pc = target;
    f->handler_c = nullptr;
    f->wake_time = f->wake_frame = 0;
    th->trigger_c = 0;
  } else if (th->trigger_b) {
    pc = target;
    f->handler_b = nullptr;
    f->wake_time = f->wake_frame = 0;
    th->trigger_b = 0;
  }
  DISPATCH();
}
op_OFF_ALL:
  f->handler_a = f->handler_b = f->handler_c = nullptr;
  DISPATCH();
op_EXIT_SET: {
  int32_t rel = ReadI32(pc);
  pc += 4;
  uint8_t* after = pc;
  JUMP_REL(rel);
  f->exit_target = pc;
  pc = after;
  DISPATCH();
}
op_EXIT: {
  SAVE();
  for (int k = th->frame_index; k >= 0; --k) {
    CallFrame& fr = th->frames[k];
    if (fr.exit_target && uintptr_t(fr.exit_target) > uintptr_t(fr.code)) {
      fr.code = fr.exit_target;
      fr.exit_target = nullptr;
      fr.wake_time = fr.wake_frame = 0;
      break;
    }
  }
  pc = f->code;
  ENTER_BLOCK();
  DISPATCH();
}
op_RESUME: {
  int32_t rel = ReadI32(pc);
  pc += 4;
  uint8_t* after = pc;
  JUMP_REL(rel);
  f->resume = pc;
  pc = after;
  f->wake_time = f->wake_frame = 0;
  DISPATCH();
}

  // ---- line and text ----
op_LINE: {
  f->line = ReadI16(pc);
  pc += 2;
  ScriptModule* m = nullptr;
  if (th->id == 0) {
    if (!f->readmark) {
      m = ModuleOfCode(pc - 4);
      f->readmark = (m && m->readmark) ? static_cast<void*>(m->readmark) : kNoReadMark;
    }
    if (f->readmark != kNoReadMark) {
      int old = Hooks().readmark_test_and_set
                    ? Hooks().readmark_test_and_set(static_cast<ReadMarkRecord*>(f->readmark), f->line)
                    : 0;
      g_text_read = old > 0 ? 1 : 0;
    } else if (f == th->frames) {
      g_text_read = 0;
    }
  }
  if (!g_forced_read.empty()) {
    if (!m) m = ModuleOfCode(pc - 4);
    if (m && g_forced_read.find(m->name) != std::string::npos) g_text_read = 1;
  }
  if (UNLIKELY(g_debug_lines)) {
    SAVE();
    ReportLine(f->line);
    RELOAD();
  }
  DISPATCH();
}
op_TEXT:
op_CTRL: {
  const bool text = ReadU16(pc - 2) == OP_TEXT;
  int n = ReadI16(pc);
  if (n < 0 || hi - pc < 2 + n) goto out_of_block;
  const char* bytes = reinterpret_cast<const char*>(pc + 2);
  pc += 2 + n;
  auto hook = text ? Hooks().text_append : Hooks().text_control;
  if (hook) {
    SAVE();
    hook(bytes, n);
    RELOAD();
  }
  DISPATCH();
}
op_PROC:
  if (Hooks().text_flush) {
    SAVE();
    Hooks().text_flush();
    RELOAD();
  }
  DISPATCH();

  // ---- fused runs (see FusionFor) ----
  // Reached only through the shadow code, which only the interpreter writes.
  // A local integer operand of a fused run; falls back to the first
  // instruction's own handler when the slot is not a plain integer.
#define FUSED_LOCAL(dst, at, fallback)                                 \
  ScriptValue* dst;                                                    \
  {                                                                    \
    int64_t idx_ = int64_t(f->base) + ReadI16(at);                     \
    if (UNLIKELY(uint64_t(idx_) >= uint64_t(sp))) goto fallback;       \
    dst = &S[idx_];                                                    \
    if (UNLIKELY(dst->type != kTypeInt)) goto fallback;                \
  }
  // After a fused run that leaves a number on top (its data r, not yet
  // written), the constant operators that follow (PK runs, and a PKS run
  // storing the result) are applied at once, as long as the interpreter has
  // fused them already. pc is at the next instruction; a PKS run ends the
  // handler.
#define CHAIN_CONSTANTS(r)                                                              \
  {                                                                                     \
    uint16_t nx_ = DISPATCH_AT(pc);                                                     \
    if (uint16_t(nx_ - kFusedPK) < 16) {                                                \
      r = BinopByIndex(nx_ - kFusedPK, r, ReadI32(pc + 2), mod_cache);                  \
      pc += 8;                                                                          \
    }                                                                                   \
  }
// The operand of a fused run taken from an integer local with its step
// (pre/post increment or decrement written back), as the load would give it.
#define LOCAL_STEP(a, v, at) LOCAL_STEP_IF(true, a, v, at)
// (STEP false: the run was fused for a load without a step)
#define LOCAL_STEP_IF(STEP, a, v, at)                                             \
  int32_t a;                                                                      \
  {                                                                               \
    int mode_ = (STEP) ? ReadU16(at) & 7 : 0;                                     \
    int32_t before_ = v->i;                                                       \
    a = before_;                                                                  \
    if (mode_) {                                                                  \
      int32_t after_ = (mode_ == 1 || mode_ == 3) ? WAdd(before_, 1) : WSub(before_, 1); \
      v->raw = uint32_t(after_);                                                  \
      if (mode_ <= 2) a = after_;                                                 \
    }                                                                             \
  }
// A local, a constant, an operator, then a jump when the result is `want`
// (each way dispatches on its own, so that each has a jump of its own to predict).
#define LKJ_BODY(expr, want, STEP)                                                \
  {                                                                               \
    FUSED_LOCAL(v, pc + 6, op_LOAD);                                              \
    LOCAL_STEP_IF(STEP, a, v, pc);                                                \
    int32_t b = ReadI32(pc + 10);                                                 \
    bool truth = (expr) != 0;                                                     \
    int32_t rel = ReadI32(pc + 18);                                               \
    pc += 22;                                                                     \
    if (truth == (want)) {                                                        \
      pc += rel; /* (checked when the run was fused) */                          \
      DISPATCH();                                                                 \
    }                                                                             \
    DISPATCH();                                                                   \
  }
// A local and a constant with an operator as the last argument of a call,
// and the call (see CALL_ENTER).
#define LKC_BODY(expr, STEP)                                                         \
  {                                                                                  \
    FUSED_LOCAL(v, pc + 6, op_LOAD);                                                 \
    LOCAL_STEP_IF(STEP, a, v, pc);                                                   \
    int32_t b = ReadI32(pc + 10);                                                    \
    const uint64_t hdr_ = (v->header & ~kScopeMask) | (uint64_t(kScopeLocal) << 48); \
    const uint32_t r_ = uint32_t(expr);                                              \
    pc += 18; /* at the call's operands */                                           \
    const uint64_t cache_ = ReadU32(pc + 4);                                         \
    const int64_t argc_ = ReadI16(pc + 8);                                           \
    if (LIKELY(cache_ == last_token && uint64_t(argc_ - 1) < uint64_t(sp) && f < frame_limit && \
               sp + 2 < th->stack_capacity)) {                                       \
      if (argc_ < 1) __builtin_unreachable();                                        \
      ScriptValue& d_ = S[sp++];                                                     \
      d_.header = hdr_;                                                              \
      d_.raw = r_;                                                                   \
      CALL_ENTER(argc_);                                                             \
      CALL_PARAMS(argc_, true);                                                      \
    }                                                                                \
    ROOM(2);                                                                         \
    ScriptValue& d = S[sp++];                                                        \
    d.header = hdr_;                                                                 \
    d.raw = r_;                                                                      \
    goto op_CALL;                                                                    \
  }
// The return of a fused run whose result, an integer, is in hand (H, R)
// and not on the stack: everything from the caller's top (ps) to `cs` goes,
// then the result takes the caller's top, or goes too when the caller
// discards it. Anything unusual (a resume, the thread's last frame, a watched
// return, a callee that popped into its caller's part) takes the plain
// return with the result pushed: FALLBACK does that.
#define RET_VALUE(H, R, CS, FALLBACK)                                              \
  {                                                                                \
    const intptr_t cs_ = (CS);                                                     \
    if (UNLIKELY(f->resume || f == th->frames || Hooks().input_frame_end)) FALLBACK; \
    CallFrame* const caller_ = f - 1; /* (only now known to exist) */              \
    const intptr_t ps_ = caller_->sp;                                              \
    if (UNLIKELY(cs_ < ps_)) FALLBACK;                                             \
    ScriptValue* const first_ = S + ps_;                                           \
    for (ScriptValue* p_ = S + cs_ - 1; p_ >= first_; --p_)                        \
      if (UNLIKELY(p_->type > kTypeFloat)) DestroySlot(*p_);                       \
    sp = ps_;                                                                      \
    if (LIKELY(caller_->call_kind != 1)) {                                         \
      first_->header = (H);                                                        \
      first_->raw = (R);                                                           \
      sp = ps_ + 1;                                                                \
    }                                                                              \
    caller_->sp = int32_t(sp);                                                     \
    f = caller_;                                                                   \
    pc = f->code;                                                                  \
    if (UNLIKELY(!pc)) goto op_RET_again;                                          \
    ENTER_BLOCK();                                                                 \
    DISPATCH();                                                                    \
  }
#define VK_FUSED_HANDLERS(k, name, expr)                                             \
  fused_lk_##name : {                                                                \
    ROOM(2);                                                                         \
    FUSED_LOCAL(v, pc + 6, op_LOAD);                                                 \
    LOCAL_STEP(a, v, pc);                                                            \
    int32_t b = ReadI32(pc + 10);                                                    \
    int32_t r = (expr);                                                              \
    ScriptValue& d = S[sp++];                                                        \
    d.header = (v->header & ~kScopeMask) | (uint64_t(kScopeLocal) << 48);            \
    pc += 16;                                                                        \
    CHAIN_CONSTANTS(r);                                                              \
    d.raw = uint32_t(r);                                                             \
    DISPATCH();                                                                      \
  }                                                                                  \
  fused_lkc_##name : LKC_BODY(expr, true)                                            \
  fused_lkc0_##name : LKC_BODY(expr, false)                                          \
  fused_lkjt_##name : LKJ_BODY(expr, true, true)                                      \
  fused_lkjf_##name : LKJ_BODY(expr, false, true)                                     \
  fused_lkjt0_##name : LKJ_BODY(expr, true, false)                                    \
  fused_lkjf0_##name : LKJ_BODY(expr, false, false)                                   \
  fused_pk_##name : {                                                                \
    if (UNLIKELY(sp < 1 || S[sp - 1].type > kTypeFloat)) goto op_PUSH_I;              \
    ScriptValue& l = S[sp - 1];                                                      \
    int32_t a = l.i, b = ReadI32(pc);                                                \
    int32_t r = (expr);                                                              \
    pc += 6;                                                                         \
    CHAIN_CONSTANTS(r);                                                              \
    l.raw = uint32_t(r);                                                             \
    DISPATCH();                                                                      \
  }                                                                                  \
  fused_ll_##name : {                                                                \
    ROOM(2);                                                                         \
    FUSED_LOCAL(x, pc + 6, op_LOAD);                                                 \
    FUSED_LOCAL(y, pc + 16, op_LOAD);                                                \
    int32_t a = x->i, b = y->i;                                                      \
    int32_t r = (expr);                                                              \
    ScriptValue& d = S[sp++];                                                        \
    d.header = (x->header & ~kScopeMask) | (uint64_t(kScopeLocal) << 48);            \
    pc += 20;                                                                        \
    CHAIN_CONSTANTS(r);                                                              \
    d.raw = uint32_t(r);                                                             \
    DISPATCH();                                                                      \
  }                                                                                  \
  fused_lkb_##name : {                                                               \
    if (UNLIKELY(sp < 1 || S[sp - 1].type > kTypeFloat)) goto op_LOAD;                \
    FUSED_LOCAL(v, pc + 6, op_LOAD);                                                 \
    LOCAL_STEP(a, v, pc);                                                            \
    int32_t b = ReadI32(pc + 10);                                                    \
    int32_t r1 = (expr);                                                             \
    ScriptValue& l = S[sp - 1];                                                      \
    int32_t r = ReadU16(pc + 16) == OP_ADD_I ? WAdd(l.i, r1) : WSub(l.i, r1);        \
    pc += 18;                                                                        \
    CHAIN_CONSTANTS(r);                                                              \
    l.raw = uint32_t(r);                                                             \
    DISPATCH();                                                                      \
  }                                                                                  \
  fused_pks_##name : {                                                               \
    if (UNLIKELY(sp < 2 || S[sp - 1].type != kTypeInt)) goto op_PUSH_I;               \
    int64_t idx = int64_t(f->base) + ReadI16(pc + 14);                               \
    if (UNLIKELY(uint64_t(idx) >= uint64_t(sp - 1) || S[idx].type > kTypeFloat))     \
      goto op_PUSH_I;                                                                \
    int32_t a = S[sp - 1].i, b = ReadI32(pc);                                        \
    int32_t r = (expr);                                                              \
    --sp;                                                                            \
    ScriptValue& v = S[idx];                                                         \
    v.header = SlotHeader(kTypeInt, kScopeLocal, ReadU32(pc + 10));                  \
    v.raw = uint32_t(r);                                                             \
    pc += 16;                                                                        \
    DISPATCH();                                                                      \
  }                                                                                  \
  fused_lb_##name : {                                                                \
    if (UNLIKELY(sp < 1 || S[sp - 1].type > kTypeFloat)) goto op_LOAD;                \
    FUSED_LOCAL(y, pc + 6, op_LOAD);                                                 \
    ScriptValue& l = S[sp - 1];                                                      \
    int32_t a = l.i, b = y->i;                                                       \
    int32_t r = (expr);                                                              \
    pc += 10;                                                                        \
    CHAIN_CONSTANTS(r);                                                              \
    l.raw = uint32_t(r);                                                             \
    DISPATCH();                                                                      \
  }                                                                                  \
  fused_llkb_##name : {                                                              \
    ROOM(1);                                                                         \
    FUSED_LOCAL(x, pc + 6, op_LOAD);                                                 \
    FUSED_LOCAL(v, pc + 16, op_LOAD);                                                \
    uint64_t xh = x->header;                                                         \
    int32_t xv = x->i; /* loaded before the second load's step */                    \
    LOCAL_STEP(a, v, pc + 10);                                                       \
    int32_t b = ReadI32(pc + 20);                                                    \
    int32_t r1 = (expr);                                                             \
    int32_t r = ReadU16(pc + 26) == OP_ADD_I ? WAdd(xv, r1) : WSub(xv, r1);          \
    ScriptValue& d = S[sp++];                                                        \
    d.header = (xh & ~kScopeMask) | (uint64_t(kScopeLocal) << 48);                   \
    pc += 28;                                                                        \
    CHAIN_CONSTANTS(r);                                                              \
    d.raw = uint32_t(r);                                                             \
    DISPATCH();                                                                      \
  }                                                                                  \
  fused_br_##name : {                                                                \
    if (UNLIKELY(sp < 2 || (S[sp - 1].type | S[sp - 2].type) > kTypeFloat)) goto op_##name; \
    ScriptValue& l = S[sp - 2];                                                      \
    int32_t a = l.i, b = S[sp - 1].i;                                                \
    const uint32_t r_ = uint32_t(expr);                                              \
    pc += 2; /* past the return instruction */                                       \
    RET_VALUE(l.header, r_, sp - 2, {                                                \
      l.raw = r_;                                                                    \
      --sp;                                                                          \
      goto ret_after_br;                                                             \
    });                                                                              \
  }
  VK_INT_BINOPS(VK_FUSED_HANDLERS)
#undef VK_FUSED_HANDLERS
#undef LKJ_BODY
#undef LKC_BODY
#undef LOCAL_STEP
#undef LOCAL_STEP_IF

fused_lr: {
  FUSED_LOCAL(v, pc + 6, op_LOAD);
  const uint64_t h = (v->header & ~kScopeMask) | (uint64_t(kScopeLocal) << 48);
  const uint64_t r = v->raw;
  pc += 10;  // past the return instruction
  RET_VALUE(h, r, sp, {
    ROOM(1);
    ScriptValue& d = S[sp++];
    d.header = h;
    d.raw = r;
    goto ret_after_lr;
  });
}

  // Elements of a local integer array by an index inside its extent; pc is
  // past the opcode. The index slot becomes the element (load) or the index
  // and the value go (store).
fused_le: {
  if (UNLIKELY(sp < 2)) goto op_LOAD_ELEM;
  int64_t ai = int64_t(f->base) + ReadI16(pc + 6);
  ScriptValue& ix = S[sp - 1];
  if (UNLIKELY(uint64_t(ai) >= uint64_t(sp - 1) || S[ai].type != kTypeIntArray || ix.type > kTypeFloat)) goto op_LOAD_ELEM;
  ArrayObject* arr = S[ai].a;
  int32_t x = ix.i;
  if (UNLIKELY(!(x >= 0 && x < arr->dim2 && x < arr->count))) goto op_LOAD_ELEM;
  ix.header = SlotHeader(kTypeInt, kScopeLocal);
  ix.raw = arr->elements[x].bits;
  pc += 8;
  DISPATCH();
}
fused_es: {
  if (UNLIKELY(sp < 3)) goto op_ESET_I_POP;
  int64_t ai = int64_t(f->base) + ReadI16(pc + 6);
  ScriptValue& ix = S[sp - 1];
  ScriptValue& val = S[sp - 2];
  if (UNLIKELY(uint64_t(ai) >= uint64_t(sp - 1) || S[ai].type != kTypeIntArray || (ix.type | val.type) > kTypeFloat))
    goto op_ESET_I_POP;
  ArrayObject* arr = S[ai].a;
  int32_t x = ix.i;
  if (UNLIKELY(!(x >= 0 && x < arr->dim2 && x < arr->count))) goto op_ESET_I_POP;
  arr->elements[x].i = val.i;
  sp -= 2;
  pc += 8;
  DISPATCH();
}

fused_sa: {
  int64_t idx = int64_t(f->base) + ReadI16(pc + 6);
  if (UNLIKELY(uint64_t(idx) >= uint64_t(sp))) goto op_LOAD;
  ScriptValue& v = S[idx];
  if (UNLIKELY(v.type != kTypeString || v.s->refs != 1)) goto op_LOAD;
  int n = ReadI16(pc + 10);
  const uint8_t* rest = pc + 12 + n;  // the add_s
  // The literal's text is its count less one (the count includes the NUL).
  StringObject* s = AppendToString(v.s, std::string_view(reinterpret_cast<const char*>(pc + 12), n > 0 ? size_t(n - 1) : 0));
  if (UNLIKELY(!s)) goto op_LOAD;
  v.header = SlotHeader(kTypeString, kScopeLocal, ReadU32(rest + 6));
  v.s = s;
  pc = const_cast<uint8_t*>(rest) + 12;
  DISPATCH();
}

done:
  return g_run_result;
}

}  // namespace vk
