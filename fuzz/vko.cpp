// Fuzz target: random bytes loaded as a script object file (or as a bare code block) and run for a bounded number of instructions.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/bytecode.h"
#include "core/calls.h"
#include "core/machine.h"
#include "core/module.h"
#include "core/report.h"
#include "core/scheduler.h"
#include "core/syscall.h"
#include "core/value.h"

namespace {

void Harmless(int) { vk::ReturnInt(0); }
void HarmlessSettling(int argc, int keep) {
  for (int k = 0; k < argc; ++k) vk::Pop();
  if (keep == 0) vk::PushInt(0);
}

void Setup() {
  vk::SetSandboxMode(true);
  // A string past the length limit ends the engine as memory running out would; here it gives an
  // empty one and the run ends before its next instruction (a script doubling a string again and
  // again would otherwise spend seconds copying up to the limit each time).
  vk::SetStringLimitHandler([](const char*, size_t) { vk::EndBudgetedRun(); });
  vk::SetRunMode(vk::RunMode::Release);
  vk::RegisterCoreCalls();
  // Calls that would leave the process, open windows, touch files or start programs.
  for (uint32_t h : {0x8D8FB32Eu, 0x4D2D4277u, 0x0D141855u, 0x693D9729u, 0xE218BA5Fu, 0xD0F4B51Au, 0xEDFD552Cu,
                     0x8DC0D2CDu, 0x67444F84u, 0x1576CCECu, 0x5F7FFD3Bu, 0x253982F4u, 0x6E7F7FB7u, 0xDF644F85u,
                     0xB5551FDFu, 0x65D3B77Cu, 0x4020C370u, 0xE4E3B40Du, 0x9A1ACECAu, 0xEDB64309u, 0xDACA10AFu,
                     0x7F01F772u, 0x3EABF498u})
    vk::RegisterSystemCall(h, Harmless);
  for (uint32_t h : {0xCD00D280u, 0x10DB0A43u, 0x9627DDC3u, 0xEDEFB0B0u, 0x718EF651u}) vk::RegisterSelfSettlingCall(h, HarmlessSettling);
  vk::RegisterSystemCall(0x32530606u, Harmless);  // restart_with_file
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (Setup(), true);
  (void)ready;
  vk::ObjectFile obj;
  std::vector<uint8_t> image;
  if (!vk::ReadObjectFile(data, size, obj)) {
    // Not a file: the bytes become the code block of one, entry at 0.
    obj = vk::ObjectFile();
    obj.entry = 0;
    obj.code.assign(data, data + size);
    if (size >= 8) obj.functions.push_back({vk::ReadU32(data), vk::ReadU32(data + 4) % uint32_t(size)});
  }
  image = vk::WriteObjectFile(obj);
  vk::ScriptModule* m = vk::LoadModuleFromMemory("fuzz", image.data(), image.size());
  if (!m) return 0;
  vk::ScriptThread* t = vk::CreateThread(0);
  vk::SetCurrentThread(t);
  if (m->entry >= 0 && m->entry < m->code_size) t->frames[0].code = m->code_block + m->entry;
  vk::SetInstructionBudget(5000);
  for (int turn = 0; turn < 4 && vk::ThreadCount() > 0; ++turn) {
    for (vk::ScriptThread* th = vk::ThreadListHead(); th;) {
      vk::ScriptThread* next = th->next;
      vk::RunThread(th);
      th = next;
    }
  }
  vk::SetInstructionBudget(0);
  vk::FreeAllThreads();
  vk::FreeAllEvents();
  vk::FreeModules();
  vk::TableClear(vk::EternalTable());
  vk::TableClear(vk::GlobalTable());
  return 0;
}
