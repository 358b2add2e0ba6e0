// The main window's message chain and the pump that feeds it.
#include "shell/window.h"

#include <algorithm>
#include <deque>

#include "core/debugger.h"
#include "core/hooks.h"

namespace vk {
namespace {
// Keeps an ordered chain of handler procedures and feeds it from one pump: desktop events first,
// then queued private codes, then at most one timer message per pass. DispatchWindowMessage offers
// a message to the whole chain even after a handler has taken it. There are no locks, so the
// chain, the queue and the timer stamp must stay on one thread.
WindowProcedure g_chain[kMaxWindowHandlers];
int g_count = 0;
std::deque<int> g_private;
uint32_t g_last_timer = 0;
}  // namespace

bool RegisterWindowHandler(WindowProcedure procedure) {
  if (!procedure || g_count >= kMaxWindowHandlers) return false;
  if (std::find(g_chain, g_chain + g_count, procedure) != g_chain + g_count) return false;
  g_chain[g_count++] = procedure;
  return true;
}

int WindowHandlerCount() { return g_count; }
void ClearWindowHandlers() {
  g_count = 0;
  g_private.clear();
}

int32_t DispatchWindowMessage(const WindowMessage& message, bool* handled) {
  int32_t result = 0;
  bool any = false;
  // A procedure may register another one meanwhile; it sees the message too.
  for (int k = 0; k < g_count; ++k)
    if (g_chain[k](message, &result)) any = true;
  if (handled) *handled = any;
  return any ? result : 0;
}

void PostPrivateMessage(int code) { g_private.push_back(code); }

void PumpWindowMessages() {
  if (Hooks().joystick_poll) Hooks().joystick_poll();
  WindowMessage m;
  while (platform::Current().PollEvent(&m.event)) {
    m.kind = MessageKind::Platform;
    DispatchWindowMessage(m);
  }
  while (!g_private.empty()) {
    WindowMessage p;
    p.kind = MessageKind::Private;
    p.code = g_private.front();
    // Removed before dispatch, so a handler may post or clear private messages without disturbing
    // this one.
    g_private.pop_front();
    DispatchWindowMessage(p);
  }
  PollDebuggerLink();
  uint32_t now = platform::Ticks();
  // Unsigned subtraction keeps the interval right when the tick counter wraps: from 0xFFFFFFF0 to
  // 0x60 is 112 ms, so the timer fires.
  if (now - g_last_timer >= uint32_t(kWindowTimerMs)) {
    g_last_timer = now;
    WindowMessage t;
    t.kind = MessageKind::Timer;
    t.code = kWindowTimerId;
    DispatchWindowMessage(t);
  }
}

int WindowPumpDeadline() {
  if (!g_private.empty()) return 0;
  if (DebuggerLinked()) return 1;
  int32_t since = int32_t(platform::Ticks() - g_last_timer);
  if (since < 0 || since >= kWindowTimerMs) return 0;
  return kWindowTimerMs - since;
}

}  // namespace vk
