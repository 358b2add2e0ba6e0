// The table of known system-call hashes and names, built from core/syscall_list.inc.
#include <algorithm>
#include <string_view>

#include "core/syscall.h"

namespace vk {
namespace {
// Builds two constant tables at compile time, one of call names and subsystems and one of fewest
// argument counts, by expanding an entry macro over each list. Every lookup is a linear scan that
// returns the first match.
#define VK_SYSCALL(hash, name, sub) {hash, #name, #sub},
const SystemCallInfo kCalls[] = {
#include "core/syscall_list.inc"
};
#undef VK_SYSCALL
constexpr int kCount = int(sizeof kCalls / sizeof kCalls[0]);

struct MinArgs {
  uint32_t hash;
  int fewest;
};
#define VK_SYSCALL_MIN_ARGS(hash, name, fewest) {hash, fewest},
constexpr MinArgs kMinArgs[] = {
#include "core/syscall_args.inc"
};
#undef VK_SYSCALL_MIN_ARGS
}  // namespace

int SystemCallMinArgs(uint32_t hash) {
  for (const MinArgs& m : kMinArgs)
    if (m.hash == hash) return m.fewest;
  // The dispatcher reports a call when argc is below this number, so 0 keeps an unlisted call from
  // being reported.
  return 0;
}

const SystemCallInfo* SystemCallList(int* count) {
  if (count) *count = kCount;
  return kCalls;
}

const SystemCallInfo* FindSystemCallByName(std::string_view name) {
  for (const auto& c : kCalls)
    if (name == c.name) return &c;
  return nullptr;
}

const SystemCallInfo* FindSystemCallByHash(uint32_t hash) {
  for (const auto& c : kCalls)
    if (c.hash == hash) return &c;
  return nullptr;
}

}  // namespace vk
