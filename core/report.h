// Error reporting: script errors with their position, the debug log and the engine's message boxes.
// All texts are CP932 bytes; the platform layer converts them for display.
#pragma once
#include <string>

namespace vk {

// Development mode reports script errors and writes the debug log; release
// mode is silent. Before start-up decides, the engine behaves as in development.
enum class RunMode { Undecided, Development, Release };
RunMode GetRunMode();
void SetRunMode(RunMode mode);
inline bool IsReleaseMode() { return GetRunMode() == RunMode::Release; }

// A script's mistake. printf-style; returns the box result (1 after Retry).
// Cancel ends the process through the cancel hook. Does nothing in release mode.
int ScriptError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Appends one dated line to DataPath("debugout.log") in development mode.
void DebugLog(const char* text);

// The data root (empty, or a folder): DataPath(name) is name or root + "\" + name.
void SetDataRoot(const std::string& root);
std::string DataPath(const char* name);

// The engine's own boxes (printf-style, text cut to 1023 bytes).
int ErrorBox(const char* format, ...) __attribute__((format(printf, 1, 2)));  // Retry/Cancel; Cancel ends the process (-1)
void ErrorNotice(const char* format, ...) __attribute__((format(printf, 1, 2)));
void WarningNotice(const char* format, ...) __attribute__((format(printf, 1, 2)));
void PlainNotice(const char* format, ...) __attribute__((format(printf, 1, 2)));
int ConfirmBox(const char* format, ...) __attribute__((format(printf, 1, 2)));  // 1 for Yes

// Hooks installed by start-up: the pause hook runs before an error box, the
// cancel hook when a fatal box is cancelled (the emergency shutdown).
void SetPauseHook(void (*hook)());
void SetCancelHook(void (*hook)());

}  // namespace vk
