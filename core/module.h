// Script object files kept in memory as modules: loading, reloading, function lookup.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/machine.h"

namespace vk {

struct ReadMarkRecord;

struct FunctionEntry {
  uint32_t hash;
  uint32_t offset;
};

struct ScriptModule {
  char name[128];  // base name + .VKO, upper case
  uint64_t stamp;
  uint32_t name_hash;
  int32_t function_count;
  int32_t code_size;
  int32_t entry;  // -1 for none
  int32_t line_count;
  ReadMarkRecord* readmark;
  FunctionEntry* functions;
  uint8_t* code_block;
  ScriptModule* next;
  // The interpreter's own copy of the opcodes it has met, one 16-bit word per
  // byte offset of the code block: 0 where none was met yet, else the opcode
  // found there or the code of a fused run the interpreter made of it. Only
  // the interpreter writes it, so a file cannot bring in internal codes.
  // Null until needed.
  uint16_t* shadow;
};
// The shadow codes of a module, made on first use (code_size words, zeroed).
uint16_t* ShadowCode(ScriptModule* m);

// The module name for a script name: base name + ".VKO" in upper case.
std::string ModuleName(const char* name);

ScriptModule* LoadModule(const char* name);
// Loads a module from a file image under the given script name (tools, tests).
// Returns null (after the report) when the image is not a script object file.
ScriptModule* LoadModuleFromMemory(const char* name, const uint8_t* data, size_t size);
void StartModule(const char* name);
CodeAddress ResolveFunction(uint32_t hash);
// Like ResolveFunction but null instead of the report (tests, the debugger).
CodeAddress FindFunction(uint32_t hash);
ScriptModule* ModuleOfCode(const void* address);
ScriptModule* ModuleList();
void FreeModules();

// Counts every change of the module list, of a module's code block or of its
// shadow code: the interpreter keeps what it knows of blocks and call targets
// across a system call only while this stays the same.
extern uint64_t g_module_epoch;

// Process-wide call-target tokens: the call instruction's 32-bit cache operand
// holds a token naming (module, offset), since a code address does not fit.
uint32_t CallTargetToken(CodeAddress target);
// The address of a token, or null when the token is not valid (then it is not followed).
struct CallTarget {
  ScriptModule* module;
  uint32_t offset;
};
extern std::vector<CallTarget> g_call_targets;  // token k is entry k - 1
inline CodeAddress CallTargetOfToken(uint32_t token) {
  if (token == 0 || token > g_call_targets.size()) return nullptr;
  const CallTarget& c = g_call_targets[token - 1];
  if (!c.module->code_block || c.offset >= uint32_t(c.module->code_size)) return nullptr;
  return c.module->code_block + c.offset;
}

}  // namespace vk
