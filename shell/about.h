// The Help menu's dialogs (about, user support), the screen options and the development watch line.
#pragma once
#include <string>
#include <vector>

namespace vk {

// Development options kept in memory (read from the user store at start-up).
// The watch list and editor command line hold at most 259 bytes.
void LoadDevelopmentOptions();
const std::string& WatchListText();
void SetWatchListText(const std::string& cp932);
const std::string& EditorCommandLine();
void SetEditorCommandLine(const std::string& cp932);

// Menu 40004: the about dialog (with the debugging options in development mode).
// Returns the id it was closed with (1 OK, 2 Cancel).
int ShowAbout();
// The about text: the counters when diagnostic is set (Ctrl held), else name, version and copyright.
std::string AboutText(bool diagnostic);
// Menu 40041: the user support dialog.
int ShowSupport();
// SUPPORTSTR as the dialog shows it: every "▼" becomes a line break.
std::string SupportText(const std::string& cp932);

// Menu 40034: the full-screen mode and the always-on-top switch.
int ShowScreenOptions();

// The status bar of development mode, with its first text; nothing in release mode.
void StartStatusBar();
// Shows the watched variables' values in the status bar (at most every 10 ms).
void UpdateWatchLine();
// The value of a float as the watch line writes it: "%e" with at least three exponent digits.
std::string WatchFloat(float f);
// Forgets the time of the last watch line (tests).
void ResetWatchLine();

// Installs the watch-line hooks of the scheduler and of the script error report.
void InstallWatchLineHooks();

}  // namespace vk
