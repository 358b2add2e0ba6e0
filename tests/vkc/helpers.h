// Helpers of the compiler tests: compile a text, disassemble one function with readable names.
#pragma once
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>

#include "core/assembler.h"
#include "core/bytecode.h"
#include "core/text.h"
#include "tools/vkc/vkc.h"

namespace vk::vkc::test {

struct Compiled {
  bool ok = false;
  ObjectFile obj;
  std::string messages;
};

inline Compiled CompileSource(const std::string& text, const SourceMap* others = nullptr) {
  Compiled c;
  Diagnostics diag;
  diag.to_stderr = false;
  c.ok = CompileText("test.vks", text, &diag, &c.obj, others);
  c.messages = diag.text();
  return c;
}

// The names written in a source (#x@G, @x, %x, $f, ...) by their hash, so that the
// disassembly shows names instead of hashes.
inline std::map<uint32_t, std::string> NamesIn(const std::string& text) {
  std::map<uint32_t, std::string> names;
  std::regex re(R"(([#@%$])([A-Za-z_][A-Za-z0-9_]*#*)(@[A-Za-z_][A-Za-z0-9_]*)?)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it) {
    std::string full = (*it)[1].str() + (*it)[2].str() + ((*it)[3].matched ? (*it)[3].str() : "@GLOBAL");
    names[NameHash(full)] = full;
  }
  return names;
}

// The instructions of function `name` (full name, "" for the main code) as disassembled by
// the shared disassembler, one per line, with jump targets written as L and names for hashes.
inline std::string FunctionCode(const ObjectFile& obj, const std::string& name, const std::string& source) {
  uint32_t start = obj.entry, end = uint32_t(obj.code.size());
  if (!name.empty()) {
    uint32_t h = NameHash(name);
    bool found = false;
    for (auto& [hash, off] : obj.functions)
      if (hash == h) start = off, found = true;
    if (!found) return "<no function " + name + ">";
  }
  for (auto& [hash, off] : obj.functions)
    if (off > start && off < end) end = off;
  ObjectFile part = obj;
  part.code.assign(obj.code.begin() + start, obj.code.begin() + end);
  part.functions.clear();
  part.entry = 0;
  std::string text = Disassemble(part);
  auto names = NamesIn(source);
  std::istringstream in(text);
  std::string line, out;
  std::regex label_def(R"(^L[0-9A-F]+:$)"), label_use(R"(\bL[0-9A-F]{6}\b)"), hash(R"([#@%$]?\[0x([0-9A-F]{8})\])");
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == ';' || line[0] == '.') continue;
    line = std::regex_replace(line, std::regex("^\\s+"), "");
    if (std::regex_match(line, label_def)) continue;
    line = std::regex_replace(line, label_use, "L");
    std::string r;
    auto b = std::sregex_iterator(line.begin(), line.end(), hash);
    size_t last = 0;
    for (auto it = b; it != std::sregex_iterator(); ++it) {
      r += line.substr(last, it->position() - last);
      uint32_t h = uint32_t(std::stoul((*it)[1].str(), nullptr, 16));
      auto n = names.find(h);
      r += n != names.end() ? n->second : it->str();
      last = it->position() + it->length();
    }
    r += line.substr(last);
    out += r + "\n";
  }
  return out;
}

}  // namespace vk::vkc::test
