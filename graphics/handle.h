// One handle space for pages and sprites: a slot table with generation counts, so a handle is never two things.
#pragma once
#include <cstdint>

namespace vk {

// What a handle names. Scripts keep handles in plain integer variables, so a
// stale or made-up value must be recognised, never dereferenced.
enum class HandleKind : uint8_t { None = 0, Page = 1, Sprite = 2 };

// A handle is (generation << 20) | slot, with slot >= 1 and generation 1..2047:
// always positive and nonzero. A freed slot goes to the back of a queue and its
// generation advances, so a value stays unused for a long time after its object
// is gone and is never handed out twice while the object lives.
uint32_t AllocHandle(HandleKind kind, void* object);
void ReleaseHandle(uint32_t handle);
HandleKind KindOfHandle(uint32_t handle);              // None for values that name nothing live
void* HandleObject(uint32_t handle, HandleKind kind);  // null unless live and of that kind
int LiveHandleCount();

}  // namespace vk
