// Shared helpers of the script-machine tests: build a module, run its entry in a fresh main thread,
// move the clock by hand.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/assembler.h"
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

// The clock of UseFakeClock: moved by hand, and on at once by a sleep.
inline uint32_t g_ms = 1000;
inline uint32_t FakeClock() { return g_ms; }
inline void FakeSleep(int ms) { g_ms += uint32_t(ms); }
// What the test call log(value) (0x7E570002) has recorded.
inline std::vector<int32_t> g_log;
inline void Log(int) {
  g_log.push_back(ArgInt(0));
  ReturnInt(0);
}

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
    if (fake_clock_) {
      SetClockSource(nullptr);
      SetSleepFunction(nullptr);
      fake_clock_ = false;
    }
    FreeAllThreads();
    FreeAllEvents();
    FreeModules();
    SetRunMode(RunMode::Undecided);
  }
  // Puts the machine on the hand-moved clock at 1000 ms, with an empty log and the log call
  // registered; the tear-down takes the clock away again.
  void UseFakeClock() {
    g_ms = 1000;
    g_log.clear();
    SetClockSource(FakeClock);
    SetSleepFunction(FakeSleep);
    RegisterSystemCall(0x7E570002, Log);
    fake_clock_ = true;
  }
  // Assembles the source as the module START and points the main thread at its entry.
  void Start(const std::string& src) {
    std::vector<uint8_t> image;
    std::string error;
    ASSERT_TRUE(AssembleImage(src, &image, &error)) << error;
    ScriptModule* m = LoadModuleFromMemory("start", image.data(), image.size());
    ASSERT_NE(m, nullptr);
    main_->frames[0].code = m->code_block + m->entry;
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
  bool fake_clock_ = false;
};

}  // namespace vk::test
