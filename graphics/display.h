// Window and display modes: the client size, the full-screen mode and the switch both ways,
// its triggers, the menu bar over a full-screen picture, and the preparation every dialog
// runs before it opens. (The movie window's state and its place are the movie's, sound/movie.h.)
#pragma once
#include <cstdint>
#include <vector>

#include "platform/platform.h"

namespace vk {

// ---- The full-screen size ----
// The aspect class of a display mode (width * 100 / height): 0 up to 135 (4:3, 5:4),
// 1 from 136 to 174 (16:10), 2 from 175 (16:9).
int ModeAspectClass(int width, int height);
// The search of one side of the full-screen size. Wide mode 0 takes the client size;
// 1 prefers 16:10 modes, then 16:9; 2 the other way round. In each class in turn, among
// the modes of more than 14 bits at least as large as the client, the first one found
// is kept unless a later one is no larger in both sides; the first class with a mode
// gives the result; without one the client size is taken.
int SearchFullScreenWidth(int client_width, int client_height, int wide_mode,
                          const std::vector<platform::DisplayMode>& modes);
int SearchFullScreenHeight(int client_width, int client_height, int wide_mode,
                           const std::vector<platform::DisplayMode>& modes);

// ---- State ----
// Wide mode (0, 1, 2) and the registered full-screen size (0: not chosen yet).
int WideMode();
void SetWideMode(int mode);
void RegisteredFullScreenSize(int* width, int* height);
void SetRegisteredFullScreenSize(int width, int height);
// The colour depth (16, 24, 32; anything else: none) and refresh rate asked for in full screen.
void SetFullScreenFormat(int rate, int bits);
int FullScreenRate();
int FullScreenBits();
// Whether the display is in full-screen mode now.
bool IsFullScreen();
// The status bar's height below the picture (development mode), 0 in release mode.
int StatusBarHeight();

// Stores the client size (the window follows it), registers the full-screen size when
// none is registered yet and sets the status bar height for the mode.
void ComputeDisplayMetrics(int client_width, int client_height, bool development);
// Keeps the window inside the desktop's height (the picture is fitted into what is left).
void FitWindowToWorkArea();

// ---- The switch ----
// Enter: the registered size with the asked depth and rate, then with the depth
// alone, then the size alone, then the desktop's own mode when it holds the
// picture; when the display takes none of them the window stays as it was and the
// result is false. Leave: the hook before leaving runs, the display
// returns to the desktop's mode and the window to where it was. Both do nothing in
// the state asked for.
bool EnterFullScreen();
void LeaveFullScreen();
// What the triggers call (toggle key, Alt+Enter, the menu): the hook that replaces the
// built-in switch when set, else Enter/LeaveFullScreen. Ignored within 1000 ms of the
// last switch; true when a switch was made or handed to the hook.
bool RequestFullScreen(bool on);
bool ToggleFullScreen();
// Hooks of start-up: one called before leaving full screen, one called instead of the
// switch (with the wanted state; true when it took the request). Null removes them.
void SetBeforeLeaveFullScreenHook(void (*hook)());
void SetFullScreenSwitchHook(bool (*hook)(bool on));

// The preparation that every dialog runs before it opens: the desktop must be usable,
// so a full-screen display returns to the window first.
void PrepareForDialog();

// ---- The window's messages and frames ----
// The display's procedure of the window message chain (maximise, minimise, focus, Alt).
void InstallDisplayWindowProcedure();
// Once per frame: the menu bar over a full-screen picture follows the cursor, and a
// full screen lost to someone else is noticed.
void DisplayFrameStep();
// Whether that step would change something now (the cursor reached or left the menu's edge).
bool DisplayFrameStepWanted();
// The clock of the debouncing (milliseconds); null restores platform::Ticks. For tests.
void SetDisplayClock(uint32_t (*clock)());
// Whether the menu bar is shown over the full-screen picture now.
bool FullScreenMenuShown();

// ---- Start-up and the system calls ----
// Start-up: the wide mode and registered size from the store (unless DETECTWIDEMONITOR
// is 0), the metrics, the rate and depth, the error-box pause hook and the switch hook.
void StartDisplayModes();
// After the initialisation run: full screen again when the last run ended in it.
void RestoreWindowState();
void RegisterDisplaySystemCalls();
// Back to the start state (tests).
void ResetDisplayState();

}  // namespace vk
