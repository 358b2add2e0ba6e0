// The main window's message chain: handler procedures called in registration order, the
// engine's own (private) messages, the 100 ms window timer and the message pump.
#pragma once
#include <cstdint>

#include "platform/platform.h"

namespace vk {

enum class MessageKind {
  Platform,  // event: a desktop event (keys, mouse, close, dropped files, menu commands)
  Private,   // code: one of the engine's own messages below
  Timer,     // code: the timer id
  InitMenu,  // the menu is about to be shown
};

// The engine's own messages.
constexpr int kMsgCompileDone = 0x9002;   // the script compiler finished
constexpr int kMsgClearDropped = 0x9003;  // forget the dropped-file name
constexpr int kMsgQuitNow = 0xA00B;       // quit at once
constexpr int kWindowTimerId = 0x10002;
constexpr int kWindowTimerMs = 100;

struct WindowMessage {
  MessageKind kind = MessageKind::Platform;
  platform::Event event;
  int code = 0;
  uint32_t wparam = 0, lparam = 0;  // a message sent by the debugger (core/debugger.h)
};

// A handler returns true when it handled the message; it may set *result.
using WindowProcedure = bool (*)(const WindowMessage& message, int32_t* result);
constexpr int kMaxWindowHandlers = 256;

// Adds a procedure at the end of the chain; false (no change) when it is already
// there or the chain is full.
bool RegisterWindowHandler(WindowProcedure procedure);
int WindowHandlerCount();
void ClearWindowHandlers();  // for tests and a fresh start

// Passes the message to every procedure in order. *handled tells whether any did;
// the result is the chain's value (0 unless a procedure set it).
int32_t DispatchWindowMessage(const WindowMessage& message, bool* handled = nullptr);

// Private messages are queued and delivered by the next pump, in order.
void PostPrivateMessage(int code);

// Takes every pending desktop event and private message through the chain, and the
// window timer when 100 ms have passed. Installed as the engine's message pump.
void PumpWindowMessages();
// Milliseconds until the pump has work of its own: posted private messages, the window
// timer, a linked debugger's messages (read on every pass).
int WindowPumpDeadline();

}  // namespace vk
