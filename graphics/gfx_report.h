// Reporting for the graphics calls: script errors written in UTF-8 here and shown as CP932, and the out-of-memory end.
#pragma once
#include <string>

namespace vk {

// Formats the UTF-8 message text (arguments are already CP932, as file names
// from scripts are) and reports it through ScriptError. Returns its result
// (1 after Retry). The last text is kept for the engine's own tests.
int GraphicsError(const char* utf8_format, ...) __attribute__((format(printf, 1, 2)));
const std::string& LastGraphicsError();  // CP932
void ClearLastGraphicsError();

// The engine's out-of-memory box; ends the process.
[[noreturn]] void OutOfMemory(const char* caption);

}  // namespace vk
