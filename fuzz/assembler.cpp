// Fuzz target: random text assembled, and random bytes read as a script object file and disassembled; what the
// disassembler writes assembles back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/assembler.h"
#include "core/bytecode.h"

namespace {
void RoundTrip(const vk::ObjectFile& obj) {
  const std::vector<uint8_t> image = vk::WriteObjectFile(obj);
  const std::string text = vk::Disassemble(obj);
  std::vector<uint8_t> again;
  std::string error;
  if (!vk::AssembleImage(text, &again, &error)) __builtin_trap();
  if (again != image) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] & 1) {
    std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    vk::ObjectFile obj;
    std::string error;
    if (!vk::Assemble(text, &obj, &error)) {
      if (error.compare(0, 5, "line ") != 0) __builtin_trap();
      return 0;
    }
    RoundTrip(obj);
  } else {
    vk::ObjectFile obj;
    if (!vk::ReadObjectFile(data + 1, size - 1, obj)) return 0;
    RoundTrip(obj);
  }
  return 0;
}
