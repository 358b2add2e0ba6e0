// The engine's one interface to the desktop: window, painting, events, clock, boxes, clipboard, processes.
// Text given to or returned by these calls is CP932; the backends convert it to UTF-8 for the desktop.
// Two backends exist: "sdl" (a real window) and "headless" (picture kept in memory, boxes on stderr).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vk::platform {

struct Dialog;  // platform/dialog.h

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
};

// One mode of a display: size in pixels, bits per pixel, refresh rate in Hz (0 when the system does not say).
struct DisplayMode {
  int width = 0, height = 0, bits = 0, rate = 0;
  bool operator==(const DisplayMode&) const = default;
};

// ---- Events -------------------------------------------------------------
enum class EventType {
  None,
  Close,      // the user asked to close the window
  Terminate,  // the --quit-after time has passed: orderly shutdown, exit 0
  KeyDown,    // key: virtual-key code (below); repeat set for auto-repeat
  KeyUp,
  MouseMove,  // x, y in game-screen pixels (the window's scaling undone)
  MouseDown,  // button 0 left, 1 right, 2 middle; x, y
  MouseUp,
  MouseWheel,  // wheel: +1 per notch away from the user, -1 towards
  FocusGained,
  FocusLost,
  TextInput,      // text: CP932
  PadButtonDown,  // button: controller button number 0..31
  PadButtonUp,
  PadAxis,   // axis number, value -32768..32767
  Exposed,   // the window needs repainting as a whole
  DropFile,  // text: the dropped file's path (CP932)
  MenuCommand,  // value: the command id of the menu-bar item the user chose
  Maximized,    // the user maximised the window
  Minimized,    // the user minimised the window
};

// Key codes are the desktop-neutral virtual-key numbers the engine's input
// tables use: letters 'A'..'Z', digits '0'..'9', and the constants below.
namespace key {
constexpr int Back = 0x08, Tab = 0x09, Return = 0x0D, Shift = 0x10, Control = 0x11, Menu = 0x12, Pause = 0x13,
              Escape = 0x1B, Space = 0x20, PageUp = 0x21, PageDown = 0x22, End = 0x23, Home = 0x24, Left = 0x25,
              Up = 0x26, Right = 0x27, Down = 0x28, Snapshot = 0x2C, Insert = 0x2D, Delete = 0x2E, F1 = 0x70,
              F12 = 0x7B, Numpad0 = 0x60, Numpad9 = 0x69;
}  // namespace key

// Modifier bits in Event::mods.
constexpr uint32_t kModShift = 1, kModControl = 2, kModAlt = 4;

struct Event {
  EventType type = EventType::None;
  uint32_t time_ms = 0;  // Ticks() when the event was taken
  int key = 0;
  bool repeat = false;
  uint32_t mods = 0;
  int x = 0, y = 0;
  int button = 0;
  int wheel = 0;
  int axis = 0, value = 0;
  std::string text;
};

// ---- Message boxes --------------------------------------------------------
enum class BoxButtons { Ok, OkCancel, YesNo, RetryCancel };
enum class BoxIcon { None, Info, Warning, Error, Question };
enum class BoxAnswer { Ok, Cancel, Yes, No, Retry };

const char* BoxAnswerName(BoxAnswer a);  // "ok", "cancel", "yes", "no", "retry"
BoxAnswer DefaultAnswer(BoxButtons b);   // OK, Retry or Yes
// The answer list of --answer ("ok", "cancel", ...), consumed one per box in order;
// dialogs take their steps ("set:ID=V", "click:ID", ...) from the same list.
void SetBoxAnswers(const std::vector<std::string>& answers);

// ---- Work that goes on under a modal box ------------------------------------------
// The engine's step that keeps running while a modal box or dialog is up (a movie's pictures
// and the end of its pass): the boxes' loops run it once per frame, before they draw. It returns
// true while it has pictures to show, so that the loop comes round again within
// kModalStepMs instead of sleeping until an event. Null: none.
constexpr int kModalStepMs = 10;
void SetModalStep(bool (*step)());
bool (*ModalStep())();
// Runs the step once; false when none is set, it has nothing to show, it is running already
// (a box opened from inside the step does not run it again), or the calling thread is not the
// one that set it.
bool RunModalStep();
// The engine's link to a debugger, served by the loop of an open menu, which holds the game but not
// the debugger (its requests are answered while the menu is open, as on the desktop). The step returns
// true while a debugger is linked, so that the loop comes round within kModalStepMs. Null: none.
void SetLinkStep(bool (*step)());
// Runs it once; false as RunModalStep is.
bool RunLinkStep();
// Holds an unattended box or dialog open for ms milliseconds of real time, running the step
// every kModalStepMs (the --answer entry "wait:MS").
void HoldUnattended(int ms);
// Takes the leading "wait:MS" entries off the --answer list and holds the box open for each.
void HoldUnattendedBox();

// ---- Single instance ---------------------------------------------------------
enum class InstanceLock { Acquired, AlreadyRunning, Failed };

// ---- The backend ---------------------------------------------------------------
class Backend {
 public:
  virtual ~Backend() = default;
  virtual const char* Name() const = 0;

  // Window. The client size is the game-screen size; the window may be shown
  // larger (scaled with black bars). Title text is CP932.
  virtual bool CreateWindow(const std::string& title, int width, int height) = 0;
  virtual bool HasWindow() const = 0;
  virtual void ShowWindow() = 0;
  virtual void SetTitle(const std::string& title) = 0;
  virtual std::string Title() const = 0;  // the current title (CP932); empty without a window
  virtual void SetClientSize(int width, int height) = 0;
  virtual void ClientSize(int* width, int* height) const = 0;
  // Full screen on the desktop's own mode (the picture scaled to fit), or back to the window.
  virtual void SetFullscreen(bool on) = 0;
  virtual bool IsFullscreen() const = 0;
  // The full-screen modes the window's display offers (the primary display before
  // there is a window) in the system's order, widest first (empty without a
  // display), and the mode of the desktop.
  virtual std::vector<DisplayMode> DisplayModes() const = 0;
  virtual DisplayMode DesktopMode() const = 0;
  // Full screen with the display switched to a mode of that size (bits and rate:
  // 0 takes any); the picture is shown at its own size in the middle, black
  // around it. The desktop's size is taken without a mode change. False, with
  // the window left as it was, when the display has no such mode or refuses it.
  // SetFullscreen(false) returns the display to the desktop's mode.
  virtual bool SetFullscreenMode(const DisplayMode& mode) = 0;
  // The display's size while full screen (the mode set), else the desktop mode's size.
  virtual void ScreenSize(int* width, int* height) const = 0;
  // The menu bar over a full-screen picture: shown or hidden without moving the
  // picture; its height in window pixels (also while hidden).
  virtual void SetMenuOverlay(bool shown) = 0;
  virtual int MenuOverlayHeight() const = 0;
  // The pointer in window pixels (the top-left of the screen in full screen); false
  // when it is not over the window.
  virtual bool CursorPosition(int* x, int* y) const = 0;
  // Makes the window no taller than max_height (the picture is fitted into it).
  virtual void LimitWindowHeight(int max_height) = 0;
  virtual void RaiseWindow() = 0;  // bring the main window to the foreground
  virtual void RestoreWindow() = 0;   // undo a maximise or minimise
  virtual void MinimizeWindow() = 0;
  // Position of the window's outer top-left corner on the desktop (its frame's, where the
  // desktop draws one; the client area's otherwise); false when unknown.
  virtual bool WindowPosition(int* x, int* y) const = 0;
  virtual void SetWindowPosition(int x, int y) = 0;
  virtual void SetAlwaysOnTop(bool on) = 0;
  // The desktop area of all screens together (origin may be negative), and
  // whether the primary screen is wide (aspect above 4:3).
  virtual Rect DesktopBounds() const = 0;
  virtual bool DesktopIsWide() const = 0;

  // Painting: pixels is a 24-bit blue-green-red picture of width x height with
  // rows of stride bytes (padded to 4); only the given rectangles are copied
  // to the window (the rest of the window picture stays as it was).
  virtual void Present(const uint8_t* pixels, int width, int height, int stride, const Rect* rects, int count) = 0;
  // The window picture as last painted (blue-green-red, rows of 3*width bytes).
  virtual bool WindowPicture(std::vector<uint8_t>* bgr, int* width, int* height) const = 0;

  // Events. PollEvent takes the next pending event (false when none);
  // WaitEvents sleeps until an event is pending or timeout_ms passed.
  virtual bool PollEvent(Event* event) = 0;
  virtual void WaitEvents(int timeout_ms) = 0;

  // Modal message box (nested loop; no script runs meanwhile). Text and caption are CP932.
  virtual BoxAnswer MessageBox(BoxButtons buttons, BoxIcon icon, const std::string& caption,
                               const std::string& text) = 0;
  // Modal dialog (platform/dialog.h; use RunDialog, which sends the Init event first).
  virtual int ShowDialog(Dialog& dialog) = 0;

  // A modeless notice without buttons (the folder scan at start-up), shown until
  // CloseNotice; while it is up the caller's long work calls ServiceNotice now and
  // then so that it stays drawn. At most one notice; a second ShowNotice replaces
  // the text. Caption and text are CP932.
  virtual void ShowNotice(const std::string& caption, const std::string& text) = 0;
  virtual void ServiceNotice() = 0;
  virtual void CloseNotice() = 0;

  // Clipboard plain text (CP932). GetClipboard returns false when there is none.
  virtual bool SetClipboard(const std::string& text) = 0;
  virtual bool GetClipboard(std::string* text) = 0;

  // Opens a file or URL with the desktop's handler (CP932). False when it could not be started.
  virtual bool OpenWithDesktop(const std::string& target) = 0;
};

// The backend in use. Until SelectBackend is called it is the headless one.
// SelectBackend always starts a fresh backend (no window, empty clipboard).
Backend& Current();
// Chooses the backend at start-up: "sdl" or "headless". False (keeping the
// current one) when the sdl backend cannot start.
bool SelectBackend(const std::string& name);

// The display the headless backend pretends to have (a test sets its own; an
// empty list restores the built-in one, see docs/architecture.md). A mode not in
// the list cannot be set.
void SetHeadlessDisplay(const std::vector<DisplayMode>& modes, const DisplayMode& desktop);

// ---- Services shared by the backends ---------------------------------------------
// Milliseconds since the platform layer started (monotonic).
uint32_t Ticks();
uint64_t TicksLong();
void SleepMs(int ms);

// After ms milliseconds of real time the event pump delivers one Terminate event.
void SetTerminateAfter(int64_t ms);
// SIGTERM, SIGHUP and SIGINT give that same Terminate event (once; a second signal ends the
// process at once, and a run that takes no events within 10 s is ended by an alarm).
// Installed before the backend starts, so that the window library keeps its hands off them.
void InstallTerminationSignals();

// Timed input from a replay file (see docs/input-replay.md). False with *error
// when the file cannot be read or has a bad line; the events are then delivered
// by PollEvent of whichever backend runs, at their times.
bool LoadInputReplay(const std::string& path, std::string* error);
// The script's run loop starts: a replay whose times count from the run ("clock run")
// starts its clock now; until then none of its events is due. Later calls do nothing.
void StartReplayRunClock();

// Starts a program from an argument vector (no shell); UTF-8 path and arguments
// as the host expects. Returns the process id, or -1.
int StartProcess(const std::vector<std::string>& argv);

// Takes the single-instance lock named by the window title (CP932) under the
// given folder (created when missing). The lock lasts until the process ends.
InstanceLock AcquireInstanceLock(const std::string& title, const std::string& folder);

// ---- The menu bar ----------------------------------------------------------------
// One item of the window's menu bar: a command (id > 0), a separator, or a popup
// (id 0 with items). Texts are CP932 with '&' before the access letter and an
// optional tab before the shortcut text.
struct MenuEntry {
  int id = 0;
  std::string text;
  bool separator = false;
  bool enabled = true;
  bool checked = false;
  bool right = false;  // a popup placed at the right edge of the bar
  std::vector<MenuEntry> items;
};
// The bar the window shows (empty: none). A backend without a desktop only keeps it.
void SetMenuBar(const std::vector<MenuEntry>& bar);
const std::vector<MenuEntry>& MenuBar();
// Counts changes of the bar, so a backend redraws only when it moved on.
uint64_t MenuBarRevision();

// ---- The status bar ----------------------------------------------------------------
// A one-line band under the game picture (development mode shows the watch line there).
// The window grows by its height, so the picture keeps its size. Text is CP932.
void SetStatusBar(bool shown);
bool StatusBarShown();
void SetStatusText(const std::string& text);
const std::string& StatusText();
// Counts changes of the band (shown or text), so a backend redraws only when it moved on.
uint64_t StatusBarRevision();

// Writes the current window picture as a PNG file; false with *error on failure.
bool WriteScreenshot(const std::string& path, std::string* error);

}  // namespace vk::platform
