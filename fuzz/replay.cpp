// Fuzz target: random text read as an input replay file; the events come out in time order and a refusal names its line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/replay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<vk::platform::TimedEvent> events;
  std::string error;
  if (!vk::platform::ParseInputReplay(text, &events, &error)) {
    if (error.compare(0, 5, "line ") != 0) __builtin_trap();
    return 0;
  }
  if (!error.empty()) __builtin_trap();
  uint32_t last = 0;
  for (const vk::platform::TimedEvent& e : events) {
    if (e.at_ms < last || e.at_ms > 0x7FFFFFFFu || e.event.time_ms != e.at_ms) __builtin_trap();
    last = e.at_ms;
    if (e.event.type == vk::platform::EventType::None) __builtin_trap();
  }
  return 0;
}
