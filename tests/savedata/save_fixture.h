// Shared helpers of the save-data tests: a clean machine, a scratch data folder and file helpers.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "core/bytecode.h"
#include "core/hooks.h"
#include "core/machine.h"
#include "core/module.h"
#include "core/report.h"
#include "core/scheduler.h"
#include "core/syscall.h"
#include "core/value.h"
#include "savedata/savedata.h"

namespace vk::test {

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Loads the writer's finished code as the module NAME, with LINES source lines, entry at 0.
inline ScriptModule* LoadCode(const CodeWriter& w, const char* name, uint32_t lines = 0) {
  ObjectFile obj;
  obj.entry = 0;
  obj.line_count = lines;
  obj.code = w.Code();
  auto img = WriteObjectFile(obj);
  return LoadModuleFromMemory(name, img.data(), img.size());
}

// A save point over one global integer (hash 5) holding VALUE, so that save files can be written.
inline void SnapshotOneGlobal(int32_t value, const char* title = "t") {
  ScriptValue v{};
  v.header = SlotHeader(kTypeInt, kScopeGlobal, 5);
  v.i = value;
  TableClear(GlobalTable());
  *TableAppend(GlobalTable()) = v;
  SetSaveAllowed(true);
  SetSnapshotEnabled(true);
  TakeSaveSnapshot(title);
}

class SaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetSandboxMode(true);
    SetRunMode(RunMode::Release);
    char dir[] = "/tmp/vk_save_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    root_ = dir;
    SetDataRoot(root_);
    RegisterSaveSystemCalls();
    Hooks().setting_int = nullptr;
    FreeAllThreads();
    FreeAllEvents();
    FreeModules();
    FreeReadMarks();
    ClearSystemData();
    TableInit(EternalTable());
    TableInit(GlobalTable());
    TableClear(EternalTable());
    TableClear(GlobalTable());
    ResetSaveState();
    FreeThumbnail();
    SetCurrentThread(CreateThread(0));
  }
  void TearDown() override {
    FreeSaveSnapshot();
    FreeAllThreads();
    FreeAllEvents();
    FreeModules();
    FreeReadMarks();
    TableClear(EternalTable());
    TableClear(GlobalTable());
    SetDataRoot("");
    std::error_code ec;
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(root_, ec);
    SetRunMode(RunMode::Undecided);
  }
  // The runtime reset as the run loop does it before a load.
  void ResetMachine() {
    TableClear(GlobalTable());
    ResetSaveState();
    FreeAllThreads();
    SetCurrentThread(CreateThread(0));
  }
  std::string Host(const char* name) const { return root_ + "/" + HostPath(name); }
  // Tests that write the same files hundreds of times keep them in memory where the machine has such a
  // folder: their flushes then cost nothing, whatever else the disk is doing.
  void MoveToMemoryFolder() {
    char dir[] = "/dev/shm/vk_save_XXXXXX";
    if (!mkdtemp(dir)) return;
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
    root_ = dir;
    SetDataRoot(root_);
  }
  ScriptThread* Main() { return FindThread(0); }
  std::string root_;
};

}  // namespace vk::test
