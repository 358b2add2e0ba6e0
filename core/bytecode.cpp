// Opcode information, the instruction decoder, the code writer and the object-file image.
#include "core/bytecode.h"

#include <algorithm>

#include "core/scramble.h"

namespace vk {
namespace {
// Turns the opcode table into lookup records, decodes single instructions, writes code blocks with
// label fixups and converts an ObjectFile to and from its file image. The decoder looks up an
// opcode's signature, and that signature alone decides how the operand bytes are read. In
// CodeWriter, Rel leaves a zero field and a fixup, Bind records where a label lies, and Finish
// fills the fields in, so it must run after the last Bind. WriteObjectFile and ReadObjectFile must
// keep the same field order.
const OpcodeInfo kOpcodes[] = {
#define VK_OP_INFO(code, name, mn, sig, doc) {code, mn, Sig::sig, doc},
    VK_OPCODE_TABLE(VK_OP_INFO)
#undef VK_OP_INFO
};
constexpr int kOpcodeCount = int(sizeof kOpcodes / sizeof kOpcodes[0]);

struct ByCode {
  // Indexed directly by opcode. The constructor does not check bounds, so each code in the table
  // must stay below 0x900; gaps stay null and read as unknown.
  const OpcodeInfo* slot[0x900] = {};
  ByCode() {
    for (const auto& o : kOpcodes) slot[o.code] = &o;
  }
};
const ByCode& Codes() {
  static const ByCode c;
  return c;
}
}  // namespace

const char kObjectMagic[16] = "VelkanObjV1.000";
const char kScrambledMagic[16] = "VelkanObjX1.000";

const OpcodeInfo* OpcodeList(int* count) {
  if (count) *count = kOpcodeCount;
  return kOpcodes;
}

const OpcodeInfo* FindOpcode(uint16_t code) { return code < 0x900 ? Codes().slot[code] : nullptr; }

const OpcodeInfo* FindOpcodeByMnemonic(std::string_view mnemonic) {
  for (const auto& o : kOpcodes)
    if (mnemonic == o.mnemonic) return &o;
  return nullptr;
}

int FixedOperandSize(Sig sig) {
  switch (sig) {
    case Sig::NONE: return 0;
    case Sig::INT:
    case Sig::FLOAT:
    case Sig::REL: return 4;
    case Sig::BYTES:
    case Sig::TABLE:
    case Sig::TYPES:
    case Sig::LINE: return 2;
    case Sig::VAR: return 8;
    case Sig::CALL: return 10;
    case Sig::SYS: return 6;
  }
  return 0;
}

bool DecodeInstruction(const uint8_t* block, uint32_t size, uint32_t offset, Instruction& out) {
  out = Instruction();
  out.offset = offset;
  // The first test keeps the unsigned subtraction in the second from wrapping.
  if (offset > size || size - offset < 2) return false;
  const uint8_t* p = block + offset;
  uint32_t left = size - offset - 2;
  out.code = ReadU16(p);
  out.info = FindOpcode(out.code);
  p += 2;
  out.size = 2;
  // An unknown opcode still succeeds with size 2, so a caller can step over it.
  if (!out.info) return true;
  Sig sig = out.info->sig;
  uint32_t fixed = uint32_t(FixedOperandSize(sig));
  if (left < fixed) return false;
  switch (sig) {
    case Sig::NONE: break;
    case Sig::INT:
    case Sig::FLOAT: out.value = ReadI32(p); break;
    case Sig::LINE: out.value = ReadI16(p); break;
    // Displacements count from the end of the 4-byte field: at offset 10 a displacement of 4 gives
    // 20. Targets are not checked against the block here.
    case Sig::REL: out.targets.push_back(int64_t(offset) + 6 + ReadI32(p)); break;
    case Sig::VAR:
      out.flags = ReadU16(p);
      out.hash = ReadU32(p + 2);
      out.value = ReadI16(p + 6);
      break;
    case Sig::CALL:
      out.hash = ReadU32(p);
      out.value = ReadI32(p + 4);
      out.count = ReadI16(p + 8);
      break;
    case Sig::SYS:
      out.hash = ReadU32(p);
      out.count = ReadI16(p + 4);
      break;
    case Sig::BYTES:
    case Sig::TYPES: {
      int n = ReadI16(p);
      if (n < 0 || uint32_t(n) > left - 2) return false;
      out.count = n;
      out.bytes.assign(reinterpret_cast<const char*>(p + 2), size_t(n));
      fixed += uint32_t(n);
      break;
    }
    case Sig::TABLE: {
      int n = ReadI16(p);
      if (n < 0 || uint64_t(n) * 4 > left - 2) return false;
      out.count = n;
      for (int k = 0; k < n; ++k) {
        // Each entry counts from its own end: for offset 16 and k = 1 the entry occupies bytes 24
        // to 27, so its base is 28.
        int64_t end = int64_t(offset) + 4 + 4 * (k + 1);
        out.targets.push_back(end + ReadI32(p + 2 + 4 * k));
      }
      fixed += uint32_t(n) * 4;
      break;
    }
  }
  out.size = 2 + fixed;
  return true;
}

int CodeWriter::NewLabel() {
  label_offsets_.push_back(-1);
  return int(label_offsets_.size() - 1);
}

void CodeWriter::Bind(int label) { label_offsets_[size_t(label)] = Offset(); }

void CodeWriter::Rel(int label) {
  fixups_.push_back({Offset(), label});
  U32(0);
}

void CodeWriter::PushString(std::string_view cp932) {
  Op(OP_PUSH_S);
  // The count includes the NUL, so "abc" is written with 4.
  U16(uint16_t(cp932.size() + 1));
  Bytes(cp932);
  code_.push_back(0);
}

bool CodeWriter::Finish(int* unbound_label) {
  for (const auto& f : fixups_) {
    int64_t to = label_offsets_[size_t(f.label)];
    if (to < 0) {
      if (unbound_label) *unbound_label = f.label;
      return false;
    }
    // Mirrors the decoder: a field at 2 with its label at 20 gets 14, and decoding at offset 0
    // gives 0 + 6 + 14 = 20.
    WriteU32(code_.data() + f.at, uint32_t(int32_t(to - int64_t(f.at) - 4)));
  }
  return true;
}

std::vector<uint8_t> WriteObjectFile(const ObjectFile& obj) {
  std::vector<uint8_t> out(16);
  std::memcpy(out.data(), obj.scrambled ? kScrambledMagic : kObjectMagic, 16);
  auto u32 = [&](uint32_t v) {
    uint8_t b[4];
    WriteU32(b, v);
    out.insert(out.end(), b, b + 4);
  };
  u32(obj.entry);
  u32(obj.line_count);
  u32(uint32_t(obj.functions.size()));
  for (auto& [h, o] : obj.functions) {
    u32(h);
    u32(o);
  }
  u32(uint32_t(obj.code.size()));
  size_t at = out.size();
  out.insert(out.end(), obj.code.begin(), obj.code.end());
  // Just the code bytes are scrambled; the header and function table stay plain. Reading calls the
  // same routine, so the round trip relies on it undoing itself.
  if (obj.scrambled) ScrambleBlock(out.data() + at, obj.code.size());
  return out;
}

bool ReadObjectFile(const uint8_t* data, size_t size, ObjectFile& out, std::string* error) {
  auto fail = [&](const char* why) {
    if (error) *error = why;
    return false;
  };
  out = ObjectFile();
  // 28 bytes are the magic and three 32-bit fields.
  if (size < 28) return fail("file too short");
  if (std::memcmp(data, kObjectMagic, 16) == 0) out.scrambled = false;
  else if (std::memcmp(data, kScrambledMagic, 16) == 0) out.scrambled = true;
  else return fail("bad magic");
  out.entry = ReadU32(data + 16);
  out.line_count = ReadU32(data + 20);
  uint32_t n = ReadU32(data + 24);
  // Compared in 64 bits so that a huge count cannot wrap and pass.
  if (uint64_t(n) * 8 > size - 28) return fail("function table too short");
  for (uint32_t k = 0; k < n; ++k) out.functions.push_back({ReadU32(data + 28 + 8 * k), ReadU32(data + 32 + 8 * k)});
  size_t at = 28 + size_t(n) * 8;
  if (size - at < 4) return fail("code size missing");
  uint32_t s = ReadU32(data + at);
  at += 4;
  if (s > size - at) return fail("code block too short");
  out.code.assign(data + at, data + at + s);
  if (out.scrambled) ScrambleBlock(out.code.data(), s);
  return true;
}

}  // namespace vk
