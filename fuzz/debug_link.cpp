// Fuzz target: random bytes as what a debugger sends, taken by the engine's side of the link with
// a thread standing in a frame with locals, a string and an array; and the same bytes as frames
// and records for the debugger's own decoder.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/debug_wire.h"
#include "core/debugger.h"
#include "core/machine.h"
#include "core/report.h"
#include "core/scheduler.h"
#include "core/text.h"
#include "core/value.h"
#include "platform/platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  if (!ready) {
    vk::SetSandboxMode(true);
    vk::SetRunMode(vk::RunMode::Release);
    vk::platform::SelectBackend("headless");
    vk::TableInit(vk::EternalTable());
    vk::TableInit(vk::GlobalTable());
    ready = true;
  }
  // The debugger's decoder: nothing it accepts lies outside what it was given.
  vk::wire::FrameReader reader(vk::wire::kMaxPayload);
  reader.Feed(data, size);
  vk::wire::Frame f;
  while (reader.Next(&f) == vk::wire::FrameReader::Status::Frame) {
    if (f.payload.size() > size) std::abort();
    std::string file, text;
    int32_t line;
    vk::wire::VariableWords v;
    if (vk::wire::ParseStopRecord(f.payload, &file, &line) && file.size() > 63) std::abort();
    vk::wire::ParseVariableRecord(f.payload, &v);
    vk::wire::ParseStringRecord(f.payload, &text);
  }
  std::string name(reinterpret_cast<const char*>(data), size < 80 ? size : 80);
  vk::wire::VariableName vn;
  std::string module, error;
  int32_t bp_line = 0;
  vk::wire::ParseVariableName(name, &vn, &error);
  vk::wire::ParseBreakpoint(name, &module, &bp_line, &error);

  // The engine's side: a main thread with two locals, a global string and a global array.
  vk::FreeAllThreads();
  vk::TableClear(vk::GlobalTable());
  vk::ScriptThread* t = vk::CreateThread(0);
  vk::SetCurrentThread(t);
  vk::PushInt(7);
  vk::PushString("local");
  t->frames[0].base = 1;
  vk::ScriptValue s{};
  s.hash = vk::NameHash("@s@GLOBAL");
  s.type = vk::kTypeString;
  s.scope = vk::kScopeGlobal;
  s.s = vk::NewString("text");
  vk::StoreVariable(s, nullptr);
  vk::ScriptValue a{};
  a.hash = vk::NameHash("@a#@GLOBAL");
  a.type = vk::kTypeIntArray;
  a.scope = vk::kScopeGlobal;
  a.a = vk::NewArray(0, 2, 2, 2);
  vk::StoreVariable(a, nullptr);
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return 0;
  fcntl(sv[1], F_SETFL, fcntl(sv[1], F_GETFL) | O_NONBLOCK);
  vk::AttachDebuggerForTest(sv[0]);
  size_t sent = 0;
  char sink[65536];
  for (int round = 0; round < 64 && vk::g_debug_lines; ++round) {
    if (sent < size) {
      ssize_t n = write(sv[1], data + sent, size - sent);
      if (n > 0) sent += size_t(n);
    }
    vk::PollDebuggerLink();
    while (read(sv[1], sink, sizeof sink) > 0) {
    }
    if (sent == size && round > 2) break;
  }
  vk::DetachDebugger();
  close(sv[1]);
  vk::FreeAllThreads();
  vk::TableClear(vk::GlobalTable());
  return 0;
}
