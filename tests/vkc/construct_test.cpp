// Each construct of the language compiles to the instructions it stands for (checked through the disassembler).
#include "constructs.h"
#include "helpers.h"

namespace vk::vkc::test {
namespace {

std::string WithoutLines(const std::string& code) {
  std::string out;
  std::istringstream in(code);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("line ", 0) != 0 && line.rfind("locals ", 0) != 0) out += line + "\n";
  return out;
}

class ConstructTest : public ::testing::TestWithParam<Construct> {};

TEST_P(ConstructTest, CompilesToItsInstructions) {
  const Construct& c = GetParam();
  std::string src = std::string(c.decls) + "\nvoid $f() {\n" + c.body + "\n}\n";
  Compiled r = CompileSource(src);
  ASSERT_TRUE(r.ok) << r.messages;
  std::string code = WithoutLines(FunctionCode(r.obj, "$f@GLOBAL", src));
  // every function ends with its return
  std::string expected = std::string(c.code) + "ret\n";
  EXPECT_EQ(code, expected) << c.body;
}

INSTANTIATE_TEST_SUITE_P(Table, ConstructTest, ::testing::ValuesIn(kConstructs),
                         [](const ::testing::TestParamInfo<Construct>& i) {
                           std::string n;
                           for (const char* p = i.param.name; *p; ++p) n += isalnum(uint8_t(*p)) ? *p : '_';
                           return n;
                         });

}  // namespace
}  // namespace vk::vkc::test
