// Mouse handlers: press, click, double click and drag of both buttons, movement and wheel, reported by a poll.
#include <cstdlib>
#include <cstring>

#include "core/hooks.h"
#include "core/machine.h"
#include "core/module.h"
#include "core/scheduler.h"
#include "core/syscall.h"
#include "graphics/present.h"
#include "input/input.h"
#include "input/region.h"
#include "platform/platform.h"
#include "platform/pointer.h"

namespace vk {
namespace {

// Handler slots of one button.
enum ButtonFunction { kPress = 0, kClick, kDoubleClick, kDragStart, kDragMove, kDragRelease, kDragCancel, kSlots };

// A click is decided once the pointer moved this far from the press, or this long after it.
constexpr int32_t kClickSlop = 8;
constexpr uint32_t kClickTime = 250;
// A second press this soon and this close to the first is a double click (the desktop's usual figures).
constexpr uint32_t kDoubleClickTime = 500;
constexpr int32_t kDoubleClickSlop = 4;

// The time fields use 0 for "not set". The button events set pending, double_time and drag_end as
// marks, and the poll clears them once it has dealt with them.
struct ButtonSnap {
  bool held;
  int32_t press_x, press_y;
  uint32_t press_time, pending, double_time, drag_end;
  int drag;  // 0 none, 1 after a double click, 2 dragging
};

struct MouseSnap {
  int32_t x, y;
  ButtonSnap b[2];
  bool cancel;
};

struct {
  uint32_t every, moved, wheel;
  uint32_t button[2][kSlots];
} g_fn;

// Events write g_cur between polls. The poll compares it with g_prev, the state at the end of the
// last poll, to find presses, drag starts and movement.
MouseSnap g_cur, g_prev;
bool g_installed = false;
int32_t g_real_x = 0, g_real_y = 0;

// The desktop's double-click detection, which the platform events do not carry.
struct LastDown {
  uint32_t time;
  int32_t x, y;
  bool valid;
} g_last_down[2];

bool (*g_next_input)(const platform::Event&) = nullptr;

// Never gives 0, since a stored time of 0 would read as a mark that was not set.
uint32_t Now() {
  uint32_t t = SystemTime();
  return t == 0 ? 1 : t;
}

void ReleasePointer() { platform::HoldPointer(false, 0, 0); }

void ButtonDown(int b, int32_t x, int32_t y) {
  uint32_t now = Now();
  LastDown& last = g_last_down[b];
  // The unsigned difference stays right when the clock wraps: from 0xFFFFFFF0 to 0x10 is 32.
  bool dbl = last.valid && now - last.time <= kDoubleClickTime && std::abs(x - last.x) <= kDoubleClickSlop &&
             std::abs(y - last.y) <= kDoubleClickSlop;
  // A third press starts over as a single one.
  last = LastDown{now, x, y, !dbl};
  platform::HoldPointer(true, ClientAreaWidth() > 0 ? ClientAreaWidth() : 640,
                        ClientAreaHeight() > 0 ? ClientAreaHeight() : 480);
  ButtonSnap& s = g_cur.b[b];
  s.held = true;
  s.press_x = x;
  s.press_y = y;
  s.press_time = now;
  if (dbl) {
    // pending is not set here, so the second press of a double click cannot become a drag or a
    // click of its own.
    s.double_time = now;
    s.drag = 1;
  } else {
    s.drag = 0;
    s.pending = now;
  }
  if (g_cur.b[0].held && g_cur.b[1].held) {
    // Both buttons at once call the gesture off.
    ReleasePointer();
    g_cur.b[0].held = g_cur.b[1].held = false;
    // Only noted here; the next poll makes the cancel calls and wipes both snapshots.
    g_cur.cancel = true;
  }
}

void ButtonUp(int b) {
  ReleasePointer();
  ButtonSnap& s = g_cur.b[b];
  // After a cancelled gesture held is already false, so the late button ups change nothing.
  if (!s.held) return;
  s.held = false;
  // A plain press (drag 0) keeps its pending mark on release, which is how the poll later knows to
  // report a click.
  if (s.drag == 1) {
    s.pending = 0;
  } else if (s.drag == 2) {
    s.drag_end = Now();
    s.drag = 0;
  }
}

bool InputWithMouse(const platform::Event& e) {
  using platform::EventType;
  if (e.type == EventType::MouseMove || e.type == EventType::MouseDown || e.type == EventType::MouseUp) {
    // Recorded whether or not the handlers are installed, because the mouse regions use the real
    // position too.
    g_real_x = e.x;
    g_real_y = e.y;
    MouseHookEvent(e);
  }
  return g_next_input ? g_next_input(e) : false;
}

uint32_t FunctionArg(const char* call, int index) {
  uint32_t h = uint32_t(ArgInt(index));
  if (h != 0 && !FindFunction(h)) VmError("%s : 関数 [%08X] がメモリ上に発見できませんでした", call, h);
  return h;
}

// A missing handler is skipped here, so callers need no test. At most five arguments fit in a
// ScriptCall.
void Add(std::vector<ScriptCall>* calls, uint32_t fn, std::initializer_list<int32_t> args) {
  if (fn == 0) return;
  ScriptCall c{fn, int(args.size()), {}};
  int k = 0;
  for (int32_t a : args) c.args[k++] = a;
  calls->push_back(c);
}

void HookPoll() {
  int32_t x, y;
  RealPointerPosition(&x, &y);
  uint32_t now = Now();
  std::vector<ScriptCall> calls;
  g_cur.x = x;
  g_cur.y = y;
  // Without a wheel function the presses are left waiting for others, such as the region poll.
  if (g_fn.wheel) {
    int32_t up = TakePress(33), down = TakePress(34), spare = TakePress(code::Spare);
    if (up || down || spare) Add(&calls, g_fn.wheel, {x, y, (up ? 1 : 0) + (down ? 2 : 0) + (spare ? 4 : 0)});
  }
  if (g_cur.cancel) {
    for (int b = 0; b < 2; ++b)
      if (g_prev.b[b].drag == 2) Add(&calls, g_fn.button[b][kDragCancel], {g_prev.b[b].press_x, g_prev.b[b].press_y});
    std::memset(&g_cur, 0, sizeof g_cur);
    std::memset(&g_prev, 0, sizeof g_prev);
    // Position is put back into both snapshots, so the wipe is not taken for a movement.
    g_cur.x = g_prev.x = x;
    g_cur.y = g_prev.y = y;
  } else {
    for (int b = 0; b < 2; ++b) {
      ButtonSnap& c = g_cur.b[b];
      const ButtonSnap& p = g_prev.b[b];
      const uint32_t* fn = g_fn.button[b];
      // A press released again before the poll gives no press call, though its click still
      // follows.
      if (c.held && !p.held) Add(&calls, fn[kPress], {x, y});
      if (c.double_time) {
        Add(&calls, fn[kDoubleClick], {x, y});
        // Clears the first press's pending mark as well, so a click not yet reported is replaced
        // by the double click.
        c.press_time = c.pending = c.double_time = 0;
      } else if (c.pending && (std::abs(int64_t(x) - c.press_x) > kClickSlop ||
                               std::abs(int64_t(y) - c.press_y) > kClickSlop || now - c.pending > kClickTime)) {
        // Reached once the press is decided: pressed at x = 100, the pointer at 108 still waits
        // and at 109 decides, as does a wait of 251. A button still held then starts a drag; a
        // released one clicks at the press point.
        if (c.held)
          c.drag = 2;
        else
          Add(&calls, fn[kClick], {c.press_x, c.press_y});
        c.pending = 0;
      }
      if (c.drag == 2) {
        // The start call gives the press point. After that each poll during the drag makes a move
        // call, even if the pointer stands still.
        if (p.drag == 2)
          Add(&calls, fn[kDragMove], {x, y});
        else
          Add(&calls, fn[kDragStart], {c.press_x, c.press_y});
      }
      if (c.drag_end) {
        Add(&calls, fn[kDragRelease], {x, y});
        c.drag_end = 0;
      }
    }
  }
  int32_t lh = g_cur.b[0].held ? 1 : 0, rh = g_cur.b[1].held ? 1 : 0;
  if (x != g_prev.x || y != g_prev.y) Add(&calls, g_fn.moved, {x, y, lh, rh});
  Add(&calls, g_fn.every, {x, y, lh, rh});
  // Saved after the one-time marks are cleared. The collected calls then run in list order: wheel,
  // buttons, movement and finally the every-poll function.
  g_prev = g_cur;
  EnterScriptCalls(calls.data(), int(calls.size()));
}

void Settle(int argc, int keep) {
  CallFrame& f = CurrentFrame();
  for (int k = 0; k < argc && f.sp > f.base; ++k) Pop();
  if (keep == 0) PushInt(0);
}

void call_mouse_hook_set(int argc) {
  g_fn.every = FunctionArg("mouse_hook_set", 0);
  g_fn.moved = argc >= 2 ? FunctionArg("mouse_hook_set", 1) : 0;
  g_fn.wheel = argc >= 3 ? FunctionArg("mouse_hook_set", 2) : 0;
  // Forgets any gesture under way; the functions set for the two buttons are kept.
  std::memset(&g_cur, 0, sizeof g_cur);
  std::memset(&g_prev, 0, sizeof g_prev);
  int32_t x, y;
  RealPointerPosition(&x, &y);
  g_cur.x = x;
  g_cur.y = y;
  // The first poll always reports a move.
  g_prev.x = x + 999;
  g_prev.y = y + 999;
  g_installed = true;
  ReturnInt(0);
}

void SetButtonFunctions(int b, const char* call, int argc) {
  // Arguments follow the order of ButtonFunction, and slots beyond argc are cleared.
  for (int k = 0; k < kSlots; ++k) g_fn.button[b][k] = k < argc ? FunctionArg(call, k) : 0;
}
void call_mouse_left_handlers(int argc) {
  SetButtonFunctions(0, "mouse_left_handlers", argc);
  ReturnInt(0);
}
void call_mouse_right_handlers(int argc) {
  SetButtonFunctions(1, "mouse_right_handlers", argc);
  ReturnInt(0);
}

void call_mouse_hook_poll(int argc, int keep) {
  // The result has to be settled while this frame is still the current one.
  Settle(argc, keep);
  HookPoll();
}

void call_mouse_hook_clear(int argc) {
  // Stops button events from being recorded; the handler functions themselves stay set.
  g_installed = false;
  ReleasePointer();
  ReturnInt(0);
}

void call_mouse_nop(int argc) { ReturnInt(0); }

}  // namespace

void MouseHookEvent(const platform::Event& e) {
  using platform::EventType;
  if (!g_installed) return;
  if (!platform::PointerVisible()) platform::SetPointerVisible(false);
  // The button number indexes arrays of two, so other buttons must stop here.
  if (e.button < 0 || e.button > 1) return;
  if (e.type == EventType::MouseDown)
    ButtonDown(e.button, e.x, e.y);
  else if (e.type == EventType::MouseUp)
    ButtonUp(e.button);
}

bool MouseHookInstalled() { return g_installed; }

void RealPointerPosition(int32_t* x, int32_t* y) {
  *x = g_real_x;
  *y = g_real_y;
}

void ResetMouseHandlers() {
  std::memset(&g_fn, 0, sizeof g_fn);
  std::memset(&g_cur, 0, sizeof g_cur);
  std::memset(&g_prev, 0, sizeof g_prev);
  std::memset(g_last_down, 0, sizeof g_last_down);
  // Has to precede clearing the flag, which tells whether the pointer may be held.
  if (g_installed) ReleasePointer();
  g_installed = false;
  g_real_x = g_real_y = 0;
}

void RegisterMouseHandlerCalls() {
  // The mouse messages pass here before the input state sees them.
  if (Hooks().input_event != InputWithMouse) {
    // Saved only when the wrapper is not in place yet. Otherwise a second registration would make
    // it its own successor and it would call itself without end.
    g_next_input = Hooks().input_event;
    Hooks().input_event = InputWithMouse;
  }
  RegisterSystemCall(0xA909A32A, call_mouse_hook_set);
  RegisterSystemCall(0x163C0878, call_mouse_left_handlers);
  RegisterSystemCall(0xD215E29A, call_mouse_right_handlers);
  RegisterSelfSettlingCall(0xAD0F8767, call_mouse_hook_poll);
  RegisterSystemCall(0xAF6571AB, call_mouse_hook_clear);
  RegisterSystemCall(0x50846AD3, call_mouse_nop);
}

}  // namespace vk
