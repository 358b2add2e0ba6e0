// Every instruction of the engine is produced by some construct of the test programs.
#include <set>

#include "constructs.h"
#include "helpers.h"
#include "programs.h"

namespace vk::vkc::test {
namespace {

void Collect(const ObjectFile& obj, std::set<uint16_t>* seen) {
  for (uint32_t at = 0; at < obj.code.size();) {
    Instruction ins;
    ASSERT_TRUE(DecodeInstruction(obj.code.data(), uint32_t(obj.code.size()), at, ins)) << at;
    ASSERT_NE(ins.info, nullptr) << "unknown opcode at " << at;
    seen->insert(ins.code);
    at += ins.size;
  }
}

TEST(CoverageTest, EveryOpcodeComesFromSomeConstruct) {
  std::set<uint16_t> seen;
  for (const Construct& c : kConstructs) {
    Compiled r = CompileSource(std::string(c.decls) + "\nvoid $f() {\n" + c.body + "\n}\n");
    ASSERT_TRUE(r.ok) << r.messages;
    Collect(r.obj, &seen);
  }
  for (const Program& p : kPrograms) {
    Compiled r = CompileSource(p.source);
    ASSERT_TRUE(r.ok) << r.messages;
    Collect(r.obj, &seen);
  }
  // The three no-operation codes mean nothing a script could ask for. The keep forms of the
  // element compound assignments (except *= on integers and += on texts) leave the right
  // operand, not the element's new value, as their value; an expression like x = (a[i] += 2)
  // means the new value, so the compiler uses the popping form and loads the element again.
  const std::set<uint16_t> unused = {OP_NOP,    OP_NOP_A8, OP_NOP_A9, OP_EMUL_F, OP_EDIV_I, OP_EDIV_F,
                                     OP_EMOD_I, OP_EADD_I, OP_EADD_F, OP_ESUB_I, OP_ESUB_F, OP_ESHL,
                                     OP_ESHR,   OP_EAND,   OP_EXOR,   OP_EOR};
  int count = 0;
  const OpcodeInfo* list = OpcodeList(&count);
  std::string missing;
  for (int i = 0; i < count; ++i)
    if (!seen.count(list[i].code) && !unused.count(list[i].code)) missing += std::string(list[i].mnemonic) + " ";
  EXPECT_EQ(missing, "");
  for (uint16_t u : unused) EXPECT_EQ(seen.count(u), 0u);
}

}  // namespace
}  // namespace vk::vkc::test
