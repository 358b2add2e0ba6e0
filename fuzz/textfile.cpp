// Fuzz target: a game's text file (the bytes after the first eight) read through the script calls textfile_open,
// textfile_read_int, textfile_read_str, textfile_read_line and textfile_close in an order the first eight bytes
// choose, with csv_field and string_to_int on what was read.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/calls.h"
#include "core/machine.h"
#include "core/report.h"
#include "core/scheduler.h"
#include "core/syscall.h"
#include "core/syscall_internal.h"
#include "core/value.h"

namespace {

constexpr uint32_t kOpen = 0xE4E3B40Du, kClose = 0xD6333B3Cu, kReadInt = 0x2539D212u, kReadStr = 0x55232561u,
                   kReadLine = 0x6008BEBBu;
uint32_t g_csv_field, g_string_to_int;
uint8_t g_code[16];
std::string g_path;

void Setup() {
  vk::SetSandboxMode(true);
  vk::SetRunMode(vk::RunMode::Release);
  vk::RegisterCoreCalls();
  g_csv_field = vk::FindSystemCallByName("csv_field")->hash;
  g_string_to_int = vk::FindSystemCallByName("string_to_int")->hash;
  vk::TableInit(vk::EternalTable());
  vk::TableInit(vk::GlobalTable());
  vk::SetCurrentThread(vk::CreateThread(0));
  g_path = "/tmp/vk_fuzz_textfile_" + std::to_string(getpid()) + ".txt";
}

// Calls with the arguments given first-argument-first; the result stays on the stack until Done.
void Call(uint32_t hash, std::initializer_list<vk::ScriptValue> args) {
  vk::ScriptThread* t = vk::CurrentThread();
  t->frames[t->frame_index].code = g_code + 8;
  for (auto it = args.end(); it != args.begin();) {
    --it;
    if (it->type == vk::kTypeString)
      vk::PushString(vk::StringView(it->s));
    else
      vk::PushInt(it->i);
  }
  vk::DispatchSystemCall(hash, int(args.size()), 0);
}
int32_t IntResult() {
  int32_t v = vk::Top().type == vk::kTypeInt ? vk::Top().i : 0;
  vk::Pop();
  return v;
}
std::string TextResult() {
  if (vk::Top().type != vk::kTypeString) __builtin_trap();
  std::string v(vk::StringView(vk::Top().s));
  vk::Pop();
  return v;
}
vk::ScriptValue Int(int32_t v) {
  vk::ScriptValue s{};
  s.type = vk::kTypeInt;
  s.i = v;
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (Setup(), true);
  (void)ready;
  if (size < 8) return 0;
  FILE* f = std::fopen(g_path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data + 8, 1, size - 8, f);
  std::fclose(f);

  vk::ScriptValue name{};
  name.type = vk::kTypeString;
  name.s = vk::NewString(g_path);
  Call(kOpen, {name});
  const int32_t h = IntResult();
  if (h <= 0) __builtin_trap();
  // Each read takes at least one byte of the file or finds its end, so the reads are bounded by its length.
  const size_t reads = size - 8 + 4;
  size_t empty_in_a_row = 0;
  for (size_t k = 0; k < reads && empty_in_a_row < 4; ++k) {
    const int pick = (data[k % 8] >> (2 * (k / 8 % 4))) & 3;
    std::string text;
    if (pick == 0) {
      Call(kReadInt, {Int(h)});
      IntResult();
      continue;
    }
    Call(pick == 1 ? kReadStr : kReadLine, {Int(h)});
    text = TextResult();
    if (text.size() > 511) __builtin_trap();
    if (pick == 2 && (text.find('\n') != std::string::npos || (!text.empty() && text.back() == '\r'))) __builtin_trap();
    empty_in_a_row = text.empty() ? empty_in_a_row + 1 : 0;
    vk::ScriptValue line{};
    line.type = vk::kTypeString;
    line.s = vk::NewString(text);
    Call(g_csv_field, {line, Int(data[k % 8] % 5)});
    if (TextResult().size() > text.size()) __builtin_trap();
    Call(g_string_to_int, {line});
    IntResult();
    vk::ReleaseString(line.s);
  }
  Call(kClose, {Int(h)});
  IntResult();
  // A closed handle is refused, not read.
  Call(kReadLine, {Int(h)});
  if (!TextResult().empty()) __builtin_trap();
  vk::ReleaseString(name.s);
  return 0;
}
