// The system-call interface: registering handlers by hash and reading arguments / pushing results.
#pragma once
#include <cstdint>
#include <string_view>

namespace vk {

struct StringObject;
struct ArrayObject;

// Every known hash with its name and subsystem (core/syscall_list.inc).
struct SystemCallInfo {
  uint32_t hash;
  const char* name;
  const char* subsystem;
};
const SystemCallInfo* FindSystemCallByName(std::string_view name);  // null when unknown
const SystemCallInfo* FindSystemCallByHash(uint32_t hash);
const SystemCallInfo* SystemCallList(int* count);
// The fewest arguments a call needs (those before its optional ones, core/syscall_args.inc); 0 for calls
// that take any number and for calls without a known count.
int SystemCallMinArgs(uint32_t hash);

// Ordinary handlers read their arguments and push exactly one result (Return*).
// Waiting handlers do the same when finished, or call WaitAgain() and push nothing.
// Self-settling handlers leave the stack in its final state themselves.
using SystemCallHandler = void (*)(int argc);
using SelfSettlingHandler = void (*)(int argc, int keep);
enum class SystemCallKind { Ordinary, Waiting, SelfSettling };
void RegisterSystemCall(uint32_t hash, SystemCallHandler handler, SystemCallKind kind = SystemCallKind::Ordinary);
void RegisterSelfSettlingCall(uint32_t hash, SelfSettlingHandler handler);

// Arguments of the running call, 0 = the first argument (the top slot).
// An index at or beyond argc gives the type's default value.
int32_t ArgInt(int index);
float ArgFloat(int index);
const char* ArgText(int index);          // CP932 bytes, NUL-terminated; "" by default
StringObject* ArgString(int index);      // may be null by default
ArrayObject* ArgArray(int index);        // may be null by default
int ArgType(int index);                  // value type code, -1 beyond argc

void ReturnInt(int32_t value);
void ReturnFloat(float value);
void ReturnText(std::string_view cp932);
void ReturnArray(ArrayObject* array, int type);  // takes over one reference

// Waiting protocol: run the same call again on the thread's next turn.
void WaitAgain();

}  // namespace vk
