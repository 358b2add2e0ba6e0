// The system-call dispatcher as the interpreter uses it.
#pragma once
#include <cstdint>

namespace vk {

// The body of the system-call opcodes: keep 0 leaves the result, 1 drops it.
// The current frame's code is just past the instruction.
void DispatchSystemCall(uint32_t hash, int argc, int keep);
// True when a handler is registered for the hash.
bool HasSystemCall(uint32_t hash);
// Drops every registration (tests).
void ClearSystemCalls();

}  // namespace vk
