// The engine's pseudo-random generator.
#include "core/random.h"

namespace vk {
namespace {
// Steps one shared 32-bit state with unsigned wraparound; from state 1 the first result is 41.
uint32_t g_state = 1;
}

int EngineRand() {
  g_state = g_state * 214013u + 2531011u;
  return int((g_state >> 16) & 0x7FFF);
}
void SeedEngineRand(uint32_t seed) { g_state = seed; }
uint32_t EngineRandState() { return g_state; }

}  // namespace vk
