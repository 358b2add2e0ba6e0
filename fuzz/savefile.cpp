// Fuzz target: random bytes read as a save file (into a reset runtime with one loaded script) and as a system file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/bytecode.h"
#include "core/machine.h"
#include "core/module.h"
#include "core/report.h"
#include "core/scheduler.h"
#include "core/value.h"
#include "savedata/savedata.h"

namespace {
std::string g_folder;

void Setup() {
  vk::SetSandboxMode(true);
  vk::SetRunMode(vk::RunMode::Release);
  char dir[] = "/tmp/vk_fuzz_save_XXXXXX";
  if (!mkdtemp(dir)) std::abort();
  g_folder = dir;
  vk::SetDataRoot(g_folder);
  vk::EnsureSaveFolder();
  vk::TableInit(vk::EternalTable());
  vk::TableInit(vk::GlobalTable());
  // One script the frames of a save file can name: FUZZ.VKO, 64 bytes of code.
  vk::ObjectFile obj;
  obj.entry = 0;
  obj.code.assign(64, 0);
  auto img = vk::WriteObjectFile(obj);
  vk::LoadModuleFromMemory("fuzz", img.data(), img.size());
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (Setup(), true);
  (void)ready;
  std::vector<uint8_t> bytes(data, data + size);
  // As a save file, restored into a fresh runtime.
  vk::TableClear(vk::GlobalTable());
  vk::ResetSaveState();
  vk::FreeAllThreads();
  vk::SetCurrentThread(vk::CreateThread(0));
  vk::LoadSaveImage(bytes, "fuzz");
  vk::FreeAllThreads();
  vk::TableClear(vk::GlobalTable());
  // As a system file and as a read-mark file.
  vk::TableClear(vk::EternalTable());
  vk::ParseSystemFile(bytes);
  vk::TableClear(vk::EternalTable());
  vk::ParseReadMarks(bytes);
  vk::FreeReadMarks();
  return 0;
}
