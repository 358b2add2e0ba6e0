// Calls, returns, parameters and the system-call dispatcher.
#include "vm_fixture.h"

namespace vk::test {
namespace {

const uint32_t kSub = NameHash("$sub@GLOBAL");

// Entry: sub(10, 3) twice, results added; the function returns a - b where
// a is the first argument (the top slot when the call starts).
CodeWriter SubProgram(uint32_t* call_at) {
  CodeWriter w;
  int fn = w.NewLabel();
  for (int k = 0; k < 2; ++k) {
    w.PushInt(3);   // second argument
    w.PushInt(10);  // first argument (top)
    if (k == 0) *call_at = w.Offset();
    w.Call(OP_CALL, kSub, 2);
  }
  w.Op(OP_ADD_I);
  w.Op(OP_RET);
  w.Bind(fn);
  w.Types(OP_PARAMS, std::string("\0\0", 2));
  w.Var(OP_LOAD, flags::Make(kScopeLocal, kTypeInt), 0, -2);  // first argument
  w.Var(OP_LOAD, flags::Make(kScopeLocal, kTypeInt), 0, -3);  // second argument
  w.Op(OP_SUB_I);
  w.Op(OP_RET);
  EXPECT_TRUE(w.Finish());
  return w;
}

TEST_F(VmTest, CallReturnsResultAndCachesTarget) {
  uint32_t call_at = 0;
  CodeWriter w = SubProgram(&call_at);
  uint32_t fn_offset = uint32_t(w.Code().size()) - (2 + 2 + 2 + 10 + 10 + 2 + 2);
  ScriptModule* m = Load(w, "test", 0, {{kSub, fn_offset}});
  int sp0 = Sp();
  EXPECT_EQ(Run(), kRunEnded);
  ASSERT_EQ(Sp(), sp0 + 1);
  EXPECT_EQ(Slot(0).i, 14);
  EXPECT_EQ(main_->frame_index, 0);
  uint32_t cache = ReadU32(m->code_block + call_at + 6);
  EXPECT_NE(cache, 0u) << "the cache operand is rewritten in the code block";
  EXPECT_EQ(CallTargetOfToken(cache), m->code_block + fn_offset);
}

TEST_F(VmTest, ResolvedCallIgnoresLaterDefinitions) {
  uint32_t call_at = 0;
  CodeWriter w = SubProgram(&call_at);
  uint32_t fn_offset = uint32_t(w.Code().size()) - 30;
  ScriptModule* m = Load(w, "test", 0, {{kSub, fn_offset}});
  Run();
  // A newer module defining the same function (returning 99) does not change
  // the resolved call of the first file.
  CodeWriter other;
  other.PushInt(99);
  other.Op(OP_RET);
  auto img = Image(other, 0xFFFFFFFF, 0, {{kSub, 0}});
  ASSERT_NE(LoadModuleFromMemory("other", img.data(), img.size()), nullptr);
  ClearThreadStack(main_);
  main_->state = 0;
  main_->frames[0].code = m->code_block;
  Run();
  EXPECT_EQ(Slot(0).i, 14);
}

TEST_F(VmTest, MissingParametersRunOnDefaults) {
  CodeWriter w;
  int fn = w.NewLabel();
  w.Call(OP_CALL, kSub, 0);
  w.Op(OP_RET);
  w.Bind(fn);
  w.Types(OP_PARAMS, std::string("\0\2", 2));
  w.Var(OP_LOAD, flags::Make(kScopeLocal, kTypeInt), 0, -2);
  w.Op(OP_RET);
  ASSERT_TRUE(w.Finish());
  Load(w, "test", 0, {{kSub, uint32_t(w.LabelOffset(fn))}});
  int sp0 = Sp();
  Run();
  ASSERT_EQ(Sp(), sp0 + 1);
  EXPECT_EQ(Slot(0).type, kTypeInt);
  EXPECT_EQ(Slot(0).i, 0);
}

void AddTwo(int argc) { ReturnInt(ArgInt(0) + ArgInt(1) + ArgInt(5)); }
void WaitTwice(int argc) {
  CallFrame& f = CurrentFrame();
  if (++f.wake_frame < 3) {
    WaitAgain();
    return;
  }
  f.wake_frame = 0;
  ReturnInt(ArgInt(0) * 100 + ArgInt(1) * 10 + ArgInt(2));
}

TEST_F(VmTest, SystemCallKeepFormsSettleTheStack) {
  RegisterSystemCall(0x12345678, AddTwo);
  CodeWriter w;
  w.PushInt(7);  // a slot below the call that must stay
  w.PushInt(2);
  w.PushInt(40);
  w.Sys(OP_SYS, 0x12345678, 2);  // keep: one result replaces the arguments
  w.PushInt(1);
  w.PushInt(1);
  w.Sys(OP_SYS_VOID, 0x12345678, 2);  // discard: the stack is as before the arguments
  w.Op(OP_RET);
  Load(w);
  int sp0 = Sp();
  Run();
  ASSERT_EQ(Sp(), sp0 + 2);
  EXPECT_EQ(Slot(0).i, 42);
  EXPECT_EQ(Slot(1).i, 7);
}

TEST_F(VmTest, WaitingCallKeepsArgumentsAcrossTurns) {
  RegisterSystemCall(0x22222222, WaitTwice, SystemCallKind::Waiting);
  CodeWriter w;
  w.PushInt(3);
  w.PushInt(2);
  w.PushInt(1);
  w.Sys(OP_SYS, 0x22222222, 3);
  w.Op(OP_RET);
  Load(w);
  int sp0 = Sp();
  EXPECT_EQ(Run(), kRunYield);
  EXPECT_EQ(Sp(), sp0 + 3);
  EXPECT_EQ(Run(), kRunYield);
  EXPECT_EQ(Sp(), sp0 + 3);
  EXPECT_EQ(Run(), kRunEnded);
  ASSERT_EQ(Sp(), sp0 + 1);
  EXPECT_EQ(Slot(0).i, 123);
}

TEST_F(VmTest, UnknownSystemCallGivesZero) {
  CodeWriter w;
  w.PushInt(5);
  w.Sys(OP_SYS, 0x0BADF00D, 1);
  w.Op(OP_RET);
  Load(w);
  int sp0 = Sp();
  Run();
  ASSERT_EQ(Sp(), sp0 + 1);
  EXPECT_EQ(Slot(0).i, 0);
}

// Sizes a script takes from its variables (which a damaged or hostile save sets) cannot ask for more
// elements than the limit: such an array is refused and a one-element array stands in.
TEST_F(VmTest, ArraysLargerThanTheLimitAreRefused) {
  struct Case {
    int kind, d0, d1, d2;
    int64_t count;
  } cases[] = {
      {0, 1, 1000, 1000, 1000000},
      {0, 1, 4096, 4097, 1},  // just over the limit (128 MB)
      {2, 1, 3, 2, 6},
      {2, 1, 2048, 2049, 1},        // strings: a quarter of that
      {1, 32768, 32768, 32768, 1},  // the product passes 32 bits
      {0, -5, 0, 3, 3},             // counts below 1 count as 1
  };
  for (const Case& c : cases) {
    ArrayObject* a = NewArray(c.kind, c.d0, c.d1, c.d2);
    EXPECT_EQ(a->count, c.count) << c.d0 << "x" << c.d1 << "x" << c.d2;
    EXPECT_EQ(int64_t(a->dim0) * a->dim1 * a->dim2, a->count);
    ReleaseArray(a, c.kind + kTypeIntArray);
  }
}

}  // namespace
}  // namespace vk::test
