// The object file a source gives: header, function table, prologues, line instructions, includes and imports.
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "core/durable_file.h"
#include "helpers.h"

namespace vk::vkc::test {
namespace {

// Compiles short sources held in memory and checks what comes out: the function table, exact
// instruction text, diagnostics and the written file. Single sources go through CompileSource or
// CompileText, while tests about several inputs call Compile with a SourceMap standing in for the
// disk. Code is compared as FunctionCode's disassembly, where jump targets are reduced to L and
// hashes turn into names only if the name occurs in the source text passed along. The
// write-failure test uses a real temporary directory and has to clear its injected fault after
// each build.
TEST(ObjectTest, HeaderAndFunctionTableInSourceOrder) {
  const char* src = "int @n;\nvoid $b@TITLE() {}\nint $a(int _x) { return _x; }\n@n = 1;\n";
  Compiled c = CompileSource(src);
  ASSERT_TRUE(c.ok) << c.messages;
  // Entry 0 puts the main code ahead of both functions although the source defines them first, and
  // FunctionCode finds its end at the nearest function offset after the entry.
  EXPECT_EQ(c.obj.entry, 0u);
  EXPECT_EQ(c.obj.line_count, 6u);  // four lines, the empty one after the last newline, and one to spare
  ASSERT_EQ(c.obj.functions.size(), 2u);
  // $b before $a shows the table in source order, not sorted by name; a name written without a
  // group is hashed as @GLOBAL.
  EXPECT_EQ(c.obj.functions[0].first, NameHash("$b@TITLE"));
  EXPECT_EQ(c.obj.functions[1].first, NameHash("$a@GLOBAL"));
  // The image reads back through the engine's reader with the same contents.
  std::vector<uint8_t> image = WriteObjectFile(c.obj);
  // The explicit length 16 keeps the closing NUL in the expected string: 15 characters plus the
  // NUL make up the 16 header bytes compared.
  EXPECT_EQ(std::string(image.begin(), image.begin() + 16), std::string("VelkanObjV1.000\0", 16));
  ObjectFile back;
  ASSERT_TRUE(ReadObjectFile(image.data(), image.size(), back));
  EXPECT_EQ(back.code, c.obj.code);
  EXPECT_EQ(back.functions, c.obj.functions);
  EXPECT_EQ(FunctionCode(c.obj, "", src), "line 4\npush_i 1\nset_i_pop int @n@GLOBAL\nret\n");
}

TEST(ObjectTest, PrologueChecksParametersAndAllocatesLocals) {
  const char* src = "int $f(int _a, float _b, string[] _c#) {\n  int _x; { float _y; } string _z;\n  return _a;\n}\n";
  Compiled c = CompileSource(src);
  ASSERT_TRUE(c.ok) << c.messages;
  EXPECT_EQ(FunctionCode(c.obj, "$f@GLOBAL", src),
            "params int float sarr\n"
            "locals int float str\n"
            "line 3\n"
            "load int _-2\n"
            "ret\n");
}

TEST(ObjectTest, MainCodeArgumentsAreCheckedParameters) {
  const char* src = "arguments(int _n, string _who);\nint @r;\n@r = _n;\n";
  Compiled c = CompileSource(src);
  ASSERT_TRUE(c.ok) << c.messages;
  EXPECT_EQ(FunctionCode(c.obj, "", src), "params int str\nline 3\nload int _-2\nset_i_pop int @r@GLOBAL\nret\n");
  // A second arguments statement must make the compilation fail, even with the same parameter
  // type.
  EXPECT_FALSE(CompileSource("arguments(int _a);\narguments(int _b);\n").ok);
}

TEST(ObjectTest, StatementsCarryTheirLinesAndTextLinesAlways) {
  const char* src = "void $f() {\n  int _a = 1; _a++;\n\n  _a--;\n> 文\n> 字\n  while (_a) _a--;\n}\n";
  Compiled c = CompileSource(src);
  ASSERT_TRUE(c.ok) << c.messages;
  std::string code = FunctionCode(c.obj, "$f@GLOBAL", src);
  // one line instruction per source line of statements, one per text line, and again where jumps arrive
  EXPECT_EQ(code,
            "locals int\n"
            "line 2\npush_i 1\nset_i_pop int _0\nload int _0 preinc\npop\n"
            "line 4\nload int _0 predec\npop\n"
            "line 5\ntext \"文\"\nproc\n"
            "line 6\ntext \"字\"\nproc\n"
            "line 7\njmp L\nline 7\nload int _0 predec\npop\nload int _0\njt L\nret\n");
}

TEST(ObjectTest, IncludedCodeComesInWithoutLinesAndImportsOnlyDeclare) {
  // The two texts are found by name when src is compiled. lib.vks has main code and a function to
  // be taken in, while far.vks supplies only declarations to check against.
  SourceMap others{{"lib.vks", "const int K = 7;\nint @shared;\nint $twice(int _v) { return _v * 2; }\n@shared = K;\n"},
                   {"far.vks", "int $far(int _v) { return _v; }\nint @far_only;\n"}};
  const char* src = "include \"lib.vks\";\nimport \"far.vks\";\nint @r;\n@r = $twice(K) + $far(1) + @far_only;\n";
  Compiled c = CompileSource(src, &others);
  ASSERT_TRUE(c.ok) << c.messages;
  // the included function is in this object, the imported one is not
  ASSERT_EQ(c.obj.functions.size(), 1u);
  EXPECT_EQ(c.obj.functions[0].first, NameHash("$twice@GLOBAL"));
  EXPECT_EQ(FunctionCode(c.obj, "$twice@GLOBAL", src), "params int\nload int _-2\npush_i 2\nmul_i\nret\n");
  // the included main code runs first, without line instructions of its own
  std::string main = FunctionCode(c.obj, "", std::string(src) + " @shared $far $twice");
  EXPECT_EQ(main.substr(0, main.find("line 4")), "push_i 7\nset_i_pop int @shared@GLOBAL\n") << main;
  EXPECT_NE(main.find("call $far@GLOBAL 1"), std::string::npos) << main;
}

TEST(ObjectTest, FilesOfOneProjectSeeEachOther) {
  // Each file calls a function of the other, and b.vks also reads a variable declared in a.vks, so
  // neither could be compiled knowing only the files before it.
  SourceMap mem{{"a.vks", "int @from_b;\nvoid $in_a() { @from_b = $in_b(); }\n"},
                {"b.vks", "int $in_b() { $in_a(); return @from_b; }\n"}};
  CompileOptions o;
  o.inputs = {"a.vks", "b.vks"};
  o.check_only = true;
  Diagnostics diag;
  diag.to_stderr = false;
  std::vector<CompiledFile> out;
  ASSERT_TRUE(Compile(o, &diag, &out, &mem)) << diag.text();
  ASSERT_EQ(out.size(), 2u);
  // Results stay in input order, and the output name is the input name with its extension changed
  // to .vko.
  EXPECT_EQ(out[0].output, "a.vko");
  EXPECT_EQ(out[1].object.functions[0].first, NameHash("$in_b@GLOBAL"));
}

TEST(ObjectTest, ConflictingDefinitionsAcrossFilesAreReported) {
  SourceMap mem{
      {"a.vks", "int $f() { return 1; }\n"}, {"b.vks", "int $f() { return 2; }\n"}, {"c.vks", "float $f();\n"}};
  // b.vks defines the same function a second time; c.vks only declares it, but with a float result
  // instead of int. Both must be refused with the full name, group included, in the message.
  for (const char* second : {"b.vks", "c.vks"}) {
    CompileOptions o;
    o.inputs = {"a.vks", second};
    o.check_only = true;
    Diagnostics diag;
    diag.to_stderr = false;
    EXPECT_FALSE(Compile(o, &diag, nullptr, &mem));
    EXPECT_NE(diag.text().find("$f@GLOBAL"), std::string::npos) << diag.text();
  }
}

TEST(ObjectTest, LongTextIsLaidOutInPiecesThatFitTheMessage) {
  std::string line = "> ";
  // Each character takes 2 bytes in the object's text, so 700 of them give the 1400.
  for (int i = 0; i < 700; ++i) line += "あ";  // 1400 bytes of text
  Compiled c = CompileSource(line + "\n");
  ASSERT_TRUE(c.ok) << c.messages;
  std::vector<size_t> pieces;
  for (uint32_t at = 0; at < c.obj.code.size();) {
    Instruction ins;
    // This has to be an ASSERT: the loop advances by ins.size, which means nothing after a failed
    // decode.
    ASSERT_TRUE(DecodeInstruction(c.obj.code.data(), uint32_t(c.obj.code.size()), at, ins));
    if (ins.code == OP_TEXT) pieces.push_back(ins.bytes.size());
    at += ins.size;
  }
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0], 1001u);  // 1000 bytes and the NUL: never half a character
  // The remaining 1400 - 1000 = 400 bytes, with a NUL of their own.
  EXPECT_EQ(pieces[1], 401u);
}

}  // namespace
}  // namespace vk::vkc::test

namespace vk::vkc::test {
namespace {

TEST(ObjectTest, StartFileWithoutInitIsWarnedAbout) {
  for (const char* text : {"int @x;\n@x = 1;\n", "void $init() {}\n"}) {
    Diagnostics diag;
    diag.to_stderr = false;
    ObjectFile obj;
    // CompileText is called directly because the warning depends on a start file, and
    // CompileSource names its source test.vks. The result is true for both texts, as a warning
    // does not fail the compilation.
    EXPECT_TRUE(CompileText("game/start.vks", text, &diag, &obj));
    bool warned = diag.text().find("warning: the start file defines no $init@GLOBAL") != std::string::npos;
    EXPECT_EQ(warned, std::string(text).find("$init") == std::string::npos) << diag.text();
  }
}

}  // namespace
}  // namespace vk::vkc::test

namespace vk::vkc::test {
namespace {

TEST(ObjectTest, WindowsLineEndsAndAByteOrderMarkChangeNothing) {
  std::string unix_src = "int @r;\nvoid $f() {\n  @r = 1;\n> 文字\\p\n}\n";
  std::string win_src = "\xEF\xBB\xBF";
  // The source is copied byte by byte, so the multibyte characters pass unchanged and only the
  // line ends grow. The equal line_count below shows that the added CR does not count as another
  // line.
  for (char ch : unix_src) win_src += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  Compiled a = CompileSource(unix_src), b = CompileSource(win_src);
  ASSERT_TRUE(a.ok) << a.messages;
  ASSERT_TRUE(b.ok) << b.messages;
  EXPECT_EQ(a.obj.code, b.obj.code);
  EXPECT_EQ(a.obj.line_count, b.obj.line_count);
}

}  // namespace
}  // namespace vk::vkc::test

namespace vk::vkc {
namespace {

// A failed write of the object file leaves the previous build's file as it was, with no temporary beside it.
TEST(ObjectTest, AFailedWriteKeepsThePreviousObjectFile) {
  namespace fs = std::filesystem;
  // The process id keeps test processes running at the same time out of each other's directory.
  fs::path dir = fs::temp_directory_path() / ("vk_vkc_out_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string out = (dir / "start.vko").string();
  auto build = [&](const char* source) {
    SourceMap mem{{"start.vks", source}};
    CompileOptions o;
    o.inputs = {"start.vks"};
    o.output = out;
    Diagnostics diag;
    diag.to_stderr = false;
    bool ok = Compile(o, &diag, nullptr, &mem);
    return std::make_pair(ok, diag.text());
  };
  ASSERT_TRUE(build("int @a = 1;\n").first);
  std::ifstream in(out, std::ios::binary);
  const std::string old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // An empty string here would make the comparisons below pass even with the file gone, since a
  // stream that failed to open also reads as empty.
  ASSERT_FALSE(old.empty());
  for (int step : {1, 2, 3, 4, 5}) {  // create, write, flush, close, rename
    InjectFileFault(step, ENOSPC);
    // The source differs from the first build, so a write that got through would change the bytes.
    auto [ok, text] = build("int @a = 1;\nint @b = 2;\n");
    // The fault is cleared before anything is checked, so it cannot reach the reads below or the
    // final build.
    ClearFileFault();
    EXPECT_FALSE(ok) << step;
    EXPECT_NE(text.find("cannot write"), std::string::npos) << text;
    std::ifstream again(out, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>()), old) << step;
    EXPECT_FALSE(fs::exists(out + ".tmp"));
  }
  EXPECT_TRUE(build("int @a = 1;\nint @b = 2;\n").first);
  // The different size proves that the second source gives another file, so finding the old bytes
  // in the loop really meant that nothing had been replaced.
  EXPECT_NE(fs::file_size(out), old.size());
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vk::vkc
