// The input replay file: timed events read from a text file (format in docs/input-replay.md).
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace vk::platform {

struct TimedEvent {
  uint32_t at_ms = 0;  // milliseconds since the platform layer started
  Event event;
};

// Parses the whole file text; on a bad line returns false with "line N: ..." in *error.
// The events come out sorted by time (lines of the same time keep their order).
bool ParseInputReplay(std::string_view text, std::vector<TimedEvent>* out, std::string* error);

// Key code for a name in replay files ("RETURN", "A", "F5", "0x41"); -1 when unknown.
int KeyCodeByName(std::string_view name);

}  // namespace vk::platform
