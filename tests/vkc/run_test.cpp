// Compiled programs run on the script machine and leave the expected values in their variables.
#include <cstdio>

#include "core/vm_fixture.h"
#include "helpers.h"
#include "programs.h"

namespace vk::vkc::test {
namespace {

// Compiles each table program, loads its image as a module in the machine fixture, points the main
// thread at the entry and runs it to its end before reading the variables. ValueText writes a
// value the way the table does, %g giving "8.5" or "5" for floats, so the comparison is plain
// string equality.
std::string ValueText(const ScriptValue& v) {
  char buf[64];
  switch (v.type) {
    case kTypeInt:
      return std::to_string(v.i);
    case kTypeFloat:
      snprintf(buf, sizeof buf, "%g", double(v.f));
      return buf;
    case kTypeString:
      return Cp932ToUtf8(StringView(v.s));
    default:
      return "<array>";
  }
}

class RunTest : public vk::test::VmTest, public ::testing::WithParamInterface<Program> {};

TEST_P(RunTest, LeavesTheExpectedValues) {
  const Program& p = GetParam();
  Compiled c = CompileSource(p.source);
  ASSERT_TRUE(c.ok) << c.messages;
  std::vector<uint8_t> image = WriteObjectFile(c.obj);
  ScriptModule* m = LoadModuleFromMemory("test", image.data(), image.size());
  ASSERT_NE(m, nullptr);
  main_->frames[0].code = m->code_block + c.obj.entry;
  // That program takes its handler only if a click is already pending, so the trigger is set
  // before the first Run.
  if (std::string(p.name) == "decide handler taken") main_->trigger_a = 1;
  int result = kRunContinue;
  // Run may return before the program has ended; ten turns bound a program that never does.
  for (int turns = 0; turns < 10 && result != kRunEnded; ++turns) result = Run();
  ASSERT_EQ(result, kRunEnded);
  std::istringstream in(p.expected);
  std::string item;
  while (in >> item) {
    size_t eq = item.find('=');
    std::string name = item.substr(0, eq), want = item.substr(eq + 1);
    // The search starts at 1 to skip the leading sign: "@r" becomes "@r@GLOBAL", while "#e@CONFIG"
    // stays as it is.
    if (name.find('@', 1) == std::string::npos) name += "@GLOBAL";
    const ScriptValue* v = FindAnyVariable(NameHash(Utf8ToCp932(name)), true);
    ASSERT_NE(v, nullptr) << name;
    EXPECT_EQ(ValueText(*v), want) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, RunTest, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<Program>& i) {
                           std::string n;
                           for (const char* p = i.param.name; *p; ++p) n += isalnum(uint8_t(*p)) ? *p : '_';
                           return n;
                         });

}  // namespace
}  // namespace vk::vkc::test
