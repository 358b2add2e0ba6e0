// Variables, arrays, control flow, frames and the loader of the script machine, written in assembly.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/assembler.h"
#include "core/calls.h"
#include "core/hooks.h"
#include "core/text.h"
#include "platform/platform.h"
#include "resources/archive.h"
#include "resources/mount.h"
#include "resources/resource.h"
#include "vm_fixture.h"

namespace vk::test {
namespace {

std::vector<int32_t> g_record;
void Record(int argc) {
  g_record.push_back(ArgInt(0));
  ReturnInt(0);
}
constexpr uint32_t kRecord = 0x7E570001;

class AsmVm : public VmTest {
 protected:
  void SetUp() override {
    VmTest::SetUp();
    g_record.clear();
    RegisterSystemCall(kRecord, Record);
  }
  ScriptModule* LoadSource(const std::string& src, const char* name = "start") {
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_TRUE(AssembleImage(src, &image, &error)) << error;
    return LoadModuleFromMemory(name, image.data(), image.size());
  }
  // Runs the entry of the source until the main thread's code ends.
  int RunSource(const std::string& src) {
    ScriptModule* m = LoadSource(src);
    if (!m) return -1;
    main_->frames[0].code = m->code_block + m->entry;
    return Run();
  }
  ScriptValue* Var(const char* name) { return FindAnyVariable(NameHash(name)); }
};

TEST_F(AsmVm, GlobalHintIsWrittenIntoTheCode) {
  // Two globals; the second load's hint must become index 1 in the code block.
  ScriptModule* m = LoadSource(
      ".entry main\nmain:\n  push_i 1\n  set_i_pop int @a\n  push_i 2\n  set_i_pop int @b\n"
      "  load int @b\n  ret\n");
  main_->frames[0].code = m->code_block + m->entry;
  Run();
  EXPECT_EQ(Slot(0).i, 2);
  // load int @b is at offset 32: opcode, flags, hash, then the hint.
  EXPECT_EQ(ReadU16(m->code_block + 32 + 8), 1);
  EXPECT_EQ(ReadU16(m->code_block + 22 + 8), 1) << "the store that created @b got its index too";
  EXPECT_EQ(ReadU16(m->code_block + 6 + 8), 0);
}

TEST_F(AsmVm, MissingGlobalIsCreatedByItsLoadAndFoundAgain) {
  RunSource(".entry main\nmain:\n  load float @x\n  pop\n  push_f 2.5\n  set_f_pop float @x\n  load float @x\n  ret\n");
  EXPECT_EQ(GlobalTable().count, 1);
  EXPECT_FLOAT_EQ(Slot(0).f, 2.5f);
}

TEST_F(AsmVm, FloatLoadOfIntegerVariablePassesBits) {
  RunSource(".entry main\nmain:\n  push_i 0x40490FDB\n  set_i_pop int @bits\n  load float @bits\n  ret\n");
  EXPECT_EQ(Slot(0).type, kTypeInt) << "the copy keeps the variable's type";
  EXPECT_EQ(Slot(0).bits, 0x40490FDBu);
}

TEST_F(AsmVm, ArrayIndexWrapUsesRegisteredCalls) {
  RegisterGeneralCalls();
  RunSource(
      ".entry main\nmain:\n  push_i 5\n  sys array_create_int 1\n  set_ai_pop iarr @a\n"
      "  push_i 44\n  push_i -1\n  eset_i_pop int @a idx=1\n"
      "  push_i 22\n  push_i 7\n  eset_i_pop int @a idx=1\n"
      "  push_i 4\n  load_elem int @a idx=1\n  push_i 2\n  load_elem int @a idx=1\n  ret\n");
  EXPECT_EQ(Slot(1).i, 44);
  EXPECT_EQ(Slot(0).i, 22);
}

TEST_F(AsmVm, SharedArrayChangesThroughEitherName) {
  RegisterGeneralCalls();
  RunSource(
      ".entry main\nmain:\n  push_i 3\n  sys array_create_int 1\n  set_ai_pop iarr @a\n"
      "  load iarr @a\n  set_ai_pop iarr @b\n  push_i 9\n  push_i 1\n  eset_i_pop int @b idx=1\n"
      "  push_i 1\n  load_elem int @a idx=1\n  ret\n");
  EXPECT_EQ(Slot(0).i, 9);
  ScriptValue* a = Var("@a@GLOBAL");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->a->refs, 2);
}

TEST_F(AsmVm, AssignmentKeepAndPopForms) {
  struct Case {
    const char* body;
    int32_t var, top;
    int extra;  // slots left by the statement
  } cases[] = {
      {"push_i 6\n  set_i int @v\n", 6, 6, 1},
      {"push_i 6\n  set_i_pop int @v\n", 6, 0, 0},
      {"push_i 7\n  set_i_pop int @v\n  push_i 3\n  mul_set_i int @v\n", 21, 21, 1},
      {"push_i 7\n  set_i_pop int @v\n  push_i 0\n  div_set_i int @v\n", 70000, 70000, 1},
      {"push_i 7\n  set_i_pop int @v\n  push_i 0\n  mod_set_i int @v\n", 7, 0, 1},
      {"push_i 7\n  set_i_pop int @v\n  push_i 2\n  mod_set_i_pop int @v\n", 1, 0, 0},
      {"push_i 7\n  set_i_pop int @v\n  push_i 2\n  shl_set int @v\n", 28, 28, 1},
      {"push_f 2.9\n  set_i int @v\n", 2, 2, 1},
  };
  for (const Case& c : cases) {
    TableClear(GlobalTable());
    ClearThreadStack(main_);
    main_->state = 0;
    int sp0 = Sp();
    RunSource(std::string(".entry main\nmain:\n  ") + c.body + "  ret\n");
    ScriptValue* v = Var("@v@GLOBAL");
    ASSERT_NE(v, nullptr) << c.body;
    EXPECT_EQ(v->i, c.var) << c.body;
    EXPECT_EQ(Sp(), sp0 + c.extra) << c.body;
    if (c.extra) {
      EXPECT_EQ(Slot(0).i, c.top) << c.body;
    }
  }
}

TEST_F(AsmVm, StringPlusEqualsKeepsTwoReferences) {
  RunSource(".entry main\nmain:\n  push_s \"ab\"\n  set_s_pop str @s\n  push_s \"cd\"\n  add_set_s str @s\n  ret\n");
  ScriptValue* v = Var("@s@GLOBAL");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(StringView(v->s), "abcd");
  EXPECT_EQ(Slot(0).s, v->s);
  EXPECT_EQ(v->s->refs, 2);
}

TEST_F(AsmVm, IncrementForms) {
  RunSource(
      ".entry main\nmain:\n  locals int float\n  load int _0 postinc\n  load int _0 preinc\n  load int _0 predec neg\n"
      "  load float _1 postdec\n  load float _1\n  ret\n");
  EXPECT_EQ(Slot(4).i, 0);
  EXPECT_EQ(Slot(3).i, 2);
  EXPECT_EQ(Slot(2).i, -1);
  EXPECT_FLOAT_EQ(Slot(1).f, 0.0f);
  EXPECT_FLOAT_EQ(Slot(0).f, -1.0f);
}

TEST_F(AsmVm, ComputedJumpOutOfRangeTakesTheLastEntry) {
  for (int k : {-1, 0, 1, 2, 3}) {
    ClearThreadStack(main_);
    main_->state = 0;
    g_record.clear();
    RunSource(".entry main\nmain:\n  push_i " + std::to_string(k) +
              "\n  jtab a b c\na:\n  push_i 10\n  jmp out\nb:\n  push_i 11\n  jmp out\nc:\n  push_i 12\n"
              "out:\n  sys_void 0x7E570001 1\n  ret\n");
    ASSERT_EQ(g_record.size(), 1u);
    EXPECT_EQ(g_record[0], k == 0 ? 10 : k == 1 ? 11 : 12) << k;
  }
}

TEST_F(AsmVm, SwitchAndCaseTests) {
  // switch on "Abc": the case "ABC" matches (case-insensitive); ranges on integers.
  RunSource(
      ".entry main\nmain:\n  push_s \"Abc\"\n  switch cases\ncases:\n  push_s \"xyz\"\n  case next1\n  push_i 1\n"
      "  sys_void 0x7E570001 1\nnext1:\n  pop\n  push_s \"ABC\"\n  case next2\n  push_i 2\n  sys_void 0x7E570001 1\n"
      "next2:\n  pop\n  push_i 5\n  switch r\nr:\n  push_i 9\n  case_lt r2\n  push_i 3\n  sys_void 0x7E570001 1\n"
      "r2:\n  pop\n  push_i 5\n  case_ge r3\n  push_i 4\n  sys_void 0x7E570001 1\nr3:\n  pop\n  ret\n");
  EXPECT_EQ(g_record, (std::vector<int32_t>{2, 3, 4}));
  ScriptValue* cv = ThreadVariable(main_, kCaseVariableHash);
  ASSERT_NE(cv, nullptr);
  EXPECT_EQ(cv->i, 5);
}

TEST_F(AsmVm, JumpOutsideTheBlockIsNotFollowed) {
  RunSource(".entry main\nmain:\n  jmp rel=100000\n  push_i 5\n  sys_void 0x7E570001 1\n  ret\n");
  EXPECT_EQ(g_record, (std::vector<int32_t>{5}));
}

TEST_F(AsmVm, RunningOffTheEndEndsTheThread) {
  EXPECT_EQ(RunSource(".entry main\nmain:\n  push_i 5\n"), kRunEnded);
  EXPECT_EQ(main_->state, 1);
}

// An instruction cut by the end of the block is not run, neither the first
// time nor when the same code runs again (then from what the first run learnt).
TEST_F(AsmVm, InstructionCutByTheEndIsNotRun) {
  const std::string head = ".entry main\nmain:\n  locals int\n  push_i 7\n  sys_void 0x7E570001 1\n";
  const struct {
    const char* tail;
    int pushed;  // slots the whole instructions before the cut leave
  } cases[] = {
      {"  .byte 0x00 0x08 0x01 0x00\n", 0},                          // push_i with half its integer
      {"  push_i 4\n  .byte 0x18\n", 1},                             // half an opcode
      {"  load int _0\n  push_i 3\n  .byte 0x18\n", 2},              // a run that would fuse, but for its end
      {"  push_i 4\n  .byte 0x2C 0x08 0x00 0x00 0x00\n", 1},         // jmp with three bytes of four
      {"  push_i 4\n  .byte 0x0F 0x08 1 2 3 4 0 0 0 0 1\n", 1},      // call without its argument count
      {"  push_i 4\n  .byte 0x02 0x08 0x60 0x00 1 2 3 4 0\n", 1},    // load without its index
      {"  push_i 4\n", 1},                                          // whole, then the end itself
      {"  load int _0\n  push_i 3\n  add_i\n", 1},                  // a whole fused run up to the end
  };
  for (const auto& c : cases) {
    ScriptModule* m = LoadSource(head + c.tail);
    for (int pass = 0; pass < 2; ++pass) {
      ClearThreadStack(main_);
      main_->state = 0;
      g_record.clear();
      int sp0 = Sp();
      main_->frames[0].code = m->code_block + m->entry;
      EXPECT_EQ(Run(), kRunEnded) << c.tail;
      EXPECT_EQ(main_->state, 1) << c.tail;
      EXPECT_EQ(g_record, (std::vector<int32_t>{7})) << c.tail;
      EXPECT_EQ(Sp(), sp0 + 1 + c.pushed) << c.tail << " pass " << pass;
    }
  }
}

TEST_F(AsmVm, StackUnderflowEndsTheThread) {
  EXPECT_EQ(RunSource(".entry main\nmain:\n  add_i\n  push_i 1\n  sys_void 0x7E570001 1\n  ret\n"), kRunEnded);
  EXPECT_TRUE(g_record.empty());
}

TEST_F(AsmVm, ReturnFromFrameZeroInStateOneRepeats) {
  ScriptModule* m = LoadSource(".entry main\nmain:\n  ret\n");
  main_->frames[0].code = m->code_block;
  main_->state = 1;
  EXPECT_EQ(Run(), kRunEnded);
  EXPECT_EQ(main_->frames[0].code, m->code_block);
  EXPECT_EQ(Run(), kRunEnded);
  EXPECT_EQ(main_->frames[0].code, m->code_block);
  EXPECT_EQ(main_->state, 1);
}

TEST_F(AsmVm, ResumeRunsInsteadOfTheReturn) {
  RunSource(".entry main\nmain:\n  resume later\n  ret\nlater:\n  push_i 7\n  sys_void 0x7E570001 1\n  ret\n");
  EXPECT_EQ(g_record, (std::vector<int32_t>{7}));
}

TEST_F(AsmVm, ExitGoesToTheRegisteredTarget) {
  RunSource(".entry main\nmain:\n  exit_set out\n  exit\n  push_i 1\n  sys_void 0x7E570001 1\nout:\n  push_i 2\n"
            "  sys_void 0x7E570001 1\n  ret\n");
  EXPECT_EQ(g_record, (std::vector<int32_t>{2}));
}

TEST_F(AsmVm, PendingTriggerJumpsToTheHandlerAtOnce) {
  main_->trigger_b = 5;
  RunSource(".entry main\nmain:\n  on_b h\n  push_i 1\n  sys_void 0x7E570001 1\n  ret\nh:\n  push_i 2\n"
            "  sys_void 0x7E570001 1\n  ret\n");
  EXPECT_EQ(g_record, (std::vector<int32_t>{2}));
  EXPECT_EQ(main_->trigger_b, 0);
}

// Under an instruction budget, a call that ends the budgeted run stops it
// before the next instruction; the next run is not cut short.
TEST_F(AsmVm, EndingABudgetedRunStopsItBeforeTheNextInstruction) {
  RegisterSystemCall(0x7E570007, [](int) {
    EndBudgetedRun();
    ReturnInt(0);
  });
  SetInstructionBudget(1000);
  int r = RunSource(".entry main\nmain:\n  push_i 1\n  sys_void 0x7E570001 1\n  sys_void 0x7E570007 0\n"
                    "  push_i 2\n  sys_void 0x7E570001 1\n  ret\n");
  EXPECT_EQ(r, kRunYield);
  EXPECT_EQ(g_record, (std::vector<int32_t>{1}));
  r = Run();  // goes on from where it stopped, with a whole budget
  EXPECT_EQ(r, kRunEnded);
  EXPECT_EQ(g_record, (std::vector<int32_t>{1, 2}));
  SetInstructionBudget(0);
}

TEST_F(AsmVm, FrameLimitEndsTheThreadInSandboxMode) {
  int r = RunSource(".entry main\n.function $f f\nmain:\n  call $f 0\n  ret\nf:\n  call $f 0\n  ret\n");
  EXPECT_EQ(r, kRunEnded);
  EXPECT_EQ(main_->frame_index, kMaxFrames - 1);
}

// A call of a function no loaded file holds is a script error with the caller's position,
// shown even in a release build (the run mode becomes development for it); Cancel ends the process.
TEST_F(AsmVm, UnknownFunctionIsReportedWithItsPositionEvenInReleaseMode) {
  ScriptModule* m = LoadSource(".lines 9\n.entry main\nmain:\n  line 4\n  call $nowhere 0\n  ret\n");
  ASSERT_NE(m, nullptr);
  main_->frames[0].code = m->code_block + m->entry;
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("vk_unknown_function_" + std::to_string(getpid()));
  std::filesystem::create_directories(root);
  EXPECT_EXIT(
      {
        SetDataRoot(root.string());
        SetSandboxMode(false);
        platform::SelectBackend("headless");
        platform::SetBoxAnswers({"cancel"});
        SetRunMode(RunMode::Release);
        Run();
      },
      testing::ExitedWithCode(255),
      "retrycancel/error \"[^\"]*\" \"START\\.VKO\\(4\\) : 関数 \\[[0-9A-F]{8}\\] がメモリ上に発見できませんでした。");
  // The same text, position first, went to the debug log.
  std::ifstream f(root / "debugout.log", std::ios::binary);
  std::string log((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::filesystem::remove_all(root);
  EXPECT_NE(Cp932ToUtf8(log).find("START.VKO(4) : 関数 ["), std::string::npos) << Cp932ToUtf8(log);
}

// Running out of memory shows the error box under the caption of the allocation that failed,
// then ends the process. A size without room for the 32 spare bytes cannot be had either.
TEST(OutOfMemory, TheBoxCaptionNamesTheAllocation) {
  platform::SelectBackend("headless");
  platform::SetBoxAnswers({});
  EXPECT_EXIT(VmAlloc(SIZE_MAX - 8), testing::ExitedWithCode(255),
              "box: ok/error \"malloc\" \"メモリ容量が不足しています。処理を中断します。\"");
  EXPECT_EXIT(VmRealloc(VmAlloc(16), SIZE_MAX), testing::ExitedWithCode(255),
              "box: ok/error \"realloc\" \"メモリ容量が不足しています。処理を中断します。\"");
}

TEST(ModuleNames, BaseNameUpperCase) {
  EXPECT_EQ(ModuleName("start"), "START.VKO");
  EXPECT_EQ(ModuleName("START.VKO"), "START.VKO");
  EXPECT_EQ(ModuleName("sub\\start.vko"), "START.VKO");
  EXPECT_EQ(ModuleName("dir/Start.vks"), "START.VKO");
  // A double-byte character whose trail byte is a backslash (表, ソ) is not a directory separator.
  const std::string hyou = Utf8ToCp932("表示");
  ASSERT_EQ(hyou[1], '\\');
  EXPECT_EQ(ModuleName(hyou.c_str()), hyou + ".VKO");
  EXPECT_EQ(ModuleName(("sub\\" + hyou + ".vko").c_str()), hyou + ".VKO");
  EXPECT_EQ(ModuleName(Utf8ToCp932("ソ\\start").c_str()), "START.VKO");
  EXPECT_EQ(ModuleName(Utf8ToCp932("dir/ソ.vko").c_str()), Utf8ToCp932("ソ.VKO"));
}

// Loose files through the plain-file fallback in a scratch folder.
class LooseFiles : public AsmVm {
 protected:
  void SetUp() override {
    AsmVm::SetUp();
    old_ = std::filesystem::current_path();
    dir_ = std::filesystem::temp_directory_path() / ("vk_loader_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
    AsmVm::TearDown();
  }
  void Write(const char* file, const std::string& src) {
    std::vector<uint8_t> image;
    std::string error;
    ASSERT_TRUE(AssembleImage(src, &image, &error)) << error;
    std::ofstream f(file, std::ios::binary);
    f.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
  }
  std::filesystem::path old_, dir_;
};

TEST_F(LooseFiles, SameModuleForEveryNameForm) {
  Write("START.VKO", ".entry main\nmain:\n  ret\n");
  ScriptModule* a = LoadModule("start");
  EXPECT_EQ(LoadModule("START.VKO"), a);
  EXPECT_EQ(LoadModule("sub\\start.vko"), a);
  EXPECT_STREQ(a->name, "START.VKO");
  EXPECT_EQ(a->name_hash, NameHash("START.VKO"));
}

TEST_F(LooseFiles, TouchedFileIsReloadedInPlace) {
  Write("START.VKO", ".entry main\nmain:\n  push_i 1\n  ret\n");
  Write("OTHER.VKO", ".entry main\nmain:\n  ret\n");
  ScriptModule* a = LoadModule("start");
  LoadModule("other");
  ASSERT_EQ(ModuleList()->next, a);
  Write("START.VKO", ".entry main\nmain:\n  push_i 2\n  push_i 3\n  ret\n");
  auto t = std::filesystem::last_write_time("START.VKO");
  std::filesystem::last_write_time("START.VKO", t + std::chrono::seconds(5));
  ScriptModule* b = LoadModule("start");
  EXPECT_EQ(b, a) << "the record keeps its place";
  EXPECT_EQ(ModuleList()->next, a);
  EXPECT_EQ(b->code_size, 6 + 6 + 2);
}

TEST_F(LooseFiles, DamagedFileOnReloadLeavesNoTablesReachable) {
  Write("START.VKO", ".entry main\nmain:\n  ret\n");
  LoadModule("start");
  // A file that is not a script object: the record leaves the list (sandbox
  // tests would otherwise end the process at the box).
  std::vector<uint8_t> junk(40, 0x55);
  EXPECT_EQ(LoadModuleFromMemory("start", junk.data(), junk.size()), nullptr);
  EXPECT_EQ(ModuleList(), nullptr);
}

TEST_F(LooseFiles, FileWithoutEntryLoadsAndStartReports) {
  Write("NOENTRY.VKO", ".function $f f\nf:\n  ret\n");
  ScriptModule* m = LoadModule("noentry");
  EXPECT_EQ(m->entry, -1);
  StartModule("noentry");
  EXPECT_EQ(main_->frames[0].code, nullptr);
  // Where reports are shown, the name appears as the caller gave it.
  platform::SelectBackend("headless");
  platform::SetBoxAnswers({});
  SetRunMode(RunMode::Development);
  testing::internal::CaptureStderr();
  StartModule("noentry");
  std::string err = testing::internal::GetCapturedStderr();
  SetRunMode(RunMode::Release);
  EXPECT_NE(err.find("[noentry]実行関数が設定されていません。"), std::string::npos) << err;
  EXPECT_EQ(main_->frames[0].code, nullptr);
}

// A script inside an archive has no file time, so it is never read again, even when the
// archive now holds other code under its name.
TEST_F(LooseFiles, ArchivedFileIsNeverReloaded) {
  auto image = [](const char* src) {
    std::vector<uint8_t> img;
    std::string error;
    EXPECT_TRUE(AssembleImage(src, &img, &error)) << error;
    return std::string(img.begin(), img.end());
  };
  // The engine's resource layer behind the loader, as start-up wires it.
  struct Restore {
    EngineHooks saved = Hooks();
    ~Restore() {
      FreeModules();
      ClearResourceState();
      Hooks() = saved;
    }
  } restore;
  Hooks().resource_exists = [](const char* name) { return ResourceExists(name); };
  Hooks().resource_time = [](const char* name) { return ResourceTime(name); };
  Hooks().resource_open = [](const char* name, const char* mode) { return Ffopen(name, mode); };
  Hooks().resource_size = [](const char* name) { return ResourceSize(name); };
  Hooks().mount_resource = [](const char* name, int sound) { MountResource(name, sound != 0); };
  ClearResourceState();
  ASSERT_EQ(WriteArchive("scenario.arc", 1, {{ResourceNameHash("start.vko"), image(".entry m\nm:\n  ret\n")}}), "");
  ASSERT_EQ(MountResource("scenario", false), 1);
  ScriptModule* a = LoadModule("start");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->stamp, 0u);
  const int size = a->code_size;
  const CodeAddress code = a->code_block;
  ASSERT_EQ(WriteArchive("scenario.arc", 1,
                         {{ResourceNameHash("start.vko"), image(".entry m\nm:\n  push_i 1\n  push_i 2\n  ret\n")}}),
            "");
  ReleaseMount("scenario");
  ASSERT_EQ(MountResource("scenario", false), 1);
  ScriptModule* b = LoadModule("start");
  EXPECT_EQ(b, a);
  EXPECT_EQ(b->code_size, size);
  EXPECT_EQ(b->code_block, code);
  // A fresh load does see the new code (the archive really changed).
  FreeModules();
  EXPECT_NE(LoadModule("start")->code_size, size);
}

TEST_F(AsmVm, ResolveSearchesOwnFileFirstThenNewest) {
  const char* lib = ".function $f f\nf:\n  push_i %d\n  ret\n";
  char buf[128];
  std::snprintf(buf, sizeof buf, lib, 1);
  LoadSource(buf, "lib1");
  std::snprintf(buf, sizeof buf, lib, 2);
  LoadSource(buf, "lib2");
  main_->frames[0].code = nullptr;
  CodeAddress a = ResolveFunction(NameHash("$f@GLOBAL"));
  EXPECT_EQ(ModuleOfCode(a), ModuleList()) << "the newest module wins";
  // Code of lib1 finds lib1's own function.
  ScriptModule* lib1 = ModuleList()->next;
  main_->frames[0].code = lib1->code_block;
  EXPECT_EQ(ModuleOfCode(ResolveFunction(NameHash("$f@GLOBAL"))), lib1);
}

// A file without lines has no read-mark record: its line instruction clears the read flag in
// the thread's bottom frame and leaves it alone in a called function.
std::vector<int> g_flags;
TEST_F(AsmVm, LineWithoutReadMarksClearsTheFlagOnlyInTheBottomFrame) {
  static uint8_t bits[4];
  Hooks().readmark_record_for = [](const char*, int lines) {
    return lines ? reinterpret_cast<ReadMarkRecord*>(bits) : nullptr;
  };
  Hooks().readmark_test_and_set = [](ReadMarkRecord*, int) { return 1; };
  g_flags.clear();
  RegisterSystemCall(0x7E570002, [](int) {
    g_flags.push_back(TextReadFlag());
    ReturnInt(0);
  });
  RegisterSystemCall(0x7E570003, [](int) {
    SetTextReadFlag(1);
    ReturnInt(0);
  });
  ScriptModule* m = LoadSource(
      ".lines 0\n.entry main\n.function $f f\nmain:\n  line 1\n  sys_void 0x7E570002 0\n  call $f 0\n  pop\n"
      "  line 3\n  sys_void 0x7E570002 0\n  ret\nf:\n  sys_void 0x7E570003 0\n  line 2\n"
      "  sys_void 0x7E570002 0\n  push_i 0\n  ret\n");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->readmark, nullptr);
  SetTextReadFlag(1);
  main_->frames[0].code = m->code_block + m->entry;
  Run();
  EXPECT_EQ(g_flags, (std::vector<int>{0, 1, 0}));
  Hooks().readmark_record_for = nullptr;
  Hooks().readmark_test_and_set = nullptr;
}

TEST(ReadMark, LineInstructionSetsAndReportsTheBit) {
  struct Rec {
    uint8_t bits[4] = {};
  };
  static Rec rec;
  Hooks().readmark_record_for = [](const char*, int lines) { return lines ? reinterpret_cast<ReadMarkRecord*>(&rec) : nullptr; };
  Hooks().readmark_test_and_set = [](ReadMarkRecord* r, int line) {
    auto* x = reinterpret_cast<Rec*>(r);
    if (line < 0 || line >= 32) return -1;
    int old = (x->bits[line / 8] >> (line % 8)) & 1;
    x->bits[line / 8] |= uint8_t(1 << (line % 8));
    return old;
  };
  SetSandboxMode(true);
  ScriptThread* t = CreateThread(0);
  SetCurrentThread(t);
  std::vector<uint8_t> image;
  std::string error;
  ASSERT_TRUE(AssembleImage(".lines 20\n.entry m\nm:\n  line 9\n  ret\n", &image, &error));
  ScriptModule* m = LoadModuleFromMemory("marked", image.data(), image.size());
  t->frames[0].code = m->code_block + m->entry;
  RunThread(t);
  EXPECT_EQ(TextReadFlag(), 0);
  EXPECT_EQ(rec.bits[1], 2) << "line 9 is bit 1 of byte 1";
  ClearThreadStack(t);
  t->state = 0;
  t->frames[0].code = m->code_block + m->entry;
  RunThread(t);
  EXPECT_EQ(TextReadFlag(), 1);
  // A forced-read text naming the file makes any line read.
  rec.bits[1] = 0;
  SetForcedReadText("XX MARKED.VKO");
  ClearThreadStack(t);
  t->state = 0;
  t->frames[0].code = m->code_block + m->entry;
  RunThread(t);
  EXPECT_EQ(TextReadFlag(), 1);
  SetForcedReadText("");
  Hooks().readmark_record_for = nullptr;
  Hooks().readmark_test_and_set = nullptr;
  FreeAllThreads();
  FreeModules();
}

}  // namespace
}  // namespace vk::test

namespace vk::test {
namespace {

// Every fused run gives what its instructions give one by one.
TEST_F(AsmVm, FusedRunsMatchPlainExecution) {
  const char* ops[] = {"mul_i", "div_i", "mod_i", "add_i", "sub_i", "shr", "shl", "le_i",
                       "lt_i",  "ge_i",  "gt_i",  "eq_i",  "ne_i",  "xor", "and", "or"};
  const int32_t values[][2] = {{7, 3}, {-7, 2}, {5, 0}, {INT32_MIN, -1}, {0, 0}, {3, 33}, {-1, 1}};
  std::string src = ".entry main\nmain:\n  locals int int\n";
  int n = 0;
  for (const std::string op : ops)
    for (auto& v : values) {
      std::string a = std::to_string(v[0]), b = std::to_string(v[1]), id = std::to_string(n++);
      src += "  push_i " + a + "\n  set_i_pop int _0\n  push_i " + b + "\n  set_i_pop int _1\n";
      src += "  load int _0\n  push_i " + b + "\n  " + op + "\n  sys_void 0x7E570001 1\n";          // load, const
      src += "  load int _0\n  load int _1\n  " + op + "\n  sys_void 0x7E570001 1\n";              // load, load
      src += "  push_i " + a + "\n  push_i " + b + "\n  " + op + "\n  sys_void 0x7E570001 1\n";    // const
      src += "  push_i " + a + "\n  load int _1\n  " + op + "\n  sys_void 0x7E570001 1\n";         // top, load
      src += "  load int _0 postinc\n  push_i " + b + "\n  " + op + "\n  sys_void 0x7E570001 1\n";  // with a step
      src += "  load int _0\n  sys_void 0x7E570001 1\n";
      src += "  push_i 100\n  load int _0\n  push_i " + b + "\n  " + op + "\n  add_i\n  sys_void 0x7E570001 1\n";  // then +
      src += "  push_i 100\n  load int _1 predec\n  push_i " + b + "\n  " + op + "\n  sub_i\n  sys_void 0x7E570001 1\n";
      src += "  load int _1\n  push_i " + b + "\n  " + op + "\n  set_i_pop int _0\n  load int _0\n  sys_void 0x7E570001 1\n";
      src += "  push_i " + a + "\n  push_i " + b + "\n  " + op + "\n  set_i_pop int _1\n  load int _1\n  sys_void 0x7E570001 1\n";
      src += "  load int _0\n  push_i " + b + "\n  " + op + "\n  jf f" + id + "\n  push_i 1\n  sys_void 0x7E570001 1\nf" +
             id + ":\n";
    }
  src += "  ret\n";
  std::vector<int32_t> results[2];
  for (int fused = 0; fused < 2; ++fused) {
    SetFusion(fused == 1);
    FreeModules();
    ClearThreadStack(main_);
    main_->state = 0;
    g_record.clear();
    // Twice over the same module: the second time runs the rewritten code.
    for (int pass = 0; pass < 2; ++pass) {
      ScriptModule* m = pass == 0 ? LoadSource(src) : ModuleList();
      ClearThreadStack(main_);
      main_->state = 0;
      main_->frames[0].code = m->code_block + m->entry;
      Run();
      // The first run of "load int _0; push_i; op" (at offset 38) was fused or
      // not; the code block itself keeps its instructions.
      uint16_t first = ShadowCode(m)[38];
      EXPECT_EQ(first >= 0x0860 && first < 0x0900, fused == 1) << std::hex << first;
      EXPECT_EQ(ReadU16(m->code_block + 38), OP_LOAD);
    }
    results[fused] = g_record;
  }
  SetFusion(true);
  EXPECT_EQ(results[0].size(), results[1].size());
  EXPECT_EQ(results[0], results[1]);
}

TEST_F(AsmVm, FusedLoadAndReturnGivesTheValue) {
  for (int fused = 0; fused < 2; ++fused) {
    SetFusion(fused == 1);
    FreeModules();
    ClearThreadStack(main_);
    main_->state = 0;
    g_record.clear();
    for (int pass = 0; pass < 2; ++pass) {
      ScriptModule* m = pass == 0 ? LoadSource(".entry main\n.function $f f\nmain:\n  push_i 41\n  call $f 1\n"
                                               "  sys_void 0x7E570001 1\n  ret\nf:\n  params int\n  load int _-2\n  ret\n")
                                  : ModuleList();
      ClearThreadStack(main_);
      main_->state = 0;
      main_->frames[0].code = m->code_block + m->entry;
      Run();
    }
    EXPECT_EQ(g_record, (std::vector<int32_t>{41, 41})) << fused;
  }
  SetFusion(true);
}

TEST_F(AsmVm, InternalCodesInAFileAreUnknownOpcodes) {
  // A fused code written into a file is not run as one.
  int sp0 = Sp();
  RunSource(".entry main\nmain:\n  push_i 5\n  .word 0x0883\n  .byte 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n  ret\n");
  EXPECT_EQ(main_->state, 1);
  ASSERT_EQ(Sp(), sp0 + 1) << "the internal code ran as a fused run";
  EXPECT_EQ(Slot(0).i, 5);
}

}  // namespace
}  // namespace vk::test

namespace vk::test {
namespace {

// Forms whose variable is their own value slot (a local at the top of the
// stack); run under ./dev asan these catch a freed string being used.
TEST_F(AsmVm, CompoundFormsOnTheirOwnValueSlot) {
  const char* cases[] = {
      "  locals str\n  add_set_s str _0\n",
      "  locals str\n  add_set_s_pop str _0\n  push_i 1\n",
      "  locals sarr\n  push_i 0\n  eadd_s str _0 idx=1\n",
      "  locals sarr\n  push_i 0\n  eadd_s_pop str _0 idx=1\n  push_i 1\n",
      "  locals sarr\n  push_i 0\n  eset_s_pop str _0 idx=1\n  push_i 1\n",
      "  locals int\n  push_i 3\n  mul_set_i int _1\n",
  };
  for (const char* c : cases) {
    ClearThreadStack(main_);
    main_->state = 0;
    EXPECT_EQ(RunSource(std::string(".entry main\nmain:\n") + c + "  ret\n"), kRunEnded) << c;
    EXPECT_GE(Sp(), 1) << c;
  }
}

}  // namespace
}  // namespace vk::test
