// Fuzz target: random bytes as a script source, compiled in memory; messages, never a crash or a hang.
#include <cstdint>
#include <string>

#include "tools/vkc/codegen.cpp"
#include "tools/vkc/driver.cpp"
#include "tools/vkc/lexer.cpp"
#include "tools/vkc/parser.cpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  vk::vkc::Diagnostics diag;
  diag.to_stderr = false;
  vk::vkc::ObjectFile obj;
  // An include of the file itself must end, as must everything else.
  vk::vkc::SourceMap others{{"lib.vks", "int $lib(int _a) { return _a; }\nint @shared;\n"}};
  if (vk::vkc::CompileText("fuzz.vks", text, &diag, &obj, &others)) {
    // What compiles decodes instruction by instruction.
    for (uint32_t at = 0; at < obj.code.size();) {
      vk::Instruction ins;
      if (!vk::DecodeInstruction(obj.code.data(), uint32_t(obj.code.size()), at, ins) || !ins.info) __builtin_trap();
      at += ins.size;
    }
  }
  return 0;
}
