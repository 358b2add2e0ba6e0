// The script machine's threads, call frames, value stack and variable access, and the interpreter entry points.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/value.h"

namespace vk {

constexpr int kMaxFrames = 256;
constexpr uint32_t kCaseVariableHash = 0x11F91FD3;  // thread-scope switch value

using CodeAddress = uint8_t*;

struct CallFrame {
  CodeAddress code;
  int32_t base;
  int32_t sp;
  // A new frame starts with everything from here on zeroed (a block of
  // 16-byte stores), then takes its caller's line.
  int32_t call_kind;  // 0 keep the callee's result, 1 discard it
  int32_t wake_time;
  CodeAddress handler_a, handler_b, handler_c;
  CodeAddress exit_target;
  CodeAddress resume;
  intptr_t choice_state[6];  // owned by the mouse regions
  void* readmark;            // read-mark record, kNoReadMark, or null until needed
  int32_t wake_frame;
  int32_t line;
};
static_assert(sizeof(CallFrame) == 128 && offsetof(CallFrame, call_kind) == 16, "a frame clears as seven 16-byte blocks");
inline void* const kNoReadMark = reinterpret_cast<void*>(intptr_t(-1));

struct ScriptThread {
  int32_t frame_index;
  int32_t id;
  int32_t var_count, var_capacity;
  int32_t stack_capacity;
  ScriptThread* parent;
  ScriptThread *prev, *next;
  ScriptValue* vars;
  ScriptValue* stack;
  CallFrame frames[kMaxFrames];
  void* text_list;    // owned by text output
  void* choice_list;  // owned by the mouse regions
  CodeAddress restart;
  int32_t state;
  int32_t trigger_a, trigger_b, trigger_c;
};

// Run results.
enum RunResult { kRunContinue = 0, kRunYield = 1, kRunLoad = 2, kRunEnded = 4, kRunQuit = 5 };

// The current thread and run result.
ScriptThread* CurrentThread();
void SetCurrentThread(ScriptThread* t);
inline CallFrame& CurrentFrame() { ScriptThread* t = CurrentThread(); return t->frames[t->frame_index]; }
int GetRunResult();
void SetRunResult(int r);

// A thread record with an empty frame 0 (value stack = one integer 0, base = sp = 1).
// Not linked into any list (the scheduler does that).
ScriptThread* NewThreadRecord(int id);
// Destroys the thread's stack values and clears the frames (frame 0 at base = sp = 1).
void ClearThreadStack(ScriptThread* t);
// Destroys everything the record owns and frees it.
void DeleteThreadRecord(ScriptThread* t);

// Value stack of the current thread.
void Push(const ScriptValue& v);  // takes over the reference the caller holds
void PushInt(int32_t value);
void PushFloat(float value);
void PushString(std::string_view bytes);
void PushObject(int type, void* object);  // takes over one reference
ScriptValue& Top(int k = 0);              // k places below the top
void Pop();
void EnsureStack(ScriptThread* t, int needed);  // room for `needed` more slots

// Variables. `key` gives hash, scope and (for creation) type.
ScriptValue* FindVariable(const ScriptValue& key, uint16_t* hint);
ScriptValue* StoreVariable(const ScriptValue& slot, uint16_t* hint);  // copies the slot in; the caller decides about the reference
// Finds or creates a variable (default of key.type); used by loads and compound forms.
ScriptValue* FindOrCreateVariable(const ScriptValue& key, uint16_t* hint);
ScriptValue* FindAnyVariable(uint32_t hash, bool with_thread = true);
ScriptValue* ThreadVariable(ScriptThread* t, uint32_t hash);
ScriptValue* AppendThreadVariable(ScriptThread* t);

// The flat index of an element: pops n indices (topmost first) from the stack
// and wraps them around the extents. -1 for an array without extents.
int32_t PopArrayIndex(const ArrayObject* a, int n);

// Interpreter.
int RunThread(ScriptThread* t);
// The call sequence of the call opcodes for a function address already resolved.
void CallAddress(CodeAddress target, int argc, int keep);
void CallFunction(uint32_t hash, int argc, int keep);
// The return instruction's effect, used by the scheduler and RunThread.
void ExecuteReturn();
// Pushes a new frame on the current thread (clears it, base = sp = caller's sp,
// code and line from the caller). Ends the process when the frame limit is passed.
CallFrame& PushFrame();

// Per-instruction trace to stderr (the --trace option); it also switches fusion off.
void SetTrace(bool on);
// Fused runs of common instructions (on by default; tests compare both ways).
void SetFusion(bool on);
// The current-text-already-read flag and the forced-read text.
int TextReadFlag();
void SetTextReadFlag(int v);
void SetForcedReadText(std::string_view upper_text);
std::string_view ForcedReadText();

// Limit on instructions per RunThread call (0 = none); for the fuzzer.
void SetInstructionBudget(int64_t n);
// Under a budget: the run ends before its next instruction, as if the budget
// were spent (for a fuzzer's handlers of limits the engine would end the process on).
void EndBudgetedRun();

// Sandbox mode (tools, tests, fuzzing): the failures that end the process
// (an unknown function after its endless report, the frame limit) are
// reported once and end the thread instead.
void SetSandboxMode(bool on);
bool SandboxMode();
// Reports of the script machine: the format is UTF-8 source text, converted
// to the engine's CP932 before formatting (arguments are already CP932).
int VmError(const char* utf8_format, ...) __attribute__((format(printf, 1, 2)));
int VmErrorBox(const char* utf8_format, ...) __attribute__((format(printf, 1, 2)));
// Gives the error reports the script positions of the current thread (once).
void InstallPositionHook();
// Ends the current thread after a fault in its code (outside the code block,
// stack underflow): state 0 becomes 1 and the run result 4.
void AbortThread(const char* why);

}  // namespace vk
