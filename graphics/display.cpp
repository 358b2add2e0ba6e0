// Window and display modes: the full-screen size, the switch and its triggers, the menu bar over a
// full-screen picture and the display system calls.
#include "graphics/display.h"

#include <algorithm>

#include "core/hooks.h"
#include "core/report.h"
#include "core/syscall.h"
#include "core/text.h"
#include "graphics/present.h"
#include "savedata/saveload.h"
#include "shell/menu.h"
#include "shell/screen_options.h"
#include "shell/settings.h"
#include "shell/window.h"
#include "sound/movie.h"

namespace vk {
namespace {

using platform::DisplayMode;

struct DisplayState {
  int client_w = 640, client_h = 480;
  int status_h = 0;
  int wide = 0;
  int reg_w = 0, reg_h = 0;
  bool full = false;
  bool menu_shown = false;
  bool switched = false;  // a switch was made (the debounce time is set)
  uint32_t last_switch = 0;
  bool saved_pos = false;
  int saved_x = 0, saved_y = 0;
  void (*before_leave)() = nullptr;
  bool (*switch_hook)(bool) = nullptr;
  uint32_t (*clock)() = nullptr;
};
DisplayState g;

constexpr uint32_t kDebounceMs = 1000;
constexpr uint32_t kFocusGraceMs = 2000;
constexpr int kMenuShowY = 3;
constexpr int32_t kMaxClientSide = 4096;
// The caption of a desktop window, for the status bar's height below the picture.
constexpr int kCaptionHeight = 19;

uint32_t Now() { return g.clock ? g.clock() : platform::Ticks(); }

bool SinceSwitchBelow(uint32_t ms) { return g.switched && Now() - g.last_switch < ms; }

void NoteSwitch() {
  g.switched = true;
  g.last_switch = Now();
}

int Search(int cw, int ch, int wide, const std::vector<DisplayMode>& modes, bool width) {
  int classes[2];
  if (wide == 1) classes[0] = 1, classes[1] = 2;
  else if (wide == 2) classes[0] = 2, classes[1] = 1;
  else return width ? cw : ch;
  for (int cls : classes) {
    const DisplayMode* best = nullptr;
    for (const DisplayMode& m : modes) {
      if (m.bits <= 14 || ModeAspectClass(m.width, m.height) != cls) continue;
      if (m.width < cw || m.height < ch) continue;
      if (!best || (m.width <= best->width && m.height <= best->height)) best = &m;
    }
    if (best) return width ? best->width : best->height;
  }
  return width ? cw : ch;
}

void ShowFullScreenMenu(bool on) {
  if (g.menu_shown == on) return;
  g.menu_shown = on;
  platform::Current().SetMenuOverlay(on);
}

// The start-up hook that hands the switch to the scripts when they handle the screen modes.
bool ScriptSwitch(bool on) {
  if (SettingInt("IGNORESCREENMODE", 0) == 0) return false;
  int code = on ? 92 : 93;
  if (AcceptRequest(code) == 1) PostRequest(code);
  return true;
}

bool DisplayProcedure(const WindowMessage& m, int32_t*) {
  if (m.kind != MessageKind::Platform) return false;
  platform::Backend& b = platform::Current();
  switch (m.event.type) {
    case platform::EventType::Maximized:
      // Maximising is the way to full screen (and back) the window's frame offers.
      b.RestoreWindow();
      ToggleFullScreen();
      return true;
    case platform::EventType::Minimized:
      if (g.full) {
        LeaveFullScreen();
        b.MinimizeWindow();
      }
      return false;
    case platform::EventType::FocusLost:
      if (g.full && !MovieInProgress() && !SinceSwitchBelow(kFocusGraceMs)) LeaveFullScreen();
      return false;
    case platform::EventType::KeyDown:
      // The system-menu key shows the menu bar over a full-screen picture.
      if (g.full && m.event.key == platform::key::Menu && !m.event.repeat) ShowFullScreenMenu(true);
      return false;
    case platform::EventType::MenuCommand:
      if (g.full) ShowFullScreenMenu(false);
      return false;
    default:
      return false;
  }
}

// ---- System calls ----
void call_fullscreen(int argc) {
  if (argc >= 1) {
    if (ArgInt(0) != 0) EnterFullScreen();
    else LeaveFullScreen();
  }
  ReturnInt(IsFullScreen() ? 1 : 0);
}

void call_set_client_size(int argc) {
  int32_t w = ArgInt(0), h = ArgInt(1);
  int32_t sx = argc >= 3 ? ArgInt(2) : 1000, sy = argc >= 4 ? ArgInt(3) : 1000;
  // The window picture and its texture must be made: sizes beyond what a window
  // takes are refused rather than leaving a window without a picture.
  if (w <= 0 || h <= 0 || w > kMaxClientSide || h > kMaxClientSide) {
    ScriptError("set_client_size : %s", Utf8ToCp932("大きさが正しくありません").c_str());
    ReturnInt(0);
    return;
  }
  const ViewGeometry& v = View();
  SetView(v.scroll_x, v.scroll_y, v.view_width, v.view_height, sx, sy);
  const ViewGeometry& nv = View();
  SetScriptOffsets(int32_t((int64_t(w) - int64_t(nv.view_width) * nv.scale_x / 1000) / -2),
                   int32_t((int64_t(h) - int64_t(nv.view_height) * nv.scale_y / 1000) / -2));
  ComputeDisplayMetrics(w, h, !IsReleaseMode());
  FitWindowToWorkArea();
  ReturnInt(0);
}

// The desktop's wallpaper belongs to the user: a game does not change it. The call
// answers as a system whose desktop settings cannot be opened.
void call_wallpaper_set(int) {
  if (!IsReleaseMode()) {
    std::string line = "wallpaper_set : " + std::string(ArgText(0)) + Utf8ToCp932(" (壁紙は変更しません)");
    DebugLog(line.c_str());
  }
  ReturnInt(3);
}

}  // namespace

int ModeAspectClass(int width, int height) {
  if (height <= 0) return 0;
  int r = int(int64_t(width) * 100 / height);
  if (r <= 135) return 0;
  return r <= 174 ? 1 : 2;
}

int SearchFullScreenWidth(int cw, int ch, int wide, const std::vector<DisplayMode>& modes) {
  return Search(cw, ch, wide, modes, true);
}
int SearchFullScreenHeight(int cw, int ch, int wide, const std::vector<DisplayMode>& modes) {
  return Search(cw, ch, wide, modes, false);
}

int WideMode() { return g.wide; }
void SetWideMode(int mode) { g.wide = mode; }
void RegisteredFullScreenSize(int* width, int* height) {
  *width = g.reg_w;
  *height = g.reg_h;
}
void SetRegisteredFullScreenSize(int width, int height) {
  g.reg_w = width;
  g.reg_h = height;
}
void SetFullScreenFormat(int rate, int bits) { SetFullScreenRateAndBits(rate, bits); }
int FullScreenRate() { return StoredWindowSettings().fullscreen_rate; }
int FullScreenBits() { return StoredWindowSettings().fullscreen_bits; }
bool IsFullScreen() { return g.full; }
int StatusBarHeight() { return g.status_h; }
bool FullScreenMenuShown() { return g.menu_shown; }

void ComputeDisplayMetrics(int client_width, int client_height, bool development) {
  g.client_w = client_width;
  g.client_h = client_height;
  platform::Backend& b = platform::Current();
  std::vector<DisplayMode> modes;
  if (g.reg_w == 0 || g.reg_h == 0) modes = b.DisplayModes();
  if (g.reg_w == 0) g.reg_w = SearchFullScreenWidth(client_width, client_height, g.wide, modes);
  if (g.reg_h == 0) g.reg_h = SearchFullScreenHeight(client_width, client_height, g.wide, modes);
  g.status_h = development ? kCaptionHeight + 8 : 0;
  // The window picture and the window follow the client size.
  if (ClientAreaWidth() != client_width || ClientAreaHeight() != client_height)
    SetClientArea(client_width, client_height);
  int w = 0, h = 0;
  if (b.HasWindow()) b.ClientSize(&w, &h);
  if (b.HasWindow() && (w != client_width || h != client_height)) b.SetClientSize(client_width, client_height);
}

void FitWindowToWorkArea() {
  platform::Backend& b = platform::Current();
  if (!b.HasWindow() || g.full) return;
  platform::Rect desk = b.DesktopBounds();
  if (desk.h > 0) b.LimitWindowHeight(desk.h);
}

bool EnterFullScreen() {
  if (g.full) return true;
  platform::Backend& b = platform::Current();
  if (!b.HasWindow()) return false;
  if (AlwaysOnTopState()) b.SetAlwaysOnTop(true);
  g.saved_pos = b.WindowPosition(&g.saved_x, &g.saved_y);
  int w = g.reg_w > 0 ? g.reg_w : g.client_w, h = g.reg_h > 0 ? g.reg_h : g.client_h;
  int rate = FullScreenRate(), bits = FullScreenBits();
  bool depth = bits == 16 || bits == 24 || bits == 32;
  bool ok = false;
  if (rate > 0) ok = b.SetFullscreenMode(DisplayMode{w, h, depth ? bits : 0, rate});
  else if (depth) ok = b.SetFullscreenMode(DisplayMode{w, h, bits, 0});
  if (!ok) ok = b.SetFullscreenMode(DisplayMode{w, h, 0, 0});
  // Many Linux displays list few modes (a compositor may offer only its own): the
  // desktop's mode, when it holds the picture, shows it the same way, bands around it.
  DisplayMode desk = b.DesktopMode();
  if (!ok && desk.width >= g.client_w && desk.height >= g.client_h)
    ok = b.SetFullscreenMode(DisplayMode{desk.width, desk.height, 0, 0});
  if (!ok) {
    if (g.saved_pos) b.SetWindowPosition(g.saved_x, g.saved_y);
    return false;
  }
  g.full = true;
  g.menu_shown = false;
  b.SetMenuOverlay(false);
  NoteSwitch();
  UpdateMenuMarks();
  return true;
}

void LeaveFullScreen() {
  platform::Backend& b = platform::Current();
  if (!g.full) {
    // A full screen that was not entered here (the desktop's own) goes as well.
    if (b.IsFullscreen()) b.SetFullscreen(false);
    return;
  }
  if (g.before_leave) g.before_leave();
  b.SetMenuOverlay(false);
  g.menu_shown = false;
  b.SetFullscreen(false);
  g.full = false;
  if (g.saved_pos) b.SetWindowPosition(g.saved_x, g.saved_y);
  NoteSwitch();
  UpdateMenuMarks();
}

bool RequestFullScreen(bool on) {
  if (on == g.full) return false;
  if (SinceSwitchBelow(kDebounceMs)) return false;
  if (g.switch_hook && g.switch_hook(on)) {
    NoteSwitch();
    return true;
  }
  if (on) return EnterFullScreen();
  LeaveFullScreen();
  return true;
}

bool ToggleFullScreen() { return RequestFullScreen(!g.full); }

void SetBeforeLeaveFullScreenHook(void (*hook)()) { g.before_leave = hook; }
void SetFullScreenSwitchHook(bool (*hook)(bool on)) { g.switch_hook = hook; }

void PrepareForDialog() { LeaveFullScreen(); }

void InstallDisplayWindowProcedure() { RegisterWindowHandler(DisplayProcedure); }

void DisplayFrameStep() {
  platform::Backend& b = platform::Current();
  if (!g.full) return;
  if (!b.IsFullscreen()) {
    // The display was taken out of full screen from outside: the state follows, the mode stays.
    g.full = false;
    g.menu_shown = false;
    UpdateMenuMarks();
    return;
  }
  int x, y;
  if (!b.CursorPosition(&x, &y)) return;
  if (g.menu_shown && y >= b.MenuOverlayHeight()) ShowFullScreenMenu(false);
  else if (!g.menu_shown && y <= kMenuShowY) ShowFullScreenMenu(true);
}

bool DisplayFrameStepWanted() {
  if (!g.full) return false;
  platform::Backend& b = platform::Current();
  if (!b.IsFullscreen()) return true;
  int x, y;
  if (!b.CursorPosition(&x, &y)) return false;
  return g.menu_shown ? y >= b.MenuOverlayHeight() : y <= kMenuShowY;
}

void SetDisplayClock(uint32_t (*clock)()) { g.clock = clock; }

void StartDisplayModes() {
  platform::Backend& b = platform::Current();
  int cw = SettingInt("CLIENT_WIDTH", 640), ch = SettingInt("CLIENT_HEIGHT", 480);
  if (SettingInt("DETECTWIDEMONITOR", 1) != 0) {
    platform::DisplayMode desk = b.DesktopMode();
    int screen_class = ModeAspectClass(desk.width, desk.height);
    g.wide = RegReadInt("FullScWide5", SettingInt("DEFAULTISWIDE", 0) == 1 ? screen_class : 0);
    int w = RegReadInt("RegWidth3", 0), h = RegReadInt("RegHeight3", 0);
    ClampRegisteredSize(cw, ch, &w, &h);
    g.reg_w = w;
    g.reg_h = h;
  } else {
    g.wide = 0;
    g.reg_w = cw;
    g.reg_h = ch;
  }
  ComputeDisplayMetrics(cw, ch, !IsReleaseMode());
  SetFullScreenFormat(FullScreenRate(), FullScreenBits());
  // A fatal box is never hidden behind a full-screen picture.
  SetPauseHook(LeaveFullScreen);
  SetFullScreenSwitchHook(ScriptSwitch);
  InstallDisplayWindowProcedure();
  EngineHooks& h = Hooks();
  h.leave_fullscreen = LeaveFullScreen;
  h.fullscreen_width_get = [](int w, int hh) {
    if (g.reg_w == 0) g.reg_w = SearchFullScreenWidth(w, hh, g.wide, platform::Current().DisplayModes());
    return g.reg_w;
  };
  h.fullscreen_height_get = [](int w, int hh) {
    if (g.reg_h == 0) g.reg_h = SearchFullScreenHeight(w, hh, g.wide, platform::Current().DisplayModes());
    return g.reg_h;
  };
}

void RestoreWindowState() {
  if (SettingInt("IGNORESCREENMODE", 0) != 0 || RegReadInt("SaveScreenpos", 1) == 0) return;
  if (StoredWindowSettings().state == 1) EnterFullScreen();
}

void RegisterDisplaySystemCalls() {
  RegisterSystemCall(0x62374297, call_fullscreen);
  RegisterSystemCall(0x29098EC0, call_set_client_size);
  RegisterSystemCall(0x4AFC6E20, call_wallpaper_set);
}

void ResetDisplayState() {
  g = DisplayState();
}

}  // namespace vk
