// Table-driven tests of the opcodes: stack effects and result values.
#include <cmath>
#include <cstring>

#include "vm_fixture.h"

namespace vk::test {
namespace {

// Runs single opcodes on the script machine and compares what they leave on the stack with tables
// of expected values. A V holds one typed operand or result, and Emit turns it into the push for
// its type. The parameterised tests build a program from pushes, the opcode and OP_RET, load it
// through the VmTest fixture, run it and read Slot(0). The stack pointer is read between loading
// and running, so its change is the program's own effect. The type tags here are compared directly
// with those of ScriptValue, so both numberings must agree.
struct V {
  int type;  // 0 int, 1 float, 2 string
  int32_t i = 0;
  float f = 0;
  const char* s = nullptr;
};
V I(int32_t x) { return {0, x}; }
V F(float x) { return {1, 0, x}; }
V S(const char* x) { return {2, 0, 0, x}; }

void Emit(CodeWriter& w, const V& v) {
  if (v.type == 0) w.PushInt(v.i);
  else if (v.type == 1) w.PushFloat(v.f);
  else w.PushString(v.s);
}

struct BinaryCase {
  uint16_t op;
  V l, r, want;
};

class BinaryOps : public VmTest, public ::testing::WithParamInterface<BinaryCase> {};

TEST_P(BinaryOps, ResultAndStackEffect) {
  const BinaryCase& c = GetParam();
  CodeWriter w;
  Emit(w, c.l);
  // The right operand is pushed last and lies on top: the row 7, 2 of OP_DIV_I gives 3, which is
  // left divided by right.
  Emit(w, c.r);
  w.Op(c.op);
  w.Op(OP_RET);
  Load(w);
  int sp0 = Sp();
  EXPECT_EQ(Run(), kRunEnded);
  // Two pushes and one operator make a net gain of one slot. The assertion stops the test before
  // Slot(0) is read from a stack of the wrong height.
  ASSERT_EQ(Sp(), sp0 + 1) << "a binary operator leaves one slot";
  const ScriptValue& top = Slot(0);
  EXPECT_EQ(top.type, c.want.type);
  if (c.want.type == 0) EXPECT_EQ(top.i, c.want.i);
  else if (c.want.type == 1) EXPECT_FLOAT_EQ(top.f, c.want.f);
  else EXPECT_EQ(StringView(top.s), c.want.s);
}

// Shift counts wrap at 32: 33 acts as 1, so -8 becomes -4, and 36 acts as 4, so 1 becomes 16.
// Integer division drops the fraction towards zero, and a zero divisor gives 70000, or 0 for the
// remainder. True is not one value for all comparisons: OP_GE_I, OP_LT_F and OP_GE_F give -1 where
// the others give 1, so these rows must not be evened out.
INSTANTIATE_TEST_SUITE_P(
    Table, BinaryOps,
    ::testing::Values(
        BinaryCase{OP_MUL_I, I(6), I(7), I(42)}, BinaryCase{OP_DIV_I, I(7), I(2), I(3)},
        BinaryCase{OP_DIV_I, I(-7), I(2), I(-3)}, BinaryCase{OP_DIV_I, I(7), I(0), I(70000)},
        BinaryCase{OP_DIV_I, I(INT32_MIN), I(-1), I(INT32_MIN)}, BinaryCase{OP_MOD_I, I(7), I(0), I(0)},
        BinaryCase{OP_MOD_I, I(-7), I(3), I(-1)}, BinaryCase{OP_MOD_I, I(INT32_MIN), I(-1), I(0)},
        BinaryCase{OP_ADD_I, I(INT32_MAX), I(1), I(INT32_MIN)}, BinaryCase{OP_SUB_I, I(3), I(5), I(-2)},
        BinaryCase{OP_SHR, I(-8), I(33), I(-4)}, BinaryCase{OP_SHL, I(1), I(36), I(16)},
        BinaryCase{OP_LE_I, I(2), I(2), I(1)}, BinaryCase{OP_LT_I, I(2), I(3), I(1)},
        BinaryCase{OP_GE_I, I(3), I(2), I(-1)}, BinaryCase{OP_GE_I, I(1), I(2), I(0)},
        BinaryCase{OP_GT_I, I(3), I(2), I(1)}, BinaryCase{OP_EQ_I, I(3), I(3), I(1)},
        BinaryCase{OP_NE_I, I(3), I(3), I(0)}, BinaryCase{OP_XOR, I(6), I(3), I(5)},
        BinaryCase{OP_LAND, I(2), I(0), I(0)}, BinaryCase{OP_LAND, I(2), I(5), I(1)},
        BinaryCase{OP_LOR, I(0), I(7), I(1)}, BinaryCase{OP_AND, I(6), I(3), I(2)},
        BinaryCase{OP_OR, I(6), I(3), I(7)},
        // Float operators read each operand by its type and give a float.
        BinaryCase{OP_MUL_F, F(1.5f), I(2), F(3.0f)}, BinaryCase{OP_DIV_F, F(7.0f), F(0.0f), F(700000.0f)},
        BinaryCase{OP_ADD_F, I(1), F(0.5f), F(1.5f)}, BinaryCase{OP_SUB_F, F(1.0f), F(0.25f), F(0.75f)},
        BinaryCase{OP_LT_F, F(3.0f), F(4.0f), I(-1)}, BinaryCase{OP_LE_F, F(4.0f), F(4.0f), I(1)},
        BinaryCase{OP_GE_F, F(4.0f), F(3.0f), I(-1)}, BinaryCase{OP_GT_F, F(4.0f), F(3.0f), I(1)},
        BinaryCase{OP_EQ_F, F(2.0f), I(2), I(1)}, BinaryCase{OP_NE_F, F(2.0f), F(2.5f), I(1)},
        // Strings compare without regard to case and give integers.
        BinaryCase{OP_EQ_S, S("ABC"), S("abc"), I(1)}, BinaryCase{OP_NE_S, S("ABC"), S("abd"), I(1)},
        BinaryCase{OP_LT_S, S("abc"), S("ABD"), I(1)}, BinaryCase{OP_GE_S, S("b"), S("A"), I(1)},
        BinaryCase{OP_LE_S, S("b"), S("A"), I(0)}, BinaryCase{OP_GT_S, S("b"), S("A"), I(1)},
        BinaryCase{OP_ADD_S, S("ab"), S("cd"), S("abcd")}, BinaryCase{OP_ADD_S, S(""), S(""), S("")}));

struct UnaryCase {
  uint16_t op;
  V in, want;
};
class UnaryOps : public VmTest, public ::testing::WithParamInterface<UnaryCase> {};

TEST_P(UnaryOps, Result) {
  const UnaryCase& c = GetParam();
  CodeWriter w;
  Emit(w, c.in);
  w.Op(c.op);
  w.Op(OP_RET);
  Load(w);
  int sp0 = Sp();
  Run();
  // The operand's slot is replaced by the result, so the height is that of one push. The OP_NOP
  // row fits too, as its 9 just stays.
  ASSERT_EQ(Sp(), sp0 + 1);
  EXPECT_EQ(Slot(0).type, c.want.type);
  if (c.want.type == 0) EXPECT_EQ(Slot(0).i, c.want.i);
  else EXPECT_FLOAT_EQ(Slot(0).f, c.want.f);
}

// OP_LNOT is logical (5 gives 0) while OP_NOT flips bits (0 gives -1). OP_FTOI cuts towards zero,
// and a float beyond the integer range gives INT32_MIN.
INSTANTIATE_TEST_SUITE_P(Table, UnaryOps,
                         ::testing::Values(UnaryCase{OP_LNOT, I(0), I(1)}, UnaryCase{OP_LNOT, I(5), I(0)},
                                           UnaryCase{OP_NOT, I(0), I(-1)}, UnaryCase{OP_NEG_I, I(5), I(-5)},
                                           UnaryCase{OP_NEG_F, F(2.5f), F(-2.5f)}, UnaryCase{OP_FTOI, F(-2.75f), I(-2)},
                                           UnaryCase{OP_FTOI, F(1e20f), I(INT32_MIN)}, UnaryCase{OP_ITOF, I(3), F(3.0f)},
                                           UnaryCase{OP_NOP, I(9), I(9)}));

TEST_F(VmTest, EmptyStringHasLengthOne) {
  CodeWriter w;
  w.PushString("");
  w.PushString("");
  w.Op(OP_ADD_S);
  w.Op(OP_RET);
  Load(w);
  Run();
  ASSERT_EQ(Slot(0).type, kTypeString);
  // Joining two empty strings gives 1 and not 2, so a join must not add an extra unit for each
  // operand.
  EXPECT_EQ(Slot(0).s->length, 1);
}

TEST_F(VmTest, UnknownOpcodeIsSkipped) {
  CodeWriter w;
  w.PushInt(4);
  w.Op(0x0777);
  w.PushInt(5);
  w.Op(OP_ADD_I);
  w.Op(OP_RET);
  Load(w);
  Run();
  // The sum is 9 only if the unknown opcode, placed between the two pushes, leaves the 4 on the
  // stack and does not swallow the push that follows it.
  EXPECT_EQ(Slot(0).i, 9);
}

}  // namespace
}  // namespace vk::test
