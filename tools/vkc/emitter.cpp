// The byte emitter: opcodes and operands in little-endian order, jumps resolved once their labels are bound.
#include "tools/vkc/emitter.h"

namespace vk::vkc {

// Builds bytecode in one growing byte vector, with multi-byte values stored low byte first by U16
// and U32. A label is an index into labels_, which holds -1 until Bind records the current code
// size. Jumps and table entries write four zero bytes and queue a fixup naming their label, so a
// label may be used before it is bound. Finish patches those bytes and must come after the last
// Bind.
void ByteEmitter::U16(uint16_t v) {
  code_.push_back(uint8_t(v));
  code_.push_back(uint8_t(v >> 8));
}

void ByteEmitter::U32(uint32_t v) {
  for (int i = 0; i < 4; ++i) code_.push_back(uint8_t(v >> (8 * i)));
}

Label ByteEmitter::NewLabel() {
  labels_.push_back(-1);
  return Label{int(labels_.size() - 1)};
}

void ByteEmitter::Bind(Label label) { labels_[label.id] = long(code_.size()); }

void ByteEmitter::Plain(uint16_t opcode) { U16(opcode); }

void ByteEmitter::Int32(uint16_t opcode, int32_t value) {
  U16(opcode);
  U32(uint32_t(value));
}

void ByteEmitter::Counted(uint16_t opcode, std::string_view bytes) {
  U16(opcode);
  U16(uint16_t(bytes.size()));
  code_.insert(code_.end(), bytes.begin(), bytes.end());
}

void ByteEmitter::Variable(uint16_t opcode, uint16_t flags, uint32_t hash, int16_t hint) {
  U16(opcode);
  U16(flags);
  U32(hash);
  U16(uint16_t(hint));
}

void ByteEmitter::Jump(uint16_t opcode, Label target) {
  U16(opcode);
  // Recorded between the opcode and the placeholder, so that the fixup points at the displacement
  // and not at the instruction.
  fixups_.push_back({code_.size(), target.id});
  U32(0);
}

void ByteEmitter::Table(const std::vector<Label>& targets) {
  U16(op::kJumpTable);
  U16(uint16_t(targets.size()));
  for (Label l : targets) {
    fixups_.push_back({code_.size(), l.id});
    U32(0);
  }
}

void ByteEmitter::Call(uint16_t opcode, uint32_t hash, int16_t argc) {
  U16(opcode);
  U32(hash);
  U32(0);  // call-target cache, filled by the interpreter
  U16(uint16_t(argc));
}

void ByteEmitter::System(uint16_t opcode, uint32_t hash, int16_t argc) {
  U16(opcode);
  U32(hash);
  U16(uint16_t(argc));
}

void ByteEmitter::Line(int16_t line) {
  U16(op::kLine);
  U16(uint16_t(line));
}

bool ByteEmitter::Finish() {
  bool ok = true;
  for (const Fixup& f : fixups_) {
    long target = labels_[f.label];
    // An unbound label keeps its zero placeholder and makes the result false, while the other
    // fixups are still patched.
    if (target < 0) {
      ok = false;
      continue;
    }
    // Displacements count from the end of the displacement itself.
    uint32_t rel = uint32_t(int32_t(target - long(f.at + 4)));
    // A displacement at offset 2 with its label at 10 gets 10 - 6 = 4; with the label at 0 it gets
    // -6, stored as FA FF FF FF.
    for (int i = 0; i < 4; ++i) code_[f.at + i] = uint8_t(rel >> (8 * i));
  }
  fixups_.clear();
  return ok;
}

}  // namespace vk::vkc
