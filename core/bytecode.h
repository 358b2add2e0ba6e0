// Reading and writing instructions of the code block: opcode information, operand layout, decoder and encoder.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/opcodes.h"

namespace vk {

enum class Sig : uint8_t { NONE, INT, FLOAT, BYTES, VAR, REL, TABLE, CALL, SYS, TYPES, LINE };

enum Opcode : uint16_t {
#define VK_OP_ENUM(code, name, mn, sig, doc) OP_##name = code,
  VK_OPCODE_TABLE(VK_OP_ENUM)
#undef VK_OP_ENUM
};

struct OpcodeInfo {
  uint16_t code;
  const char* mnemonic;
  Sig sig;
  const char* effect;
};

// Every opcode in table order, and lookups (null when unknown).
const OpcodeInfo* OpcodeList(int* count);
const OpcodeInfo* FindOpcode(uint16_t code);
const OpcodeInfo* FindOpcodeByMnemonic(std::string_view mnemonic);
// Size of the fixed operands of a signature (BYTES, TABLE, TYPES: the i16 count only).
int FixedOperandSize(Sig sig);

// Variable-access flags.
namespace flags {
constexpr int IncrMode(uint16_t f) { return f & 7; }
constexpr int Unary(uint16_t f) { return (f >> 3) & 3; }
constexpr int Scope(uint16_t f) { return (f >> 5) & 7; }
constexpr int Type(uint16_t f) { return (f >> 8) & 7; }
constexpr int IndexCount(uint16_t f) { return (f >> 11) & 3; }
constexpr uint16_t Make(int scope, int type, int incr = 0, int unary = 0, int indices = 0) {
  return uint16_t((incr & 7) | ((unary & 3) << 3) | ((scope & 7) << 5) | ((type & 7) << 8) | ((indices & 3) << 11));
}
}  // namespace flags

inline uint16_t ReadU16(const uint8_t* p) { uint16_t v; std::memcpy(&v, p, 2); return v; }
inline int16_t ReadI16(const uint8_t* p) { int16_t v; std::memcpy(&v, p, 2); return v; }
inline uint32_t ReadU32(const uint8_t* p) { uint32_t v; std::memcpy(&v, p, 4); return v; }
inline int32_t ReadI32(const uint8_t* p) { int32_t v; std::memcpy(&v, p, 4); return v; }
inline void WriteU16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
inline void WriteU32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// One decoded instruction. Offsets are relative to the start of the code block.
struct Instruction {
  uint32_t offset = 0;
  uint32_t size = 0;           // opcode + operands
  uint16_t code = 0;
  const OpcodeInfo* info = nullptr;  // null for an unknown opcode (size 2)
  uint16_t flags = 0;          // VAR
  uint32_t hash = 0;           // VAR, CALL, SYS
  int32_t value = 0;           // INT / FLOAT bits, VAR hint, CALL cache, LINE
  int32_t count = 0;           // CALL / SYS argc
  std::vector<int64_t> targets;  // REL, TABLE: absolute target offsets
  std::string bytes;           // BYTES, TYPES
};

// Decodes the instruction at `offset`. False when it does not fit in the block.
bool DecodeInstruction(const uint8_t* block, uint32_t size, uint32_t offset, Instruction& out);

// Builds a code block. Jumps name label ids; Finish() patches their displacements.
class CodeWriter {
 public:
  uint32_t Offset() const { return uint32_t(code_.size()); }
  int NewLabel();
  void Bind(int label);        // the label is here
  bool IsBound(int label) const { return label_offsets_[size_t(label)] >= 0; }
  int64_t LabelOffset(int label) const { return label_offsets_[size_t(label)]; }
  void Op(uint16_t code) { U16(code); }
  void U16(uint16_t v) { uint8_t b[2]; WriteU16(b, v); code_.insert(code_.end(), b, b + 2); }
  void U32(uint32_t v) { uint8_t b[4]; WriteU32(b, v); code_.insert(code_.end(), b, b + 4); }
  void Bytes(std::string_view b) { code_.insert(code_.end(), b.begin(), b.end()); }
  void Rel(int label);              // a displacement to a label
  void RelRaw(int32_t displacement) { U32(uint32_t(displacement)); }
  // Convenience encoders for the instruction forms.
  void PushInt(int32_t v) { Op(OP_PUSH_I); U32(uint32_t(v)); }
  void PushFloat(float v) { uint32_t b; std::memcpy(&b, &v, 4); Op(OP_PUSH_F); U32(b); }
  void PushString(std::string_view cp932);  // NUL appended
  void Var(uint16_t code, uint16_t fl, uint32_t hash, int16_t hint) { Op(code); U16(fl); U32(hash); U16(uint16_t(hint)); }
  void Jump(uint16_t code, int label) { Op(code); Rel(label); }
  void Call(uint16_t code, uint32_t hash, int16_t argc) { Op(code); U32(hash); U32(0); U16(uint16_t(argc)); }
  void Sys(uint16_t code, uint32_t hash, int16_t argc) { Op(code); U32(hash); U16(uint16_t(argc)); }
  void Types(uint16_t code, std::string_view types) { Op(code); U16(uint16_t(types.size())); Bytes(types); }
  void Line(int16_t line) { Op(OP_LINE); U16(uint16_t(line)); }
  // Patches every displacement; false (with the label id) when one is unbound.
  bool Finish(int* unbound_label = nullptr);
  const std::vector<uint8_t>& Code() const { return code_; }

 private:
  std::vector<uint8_t> code_;
  std::vector<int64_t> label_offsets_;
  struct Fixup { uint32_t at; int label; };
  std::vector<Fixup> fixups_;
};

// A whole script object file.
struct ObjectFile {
  bool scrambled = false;
  uint32_t entry = 0xFFFFFFFFu;
  uint32_t line_count = 0;
  std::vector<std::pair<uint32_t, uint32_t>> functions;  // (name hash, offset)
  std::vector<uint8_t> code;
};
std::vector<uint8_t> WriteObjectFile(const ObjectFile& obj);
// Parses a file image; false with a reason when it is short or the magic is wrong.
bool ReadObjectFile(const uint8_t* data, size_t size, ObjectFile& out, std::string* error = nullptr);

extern const char kObjectMagic[16];
extern const char kScrambledMagic[16];

}  // namespace vk
