// The script assembler and disassembler: a text form of the whole object-file encoding (used by vkasm and tests).
#pragma once
#include <string>
#include <string_view>

#include "core/bytecode.h"

namespace vk {

// Assembles source text (UTF-8) into an object file. On failure returns false
// and sets *error to "line N: reason".
bool Assemble(std::string_view source, ObjectFile* out, std::string* error);
// Assembles straight to a file image (null image on failure).
bool AssembleImage(std::string_view source, std::vector<uint8_t>* image, std::string* error);
// Disassembles an object file into source text that assembles to the same bytes.
std::string Disassemble(const ObjectFile& obj);

}  // namespace vk
