// Development aids for the script writers: the script editor opened at a file and line, the
// script position in the window title, and the development page text for the clipboard.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace vk {

// ---- The script editor ----
constexpr size_t kEditorCommandLimit = 259;

// The `Editor` command line (CP932): a program and its arguments with "%fn%" for the
// source file and "%line%" for the line. Empty or "none": no editor.
void SetEditorCommand(std::string_view command);  // cut to 259 bytes
const std::string& EditorCommand();

// Start-up (development mode), after the development options were read: an installed
// editor when `Editor` is "none", and the editor opened at script errors.
void StartDevelopmentAids();

// Sets `Editor` to the last installed editor found, or empty: $EDITOR, then the
// desktop editors in PATH (gvim, emacs, geany, kate, pluma, xed, gedit, code), then $VISUAL.
void DetectEditor();

// Splits a command line into arguments without a shell: blanks separate; "..."
// and '...' group (the quotes go); inside "..." a backslash takes a following quote or
// backslash literally, elsewhere a backslash is itself (a path on the other system).
std::vector<std::string> SplitCommandLine(std::string_view command);

// The source file of a script: the folder above the object file's folder, base
// name + ".txt" when that exists, else + ".vks" (see docs/debugger.md).
std::string ScriptSourcePath(std::string_view script_base);

// The program and arguments OpenInEditor would start for the file and line (UTF-8);
// empty when nothing is to be started.
std::vector<std::string> EditorArguments(std::string_view script_file, int line);

// Opens the editor at the script file (any form: START.VKO, start, start.vks) and line,
// through the platform's process start (no shell). Nothing in release mode or
// without an editor; failures are not reported.
void OpenInEditor(std::string_view script_file, int line);

// The error seam: the editor at the failing frame, and a second time at the nearest
// frame below that has line information when the failing file has none.
void OpenEditorAtError();

// ---- Title position and page text (development mode only) ----
struct TitlePosition {
  std::string base;  // e.g. START; empty until the first title update
  int line = 0;
};
const TitlePosition& CurrentTitlePosition();
// Records the current frame's script and line and shows "%s(%d)" as the window title.
void ShowPositionInTitle();
// F11: the editor at the title position (nothing before the first title update).
void OpenEditorAtTitlePosition();

constexpr size_t kPageTextRoom = 8191;
void PageTextRestart();                 // "%s.vks(%d)\n" with the title position
void PageTextAppend(std::string_view text);  // text beyond the room is dropped
void PageTextCopy();                    // + "\r\n\r\n", to the clipboard
const std::string& PageText();

// Forgets the title position, the page text and the editor (tests).
void ResetDevelopmentAids();

}  // namespace vk
