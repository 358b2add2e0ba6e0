// Error reporting: script errors with their position, the debug log and the engine's message boxes.
// All texts are CP932 bytes; the platform layer converts them for display.
#pragma once
#include <cstdarg>
#include <functional>
#include <string>
#include <vector>

namespace vk {

// Development mode reports script errors and writes the debug log; release
// mode is silent. Before start-up decides, the engine behaves as in development.
enum class RunMode { Undecided, Development, Release };
RunMode GetRunMode();
void SetRunMode(RunMode mode);
inline bool IsReleaseMode() { return GetRunMode() == RunMode::Release; }

// A script's mistake. printf-style; returns the box result (1 after Retry).
// Cancel ends the process through the cancel hook. Does nothing (returns 0) in release mode.
int ScriptError(const char* format, ...) __attribute__((format(printf, 1, 2)));
int ScriptErrorV(const char* format, va_list args);

// A message whose format is written as UTF-8 (printf-style; the arguments are CP932 already),
// as CP932 text cut to `limit` bytes at a whole character.
std::string FormatUtf8MessageV(size_t limit, const char* utf8_format, va_list args);
std::string FormatUtf8Message(size_t limit, const char* utf8_format, ...) __attribute__((format(printf, 2, 3)));

// Appends one dated line to DataPath("debugout.log") in development mode.
void DebugLog(const char* text);
// The error-log menu command: the pause hook, then the debug log opened with the desktop's handler.
void OpenDebugLog();

// The data root (empty, or a folder): DataPath(name) is name or root + "\" + name; a full
// path (beginning with '/') stays as it is.
void SetDataRoot(const std::string& root);
std::string DataPath(const char* name);

// The engine's own boxes (printf-style, text cut to 1023 bytes).
int ErrorBox(const char* format, ...)
    __attribute__((format(printf, 1, 2)));  // Retry/Cancel; Cancel ends the process (-1)
void ErrorNotice(const char* format, ...) __attribute__((format(printf, 1, 2)));
void WarningNotice(const char* format, ...) __attribute__((format(printf, 1, 2)));
void PlainNotice(const char* format, ...) __attribute__((format(printf, 1, 2)));
int ConfirmBox(const char* format, ...) __attribute__((format(printf, 1, 2)));  // 1 for Yes
// An information notice (information icon, OK; nothing before it, no clipboard).
void InfoNotice(const char* format, ...) __attribute__((format(printf, 1, 2)));
// ErrorNotice under a caption of its own instead of the window title.
void CaptionedErrorNotice(const std::string& caption, const std::string& text);

// Hooks installed by start-up: the pause hook runs before an error box, the
// cancel hook when a fatal box is cancelled (the emergency shutdown).
void SetPauseHook(void (*hook)());
// Calls the pause hook, if one is set (before the desktop is given something to show, such as a web page).
void RunPauseHook();
void SetCancelHook(void (*hook)());

// ---- Seams the script machine and the shell fill in (all null by default) ----
// One frame of the current script thread: the upper-case file name of the script
// file holding the frame's code (as the loader names it, e.g. START.VKO) and the line.
struct ScriptPosition {
  std::string file;
  int line = 0;
};
// Fills the positions of frames 0..n of the current thread, the last being the
// current frame. Returns false when the current frame's code lies in no loaded file.
using ScriptPositionHook = std::function<bool(std::vector<ScriptPosition>* frames)>;
void SetScriptPositionHook(ScriptPositionHook hook);
// Refreshes the watch line of the status bar before a script error is shown.
void SetWatchLineHook(std::function<void()> hook);
// Opens the script editor at a script error (frames as from the position hook);
// called only while the AutoOpenErrorLine setting is on.
void SetErrorEditorHook(std::function<void(const std::vector<ScriptPosition>& frames)> hook);
void SetAutoOpenErrorLine(bool on);
bool AutoOpenErrorLine();

// The position prefix of a script error for frames 0..n (n = size - 1) put in
// front of the caller's format, cut to 2047 bytes. '%' in file names is doubled.
std::string ComposeErrorFormat(const std::vector<ScriptPosition>& frames, const char* format);

// ---- Clipboard ----
// Puts the text on the clipboard and sets the append flag, so that the next
// error box appends its text; -1 (nothing changed) when the clipboard cannot be filled.
int TextToClipboard(const char* text);
bool ClipboardAppendFlag();

// ---- Debug log ----
// Mirrors every debug log line to stderr (UTF-8), for --log-stderr.
void SetLogMirror(bool on);
// The debug log line for a text at the given local time, without the line end:
// "YYMMDD_HHMM text", the text cut to 2051 bytes.
std::string DebugLogLine(const char* text, int year, int month, int day, int hour, int minute);

// Cuts CP932 text to at most limit bytes without splitting a double-byte character.
void CutText(std::string* text, size_t limit);

}  // namespace vk
