// The system calls of input and play modes, and the engine seams the input layer fills.
#include "core/hooks.h"
#include "core/machine.h"
#include "core/scheduler.h"
#include "core/syscall.h"
#include "input/input.h"
#include "platform/platform.h"
#include "shell/settings.h"

namespace vk {
namespace {

// Exposes input and play modes to scripts as system calls and fills the engine's hook table with
// the same functions. Handlers take arguments through ArgInt, pass the work to the input layer and
// finish with ReturnInt; the release wait alone can leave without a result and be run again.
// Settings are not applied at registration but on the first run of the reset hook, which this flag
// records.
bool g_start_up_done = false;

void RefreshMenu() {
  if (Hooks().update_menu_marks) Hooks().update_menu_marks();
}

void call_skip_stop(int) {
  SetPlayMode(0);
  ReturnInt(0);
}
void call_skip_default(int) {
  SetPlayMode(1);
  ReturnInt(0);
}
void call_skip_read(int) {
  SetPlayMode(2);
  ReturnInt(0);
}
void call_auto_play(int) {
  SetPlayMode(3);
  ReturnInt(0);
}
void call_skip_force(int) {
  SetPlayMode(4);
  ReturnInt(0);
}

// The result is 0 whether or not the skip starts, so a script cannot tell from it that the
// next-choice flag was off.
void call_skip_to_choice(int) {
  if (NextChoice()) {
    ThirdButtonPress();
    SetPlayMode(6);
  }
  ReturnInt(0);
}

void call_skip_to_choice_end(int) {
  // Read before mode 7 is set, because that mode ends the very skip being reported.
  bool was = NoDisplaySkip();
  if (was) SetPlayMode(7);
  ReturnInt(was ? 1 : 0);
}

void call_skip_now(int) { ReturnInt(SkipInProgress() ? 1 : 0); }
void call_auto_play_get(int) { ReturnInt(AutoPlay() ? 1 : 0); }

// Forced skip, read skip and auto play as bits 0, 1 and 2; the no-display skip is left alone.
void call_play_mode_set_bits(int) {
  SetPlayModeBits(ArgInt(0));
  ReturnInt(0);
}

void call_play_mode_get_bits(int) {
  // While Control is physically down the answer is 0, whichever flags are set.
  if (KeyDown(platform::key::Control)) {
    ReturnInt(0);
    return;
  }
  // Same bit layout as the setter: auto play with forced skip gives 4 + 1 = 5.
  ReturnInt((AutoPlay() ? 4 : 0) + (ReadSkip() ? 2 : 0) + (ForcedSkip() ? 1 : 0));
}

void call_auto_skips_set(int) {
  SetAutoSkips(ArgInt(0) != 0);
  ReturnInt(0);
}

void call_skip_suppress(int) {
  int r = SkipSuppressBegin();
  SetCapsLock(false);
  ReturnInt(r);
}

void call_skip_suppress_end(int) {
  SkipSuppressEnd();
  ReturnInt(0);
}

// Builds one bit mask from two kinds of source. The thread's triggers are only read and stay set,
// while TakePress uses up the presses behind bits 8, 16 and 32. Example: trigger_a plus a press of
// 34 gives 1 + 16 = 17.
void call_click_state(int) {
  ScriptThread* t = CurrentThread();
  int32_t r = 0;
  if (t) r = (t->trigger_a ? 1 : 0) | (t->trigger_b ? 2 : 0) | (t->trigger_c ? 4 : 0);
  if (TakePress(33)) r |= 8;
  if (TakePress(34)) r |= 16;
  if (TakePress(code::Spare)) r |= 32;
  ReturnInt(r);
}

void call_wait_release(int) {
  ScriptThread* t = CurrentThread();
  CallFrame& f = CurrentFrame();
  int32_t now = ClockNow();
  bool held = KeyHeld(code::Decide) || KeyHeld(code::Cancel) || KeyHeld(code::Third) || KeyHeld(code::Spare);
  if (held) {
    // Checked again every millisecond.
    int32_t wake = now + 1;
    // A finished wait stores 0 in wake_time, so a computed wake time of 0 (clock at -1) is moved
    // to 1.
    f.wake_time = wake == 0 ? 1 : wake;
    // No ReturnInt on this path: the call is still unfinished and runs again.
    WaitAgain();
    return;
  }
  f.wake_time = 0;
  // Drops the triggers gathered during the wait, so the click just released does not also count
  // for the next click query or region poll.
  t->trigger_a = t->trigger_b = t->trigger_c = 0;
  ReturnInt(0);
}

void call_key_async(int) {
  int32_t k = ArgInt(0);
  // Clamped to 0..127, so the logical codes from 128 up cannot be asked for here: 130 is read as
  // key 127.
  if (k <= 0) k = 0;
  if (k >= 127) k = 127;
  // The asynchronous key state: the high bit of a 16-bit state while the key is down.
  ReturnInt(KeyDown(k) ? -32768 : 0);
}

void call_input_reset(int) {
  ResetInputState();
  ReturnInt(0);
}

void call_input_suspend(int) {
  bool was = InputSuspended();
  SetInputSuspended(true);
  // 1 when this call did the suspending, 0 when keys were suspended already.
  ReturnInt(was ? 0 : 1);
}

void call_input_disable(int) {
  bool was = InputDisabled();
  SetInputDisabled(true);
  RefreshMenu();
  // Unlike the suspend call, a change is reported as -1 rather than 1.
  ReturnInt(was ? 0 : -1);
}

void call_input_enable(int) {
  SetInputDisabled(false);
  RefreshMenu();
  ReturnInt(0);
}

void call_joy_mode(int) {
  int32_t mode = ArgInt(0);
  SetJoystickMode(mode);
  ReturnInt(mode);
}

int JoyUse() { return Hooks().user_setting ? Hooks().user_setting("JoyUse") : RegReadInt("JoyUse", 0); }

void call_joy_use_get(int) { ReturnInt(JoyUse()); }

void call_joy_use_set(int) {
  int32_t v = ArgInt(0);
  if (Hooks().set_user_setting)
    Hooks().set_user_setting("JoyUse", v);
  else
    RegWriteInt("JoyUse", v);
  // Only the selection is limited (-3 gives 0, 5 gives 2). The setting and the result keep the raw
  // value, which is why the reset step limits it again.
  SelectJoystick(v <= 0 ? 0 : v == 1 ? 1 : 2);
  RefreshMenu();
  ReturnInt(v);
}

// The runtime reset's input step; the first one also applies the start-up settings.
void ResetInputStep() {
  if (!g_start_up_done) {
    g_start_up_done = true;
    ApplyKeyMapSettings();
    int use = JoyUse();
    SelectJoystick(use <= 0 ? 0 : use == 1 ? 1 : 2);
  }
  ResetInputState();
}

}  // namespace

void RegisterInputSystemCalls() {
  EngineHooks& h = Hooks();
  h.input_snapshot = InputSnapshot;
  h.take_press = [](int c) { return TakePress(c); };
  h.press_waiting = [](int c) { return PressWaiting(c); };
  h.skip_in_progress = [] { return SkipInProgress(); };
  h.no_display_skip = [] { return NoDisplaySkip(); };
  h.skip_suppression = [] { return SkipSuppression(); };
  h.input_frame_end = InputLockHeld() ? InputFrameEnd : nullptr;  // (armed while a lock is held)
  h.click_guard = [](int mask) { ArmClickGuard(mask); };
  h.reset_input = ResetInputStep;
  h.clear_play_modes = ClearPlayModes;
  // The mouse handlers later save this hook and put their own in front of it. This registration
  // must therefore run before theirs; run afterwards alone, it would cut them off from the events.
  h.input_event = [](const platform::Event& e) { return InputHandleEvent(e); };
  h.joystick_poll = JoystickPoll;
  AddPassDeadline(JoystickPollDeadline);

  RegisterSystemCall(0x818A4B92, call_skip_stop);
  RegisterSystemCall(0x9EF1DDC3, call_skip_default);
  RegisterSystemCall(0x86F0F608, call_skip_read);
  RegisterSystemCall(0xFAC4F361, call_auto_play);
  RegisterSystemCall(0x4B306C5C, call_skip_force);
  RegisterSystemCall(0xC102BCC3, call_skip_to_choice);
  RegisterSystemCall(0xF3D276F1, call_skip_to_choice_end);
  RegisterSystemCall(0xA62AA5EB, call_skip_now);
  RegisterSystemCall(0xC21F8B49, call_auto_play_get);
  RegisterSystemCall(0xBC42CA9A, call_play_mode_set_bits);
  RegisterSystemCall(0x3C84073C, call_play_mode_get_bits);
  RegisterSystemCall(0x0EBC053B, call_auto_skips_set);
  RegisterSystemCall(0x81CE0485, call_skip_suppress);
  RegisterSystemCall(0x8C7F4C1E, call_skip_suppress_end);
  RegisterSystemCall(0x892E9B20, call_click_state);
  // Registered as Waiting because it can leave through WaitAgain.
  RegisterSystemCall(0x1204D7E8, call_wait_release, SystemCallKind::Waiting);
  RegisterSystemCall(0xD34E9B28, call_key_async);
  RegisterSystemCall(0x05B1A6E8, call_input_reset);
  RegisterSystemCall(0xD5999D46, call_input_suspend);
  RegisterSystemCall(0x60085FA4, call_input_disable);
  RegisterSystemCall(0x44BC7555, call_input_enable);
  RegisterSystemCall(0xCA30043A, call_joy_mode);
  RegisterSystemCall(0xB1681699, call_joy_use_get);
  RegisterSystemCall(0xF9D94E91, call_joy_use_set);
}

}  // namespace vk
