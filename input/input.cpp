// Input state (keys, mouse buttons, wheel, joystick), the click guard, the play modes and the skip question.
#include "input/input.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/hooks.h"
#include "core/machine.h"
#include "core/scheduler.h"
#include "graphics/present.h"
#include "platform/platform.h"
#include "shell/settings.h"

namespace vk {
namespace {

// Key map flags.
constexpr uint16_t kSelf = 1, kDecide = 2, kCancel = 4, kUp = 8, kDown = 16, kLeft = 32, kRight = 64, kThird = 128,
                   kSpare = 256;

struct KeyState {
  bool held[code::Count];
  int32_t press[code::Count];
  bool shown[code::Count];        // the press has been in a snapshot
  int32_t shown_at[code::Count];  // the script clock when it first was (see PressFresh)
  int32_t mouse_x, mouse_y;  // window client pixels
  bool mouse_mode;
  bool caps;
};

KeyState g_live, g_snap;
int g_last_key = 0;
bool g_tracking = false;
bool g_caps = false;   // the engine's own Caps Lock state
bool g_raw_down[256];  // keys physically down, as the platform reports them
uint16_t g_map[code::Count];
bool g_map_ready = false;
bool g_suspended = false;
bool g_disabled = false;
int (*g_current_request)() = nullptr;
int32_t g_lock_depth = -1;

// Play modes.
bool g_forced = false, g_read = false, g_auto = false, g_no_display = false;
bool g_auto_skips = false, g_next_choice = false, g_saved_auto = false;
int g_suppress = 0;

// Click guard.
int g_guard_mask = 0, g_guard_count = 0;
int32_t g_guard_time = 0;
constexpr int32_t kGuardSpan = 350;

// Joystick.
int g_joy_selected = 0, g_joy_mode = 1;
int g_pad_axis[2] = {32768, 32768};  // 0..65535
uint32_t g_pad_buttons = 0;
int g_joy_bits = 0;
uint32_t g_joy_last_poll = 0;
bool g_joy_polled = false;
bool g_active = true;

int32_t Now() {
  int32_t t = ClockNow();
  return t == 0 ? 1 : t;
}

// A press is stamped with the clock of the pass that takes it in, and counts as fresh for a
// while (15 ms for a tap to read as held, 60 ms for taking it) from when the scripts could
// first see it, not from its stamp: a pass reads its clock at its start, and when it was
// busy before the press came in or before its snapshot (a picture loaded, a large frame
// composed, a save written) the scripts see the snapshot only a long while after the stamp.
// So the window opens at the script clock of the moment the snapshot first shows the press.
void SetPress(int c) {
  g_live.press[c] = Now();
  g_live.shown[c] = false;
}

bool PressFresh(const KeyState& s, int c, int32_t window) {
  if (s.press[c] == 0) return false;
  int32_t from = s.shown[c] ? s.shown_at[c] : s.press[c];
  int32_t age = int32_t(uint32_t(ClockNow()) - uint32_t(from));
  if (age >= -window && age <= window) return true;
  // Shown after this pass read its clock: the rest of the busy pass sees it too.
  return age < 0 && int32_t(uint32_t(ClockAtThisMoment()) - uint32_t(from)) >= 0;
}

void BuildKeyMap() {
  std::memset(g_map, 0, sizeof g_map);
  auto set = [](int k, uint16_t f) { g_map[k] = f; };
  for (int k : {5, 9, 12, 23, 33, 34, 36, 47, 89, 97, 99, 101, 103, 144, 145}) set(k, kSelf);
  for (int k = 48; k <= 56; ++k) set(k, kSelf);
  for (int k = 64; k <= 87; ++k) set(k, kSelf);
  for (int k = 105; k <= 111; ++k) set(k, kSelf);
  for (int k : {13, 32, 88}) set(k, kSelf | kDecide);
  for (int k : {27, 35, 45, 46, 90, 96}) set(k, kSelf | kCancel);
  for (int k : {16, 17, 20}) set(k, kSelf | kThird);
  for (int k : {38, 104}) set(k, kSelf | kUp);
  for (int k : {40, 98}) set(k, kSelf | kDown);
  for (int k : {39, 100}) set(k, kSelf | kLeft);
  for (int k : {37, 102}) set(k, kSelf | kRight);
  g_map_ready = true;
}

void EnsureKeyMap() {
  if (!g_map_ready) BuildKeyMap();
}

int SettingValue(const char* key, int def) {
  return Hooks().setting_int ? Hooks().setting_int(key, def) : SettingInt(key, def);
}

int UserValue(const char* name) { return Hooks().user_setting ? Hooks().user_setting(name) : RegReadInt(name, 0); }

bool MouseKeeping(int k) { return k == 16 || k == 17 || k == 32 || (k >= 112 && k <= 135); }

void Press(int c) {
  g_live.held[c] = true;
  SetPress(c);
}

// A guarded press (bit b): false when it is dropped as the repeat of a closing click.
bool Guarded(int bit) {
  int32_t now = Now();
  if ((g_guard_mask & bit) && int64_t(now) - g_guard_time < kGuardSpan) {
    g_guard_time = now;
    if (--g_guard_count <= 0) g_guard_mask = 0;
    return false;
  }
  g_guard_time = now;
  g_guard_mask = 0;
  return true;
}

// Decide, cancel and the third button as keys and mouse buttons press them.
void PressButton(int c) {
  if (c == code::Decide || c == code::Cancel) {
    if (!g_no_display) SetPlayMode(0);
    if (!Guarded(c == code::Decide ? 1 : 2)) return;
  } else if (c == code::Third) {
    if (!Guarded(4)) return;
  }
  Press(c);
}

bool ShiftDown() { return g_raw_down[platform::key::Shift]; }

void KeyPressed(int k) {
  if (k == platform::key::Tab) {
    if (ShiftDown()) {
      Press(code::ShiftTab);
      Press(code::Left);
    } else {
      Press(code::TabKey);
      Press(code::Right);
    }
  }
  uint16_t m = g_map[k];
  if (m & kSelf) {
    if (k == code::Decide || k == code::Cancel || k == code::Third)
      PressButton(k);
    else
      Press(k);
  }
  if (m & kDecide) PressButton(code::Decide);
  if (m & kCancel) PressButton(code::Cancel);
  if (m & kThird) PressButton(code::Third);
  if (m & kUp) Press(code::Up);
  if (m & kDown) Press(code::Down);
  if (m & kLeft) Press(code::Left);
  if (m & kRight) Press(code::Right);
  if (m & kSpare) Press(code::Spare);
}

void KeyReleased(int k) {
  if (k == platform::key::Tab) {
    g_live.held[code::TabKey] = g_live.held[code::ShiftTab] = false;
    g_live.held[code::Left] = g_live.held[code::Right] = false;
  }
  uint16_t m = g_map[k];
  g_live.held[k] = false;
  if (m & kDecide) g_live.held[code::Decide] = false;
  if (m & kCancel) g_live.held[code::Cancel] = false;
  if (m & kThird) g_live.held[code::Third] = false;
  if (m & kUp) g_live.held[code::Up] = false;
  if (m & kDown) g_live.held[code::Down] = false;
  if (m & kLeft) g_live.held[code::Left] = false;
  if (m & kRight) g_live.held[code::Right] = false;
  if (m & kSpare) g_live.held[code::Spare] = false;
}

void KeyEvent(int k, bool down, bool repeat) {
  if (k < 0) return;
  if (k < 256) g_raw_down[k] = down;
  if (k == kCapsLockKey && down && !repeat) g_caps = !g_caps;
  if (k < code::Count) {
    if (down) g_last_key = k;
    if (!MouseKeeping(k)) g_live.mouse_mode = false;
    if (!g_suspended) {
      if (down)
        KeyPressed(k);
      else
        KeyReleased(k);
    }
  }
  // Shift and Ctrl switch the skip modes while they are held.
  if (g_no_display) return;
  if (k == platform::key::Shift || k == platform::key::Control) {
    if (down) {
      g_saved_auto = g_auto;
      if (k == platform::key::Shift)
        SetPlayMode(2);
      else
        SetPlayMode(SettingValue("CTRLKEYDEF", 0) != 0 ? 1 : 4);
    } else {
      SetPlayMode(g_saved_auto ? 3 : 0);
      g_saved_auto = false;
    }
  }
}

void ReleaseMouseButtons() { g_live.held[code::Decide] = g_live.held[code::Cancel] = g_live.held[code::Third] = false; }

bool InsideClient(int x, int y) {
  int w = 0, h = 0;
  platform::Current().ClientSize(&w, &h);
  if (w <= 0 || h <= 0) return true;  // no window to compare with
  return x >= 0 && y >= 0 && x < w && y < h;
}

void MouseEvent(const platform::Event& e) {
  if (!InsideClient(e.x, e.y)) {
    ReleaseMouseButtons();
    g_tracking = false;  // the pointer left the window
    return;
  }
  bool moved = e.x != g_live.mouse_x || e.y != g_live.mouse_y;
  if (moved && !g_live.mouse_mode) g_live.mouse_mode = true;
  // Any message inside counts as the pointer having entered, also while mouse mode was on from the start.
  g_tracking = true;
  if (g_live.mouse_mode) {
    g_live.mouse_x = e.x;
    g_live.mouse_y = e.y;
  }
  if (e.type == platform::EventType::MouseMove) return;
  static constexpr int kButtons[3] = {code::Decide, code::Cancel, code::Third};
  if (e.button < 0 || e.button > 2) return;
  int c = kButtons[e.button];
  if (e.type == platform::EventType::MouseDown)
    PressButton(c);
  else
    g_live.held[c] = false;
}

// ---- joystick ----
// Keys the poll sends: cancel, decide, up, down, left, right per mode and stick.
constexpr int kJoyKeys[3][6] = {
    {0x1B, 0x0D, 0x26, 0x28, 0x25, 0x27},  // mode 1
    {'Z', 'X', 'I', 'M', 'J', 'L'},        // mode 2, first stick
    {0x27, 0x25, 0x68, 0x62, 0x64, 0x66},  // mode 2, second stick
};

int PadBits() {
  // Buttons are counted from 1 as the joystick interface numbers them: 1 and 3 cancel, 2 and 4 decide.
  int bits = 0;
  if (g_pad_buttons & (1u << 0 | 1u << 2)) bits |= 1;
  if (g_pad_buttons & (1u << 1 | 1u << 3)) bits |= 2;
  // The direction pad counts as the stick.
  if (g_pad_axis[1] < 10922 || (g_pad_buttons & 1u << 11)) bits |= 4;
  if (g_pad_axis[1] > 54612 || (g_pad_buttons & 1u << 12)) bits |= 8;
  if (g_pad_axis[0] < 10922 || (g_pad_buttons & 1u << 13)) bits |= 16;
  if (g_pad_axis[0] > 54612 || (g_pad_buttons & 1u << 14)) bits |= 32;
  return bits;
}

void ReleaseJoystickKeys() {
  for (const auto& row : kJoyKeys)
    for (int k : row)
      if (g_raw_down[k]) KeyEvent(k, false, false);
}

}  // namespace

// ---- play modes ----
void SetPlayMode(int m) {
  g_no_display = false;
  if (m == 5) m = SettingValue("LARKMENU", 0) != 0 ? 1 : 4;
  switch (m) {
    case 0:
    case 7:
      g_forced = g_read = g_auto = false;
      break;
    case 1: {
      bool read = UserValue("FastModeFlg_AR") != 0;
      g_read = read;
      g_forced = !read;
      g_auto = false;
      break;
    }
    case 2:
      g_read = true;
      g_auto = false;
      break;
    case 3:
      g_forced = g_read = false;
      g_auto = true;
      break;
    case 4:
      g_forced = true;
      g_read = g_auto = false;
      break;
    case 6:
      g_forced = true;
      g_read = g_auto = false;
      g_no_display = true;
      break;
    default:
      break;
  }
}

void SetPlayModeBits(int bits) {
  g_forced = (bits & 1) != 0;
  g_read = (bits & 2) != 0;
  g_auto = (bits & 4) != 0;
}

bool SkipInProgress() {
  if (g_suppress != 0) return false;
  if (g_forced || g_no_display) return true;
  bool caps = g_snap.caps && !InputInactive();
  if (caps || g_read) {
    if (TextReadFlag()) {
      if (!caps || !KeyHeld(code::Cancel)) return true;
      // Holding cancel while read text is skipped under Caps Lock releases the lock.
      TakePress(code::Cancel);
      TakePress(code::Decide);
      TakePress(code::Third);
      g_read = false;
      SetCapsLock(false);
      if (Hooks().pump_messages) Hooks().pump_messages();
      return false;
    }
    g_read = false;
    return false;
  }
  return g_auto && g_auto_skips;
}

bool ForcedSkip() { return g_forced; }
bool ReadSkip() { return g_read; }
bool AutoPlay() { return g_auto; }
bool NoDisplaySkip() { return g_no_display; }
bool AutoSkips() { return g_auto_skips; }
void SetAutoSkips(bool on) { g_auto_skips = on; }
int SkipSuppression() { return g_suppress; }
void SetNextChoice(bool on) { g_next_choice = on; }
bool NextChoice() { return g_next_choice; }
int SkipSuppressBegin() { return g_suppress++ == 0 ? 1 : 0; }
void SkipSuppressEnd() { g_suppress = 0; }

void ClearPlayModes() {
  g_forced = g_read = g_auto = g_no_display = false;
  g_saved_auto = false;
  g_suppress = 0;
}

// ---- state ----
bool InputHandleEvent(const platform::Event& e) {
  using platform::EventType;
  EnsureKeyMap();
  switch (e.type) {
    case EventType::FocusGained:
    case EventType::FocusLost:
      std::memset(g_live.held, 0, sizeof g_live.held);
      g_active = e.type == EventType::FocusGained;
      return false;
    case EventType::KeyDown:
    case EventType::KeyUp:
      // Alt does not reach the menu bar while keys are suspended.
      if (e.key == platform::key::Menu && g_suspended) {
        g_raw_down[platform::key::Menu] = e.type == EventType::KeyDown;
        return true;
      }
      KeyEvent(e.key, e.type == EventType::KeyDown, e.repeat);
      return false;
    case EventType::MouseWheel:
      if (e.wheel > 0)
        SetPress(33);
      else if (e.wheel < 0)
        SetPress(34);
      return false;
    case EventType::MouseMove:
    case EventType::MouseDown:
    case EventType::MouseUp:
      MouseEvent(e);
      return false;
    case EventType::PadButtonDown:
    case EventType::PadButtonUp:
      if (e.button >= 0 && e.button < 32) {
        if (e.type == EventType::PadButtonDown)
          g_pad_buttons |= 1u << e.button;
        else
          g_pad_buttons &= ~(1u << e.button);
      }
      return false;
    case EventType::PadAxis:
      if (e.axis == 0 || e.axis == 1) g_pad_axis[e.axis] = std::clamp(e.value, -32768, 32767) + 32768;
      return false;
    default:
      return false;
  }
}

void InputSnapshot() {
  g_live.caps = g_caps;
  int32_t now = ClockAtThisMoment();
  for (int c = 0; c < code::Count; ++c)
    if (g_live.press[c] != 0 && !g_live.shown[c]) {
      g_live.shown[c] = true;
      g_live.shown_at[c] = now;
    }
  g_snap = g_live;
}

bool InputInactive() { return g_disabled && !(g_current_request && g_current_request() != 0); }

bool KeyHeld(int c) {
  if (c < 0 || c >= code::Count || InputInactive()) return false;
  if (g_snap.held[c]) return true;
  return PressFresh(g_snap, c, 15);
}

bool PressWaiting(int c) {
  if (c < 0 || c >= code::Count || InputInactive()) return false;
  return PressFresh(g_snap, c, 60);
}

int32_t TakePress(int c) {
  if (c < 0 || c >= code::Count) return 0;
  int32_t p = g_snap.press[c];
  g_live.press[c] = 0;
  if (InputInactive() || p == 0) return 0;
  return PressFresh(g_snap, c, 60) ? p : 0;
}

void MouseClientPosition(int32_t* x, int32_t* y) {
  *x = g_snap.mouse_x;
  *y = g_snap.mouse_y;
}

void MouseGamePosition(int32_t* x, int32_t* y) {
  MouseClientPosition(x, y);
  WindowToPage(x, y);
}

bool MouseMode() { return g_snap.mouse_mode; }
void SetMouseModeOn() { g_live.mouse_mode = g_snap.mouse_mode = true; }
void SetMouseClientPosition(int32_t x, int32_t y) {
  g_live.mouse_x = g_snap.mouse_x = x;
  g_live.mouse_y = g_snap.mouse_y = y;
}
bool MouseTracking() { return g_tracking; }
int LastKey() { return g_last_key; }
void ForgetLastKey() { g_last_key = 0; }
bool KeyDown(int k) { return k >= 0 && k < 256 && g_raw_down[k]; }

bool CapsLockOn() { return g_caps && !InputInactive(); }

void SetCapsLock(bool on) {
  if (InputLockHeld()) return;
  if (CapsLockOn() == on) return;
  // The lock is the engine's own: it changes at once, in the live state and the snapshot.
  g_caps = on;
  g_live.caps = g_snap.caps = on;
}

void ArmClickGuard(int mask) {
  g_guard_mask = mask;
  g_guard_count = 3;
  g_guard_time = Now();
}

void ThirdButtonPress() {
  if (Guarded(4)) SetPress(code::Third);
}

bool InputLockHeld() { return g_lock_depth != -1; }

namespace {
// The interpreter reports returning frames only while a lock waits for one
// (it tests the hook on every return).
void SetLockDepth(int32_t depth) {
  g_lock_depth = depth;
  Hooks().input_frame_end = depth != -1 ? InputFrameEnd : nullptr;
}
}  // namespace

void TakeInputLock(int depth) {
  if (g_lock_depth != -1) return;
  SetLockDepth(depth);
}

void InputFrameEnd() {
  // The lock is freed when a function returns from the depth, in whichever thread.
  ScriptThread* t = CurrentThread();
  if (g_lock_depth != -1 && t && t->frame_index == g_lock_depth) SetLockDepth(-1);
}

bool InputSuspended() { return g_suspended; }
void SetInputSuspended(bool on) { g_suspended = on; }
bool InputDisabled() { return g_disabled; }
void SetInputDisabled(bool on) { g_disabled = on; }
void SetCurrentRequestQuery(int (*q)()) { g_current_request = q; }

void ResetInputState() {
  EnsureKeyMap();
  // Joystick mode 1; its key releases come before the state is cleared.
  SetJoystickMode(1);
  std::memset(&g_live, 0, sizeof g_live);
  g_live.mouse_mode = true;
  g_snap = g_live;
  g_tracking = false;
  g_last_key = 0;
  SetLockDepth(-1);
  if (CapsLockOn()) SetCapsLock(false);
  g_snap.caps = g_live.caps = g_caps;
  g_suspended = false;
}

// Start-up: Space may give the spare code instead of decide.
void ApplyKeyMapSettings() {
  EnsureKeyMap();
  if (SettingValue("ERASEONSPACE", 0) != 0) g_map[32] = kSelf | kSpare;
}

void ResetKeyMapForTests() { g_map_ready = false; }

void ResetInputForTests() {
  ResetKeyMapForTests();
  EnsureKeyMap();
  std::memset(g_raw_down, 0, sizeof g_raw_down);
  g_caps = false;
  g_disabled = false;
  g_current_request = nullptr;
  g_guard_mask = g_guard_count = 0;
  g_guard_time = 0;
  g_auto_skips = g_next_choice = false;
  g_joy_selected = 0;
  g_pad_buttons = 0;
  g_pad_axis[0] = g_pad_axis[1] = 32768;
  g_joy_bits = 0;
  g_joy_polled = false;
  g_active = true;
  ClearPlayModes();
  ResetInputState();
}

// ---- joystick ----
void SelectJoystick(int count) {
  g_joy_selected = count < 0 ? 0 : count > 2 ? 2 : count;
  if (g_joy_selected == 0) g_joy_bits = 0;
}
int SelectedJoysticks() { return g_joy_selected; }

void SetJoystickMode(int mode) {
  ReleaseJoystickKeys();
  g_joy_bits = 0;
  g_joy_mode = mode;
}
int JoystickMode() { return g_joy_mode; }

void JoystickPoll() {
  if (g_joy_selected == 0 || g_joy_mode == 0) return;
  uint32_t now = SystemTime();
  if (g_joy_polled && now - g_joy_last_poll < 10) return;
  g_joy_polled = true;
  g_joy_last_poll = now;
  // The platform reports one controller; a second stick never has bits of its own.
  int bits = PadBits();
  int changed = bits ^ g_joy_bits;
  if (!changed || !g_active) return;
  g_joy_bits = bits;
  const int* keys = kJoyKeys[g_joy_mode == 2 ? 1 : 0];
  for (int b = 0; b < 6; ++b)
    if (changed & (1 << b)) KeyEvent(keys[b], (bits & (1 << b)) != 0, false);
}

int JoystickPollDeadline() {
  if (g_joy_selected == 0 || g_joy_mode == 0 || !g_active || PadBits() == g_joy_bits) return -1;
  if (!g_joy_polled) return 0;
  int32_t since = int32_t(SystemTime() - g_joy_last_poll);
  return since < 0 || since >= 10 ? 0 : 10 - since;
}

}  // namespace vk
