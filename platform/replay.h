// The input replay file: timed events read from a text file (format in docs/input-replay.md).
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace vk::platform {

struct TimedEvent {
  uint32_t at_ms = 0;  // milliseconds from the replay's zero (see ReplayClock)
  Event event;
};

// Where a replay's times count from: the start of the engine (the default), or the
// start of the script's run loop (a line "clock run" before the first event), which
// keeps a slow start-up from shifting the events against the script.
enum class ReplayClock { EngineStart, RunStart };

// Parses the whole file text; on a bad line returns false with "line N: ..." in *error.
// The events come out sorted by time (lines of the same time keep their order).
// *clock (when given) receives the file's clock line, EngineStart without one.
bool ParseInputReplay(std::string_view text, std::vector<TimedEvent>* out, std::string* error,
                      ReplayClock* clock = nullptr);

// Key code for a name in replay files ("RETURN", "A", "F5", "0x41"); -1 when unknown.
int KeyCodeByName(std::string_view name);

}  // namespace vk::platform
