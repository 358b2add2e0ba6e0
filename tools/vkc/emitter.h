// The code generator's view of the instruction set: opcode names, operand flags and the byte emitter with labels.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/bytecode.h"

namespace vk::vkc {

// The instructions the code generator writes, named after its own use of them; the numbers
// come from the engine's opcode table (core/opcodes.h).
namespace op {
constexpr uint16_t kMulI = OP_MUL_I, kMulF = OP_MUL_F, kDivI = OP_DIV_I, kDivF = OP_DIV_F, kModI = OP_MOD_I;
constexpr uint16_t kAddI = OP_ADD_I, kAddF = OP_ADD_F, kCat = OP_ADD_S, kSubI = OP_SUB_I, kSubF = OP_SUB_F;
constexpr uint16_t kShr = OP_SHR, kShl = OP_SHL;
constexpr uint16_t kLeI = OP_LE_I, kLtI = OP_LT_I, kGeI = OP_GE_I, kGtI = OP_GT_I;   // + 1 float, + 2 string
constexpr uint16_t kEqI = OP_EQ_I, kEqF = OP_EQ_F, kEqS = OP_EQ_S, kEqA = OP_EQ_AI;  // arrays: + element type
constexpr uint16_t kNeI = OP_NE_I, kNeA = OP_NE_AI;
constexpr uint16_t kXor = OP_XOR, kLogAnd = OP_LAND, kLogOr = OP_LOR, kAnd = OP_AND, kOr = OP_OR;
constexpr uint16_t kNot = OP_LNOT, kBitNot = OP_NOT, kNegI = OP_NEG_I, kNegF = OP_NEG_F;
// Assignment to a variable: the keep form; + type 0..5 for plain assignment; the pop form follows by kPopForm.
constexpr uint16_t kAssign = OP_SET_I;
constexpr uint16_t kMulAssignI = OP_MUL_SET_I, kMulAssignF = OP_MUL_SET_F, kDivAssignI = OP_DIV_SET_I;
constexpr uint16_t kDivAssignF = OP_DIV_SET_F, kModAssign = OP_MOD_SET_I, kAddAssignI = OP_ADD_SET_I;
constexpr uint16_t kAddAssignF = OP_ADD_SET_F, kCatAssign = OP_ADD_SET_S, kSubAssignI = OP_SUB_SET_I;
constexpr uint16_t kSubAssignF = OP_SUB_SET_F, kShlAssign = OP_SHL_SET, kShrAssign = OP_SHR_SET;
constexpr uint16_t kAndAssign = OP_AND_SET, kXorAssign = OP_XOR_SET, kOrAssign = OP_OR_SET;
constexpr uint16_t kPopForm = OP_SET_I_POP - OP_SET_I;
// Assignment to an array element, keep forms (+ element type 0..2 for plain assignment).
constexpr uint16_t kElemAssign = OP_ESET_I;
constexpr uint16_t kElemMulI = OP_EMUL_I, kElemMulF = OP_EMUL_F, kElemDivI = OP_EDIV_I, kElemDivF = OP_EDIV_F;
constexpr uint16_t kElemMod = OP_EMOD_I, kElemAddI = OP_EADD_I, kElemAddF = OP_EADD_F, kElemCat = OP_EADD_S;
constexpr uint16_t kElemSubI = OP_ESUB_I, kElemSubF = OP_ESUB_F, kElemShl = OP_ESHL, kElemShr = OP_ESHR;
constexpr uint16_t kElemAnd = OP_EAND, kElemXor = OP_EXOR, kElemOr = OP_EOR;
static_assert(OP_ESET_I_POP - OP_ESET_I == kPopForm, "element pop forms lie as far as variable pop forms");
// Loads and literals
constexpr uint16_t kPushInt = OP_PUSH_I, kPushString = OP_PUSH_S, kLoad = OP_LOAD, kPushFloat = OP_PUSH_F;
constexpr uint16_t kLoadElem = OP_LOAD_ELEM, kToInt = OP_FTOI, kToFloat = OP_ITOF, kPop = OP_POP;
// Control flow
constexpr uint16_t kJump = OP_JMP, kJumpTrue = OP_JT, kJumpFalse = OP_JF, kJumpTable = OP_JTAB;
constexpr uint16_t kSwitch = OP_SWITCH, kCaseNe = OP_CASE, kCaseNotLt = OP_CASE_LT, kCaseNotGt = OP_CASE_GT;
constexpr uint16_t kCaseNotGe = OP_CASE_GE, kCaseNotLe = OP_CASE_LE;
// Calls and frames
constexpr uint16_t kCall = OP_CALL, kCallDiscard = OP_CALL_VOID, kLocals = OP_LOCALS, kParams = OP_PARAMS;
constexpr uint16_t kReturn = OP_RET, kSys = OP_SYS, kSysDiscard = OP_SYS_VOID;
// Frame handlers, exits, resumes
constexpr uint16_t kOnDecide = OP_ON_A, kOnThird = OP_ON_C, kOnCancel = OP_ON_B, kOnInput = OP_ON_ALL;
constexpr uint16_t kInputOff = OP_OFF_ALL, kOnExit = OP_EXIT_SET, kExit = OP_EXIT, kOnReturn = OP_RESUME;
// Lines and story text
constexpr uint16_t kLine = OP_LINE, kText = OP_TEXT, kTextProc = OP_PROC, kTextCtrl = OP_CTRL;
}  // namespace op

// Variable-access flags: increment mode, unary operator, scope, value type, index count.
enum IncMode { kPlain = 0, kPreInc = 1, kPreDec = 2, kPostInc = 3, kPostDec = 4 };
enum UnaryMode { kNoUnary = 0, kNegate = 1, kLogicalNot = 2, kBitwiseNot = 3 };
constexpr uint16_t VarFlags(int scope, int type, int inc = kPlain, int unary = kNoUnary, int indices = 0) {
  return flags::Make(scope, type, inc, unary, indices);
}

struct Label {
  int id = -1;
  bool valid() const { return id >= 0; }
};

// The interface the code generator writes through.
class Emitter {
 public:
  virtual ~Emitter() = default;
  virtual Label NewLabel() = 0;
  virtual void Bind(Label label) = 0;
  virtual void Plain(uint16_t opcode) = 0;                            // no operands
  virtual void Int32(uint16_t opcode, int32_t value) = 0;             // i32
  virtual void Counted(uint16_t opcode, std::string_view bytes) = 0;  // i16 n, n bytes
  virtual void Variable(uint16_t opcode, uint16_t flags, uint32_t hash, int16_t hint) = 0;
  virtual void Jump(uint16_t opcode, Label target) = 0;                   // rel
  virtual void Table(const std::vector<Label>& targets) = 0;              // computed jump
  virtual void Call(uint16_t opcode, uint32_t hash, int16_t argc) = 0;    // hash, i32 cache 0, i16 argc
  virtual void System(uint16_t opcode, uint32_t hash, int16_t argc) = 0;  // hash, i16 argc
  virtual void Line(int16_t line) = 0;
  virtual size_t size() const = 0;
};

// The emitter over the engine's code writer; jump displacements are filled in by Finish.
class ByteEmitter : public Emitter {
 public:
  Label NewLabel() override { return Label{w_.NewLabel()}; }
  void Bind(Label label) override { w_.Bind(label.id); }
  void Plain(uint16_t opcode) override { w_.Op(opcode); }
  void Int32(uint16_t opcode, int32_t value) override {
    w_.Op(opcode);
    w_.U32(uint32_t(value));
  }
  void Counted(uint16_t opcode, std::string_view bytes) override { w_.Types(opcode, bytes); }
  void Variable(uint16_t opcode, uint16_t flags, uint32_t hash, int16_t hint) override {
    w_.Var(opcode, flags, hash, hint);
  }
  void Jump(uint16_t opcode, Label target) override { w_.Jump(opcode, target.id); }
  void Table(const std::vector<Label>& targets) override {
    w_.Op(op::kJumpTable);
    w_.U16(uint16_t(targets.size()));
    for (Label l : targets) w_.Rel(l.id);  // each measured from the end of its own entry
  }
  void Call(uint16_t opcode, uint32_t hash, int16_t argc) override { w_.Call(opcode, hash, argc); }
  void System(uint16_t opcode, uint32_t hash, int16_t argc) override { w_.Sys(opcode, hash, argc); }
  void Line(int16_t line) override { w_.Line(line); }
  size_t size() const override { return w_.Offset(); }
  // Resolves every jump; false when a label was never bound.
  bool Finish() { return w_.Finish(); }
  const std::vector<uint8_t>& code() const { return w_.Code(); }

 private:
  CodeWriter w_;
};

}  // namespace vk::vkc
