// The assembler and disassembler: fixtures run, and assemble -> disassemble -> assemble is exact.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/assembler.h"
#include "core/scramble.h"
#include "vm_fixture.h"

namespace vk::test {
namespace {

// Runs assembler sources through the VM and checks the assembler, the disassembler and the
// scrambling byte for byte. AsmTest turns text into an image, loads it as a module and drives the
// main thread from the entry; results are then read back by hashed global name. The plain
// Assembler tests run no script and compare images, code bytes or error text. Two tests take their
// sources from docs/assembly.md, so its headings, indentation and table layout are part of their
// input.
std::string Fixture(const std::string& name) {
  std::ifstream f(std::string(VK_SOURCE_DIR) + "/tests/core/fixtures/" + name, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

class AsmTest : public VmTest {
 protected:
  // Assembles, loads as START.VKO and runs the entry until the main thread ends.
  int RunSource(const std::string& src) {
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_TRUE(AssembleImage(src, &image, &error)) << error;
    ScriptModule* m = LoadModuleFromMemory("start", image.data(), image.size());
    EXPECT_NE(m, nullptr);
    if (!m) return -1;
    // The entry is an offset into the module's code block, so the first frame is pointed there by
    // hand before running.
    main_->frames[0].code = m->code_block + m->entry;
    int r = 0;
    // A run can return before the script has ended, so it is resumed up to 100 times; a script
    // that keeps yielding then fails the caller's check instead of looping here.
    for (int k = 0; k < 100 && r != kRunEnded; ++k) r = Run();
    return r;
  }
  int32_t Global(const char* name) {
    ScriptValue* v = FindAnyVariable(NameHash(name));
    // INT32_MIN stands for a variable that does not exist, so a missing result is not mistaken for
    // 0.
    return v ? v->i : INT32_MIN;
  }
};

TEST_F(AsmTest, FibFixtureRuns) {
  EXPECT_EQ(RunSource(Fixture("fib.vkasm")), kRunEnded);
  EXPECT_EQ(Global("@result@GLOBAL"), 6765);
}

TEST_F(AsmTest, StringFixtureRuns) {
  EXPECT_EQ(RunSource(Fixture("strings.vkasm")), kRunEnded);
  EXPECT_EQ(Global("@result@GLOBAL"), 1);
}

TEST(Assembler, RoundTripIsExactForEveryFixture) {
  int n = 0;
  for (auto& e : std::filesystem::directory_iterator(std::string(VK_SOURCE_DIR) + "/tests/core/fixtures")) {
    if (e.path().extension() != ".vkasm") continue;
    ++n;
    std::string src = Fixture(e.path().filename().string());
    std::vector<uint8_t> first, second;
    std::string error;
    ASSERT_TRUE(AssembleImage(src, &first, &error)) << e.path() << ": " << error;
    ObjectFile obj;
    ASSERT_TRUE(ReadObjectFile(first.data(), first.size(), obj));
    std::string text = Disassemble(obj);
    ASSERT_TRUE(AssembleImage(text, &second, &error)) << e.path() << ": " << error << "\n" << text;
    // The images are compared, not the texts: the disassembler may lay its text out differently as
    // long as the same bytes come back.
    EXPECT_EQ(first, second) << e.path() << "\n" << text;
  }
  // Without a minimum, a directory holding no fixtures would pass with nothing tested.
  EXPECT_GE(n, 3);
}

TEST(Assembler, TextIsConvertedToCp932) {
  ObjectFile obj;
  std::string error;
  ASSERT_TRUE(Assemble("push_s \"あ\"\n", &obj, &error)) << error;
  // The character becomes the two CP932 bytes 0x82 0xA0; with the closing NUL that makes three,
  // the count stored before them.
  std::vector<uint8_t> want = {0x01, 0x08, 3, 0, 0x82, 0xA0, 0};
  EXPECT_EQ(obj.code, want);
}

TEST(Assembler, ErrorsNameTheLine) {
  struct Case {
    const char* src;
    const char* want;
  } cases[] = {
      {"nop\nfrob 1\n", "line 2: unknown instruction"},
      {"nop\njmp nowhere\n", "line 2: label used but not defined: nowhere"},
      {"sys no_such_call 0\n", "line 1: unknown system call"},
      {"load int x\n", "line 1: a variable name starts with"},
      {"push_s \"abc\n", "line 1: unterminated string"},
      {"a:\na:\n", "line 2: label defined twice"},
  };
  for (const Case& c : cases) {
    ObjectFile obj;
    std::string error;
    EXPECT_FALSE(Assemble(c.src, &obj, &error)) << c.src;
    EXPECT_NE(error.find(c.want), std::string::npos) << c.src << " -> " << error;
  }
}

TEST(Scramble, TailShorterThanKeyIsXoredBytewise) {
  // The sizes cover no data, a tail alone, one whole block, a block with a 7-byte tail, and 3000 =
  // 2 * 1024 + 952.
  for (size_t size : {size_t(0), size_t(5), size_t(1024), size_t(1024 + 7), size_t(3000)}) {
    std::vector<uint8_t> block(size);
    for (size_t k = 0; k < size; ++k) block[k] = uint8_t(k * 31 + 7);
    std::vector<uint8_t> orig = block;
    ScrambleBlock(block.data(), size);
    size_t whole = size / 1024 * 1024;
    for (size_t k = whole; k < size; ++k) EXPECT_EQ(block[k], orig[k] ^ kScrambleKey[k - whole]) << size << " " << k;
    for (size_t k = 0; k < whole; ++k) ASSERT_EQ(block[k], orig[k] ^ kScrambleKey[k % 1024]);
    ScrambleBlock(block.data(), size);
    EXPECT_EQ(block, orig);
  }
}

// The lines of docs/assembly.md: the indented example under "## Example", and the examples of the operand
// table (the third column's code spans).
std::string AssemblyDoc() {
  std::ifstream f(std::string(VK_SOURCE_DIR) + "/docs/assembly.md");
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST_F(AsmTest, TheDocumentedExampleRunsAndPrintsFib20) {
  std::istringstream doc(AssemblyDoc());
  std::string line, src;
  bool inside = false;
  while (std::getline(doc, line)) {
    // Only an exact heading opens the section and the next "## " heading closes it; deeper
    // headings such as "### " do not match the prefix.
    if (line.rfind("## ", 0) == 0) inside = line == "## Example";
    else if (inside && line.rfind("    ", 0) == 0) src += line.substr(4) + "\n";
  }
  // An unreadable document yields empty text, so this catches that case too.
  ASSERT_FALSE(src.empty()) << "no example in docs/assembly.md";
  UseFakeClock();
  const SystemCallInfo* print = FindSystemCallByName("debug_print");
  ASSERT_NE(print, nullptr);
  RegisterSystemCall(print->hash, Log);  // what the example prints is recorded instead
  EXPECT_EQ(RunSource(src), kRunEnded) << src;
  EXPECT_EQ(g_log, (std::vector<int32_t>{6765}));
}

TEST(Assembler, EveryOperandExampleOfTheDocAssembles) {
  std::istringstream doc(AssemblyDoc());
  std::string line;
  bool table = false;
  int count = 0;
  while (std::getline(doc, line)) {
    if (line.rfind("## ", 0) == 0) table = line == "## Operands";
    if (!table || line.rfind("| ", 0) != 0) continue;
    // The closing " |" of a row has no space after it, so the last " | " is the one before the
    // final cell.
    size_t last = line.rfind(" | ");
    if (last == std::string::npos) continue;
    std::string cell = line.substr(last + 3);
    for (size_t open = cell.find('`'); open != std::string::npos; open = cell.find('`', open)) {
      size_t close = cell.find('`', open + 1);
      if (close == std::string::npos) break;
      std::string code = cell.substr(open + 1, close - open - 1);
      open = close + 1;
      // Labels the jump examples name.
      std::string src = "loop:\na:\nb:\nc:\n" + code + "\n";
      std::vector<uint8_t> image;
      std::string error;
      EXPECT_TRUE(AssembleImage(src, &image, &error)) << code << ": " << error;
      ++count;
    }
  }
  // Catches a renamed heading or a changed table layout, which would leave the loop with nothing
  // to check.
  EXPECT_GE(count, 12);
}

TEST_F(AsmTest, ScrambledFileLoadsDescrambled) {
  std::string src = ".scramble\n.entry main\nmain:\n  push_i 1234\n  set_i_pop int @result\n  ret\n";
  EXPECT_EQ(RunSource(src), kRunEnded);
  EXPECT_EQ(Global("@result@GLOBAL"), 1234);
}

}  // namespace
}  // namespace vk::test
