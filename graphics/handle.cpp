// The shared page and sprite handle table.
#include "graphics/handle.h"

#include <deque>
#include <vector>

#include "graphics/gfx_report.h"

namespace vk {
namespace {

// Maps integer handles to objects through a slot table whose generation numbers expose stale
// values. AllocHandle fills a slot, Find does the checking behind the lookups, and ReleaseHandle
// empties the slot, advances its generation and queues it for reuse.
constexpr uint32_t kSlotBits = 20;
constexpr uint32_t kSlotMask = (1u << kSlotBits) - 1;
constexpr uint32_t kGenerationMask = 0x7FF;

struct Slot {
  void* object = nullptr;
  uint16_t generation = 1;
  HandleKind kind = HandleKind::None;
};

std::vector<Slot> g_slots(1);  // slot 0 is never used
std::deque<uint32_t> g_free;
int g_live = 0;

const Slot* Find(uint32_t handle) {
  uint32_t index = handle & kSlotMask;
  uint32_t generation = (handle >> kSlotBits) & kGenerationMask;
  // Slot 0 is refused, so 0 can mean no handle. Bits above the 31 in use must be clear, which
  // turns away negative script values.
  if (index == 0 || index >= g_slots.size() || (handle >> (kSlotBits + 11)) != 0) return nullptr;
  const Slot& s = g_slots[index];
  if (s.kind == HandleKind::None || s.generation != generation) return nullptr;
  return &s;
}

}  // namespace

uint32_t AllocHandle(HandleKind kind, void* object) {
  uint32_t index;
  // Reuse slots only once the queue is long, so a released value stays dead for a while.
  if (g_free.size() > 1024 || (!g_free.empty() && g_slots.size() > kSlotMask)) {
    index = g_free.front();
    g_free.pop_front();
  } else {
    if (g_slots.size() > kSlotMask) OutOfMemory("malloc");
    index = uint32_t(g_slots.size());
    g_slots.emplace_back();
  }
  Slot& s = g_slots[index];
  s.object = object;
  s.kind = kind;
  ++g_live;
  return (uint32_t(s.generation) << kSlotBits) | index;
}

void ReleaseHandle(uint32_t handle) {
  // A second release of the same handle ends here, so a slot cannot be queued twice.
  if (!Find(handle)) return;
  Slot& s = g_slots[handle & kSlotMask];
  s.object = nullptr;
  s.kind = HandleKind::None;
  // Counts up by one and wraps 2047 to 1, so the generation is never 0.
  s.generation = uint16_t(s.generation % kGenerationMask + 1);
  g_free.push_back(handle & kSlotMask);
  --g_live;
}

HandleKind KindOfHandle(uint32_t handle) {
  const Slot* s = Find(handle);
  return s ? s->kind : HandleKind::None;
}

void* HandleObject(uint32_t handle, HandleKind kind) {
  const Slot* s = Find(handle);
  return s && s->kind == kind ? s->object : nullptr;
}

int LiveHandleCount() { return g_live; }

}  // namespace vk
