// The engine's side of the debugger link: breakpoints, stepping, stops inside the line
// instruction, variable queries, and the socket the messages travel on.
#include "core/debugger.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/debug_wire.h"
#include "core/hooks.h"
#include "core/machine.h"
#include "core/module.h"
#include "core/report.h"
#include "core/text.h"
#include "platform/platform.h"
#include "shell/settings.h"
#include "shell/window.h"

namespace vk {

bool g_debug_lines = false;

namespace {

struct Breakpoint {
  uint32_t file_hash;
  int32_t line;
};

// Strings and arrays handed to the debugger by number: the data word of a value
// record is a handle (a pointer does not fit 32 bits). Each entry keeps a reference,
// so a handle never names freed memory; the table is emptied when a stop ends.
struct HandedObject {
  uint32_t handle;
  int type;
  void* object;
};
constexpr int kMaxHanded = 64;

struct LinkState {
  int fd = -1;                 // claimed socket, -1 without one
  bool attached = false;
  Breakpoint breaks[kMaxBreakpoints];
  int break_count = 0;
  int32_t target_thread = -1;
  int32_t start_depth = 0;
  bool step_next = false, step_over = false, step_deeper = false;
  uint32_t released = 0;
  bool waiting = false;
  int32_t stopped_thread = -1;  // id and frame index of the thread standing at a stop
  int32_t stopped_depth = 0;
  wire::FrameReader reader{0};  // the debugger sends no payloads
  HandedObject handed[kMaxHanded];
  int handed_count = 0;
  uint32_t next_handle = 1;
  bool goodbye_registered = false;
  std::string out;      // frames not yet written
  bool batching = false;
};
LinkState g;

// Empty 1 ms rounds at link start before the engine asks whether to wait longer.
int g_start_rounds = 10000;

// A debugger that does not take what the engine writes within this time is dropped.
constexpr int kWriteTimeoutMs = 10000;

void ReleaseHanded() {
  for (int k = 0; k < g.handed_count; ++k) {
    HandedObject& h = g.handed[k];
    if (h.type == kTypeString) ReleaseString(static_cast<StringObject*>(h.object));
    else ReleaseArray(static_cast<ArrayObject*>(h.object), h.type);
  }
  g.handed_count = 0;
}

// An open menu's loop holds the game but not the debugger: it serves the link on every round.
bool ServeLinkInMenu() {
  PollDebuggerLink();
  return DebuggerLinked();
}

void DropLink() {
  platform::SetLinkStep(nullptr);
  if (g.fd >= 0) close(g.fd);
  g.fd = -1;
  g.attached = false;
  g_debug_lines = false;
  g.reader = wire::FrameReader(0);
  g.out.clear();
  ++g.released;  // a stop or the start-up wait ends: nobody is left to release it
  ReleaseHanded();
}

// Writes what is waiting; a peer that is gone or does not take it in time is dropped.
void Flush() {
  size_t done = 0;
  uint64_t deadline = platform::TicksLong() + kWriteTimeoutMs;
  while (g.fd >= 0 && done < g.out.size()) {
    ssize_t n = send(g.fd, g.out.data() + done, g.out.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += size_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && platform::TicksLong() < deadline) {
      pollfd p{g.fd, POLLOUT, 0};
      poll(&p, 1, 100);
      continue;
    }
    DropLink();
  }
  g.out.clear();
}

// The answers to one pump's messages go out together, in order.
void SendBytes(const std::string& bytes) {
  if (g.fd < 0) return;
  g.out += bytes;
  if (!g.batching) Flush();
}

void SendFrame(uint32_t code, uint32_t wparam, uint32_t lparam, std::string_view payload = {}) {
  SendBytes(wire::EncodeFrame(code, wparam, lparam, payload));
}

void SendRecord(uint32_t kind, std::string_view bytes) {
  SendFrame(wire::kCopyData, uint32_t(getpid()), kind, bytes);
}

uint32_t HandOut(int type, void* object) {
  for (int k = 0; k < g.handed_count; ++k)
    if (g.handed[k].object == object) return g.handed[k].handle;
  if (g.handed_count == kMaxHanded) {
    // The oldest handle goes first.
    HandedObject& h = g.handed[0];
    if (h.type == kTypeString) ReleaseString(static_cast<StringObject*>(h.object));
    else ReleaseArray(static_cast<ArrayObject*>(h.object), h.type);
    std::memmove(g.handed, g.handed + 1, sizeof(HandedObject) * (kMaxHanded - 1));
    --g.handed_count;
  }
  if (type == kTypeString) RetainString(static_cast<StringObject*>(object));
  else RetainArray(static_cast<ArrayObject*>(object));
  uint32_t handle = g.next_handle++;
  if (g.next_handle == 0) g.next_handle = 1;
  g.handed[g.handed_count++] = {handle, type, object};
  return handle;
}

// The data word of a value slot as the debugger sees it.
uint32_t DataWord(const ScriptValue& v) {
  if (IsObjectType(v.type) && v.p) return HandOut(v.type, v.p);
  if (IsObjectType(v.type)) return 0;
  return v.bits;
}

void SendVariable(const ScriptValue& v) {
  wire::VariableWords w;
  w.hash = v.hash;
  w.type = v.type;
  w.scope = v.scope;
  w.data = DataWord(v);
  SendRecord(wire::kRecordVariable, wire::VariableRecord(w));
}

// The slot of a local of the current frame; null when it lies outside the stack in use.
ScriptValue* LocalSlot(uint32_t index_word) {
  ScriptThread* t = CurrentThread();
  if (!t) return nullptr;
  const CallFrame& f = t->frames[t->frame_index];
  int64_t slot = int64_t(f.base) + int64_t(int32_t(index_word));
  if (slot < 0 || slot >= int64_t(f.sp) || slot >= int64_t(t->stack_capacity)) return nullptr;
  return &t->stack[slot];
}

int FindBreakpoint(uint32_t hash, int32_t line) {
  for (int k = 0; k < g.break_count; ++k)
    if (g.breaks[k].file_hash == hash && g.breaks[k].line == line) return k;
  return -1;
}

void StepCommand(bool* flag) {
  g.step_next = g.step_over = g.step_deeper = false;
  if (flag) *flag = true;
  g.start_depth = g.stopped_depth;
  g.target_thread = g.stopped_thread;
  ++g.released;
}

void SendSelf(uint32_t code) {
  WindowMessage m;
  m.kind = MessageKind::Private;
  m.code = int(code);
  DispatchWindowMessage(m);
}

void SendGoodbye() {
  g.batching = false;  // the process may end inside a pump (the quit message)
  if (g.attached) SendFrame(wire::kGoodbye, 0, 0);
}

// Waits for a frame or the timeout; false when nothing arrived.
bool WaitReadable(int timeout_ms) {
  if (g.fd < 0) return false;
  pollfd p{g.fd, POLLIN, 0};
  return poll(&p, 1, timeout_ms) > 0;
}

void Attach(int fd) {
  g.fd = fd;
  g.attached = true;
  g.reader = wire::FrameReader(0);
  g_debug_lines = true;
  RegisterWindowHandler(DebuggerWindowProcedure);
  platform::SetLinkStep(ServeLinkInMenu);
  if (!g.goodbye_registered) {
    g.goodbye_registered = true;
    std::atexit(SendGoodbye);
  }
}

}  // namespace

bool ClaimDebuggerSocket(int64_t fd, std::string* error) {
  if (fd == 0) return true;
  auto unfit = [&](const char* why) {
    *error = "/DEBUG:" + std::to_string(fd) + ": " + why;
    return false;
  };
  // The standard streams are never the link, and larger numbers than a descriptor can be are refused.
  if (fd <= 2 || fd > 1 << 20) return unfit("not a descriptor the debugger can have passed");
  int d = int(fd);
  struct stat st;
  if (fstat(d, &st) != 0) return unfit("no such open descriptor");
  if (!S_ISSOCK(st.st_mode)) return unfit("not a socket");
  int domain = 0, type = 0;
  socklen_t len = sizeof domain;
  if (getsockopt(d, SOL_SOCKET, SO_DOMAIN, &domain, &len) != 0 || domain != AF_UNIX)
    return unfit("not a local (Unix) socket");
  len = sizeof type;
  if (getsockopt(d, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_STREAM)
    return unfit("not a stream socket");
  struct ucred cred {};
  len = sizeof cred;
  if (getsockopt(d, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.pid <= 0)
    return unfit("not connected");
  if (cred.uid != geteuid()) return unfit("the peer runs under another user");
  // Programs the engine starts (the editor, the compiler) must not inherit the link.
  int fl = fcntl(d, F_GETFD);
  if (fl < 0 || fcntl(d, F_SETFD, fl | FD_CLOEXEC) != 0) return unfit("cannot be kept from child programs");
  int st_fl = fcntl(d, F_GETFL);
  if (st_fl < 0 || fcntl(d, F_SETFL, st_fl | O_NONBLOCK) != 0) return unfit("cannot be made non-blocking");
  g.fd = d;
  return true;
}

void DebuggerLinkStart() {
  if (g.fd < 0 || g.attached) return;
  Attach(g.fd);
  SendFrame(wire::kHello, uint32_t(getpid()), 0);
  g.released = 0;
  SendSelf(wire::kClearBreaks);
  SendFrame(wire::kReady, 0, 0);
  int empty = 0;
  while (g.released == 0) {
    int handled = PollDebuggerLink();
    if (Hooks().pump_messages) Hooks().pump_messages();
    if (g.released) break;
    if (handled > 0) continue;
    WaitReadable(1);
    if (++empty < g_start_rounds) continue;
    empty = 0;
    platform::BoxAnswer a = platform::Current().MessageBox(
        platform::BoxButtons::YesNo, platform::BoxIcon::Error, platform::Current().Title(),
        Utf8ToCp932("デバッガが応答していません。もう１０秒待ちますか？"));
    if (a != platform::BoxAnswer::Yes) {
      // Nothing of the game was loaded yet, so nothing is stored: a shutdown here
      // would overwrite the saved data with empty tables.
      RegWriteText("AbnormalTerminateFlg", "0");
      std::fflush(nullptr);
      std::_Exit(1);
    }
  }
  if (g.attached) SendSelf(wire::kBreak);
}

void ReportLine(int line) {
  if (!g.attached || g.waiting) return;  // no stop inside a stop
  ScriptThread* th = CurrentThread();
  if (!th) return;
  const CallFrame& f = th->frames[th->frame_index];
  bool stop = false;
  if (g.target_thread == -1 || g.target_thread == th->id) {
    stop = g.step_next || (g.step_over && th->frame_index <= g.start_depth) ||
           (g.step_deeper && th->frame_index > g.start_depth);
  }
  ScriptModule* m = nullptr;
  if (!stop) {
    if (g.break_count == 0) return;
    m = ModuleOfCode(f.code);
    if (!m || FindBreakpoint(m->name_hash, line) < 0) return;
  } else {
    m = ModuleOfCode(f.code);
  }
  SendRecord(wire::kRecordStop, wire::StopRecord(m ? m->name : "", line));
  g.released = 0;
  g.step_next = g.step_over = g.step_deeper = false;
  g.waiting = true;
  g.stopped_thread = th->id;
  g.stopped_depth = th->frame_index;
  // The whole engine stands inside the line instruction: window messages are
  // handled and the debugger may look at variables, but no script code runs.
  while (g.released == 0 && g.attached) {
    int handled = PollDebuggerLink();
    if (Hooks().pump_messages) Hooks().pump_messages();
    if (g.released || handled > 0) continue;
    WaitReadable(1);
  }
  g.waiting = false;
  ReleaseHanded();
}

bool DebuggerLinked() { return g.fd >= 0 && g.attached; }

int PollDebuggerLink() {
  if (g.fd < 0 || !g.attached) return 0;
  char buf[4096];
  // At most 64 KiB per pump, so that a debugger that never stops sending cannot
  // keep the engine from its own work.
  for (int round = 0; round < 16; ++round) {
    ssize_t n = recv(g.fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) {
      g.reader.Feed(buf, size_t(n));
      if (size_t(n) < sizeof buf) break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    // The debugger closed its end or the socket failed: the game goes on without it.
    DropLink();
    return 0;
  }
  int handled = 0;
  wire::Frame frame;
  g.batching = true;
  for (;;) {
    wire::FrameReader::Status s = g.reader.Next(&frame);
    if (s == wire::FrameReader::Status::NeedMore) break;
    if (s == wire::FrameReader::Status::Fault) {
      Flush();     // the answers so far still go out
      DropLink();  // a message with a payload is none of the debugger's
      break;
    }
    ++handled;
    WindowMessage m;
    m.kind = MessageKind::Private;
    m.code = int(frame.code);
    m.wparam = frame.wparam;
    m.lparam = frame.lparam;
    // Only the debugger's own codes reach the chain; the engine's private messages
    // other than the quit are not the debugger's to send.
    int32_t result = 0;
    bool ours = (frame.code >= wire::kGoOn && frame.code <= wire::kVariableWord);
    if (ours) result = DispatchWindowMessage(m);
    if (g.fd < 0) break;  // the handler dropped the link (or the process is ending)
    SendFrame(wire::kResult, frame.code, uint32_t(result));
  }
  g.batching = false;
  Flush();
  return handled;
}

bool DebuggerWindowProcedure(const WindowMessage& msg, int32_t* result) {
  if (msg.kind != MessageKind::Private) return false;
  switch (uint32_t(msg.code)) {
    case wire::kGoOn: ++g.released; break;
    case wire::kAddBreak: {
      int32_t line = int32_t(msg.lparam);
      if (FindBreakpoint(msg.wparam, line) >= 0) {
        *result = 1;
      } else if (g.break_count >= kMaxBreakpoints) {
        ErrorNotice("%s", Utf8ToCp932("BreakPointが多すぎます。").c_str());
        *result = 1;
      } else {
        g.breaks[g.break_count++] = {msg.wparam, line};
        *result = 0;
      }
      break;
    }
    case wire::kClearBreaks: g.break_count = 0; break;
    case wire::kRemoveBreak: {
      int k = FindBreakpoint(msg.wparam, int32_t(msg.lparam));
      if (k < 0) {
        *result = 1;
      } else {
        std::memmove(g.breaks + k, g.breaks + k + 1, sizeof(Breakpoint) * size_t(g.break_count - k - 1));
        --g.break_count;
        *result = 0;
      }
      break;
    }
    case wire::kBreak:
      g.step_next = true;
      g.step_over = g.step_deeper = false;
      g.target_thread = -1;
      break;
    case wire::kQueryVariable: {
      ScriptValue* v = FindAnyVariable(msg.wparam, CurrentThread() != nullptr);
      if (v) SendVariable(*v);
      *result = v ? 0 : -1;
      break;
    }
    case wire::kQueryLocal:
      if (ScriptValue* v = LocalSlot(msg.wparam)) SendVariable(*v);
      break;
    case wire::kLocalWord: {
      ScriptValue* v = LocalSlot(msg.wparam);
      *result = v ? int32_t(DataWord(*v)) : 0;
      break;
    }
    case wire::kVariableWord: {
      ScriptValue* v = FindAnyVariable(msg.wparam, CurrentThread() != nullptr);
      *result = v ? int32_t(DataWord(*v)) : 0;
      break;
    }
    case wire::kQueryString:
      for (int k = 0; k < g.handed_count; ++k) {
        if (g.handed[k].handle != msg.wparam || g.handed[k].type != kTypeString) continue;
        const StringObject* s = static_cast<const StringObject*>(g.handed[k].object);
        // A string larger than the debugger takes is not sent (its reader would give up the link).
        if (s->length > 0 && uint32_t(s->length) <= wire::kMaxPayload)
          SendRecord(wire::kRecordString, std::string_view(s->text, size_t(s->length)));
        break;
      }
      break;
    case wire::kStepOver:
      if (g.waiting) StepCommand(&g.step_over);
      break;
    case wire::kStep:
      if (g.waiting) StepCommand(&g.step_next);
      break;
    case wire::kStepDeeper:
      if (g.waiting) StepCommand(&g.step_deeper);
      break;
    case wire::kContinue:
      if (g.waiting) StepCommand(nullptr);
      break;
    default: return false;  // 0xA00B is the main window procedure's
  }
  return true;
}

void AttachDebuggerForTest(int fd) {
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl | O_NONBLOCK);
  Attach(fd);
  g.released = 0;
}

void DetachDebugger() {
  DropLink();
  g.break_count = 0;
  g.target_thread = -1;
  g.step_next = g.step_over = g.step_deeper = false;
  g.waiting = false;
}

int BreakpointCount() { return g.break_count; }
void SetLinkStartRoundsForTest(int rounds) { g_start_rounds = rounds > 0 ? rounds : 10000; }
bool DebuggerWaiting() { return g.waiting; }

}  // namespace vk
