// Shared helpers of the script-machine tests: build a module, run its entry in a fresh main thread.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/bytecode.h"
#include "core/machine.h"
#include "core/module.h"
#include "core/report.h"
#include "core/scheduler.h"
#include "core/syscall.h"
#include "core/syscall_internal.h"
#include "core/text.h"
#include "core/value.h"

namespace vk::test {

inline std::vector<uint8_t> Image(const CodeWriter& w, uint32_t entry = 0, uint32_t lines = 0,
                                  std::vector<std::pair<uint32_t, uint32_t>> functions = {}, bool scrambled = false) {
  ObjectFile obj;
  obj.entry = entry;
  obj.line_count = lines;
  obj.functions = std::move(functions);
  obj.code = w.Code();
  obj.scrambled = scrambled;
  return WriteObjectFile(obj);
}

// A clean machine: no modules, no threads, empty tables, one main thread.
class VmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetSandboxMode(true);
    SetRunMode(RunMode::Release);  // reports stay quiet in tests
    FreeAllThreads();
    FreeAllEvents();
    FreeModules();
    TableClear(EternalTable());
    TableClear(GlobalTable());
    main_ = CreateThread(0);
    SetCurrentThread(main_);
  }
  void TearDown() override {
    FreeAllThreads();
    FreeAllEvents();
    FreeModules();
    SetRunMode(RunMode::Undecided);
  }
  // Loads the writer's code as a module and points the main thread at offset `entry`.
  ScriptModule* Load(const CodeWriter& w, const char* name = "test", uint32_t entry = 0,
                     std::vector<std::pair<uint32_t, uint32_t>> functions = {}) {
    auto img = Image(w, entry, 0, std::move(functions));
    ScriptModule* m = LoadModuleFromMemory(name, img.data(), img.size());
    main_->frames[0].code = m->code_block + entry;
    return m;
  }
  int Run() { return RunThread(main_); }
  int Sp() const { return main_->frames[main_->frame_index].sp; }
  ScriptValue& Slot(int k) { return main_->stack[Sp() - 1 - k]; }
  ScriptThread* main_ = nullptr;
};

}  // namespace vk::test
