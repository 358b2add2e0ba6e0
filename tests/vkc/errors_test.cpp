// Mistakes in scripts give one clear message each, with file, line, column and a caret under the place.
#include "helpers.h"

namespace vk::vkc::test {
namespace {

// One script and the first message it must give. The message is matched as a substring, so a row
// can quote just the telling part.
struct Mistake {
  const char* source;
  const char* where;    // "line:column"
  const char* message;  // a part of the message
};

// Columns count from 1 and point at the part to blame: for "a" + 1 that is the operator at column
// 17, for a bad initialiser the value at column 10. A missing semicolon is placed right after the
// statement (2:7) when the next token is on a later line, but at that token (2:8) when it is on
// the same line. Names without a group are reported with @GLOBAL, and suggestions may come from
// another group, as with @score@CONFIG.
const Mistake kMistakes[] = {
    {"@x = 1;", "1:1", "undeclared variable @x@GLOBAL"},
    {"int @x;\n_y = 1;", "2:1", "undeclared local variable _y"},
    {"int _a = \"text\";", "1:10", "cannot initialise an int with a string"},
    {"string _s = \"a\" + 1;", "1:17", "'+' joins two texts"},
    {"int _a;\n  _a = $nope(1);", "2:8", "unknown function $nope@GLOBAL"},
    {"foo(1);", "1:1", "unknown system call foo"},
    {"sprite_mvoe(1, 2, 3);", "1:1", "unknown system call sprite_mvoe (did you mean sprite_move?)"},
    {"sprite_move(1, 2);", "1:1", "sprite_move needs 3 arguments, given 2"},
    {"int @a;\n@a = 1\n\nwait(1);", "2:7", "expected ';' after the statement, found 'wait' on line 4"},
    {"int @a;\n@a = 1 wait(1);", "2:8", "expected ';' after the statement, found 'wait'"},
    {"int _n = string_len();", "1:10", "string_len needs an argument, given 0"},
    {"int @score;\n@socre = 1;", "2:1", "undeclared variable @socre@GLOBAL (did you mean @score@GLOBAL?)"},
    {"int @score@CONFIG;\n@score = 1;", "2:1", "(did you mean @score@CONFIG?)"},
    {"void $greet() {}\n$gret();", "2:1", "unknown function $gret@GLOBAL (did you mean $greet@GLOBAL?)"},
    {"int _count;\n_cuont = 1;", "2:1", "undeclared local variable _cuont (did you mean _count?)"},
    {"int _a = rand;", "1:10", "called with parentheses"},
    {"if (1 > ) {}", "1:9", "expected a value, found ')'"},
    {"int $f(int _a) { return _a; }\nint _r = $f(1, 2);", "2:10", "takes 1 argument, not 2"},
    {"void $f(string _a) {}\n$f(3);", "2:4", "argument 1 of $f@GLOBAL is a string, not an int"},
    {"void $f() { return 1; }", "1:20", "a void function returns no value"},
    {"int $f() { return; }", "1:12", "give the value"},
    {"break;", "1:1", "'break' outside a loop or switch"},
    {"while (1) { }\ncontinue;", "2:1", "'continue' outside a loop"},
    {"goto nowhere;", "1:1", "label nowhere is not defined"},
    {"a: a: ;", "1:4", "label a is defined twice"},
    {"int @v; float @v;", "1:15", "declared as int elsewhere"},
    {"int _a; int _a;", "1:13", "already declared in this block"},
    {"int _a = 1 % 2.0;", "1:12", "cannot combine an int and a float"},
    {"float _f; _f %= 2;", "1:14", "cannot combine a float and an int"},
    {"int _v; switch (_v) { case 1: break; case 1: break; }", "1:43", "case 1 appears twice"},
    {"int _v; switch (_v) { case _v: break; }", "1:28", "must be known when compiling"},
    {"string _s; switch (_s) { case 1..3: break; }", "1:31", "a case of a string switch cannot be an int"},
    {"> abc\\q", "1:6", "unknown text command \\q"},
    {"> \\c(1)", "1:3", "\\c takes 2 values, not 1"},
    {"string _s = \"\xE2\x82\xAC\";", "1:13", "cannot represent"},
    {"int _a = 0x1FFFFFFFF;", "1:10", "does not fit in 32 bits"},
    {"/* open", "1:1", "comment is not closed"},
    {"string _s = \"abc;", "1:13", "string is not closed"},
    {"int[] _a#; _a# = 3;", "1:16", "cannot assign an int to an int[]"},
    {"int _a; _a[0] = 1;", "1:9", "_a is an int, not an array"},
    {"const int N = rand(2);", "1:15", "must be known when compiling"},
    {"include \"missing.vks\";", "1:1", "cannot find the file missing.vks"},
    {"int $f(int a) {}", "1:12", "starts with _"},
    {"int _x@G;", "1:5", "a local variable has no group"},
};

class ErrorTest : public ::testing::TestWithParam<Mistake> {};

// Checks the first three lines of the output, so a row whose script causes further messages still
// passes as long as the expected one comes first.
TEST_P(ErrorTest, ReportsPlaceAndReason) {
  const Mistake& m = GetParam();
  Compiled c = CompileSource(m.source);
  EXPECT_FALSE(c.ok);
  // The first message names the place; the second line repeats the source line and the third has the caret.
  std::string first = c.messages.substr(0, c.messages.find('\n'));
  // Searching backwards from position 0 can only match at the start, which makes this a prefix
  // test.
  EXPECT_EQ(first.rfind(std::string("test.vks:") + m.where + ": error: ", 0), 0u) << c.messages;
  EXPECT_NE(first.find(m.message), std::string::npos) << c.messages;
  std::istringstream in(c.messages);
  std::string l1, l2, l3;
  std::getline(in, l1);
  std::getline(in, l2);
  std::getline(in, l3);
  int line = std::stoi(m.where), col = std::stoi(strchr(m.where, ':') + 1);
  std::string src = m.source;
  // Drops one line per step until the wanted one is in front; the next statement cuts off what
  // follows it. A source without a newline is kept whole, because find then returns npos.
  for (int i = 1; i < line; ++i) src = src.substr(src.find('\n') + 1);
  src = src.substr(0, src.find('\n'));
  EXPECT_EQ(l2, "  " + src);
  // the caret stands under the column (each character here is one column wide)
  EXPECT_EQ(l3, "  " + std::string(size_t(col - 1), ' ') + "^") << c.messages;
}

// The rows run as Table/ErrorTest and are named by their index, so a row inserted in the middle
// renumbers those after it. The prefix also keeps them apart from the plain ErrorTest tests below,
// which do not use the fixture class.
INSTANTIATE_TEST_SUITE_P(Table, ErrorTest, ::testing::ValuesIn(kMistakes));

TEST(ErrorTest, CaretCountsWideCharactersTwice) {
  Compiled c = CompileSource("string _s = \"日本\" + @nope;");
  ASSERT_FALSE(c.ok);
  // column 20 in characters; the two wide characters take two places each on the caret line
  EXPECT_NE(c.messages.find("test.vks:1:20: error: undeclared variable @nope@GLOBAL"), std::string::npos) << c.messages;
  // Nineteen characters stand before column 20, and the two wide ones add a place each, giving 21
  // spaces after the margin of two.
  EXPECT_NE(c.messages.find("\n  " + std::string(21, ' ') + "^\n"), std::string::npos) << c.messages;
}

TEST(ErrorTest, EachBrokenStatementReportsOnceAndTheRestIsStillChecked) {
  Compiled c = CompileSource("void $f() {\n  if (1 > ) {}\n  int _a = $g(;\n  @nope = 1;\n}\n");
  ASSERT_FALSE(c.ok);
  int count = 0;
  for (size_t p = c.messages.find(": error: "); p != std::string::npos; p = c.messages.find(": error: ", p + 1))
    ++count;
  EXPECT_EQ(count, 3) << c.messages;
  EXPECT_NE(c.messages.find("test.vks:4:3: error: undeclared variable @nope"), std::string::npos) << c.messages;
}

TEST(ErrorTest, HostileNestingIsAnErrorNotACrash) {
  // Four ways to get deep nesting: brackets, a long chain of additions, blocks inside blocks, and
  // repeated signs. The chain has no brackets at all, yet it must run into the same limit.
  const std::string inputs[] = {
      "int _a = " + std::string(5000, '(') + "1" + std::string(5000, ')') + ";",
      "int _a = 1" +
          [] {
            // The string constructor can repeat only a single character, so longer pieces are
            // built by a lambda called on the spot.
            std::string s;
            for (int i = 0; i < 100000; ++i) s += "+1";
            return s;
          }() +
          ";",
      "void $f() {" +
          [] {
            std::string s;
            for (int i = 0; i < 5000; ++i) s += "if (1) {";
            return s;
          }() +
          std::string(5000, '}') + "}",
      "int _a = " + std::string(100000, '-') + "1;",
  };
  for (const std::string& in : inputs) {
    Compiled c = CompileSource(in);
    EXPECT_FALSE(c.ok);
    // The message repeats the source line, which can exceed 200,000 characters here, so only its
    // beginning is printed on failure.
    EXPECT_NE(c.messages.find("nested too deeply"), std::string::npos) << c.messages.substr(0, 200);
  }
}

TEST(ErrorTest, BackwardHandlerTargetsAreWarnedAbout) {
  // Both handlers jump back to a label already passed. This is a warning, not an error, so the
  // compile still succeeds, and each handler gets its own message at its own place.
  Compiled back = CompileSource("top: on decide goto top;\non exit goto top;\n");
  EXPECT_TRUE(back.ok);
  EXPECT_NE(back.messages.find("test.vks:1:6: warning: label top lies before this statement"), std::string::npos)
      << back.messages;
  EXPECT_NE(back.messages.find("test.vks:2:1: warning:"), std::string::npos) << back.messages;
  Compiled ahead = CompileSource("on decide goto skip;\nskip:\n");
  EXPECT_TRUE(ahead.ok);
  // Empty output, not just success, is required, so a warning on a forward target would fail here.
  EXPECT_EQ(ahead.messages, "");
}

TEST(ErrorTest, BrokenPartsInsideAStatementDropTheWholeStatement) {
  // Found by the fuzz target: a switch whose value did not parse, with more mistakes in its cases.
  const std::string inputs[] = {
      std::string("switch (\xcfr) { case 1..3~: break; case\xff 4: break; default: ; }\n"),
      std::string("while (@x +) { if (1 > ) {} }\n"),
      std::string("int _a#[1 +];\n> \\c(1, )\\p\n"),
      std::string(
          "inc3\x00\x00\x00\x00\x00\x00\x00zz.vks\x22;\x0aimport \x22lib.vks\x22;\x0aint @r; @r = $lib(2);\x0aswitch "
          "(\xcfr) { case 1..3~: break; case\xff 4, 5, 6: break; cadefault: ; }\x0a> \\c(1,2)text{@r}\\p\\n\x0a",
          152),
  };
  // The last input contains NUL bytes, which is why it is built with an explicit length of 152;
  // without it the string would end after "inc3". Some inputs also hold bytes that are not valid
  // UTF-8.
  for (const std::string& in : inputs) {
    Compiled c = CompileSource(in);
    EXPECT_FALSE(c.ok);
    // Only some error is required, since the number and wording for such input are not fixed;
    // getting through each input without a crash matters as much.
    EXPECT_NE(c.messages.find("error"), std::string::npos);
  }
}

}  // namespace
}  // namespace vk::vkc::test
