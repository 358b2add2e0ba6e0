// The code generator's view of the instruction set: opcode names, operand flags and the byte emitter with labels.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vk::vkc {

// Opcode numbers. The code generator names every instruction through these constants only,
// so that the numbers have one place in the compiler.
namespace op {
constexpr uint16_t kMulI = 0x0100, kMulF = 0x0101, kDivI = 0x0108, kDivF = 0x0109, kModI = 0x0110;
constexpr uint16_t kAddI = 0x0118, kAddF = 0x0119, kCat = 0x011A, kSubI = 0x0120, kSubF = 0x0121;
constexpr uint16_t kShr = 0x0128, kShl = 0x0130;
constexpr uint16_t kLeI = 0x0138, kLeF = 0x0139, kLeS = 0x013A;
constexpr uint16_t kLtI = 0x0140, kLtF = 0x0141, kLtS = 0x0142;
constexpr uint16_t kGeI = 0x0148, kGeF = 0x0149, kGeS = 0x014A;
constexpr uint16_t kGtI = 0x0150, kGtF = 0x0151, kGtS = 0x0152;
constexpr uint16_t kEqI = 0x0158, kEqF = 0x0159, kEqS = 0x015A, kEqA = 0x015B;  // + 0..2 by element type
constexpr uint16_t kNeI = 0x0160, kNeF = 0x0161, kNeS = 0x0162, kNeA = 0x0163;  // + 0..2 by element type
constexpr uint16_t kXor = 0x0168, kLogAnd = 0x0170, kLogOr = 0x0178, kAnd = 0x0180, kOr = 0x0188;
constexpr uint16_t kNot = 0x0190, kBitNot = 0x0198, kNegI = 0x01A0, kNegF = 0x01A1;
// Assignment to a variable: keep form; the pop form is 0x60 higher.
constexpr uint16_t kAssign = 0x01B0;  // + type 0..5
constexpr uint16_t kMulAssignI = 0x01B8, kMulAssignF = 0x01B9, kDivAssignI = 0x01C0, kDivAssignF = 0x01C1;
constexpr uint16_t kModAssign = 0x01C8, kAddAssignI = 0x01D0, kAddAssignF = 0x01D1, kCatAssign = 0x01D2;
constexpr uint16_t kSubAssignI = 0x01D8, kSubAssignF = 0x01D9, kShlAssign = 0x01E0, kShrAssign = 0x01E8;
constexpr uint16_t kAndAssign = 0x01F0, kXorAssign = 0x01F8, kOrAssign = 0x0200;
constexpr uint16_t kPopForm = 0x0060;
// Assignment to an array element: keep form; the pop form is 0x60 higher.
constexpr uint16_t kElemAssign = 0x0270;  // + element type 0..2
constexpr uint16_t kElemMulI = 0x0278, kElemMulF = 0x0279, kElemDivI = 0x0280, kElemDivF = 0x0281;
constexpr uint16_t kElemMod = 0x0288, kElemAddI = 0x0290, kElemAddF = 0x0291, kElemCat = 0x0292;
constexpr uint16_t kElemSubI = 0x0298, kElemSubF = 0x0299, kElemShl = 0x02A0, kElemShr = 0x02A8;
constexpr uint16_t kElemAnd = 0x02B0, kElemXor = 0x02B8, kElemOr = 0x02C0;
// Loads and literals
constexpr uint16_t kPushInt = 0x0800, kPushString = 0x0801, kLoad = 0x0802, kPushFloat = 0x0803;
constexpr uint16_t kLoadElem = 0x0837, kToInt = 0x083E, kToFloat = 0x083F, kPop = 0x082F;
// Control flow
constexpr uint16_t kJump = 0x082C, kJumpTrue = 0x082D, kJumpFalse = 0x082E, kJumpTable = 0x0850;
constexpr uint16_t kSwitch = 0x0830, kCaseNe = 0x0831, kCaseNotLt = 0x0832, kCaseNotGt = 0x0833;
constexpr uint16_t kCaseNotGe = 0x0838, kCaseNotLe = 0x0839;
// Calls and frames
constexpr uint16_t kCall = 0x080F, kCallDiscard = 0x0810, kLocals = 0x0829, kParams = 0x0836, kReturn = 0x082B;
constexpr uint16_t kSys = 0x0834, kSysDiscard = 0x0835;
// Frame handlers, exits, resumes
constexpr uint16_t kOnDecide = 0x083B, kOnThird = 0x083C, kOnCancel = 0x083D, kOnInput = 0x0843;
constexpr uint16_t kInputOff = 0x0844, kOnExit = 0x0845, kExit = 0x0846, kOnReturn = 0x0847;
// Lines and story text
constexpr uint16_t kLine = 0x083A, kText = 0x0840, kTextProc = 0x0841, kTextCtrl = 0x0842;
}  // namespace op

// Variable-access flags: increment mode, unary operator, scope, value type, index count.
enum IncMode { kPlain = 0, kPreInc = 1, kPreDec = 2, kPostInc = 3, kPostDec = 4 };
enum UnaryMode { kNoUnary = 0, kNegate = 1, kLogicalNot = 2, kBitwiseNot = 3 };
constexpr uint16_t VarFlags(int scope, int type, int inc = kPlain, int unary = kNoUnary, int indices = 0) {
  return uint16_t((inc & 7) | ((unary & 3) << 3) | ((scope & 7) << 5) | ((type & 7) << 8) | ((indices & 3) << 11));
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
  virtual void Plain(uint16_t opcode) = 0;                                    // no operands
  virtual void Int32(uint16_t opcode, int32_t value) = 0;                     // i32
  virtual void Counted(uint16_t opcode, std::string_view bytes) = 0;          // i16 n, n bytes
  virtual void Variable(uint16_t opcode, uint16_t flags, uint32_t hash, int16_t hint) = 0;
  virtual void Jump(uint16_t opcode, Label target) = 0;                       // rel
  virtual void Table(const std::vector<Label>& targets) = 0;                  // computed jump
  virtual void Call(uint16_t opcode, uint32_t hash, int16_t argc) = 0;        // hash, i32 cache 0, i16 argc
  virtual void System(uint16_t opcode, uint32_t hash, int16_t argc) = 0;      // hash, i16 argc
  virtual void Line(int16_t line) = 0;
  virtual size_t size() const = 0;
};

// Writes the little-endian byte stream; jump displacements are filled in by Finish.
class ByteEmitter : public Emitter {
 public:
  Label NewLabel() override;
  void Bind(Label label) override;
  void Plain(uint16_t opcode) override;
  void Int32(uint16_t opcode, int32_t value) override;
  void Counted(uint16_t opcode, std::string_view bytes) override;
  void Variable(uint16_t opcode, uint16_t flags, uint32_t hash, int16_t hint) override;
  void Jump(uint16_t opcode, Label target) override;
  void Table(const std::vector<Label>& targets) override;
  void Call(uint16_t opcode, uint32_t hash, int16_t argc) override;
  void System(uint16_t opcode, uint32_t hash, int16_t argc) override;
  void Line(int16_t line) override;
  size_t size() const override { return code_.size(); }
  bool bound(Label label) const { return label.valid() && labels_[label.id] >= 0; }
  // Resolves every jump; false when a label was never bound.
  bool Finish();
  const std::vector<uint8_t>& code() const { return code_; }

 private:
  void U16(uint16_t v);
  void U32(uint32_t v);
  std::vector<uint8_t> code_;
  std::vector<long> labels_;
  struct Fixup {
    size_t at;
    int label;
  };
  std::vector<Fixup> fixups_;
};

}  // namespace vk::vkc
