// The system calls of script threads, waits, the script clock and events.
#include <cstdlib>
#include <string>

#include "core/hooks.h"
#include "core/machine.h"
#include "core/module.h"
#include "core/report.h"
#include "core/scheduler.h"
#include "core/syscall.h"
#include "core/text.h"
#include "shell/settings.h"

namespace vk {
namespace {

// Implements the calls by which scripts read and scale the clock, wait, start and end threads, and
// raise events. Handlers read arguments with the Arg functions and answer through ReturnInt. A
// waiting call does not block: its first run stores a wake time in the current call frame and asks
// for another run with WaitAgain, and later runs test the condition, clear the wake time and
// return. The raise and send calls pop their own arguments instead. Hooks are optional, so each is
// tested before use.
bool SkipOn() { return Hooks().skip_in_progress && Hooks().skip_in_progress(); }
int32_t TakePress(int code) { return Hooks().take_press ? Hooks().take_press(code) : 0; }
// A wake time never reads as 0, which marks a call running for the first time.
int32_t NonZero(int32_t t) { return t == 0 ? 1 : t; }

void call_clock_get(int argc) { ReturnInt(ClockNow()); }

// Scales value by the share of duration that has passed since start, held at the full value once
// the time is up. With start 1000, duration 400, value 200 and the clock at 1100, e is 100 and the
// result is 50. A start in the future counts by its distance too.
void call_clock_ratio(int argc) {
  int32_t start = ArgInt(0), duration = ArgInt(1), value = ArgInt(2);
  if (duration <= 0) {
    ReturnInt(value);
    return;
  }
  int64_t e = std::llabs(int64_t(ClockNow()) - start);
  if (e > duration) e = duration;
  // The product is formed in 64 bits because two large 32-bit numbers would overflow before the
  // division.
  ReturnInt(int32_t(int64_t(value) * e / duration));
}

void call_clock_speed_set(int argc) {
  // The test below is a negated range, so NaN, which fails every comparison, also falls back to
  // 1.0 along with zero, negatives and factors from 1e6 up.
  float f = ArgFloat(0);
  // A factor that is not a positive number would stop or reverse the clock.
  if (!(f > 0.0f && f < 1e6f)) f = 1.0f;
  SetClockSpeed(f);
  ReturnInt(0);
}

void call_wait(int argc) {
  ScriptThread* t = CurrentThread();
  CallFrame& f = CurrentFrame();
  int32_t now = ClockNow();
  // The first run picks the mode: zero or more waits that many milliseconds, -2 stores a time
  // already past and sets the fast flag, and other negatives store -1, which no clock value ends.
  if (f.wake_time == 0) {
    int32_t ms = ArgInt(0);
    if (ms >= 0) {
      f.wake_time = NonZero(now + ms);
      if (ms == 0 && Hooks().setting_int && Hooks().setting_int("NOUPDATEONWAIT0", 0)) SetFastFlag(true);
    } else if (ms == -2) {
      SetFastFlag(true);
      f.wake_time = NonZero(now - 10);
    } else {
      f.wake_time = -1;
    }
    WaitAgain();
    return;
  }
  // A thread whose state has left 0 stops waiting at once, whatever its wake time. Skipping cuts
  // waits short for thread 0 alone, and not while skip_suppression gives a nonzero value.
  bool done = t->state != 0;
  if (!done && t->id == 0 && SkipOn() && (!Hooks().skip_suppression || Hooks().skip_suppression() == 0)) done = true;
  if (!done && f.wake_time != -1 && ClockReached(now, f.wake_time)) done = true;
  if (!done) {
    WaitAgain();
    return;
  }
  // Back to 0, or the next wait in this frame would be taken for a later run of this one.
  f.wake_time = 0;
  SetFastFlag(false);
  ReturnInt(0);
}

// Waits for the next beat of a regular interval. With time 1000 and interval 16, a clock at 1100
// is within ten intervals, so the wake time is 1016; at 1200 the beat is lost and restarts from
// now, giving 1216.
void call_wait_until(int argc) {
  CallFrame& f = CurrentFrame();
  int32_t now = ClockNow();
  if (f.wake_time == 0) {
    int32_t time = ArgInt(0), interval = ArgInt(1);
    int64_t gap = std::llabs(int64_t(now) - time);
    f.wake_time = NonZero(gap < 10 * int64_t(interval) ? int32_t(uint32_t(interval) + uint32_t(time))
                                                       : int32_t(uint32_t(interval) + uint32_t(now)));
    WaitAgain();
    return;
  }
  if (!ClockReached(now, f.wake_time)) {
    WaitAgain();
    return;
  }
  // Returns the due time rather than the present, so a script that passes it back as time does not
  // drift. Lateness is carried for at most 10: due 1016 gives 1016 at 1020, but 1040 at 1050.
  int32_t r = std::max(f.wake_time, int32_t(uint32_t(now) - 10u));
  f.wake_time = 0;
  ReturnInt(r);
}

void call_wait_frame(int argc) {
  CallFrame& f = CurrentFrame();
  int32_t now = ClockNow();
  if (f.wake_time == 0) {
    f.wake_time = NonZero(now + 1);
    // The counter is noted before a frame is forced, so that a later difference shows a frame has
    // gone by.
    f.wake_frame = int32_t(FrameCounter());
    // With one argument the flag is not given: the frame is forced.
    if (!(argc >= 2 && ArgInt(1) != 0)) SetForceFrame(true);
    WaitAgain();
    return;
  }
  if (Hooks().presentation_off && Hooks().presentation_off()) {
    f.wake_time = f.wake_frame = 0;
    ReturnInt(0);
    return;
  }
  // Both must hold: the clock strictly past the wake time and a changed frame counter. If only the
  // clock has moved on, the wake time is set again and the wait continues.
  if (ClockReached(now, f.wake_time) && now != f.wake_time) {
    if (int32_t(FrameCounter()) != f.wake_frame) {
      f.wake_time = f.wake_frame = 0;
      ReturnInt(0);
      return;
    }
    f.wake_time = NonZero(now + 1);
  }
  WaitAgain();
}

void call_wait_input(int argc) {
  ScriptThread* t = CurrentThread();
  CallFrame& f = CurrentFrame();
  int32_t now = ClockNow();
  if (f.wake_time == 0) {
    // Presses from before the wait are taken and dropped, so they cannot end it. The thread's
    // triggers are not cleared here and still count.
    TakePress(33);
    TakePress(34);
    TakePress(147);
    f.wake_time = NonZero(now + 1);
    WaitingForInputOnly();
    WaitAgain();
    return;
  }
  if (!ClockReached(now, f.wake_time)) {
    WaitingForInputOnly();
    WaitAgain();
    return;
  }
  // The result is a bit mask, so several causes can be reported together: trigger_a with code 34
  // gives 1 + 16 = 17. Zero means nothing came and the wait is armed again.
  int32_t r = (t->trigger_a ? 1 : 0) | (t->trigger_b ? 2 : 0) | (t->trigger_c ? 4 : 0);
  if (TakePress(33)) r |= 8;
  if (TakePress(34)) r |= 16;
  if (TakePress(147)) r |= 32;
  if (r == 0) {
    f.wake_time = NonZero(now + 1);
    WaitingForInputOnly();
    WaitAgain();
    return;
  }
  t->trigger_a = t->trigger_b = t->trigger_c = 0;
  f.wake_time = 0;
  ReturnInt(r);
}

// The arguments after the function hash, deepest first, copied onto a new thread.
void StartThread(int argc, bool child) {
  ScriptThread* me = CurrentThread();
  CodeAddress target = ResolveFunction(uint32_t(ArgInt(0)));
  if (!target) {
    ReturnInt(0);
    return;
  }
  const CallFrame& f = me->frames[me->frame_index];
  int n = argc - 1;
  ScriptThread* t = CreateThread(-1);
  // Push and PushInt work on the current thread, so the new thread is made current while its stack
  // is filled. The caller must be current again before ReturnInt, or the result would go to the
  // wrong thread.
  SetCurrentThread(t);
  for (int k = n; k >= 1; --k) {
    // The function hash is on top at sp - 1. With sp 10 and argc 3, k runs 2, 1 and copies slots 7
    // and 8, which keeps the caller's order.
    int idx = f.sp - 1 - k;
    ScriptValue v{};
    if (idx >= 0) v = me->stack[idx];
    v.scope = kScopeLocal;
    RetainSlot(v);
    Push(v);
  }
  PushInt(std::max(n, 0));
  CallFrame& f0 = t->frames[0];
  // The base is set after the pushes, so the argument count lies at base - 1 and the first
  // argument at base - 2.
  f0.base = f0.sp;
  f0.code = target;
  if (child) t->parent = me;
  SetCurrentThread(me);
  ReturnInt(t->state == 0 ? t->id : 0);
}
void call_thread_create(int argc) { StartThread(argc, false); }
void call_thread_create_child(int argc) { StartThread(argc, true); }

void call_thread_end(int argc) {
  ScriptThread* me = CurrentThread();
  int32_t id = argc >= 1 ? ArgInt(0) : me->id;
  if (id == 0) {
    VmError("thread(0)の終了には$system_end()を使用してください");
    ReturnInt(0);
    return;
  }
  ScriptThread* t = FindThread(id);
  if (t == me) SetRunResult(kRunEnded);
  if (t) {
    // The first request moves the state from 0 to 1. A thread that ends itself when already past 0
    // goes to -1, while a repeated request from another thread changes nothing.
    if (t->state == 0) t->state = 1;
    else if (t == me) t->state = -1;
  }
  ReturnInt(0);
}

void call_thread_exists(int argc) { ReturnInt(FindThread(ArgInt(0)) ? 1 : 0); }

void call_thread_restart_set(int argc) {
  CurrentThread()->restart = ResolveFunction(uint32_t(ArgInt(0)));
  ReturnInt(0);
}

// The argument's sign picks the work: 0 ends the threads, a positive value also calls the sound
// hook first, and a negative value calls the hook alone.
void call_threads_end_all(int argc) {
  int32_t v = argc >= 1 ? ArgInt(0) : 0;
  if (v != 0 && Hooks().keep_sounds_next_reset) Hooks().keep_sounds_next_reset();
  if (v >= 0) EndAllThreads();
  ReturnInt(0);
}

void call_restart_with_file(int argc) {
  SetNextStartFile(ArgText(0));
  EndAllThreads();
  ReturnInt(0);
}

// Copies the text before Pop, since the view points into the string held by the slot. A value that
// is not a string gives empty text but is still popped.
std::string PopText() {
  ScriptValue& v = Top();
  std::string s(v.type == kTypeString ? StringView(v.s) : std::string_view());
  Pop();
  return s;
}

void call_event_raise(int argc, int keep) {
  if (argc < 1) {
    if (keep == 0) PushInt(0);
    return;
  }
  uint32_t hash = NameHash(PopText());
  RaiseEvent(hash, argc - 1, keep);
}

// Expects the thread id on top and the event name beneath it; -1 means the calling thread. With
// too few arguments it still pops what there is, because nothing else settles the stack for it.
void call_event_send(int argc, int keep) {
  if (argc < 2) {
    for (int k = 0; k < argc; ++k) Pop();
    if (keep == 0) PushInt(0);
    return;
  }
  int32_t id = Top().i;
  Pop();
  if (id == -1) id = CurrentThread()->id;
  uint32_t hash = NameHash(PopText());
  RaiseEventTo(hash, id, argc - 2, keep);
}

void EventCall(bool head) {
  uint32_t hash = NameHash(StringView(ArgString(0)));
  CodeAddress handler = ResolveFunction(uint32_t(ArgInt(1)));
  if (handler) AddEvent(hash, handler, head);
  ReturnInt(0);
}
void call_event_add(int argc) { EventCall(false); }
void call_event_add_first(int argc) { EventCall(true); }
void call_event_remove(int argc) {
  uint32_t hash = NameHash(StringView(ArgString(0)));
  CodeAddress handler = FindFunction(uint32_t(ArgInt(1)));
  if (handler) RemoveEvent(hash, handler);
  ReturnInt(0);
}

void call_force_read_set(int argc) {
  SetForcedReadText(UpperCase(StringView(ArgString(0))));
  ReturnInt(0);
}
void call_text_read_get(int argc) { ReturnInt(TextReadFlag()); }
void call_no_display_skip_get(int argc) {
  ReturnInt(Hooks().no_display_skip && Hooks().no_display_skip() ? 1 : 0);
}
void call_fast_mode_ar_set(int argc) {
  if (Hooks().set_user_setting) Hooks().set_user_setting("FastModeFlg_AR", ArgInt(0));
  else RegWriteInt("FastModeFlg_AR", ArgInt(0));
  ReturnInt(0);
}

}  // namespace

// The four handlers that use WaitAgain are registered as Waiting, and the two that take keep and
// pop their own arguments as self-settling. The kind must match how the handler treats its stack
// and frame.
void RegisterThreadCalls() {
  RegisterSystemCall(0x6584F13E, call_clock_get);
  RegisterSystemCall(0xEE6B328D, call_clock_ratio);
  RegisterSystemCall(0x806261CE, call_clock_speed_set);
  RegisterSystemCall(0xCF35F0E3, call_wait, SystemCallKind::Waiting);
  RegisterSystemCall(0xFF75CD29, call_wait_until, SystemCallKind::Waiting);
  RegisterSystemCall(0x4662E95D, call_wait_frame, SystemCallKind::Waiting);
  RegisterSystemCall(0x008ACBC0, call_wait_input, SystemCallKind::Waiting);
  RegisterSystemCall(0xF2F9DAA8, call_thread_create);
  RegisterSystemCall(0xAE497F1A, call_thread_create_child);
  RegisterSystemCall(0x4EF903F3, call_thread_end);
  RegisterSystemCall(0x9FB53FBE, call_thread_exists);
  RegisterSystemCall(0x461EA516, call_thread_restart_set);
  RegisterSystemCall(0x3704C919, call_threads_end_all);
  RegisterSystemCall(0x32530606, call_restart_with_file);
  RegisterSelfSettlingCall(0x76EE6C90, call_event_raise);
  RegisterSelfSettlingCall(0x29F1AC40, call_event_send);
  RegisterSystemCall(0x078A756E, call_event_add);
  RegisterSystemCall(0x1295BBDA, call_event_add_first);
  RegisterSystemCall(0xA93C9856, call_event_remove);
  RegisterSystemCall(0x7547C477, call_force_read_set);
  RegisterSystemCall(0xF6416E87, call_text_read_get);
  RegisterSystemCall(0x38721A26, call_no_display_skip_get);
  RegisterSystemCall(0x3EABF498, call_fast_mode_ar_set);
}

}  // namespace vk
