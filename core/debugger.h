// The debugger link: a debugger program that started the engine gets line reports, stops the
// engine at breakpoints and steps, and reads variables, over an inherited local socket.
#pragma once
#include <cstdint>
#include <string>

namespace vk {

struct WindowMessage;

constexpr int kMaxBreakpoints = 64;

// Set while a debugger is attached; the line instruction tests it before calling ReportLine.
extern bool g_debug_lines;

// Takes over the debugger's end of the socket pair named on the command line
// (/DEBUG:FD). Must run before the engine opens files or sockets of its own, so that
// only a descriptor inherited from the starting program is accepted. The descriptor
// must be a connected Unix stream socket whose peer runs under this user. 0 means
// no link (true, nothing done); false with *error for anything else that is unfit.
bool ClaimDebuggerSocket(int64_t fd, std::string* error);

// Start-up: with a claimed socket, greets the debugger, lets it send its breakpoints
// and waits until it lets the engine go on; the first executed line then stops.
void DebuggerLinkStart();

// Called by the line instruction (frame line already set) while g_debug_lines is set.
void ReportLine(int line);

// Reads what the debugger sent and hands each message to the window message chain,
// answering it. Called by the message pump; does nothing without a link.
// Returns the number of messages handled.
int PollDebuggerLink();
// Whether a debugger is linked (its messages are read on every pass).
bool DebuggerLinked();

// The debugger's procedure in the window message chain.
bool DebuggerWindowProcedure(const WindowMessage& message, int32_t* result);

// ---- For tests ----
// Attaches an already connected socket without the start-up wait (the procedure
// joins the chain). DetachDebugger drops the link and forgets every breakpoint.
void AttachDebuggerForTest(int fd);
void DetachDebugger();
int BreakpointCount();
// The number of empty 1 ms rounds at link start before the wait question (10000).
void SetLinkStartRoundsForTest(int rounds);
bool DebuggerWaiting();

}  // namespace vk
