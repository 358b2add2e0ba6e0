// The engine's one pseudo-random generator (values 0 to 32767), shared by rand, mosaic and the mahjong dealer.
#pragma once
#include <cstdint>

namespace vk {

// Linear congruential generator: state = state * 214013 + 2531011; result (state >> 16) & 0x7FFF.
int EngineRand();
void SeedEngineRand(uint32_t seed);  // start-up seeds it with the current time
uint32_t EngineRandState();           // for save files and tests

}  // namespace vk
