// Input state as scripts see it (keys, mouse buttons, joystick) and the play modes (skips and auto play).
#pragma once
#include <cstdint>

namespace vk {
namespace platform {
struct Event;
}

// Logical key codes above the virtual-key range.
namespace code {
constexpr int TabKey = 128, ShiftTab = 129, Decide = 130, Cancel = 131, Up = 132, Down = 133, Left = 134, Right = 135,
              Third = 136, Spare = 147;
constexpr int Count = 148;
}  // namespace code

// Virtual key of Caps Lock (the engine keeps the lock state itself; see the notes in input.cpp).
constexpr int kCapsLockKey = 0x14;

// ---- Play modes ----
// 0 stop, 1 default skip, 2 read skip, 3 auto play, 4 forced skip, 5 the menu's skip,
// 6 skip to the next choice without drawing, 7 end of that skip.
void SetPlayMode(int mode);
bool SkipInProgress();
// Forced skip = bit 0, read skip = bit 1, auto play = bit 2; the no-display skip stays.
void SetPlayModeBits(int bits);
// The plain flags.
bool ForcedSkip();
bool ReadSkip();
bool AutoPlay();
bool NoDisplaySkip();
bool AutoSkips();
void SetAutoSkips(bool on);
int SkipSuppression();
// The next-choice flag kept by the menu state.
void SetNextChoice(bool on);
bool NextChoice();
// Clears the play modes (runtime reset).
void ClearPlayModes();

// ---- Input state ----
// The input hook: one window event; true when the event is handled here and goes no further.
bool InputHandleEvent(const platform::Event& e);
// Copies the live state to the snapshot that every query reads.
void InputSnapshot();
bool KeyHeld(int code);
int32_t TakePress(int code);
// Whether TakePress would give a press now; nothing is taken.
bool PressWaiting(int code);
// The mouse position of the snapshot in window client pixels, and converted with the view.
void MouseClientPosition(int32_t* x, int32_t* y);
void MouseGamePosition(int32_t* x, int32_t* y);
bool MouseMode();
// Mouse regions: mouse mode on (live and snapshot), the pointer placed (client pixels), and
// whether the pointer has entered the window since it last left.
void SetMouseModeOn();
void SetMouseClientPosition(int32_t x, int32_t y);
bool MouseTracking();
int LastKey();
void ForgetLastKey();
// Whether the platform reports the key physically down (synthetic joystick keys included).
bool KeyDown(int virtual_key);
// The Caps Lock state as the engine reads it (off while input is disabled).
bool CapsLockOn();
void SetCapsLock(bool on);

// The repeated-click guard: armed after a dialog or menu closes (mask 1 decide, 2 cancel, 4 third).
void ArmClickGuard(int mask);
// The third-button guard step run before a menu changes the play mode.
void ThirdButtonPress();

// Input lock (mouse regions take it for a call depth); freed when a function returns from that depth.
bool InputLockHeld();
void TakeInputLock(int depth);
void InputFrameEnd();

// Suspension (keys only) and the disable flag. Input reads as nothing while disabled,
// unless a system request is being executed (the query is plugged in by the save requests).
bool InputSuspended();
void SetInputSuspended(bool on);
bool InputDisabled();
void SetInputDisabled(bool on);
void SetCurrentRequestQuery(int (*current_request)());
bool InputInactive();  // disabled and no request running

// Clears live and snapshot state, frees the lock, switches Caps Lock off, resumes keys, joystick mode 1.
void ResetInputState();

// ---- Joystick ----
// Selection: 0 none, 1 the first controller, 2 the first two.
void SelectJoystick(int count);
int SelectedJoysticks();
void SetJoystickMode(int mode);
int JoystickMode();
// Reads the controllers (at most once per 10 ms) and sends changed buttons as key presses.
void JoystickPoll();
// Milliseconds until the poll has a change of the controllers' buttons to send (-1: none).
int JoystickPollDeadline();

// skip_suppress: 1 for the outermost call; skip_suppress_end clears all nesting.
int SkipSuppressBegin();
void SkipSuppressEnd();

// Start-up: the key map entries that depend on the settings (ERASEONSPACE).
void ApplyKeyMapSettings();
// Tests: everything back to the state of a fresh process (key map rebuilt).
void ResetInputForTests();

// The system calls of input and play modes; installs the engine's input seams.
void RegisterInputSystemCalls();

}  // namespace vk
