// Runs system calls from tests the way a script's call instruction does, on the current thread.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/machine.h"
#include "core/syscall.h"
#include "core/syscall_internal.h"
#include "core/value.h"

namespace vk::test {

// One argument of a call: a number, a float, a text (CP932 bytes) or an array of numbers.
using CallArg = std::variant<int, float, std::string, std::vector<int>>;

// The call of a name; a name written "0x..." is a hash, for calls without a name in the list.
inline const SystemCallInfo* FindCall(std::string_view name) {
  if (name.substr(0, 2) == "0x") return FindSystemCallByHash(uint32_t(std::stoul(std::string(name), nullptr, 16)));
  return FindSystemCallByName(name);
}

// Pushes the arguments as a script does: the first ends on top of the stack.
inline void PushCallArgs(const std::vector<CallArg>& args) {
  for (auto it = args.rbegin(); it != args.rend(); ++it) {
    if (auto* i = std::get_if<int>(&*it)) {
      PushInt(*i);
    } else if (auto* f = std::get_if<float>(&*it)) {
      PushFloat(*f);
    } else if (auto* s = std::get_if<std::string>(&*it)) {
      PushString(*s);
    } else {
      const auto& v = std::get<std::vector<int>>(*it);
      ArrayObject* a = NewArray(kTypeInt, int(v.size()), 1, 1);
      for (size_t k = 0; k < v.size(); ++k) a->elements[k].i = v[k];
      PushObject(kTypeIntArray, a);
    }
  }
}

// Runs one call. The frame stands just past an 8-byte system-call instruction, so that a call
// that waits can step back over it. Returns false when the call asked to wait: its arguments are
// then dropped, as the interpreter drops them before it repeats the call. A finished call's
// result is popped; with `result` it is kept there, retained (DestroySlot lets it go).
inline bool RunCall(std::string_view name, const std::vector<CallArg>& args = {}, ScriptValue* result = nullptr) {
  static uint8_t code[16] = {};
  const SystemCallInfo* info = FindCall(name);
  EXPECT_NE(info, nullptr) << name;
  if (!info) return true;
  int sp0 = CurrentFrame().sp;
  PushCallArgs(args);
  CurrentFrame().code = code + 8;
  DispatchSystemCall(info->hash, int(args.size()), 0);
  // A waiting call keeps its wake time; a finished one has cleared it.
  if (CurrentFrame().wake_time != 0) {
    while (CurrentFrame().sp > sp0) Pop();
    return false;
  }
  if (result) {
    *result = Top();
    RetainSlot(*result);
  }
  Pop();
  return true;
}

// A call's number result; `if_waiting` when the call asked to wait instead.
inline int32_t CallInt(std::string_view name, const std::vector<CallArg>& args = {}, int32_t if_waiting = 0) {
  ScriptValue v{};
  if (!RunCall(name, args, &v)) return if_waiting;
  int32_t r = v.i;
  DestroySlot(v);
  return r;
}

// A call's text result (CP932 bytes, without the closing NUL); empty when it gave none.
inline std::string CallText(std::string_view name, const std::vector<CallArg>& args = {}) {
  ScriptValue v{};
  if (!RunCall(name, args, &v)) return "";
  std::string out = v.type == kTypeString ? std::string(StringView(v.s)) : "";
  DestroySlot(v);
  return out;
}

}  // namespace vk::test
