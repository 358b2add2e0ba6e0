// Development aids: the editor command split and its start without a shell, the source file of a
// script, the editor found on the machine, the title position and the page text, release mode.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/dev_aids.h"
#include "platform/platform.h"
#include "resources/mount.h"
#include "resources/resource.h"
#include "shell/menu.h"
#include "vm_fixture.h"

namespace vk::test {
namespace {

namespace fs = std::filesystem;

TEST(EditorCommand, SplitsLikeACommandLineWithoutAShell) {
  struct Case {
    const char* line;
    std::vector<std::string> args;
  } cases[] = {
      {"", {}},
      {"   ", {}},
      {"ed +%line% %fn%", {"ed", "+%line%", "%fn%"}},
      {"\"/opt/my editor/ed\"  -l%line%\t\"%fn%\"", {"/opt/my editor/ed", "-l%line%", "%fn%"}},
      {"ed 'a b' \"\"", {"ed", "a b", ""}},
      {"ed \"say \\\"hi\\\" \\\\ \\n\"", {"ed", "say \"hi\" \\ \\n"}},
      {"C:\\util\\sakura.exe -Y=%line%", {"C:\\util\\sakura.exe", "-Y=%line%"}},
      {"ed a\"b c\"d", {"ed", "ab cd"}},
      {"ed ; rm -rf ~ $(x) `y` | z", {"ed", ";", "rm", "-rf", "~", "$(x)", "`y`", "|", "z"}},
      {"ed \"unclosed arg", {"ed", "unclosed arg"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.args) << c.line;
}

// A scratch game folder as the current folder, in development mode.
class DevAids : public VmTest {
 protected:
  // The base fixture comes first, then the scratch folder becomes the current one, so relative
  // paths such as data/START.vks land in it. The two resets come last and drop state an earlier
  // test may have left.
  void SetUp() override {
    VmTest::SetUp();
    SetRunMode(RunMode::Development);
    platform::SelectBackend("headless");
    platform::SetBoxAnswers({});
    // This must be a writable array, because mkdtemp replaces the XXXXXX in place with the name it
    // created.
    char tmpl[] = "/tmp/vkdev-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    // Expected paths are compared as strings, so root_ must be free of symbolic links; the
    // temporary folder is itself a link on some systems.
    root_ = fs::canonical(tmpl).string();
    old_cwd_ = fs::current_path().string();
    fs::current_path(root_);
    ClearResourceState();
    ResetDevelopmentAids();
  }
  void TearDown() override {
    // Leave the scratch folder before deleting it, or the process would be left with a current
    // folder that no longer exists.
    fs::current_path(old_cwd_);
    std::error_code ec;
    fs::remove_all(root_, ec);
    ClearResourceState();
    ResetDevelopmentAids();
    VmTest::TearDown();
  }
  void Write(const std::string& path, const std::string& text = "x") {
    // A bare file name has an empty parent path, so "." is created in its place, which changes
    // nothing.
    fs::create_directories(fs::path(path).parent_path().empty() ? "." : fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  // An executable script that writes each of its arguments on a line of `out`.
  std::string Recorder(const std::string& name, const std::string& out) {
    std::string path = root_ + "/" + name;
    // The script fills a .tmp file and then renames it. WaitLines polls for the final name, so it
    // can't read a half-written list.
    Write(path, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + out + ".tmp'\nmv '" + out +
                    ".tmp' '" + out + "'\n");
    chmod(path.c_str(), 0755);
    return path;
  }
  // Polls every 10 ms, at most 300 times (about 3 seconds). If the file never appears the result
  // is an empty list, so the caller's comparison fails instead of hanging.
  std::vector<std::string> WaitLines(const std::string& path) {
    for (int k = 0; k < 300 && !fs::exists(path); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  std::string root_, old_cwd_;
};

TEST_F(DevAids, SourceIsLookedForInTheFolderAboveTheObjects) {
  Write("data/vko/START.VKO");
  Write("data/vko/Other.vko");
  MountResource("data", false);
  std::string p;
  ASSERT_TRUE(ResourcePath("start.vko", p)) << "the folder mount sees data/vko";
  // Neither source exists: the .vks name above is still given.
  EXPECT_EQ(ScriptSourcePath("START"), root_ + "/data/START.vks");
  Write("data/START.vks");
  EXPECT_EQ(ScriptSourcePath("START"), root_ + "/data/START.vks");
  Write("data/START.txt");
  EXPECT_EQ(ScriptSourcePath("START"), root_ + "/data/START.txt") << ".txt wins";
  // The physical name keeps its letter case; a source beside the object is found when none is above.
  Write("data/vko/Other.vks");
  // Asked for in capitals, the script is found as Other.vko and the source takes its spelling from
  // that file.
  EXPECT_EQ(ScriptSourcePath("OTHER"), root_ + "/data/vko/Other.vks");
}

TEST_F(DevAids, EditorArgumentsReplaceTheFirstPlaceholdersOnly) {
  Write("data/vko/START.VKO");
  Write("data/START.vks");
  MountResource("data", false);
  SetEditorCommand("ed --goto=%fn%:%line% %fn% %line%");
  // Each placeholder is replaced once, even when both sit inside one argument; the later %fn% and
  // %line% stay literal text.
  EXPECT_EQ(EditorArguments("START.VKO", 120),
            (std::vector<std::string>{"ed", "--goto=" + root_ + "/data/START.vks:120", "%fn%", "%line%"}));
  // Any spelling of the script names the same file.
  EXPECT_EQ(EditorArguments("scenario\\start.vks", 7)[1], "--goto=" + root_ + "/data/START.vks:7");
  SetEditorCommand("ed -n");
  EXPECT_EQ(EditorArguments("START.VKO", 1), (std::vector<std::string>{"ed", "-n"})) << "a command as it stands";
  for (const char* none : {"", "none", "   "}) {
    SetEditorCommand(none);
    EXPECT_TRUE(EditorArguments("START.VKO", 1).empty()) << '"' << none << '"';
  }
  SetEditorCommand(std::string(300, 'e'));
  EXPECT_EQ(EditorCommand().size(), kEditorCommandLimit);
  // A working command is set again, so the empty result below comes from release mode and not from
  // the command.
  SetEditorCommand("ed %fn%");
  SetRunMode(RunMode::Release);
  EXPECT_TRUE(EditorArguments("START.VKO", 1).empty()) << "release mode opens nothing";
}

TEST_F(DevAids, EditorStartsWithoutAShell) {
  // A script name full of shell syntax reaches the editor as one argument, and nothing of it runs.
  const std::string odd = "it's $(touch pwned); `touch pwned2` x";
  Write("data/vko/" + odd + ".vko");
  MountResource("data", false);
  // The space in the recorder's own name also checks that a quoted program path survives the
  // split.
  std::string rec = Recorder("rec ord.sh", root_ + "/args");
  SetEditorCommand(Utf8ToCp932("\"" + rec + "\" -l%line% \"%fn%\" 'two words'"));
  // The name goes in upper-cased, yet the path expected below has the mixed case of the file on
  // disk.
  OpenInEditor(UpperCase(odd) + ".VKO", 42);
  std::vector<std::string> got = WaitLines(root_ + "/args");
  EXPECT_EQ(got, (std::vector<std::string>{"-l42", root_ + "/data/" + odd + ".vks", "two words"}));
  EXPECT_FALSE(fs::exists("pwned"));
  EXPECT_FALSE(fs::exists("pwned2"));
}

TEST_F(DevAids, ErrorsOpenTheFailingLineAndTheCallerWithLineInformation) {
  // Each start appends one line "ARG|ARG" (the two openings run side by side).
  std::string rec = root_ + "/rec";
  // With IFS set to |, "$*" joins the arguments into one string, and a single printf appends it as
  // a whole line. Two editors running at once therefore add one line each.
  Write(rec, "#!/bin/sh\nIFS='|'; printf '%s\\n' \"$*\" >> '" + root_ + "/args'\n");
  chmod(rec.c_str(), 0755);
  CodeWriter w;
  w.Line(5);
  w.Op(OP_RET);
  ASSERT_TRUE(w.Finish());
  ScriptModule* lib = Load(w, "lib");
  CodeWriter s;
  s.Line(9);
  s.Op(OP_RET);
  ASSERT_TRUE(s.Finish());
  ScriptModule* start = Load(s, "start");
  // Frame 0 in START at line 9 with read marks; frame 1 in LIB (no line information) at line 5.
  main_->frames[0].code = start->code_block;
  main_->frames[0].line = 9;
  static int record;
  main_->frames[0].readmark = &record;
  CallFrame& f1 = PushFrame();
  f1.code = lib->code_block;
  f1.line = 5;
  ASSERT_EQ(lib->readmark, nullptr);
  SetEditorCommand(Utf8ToCp932("\"" + rec + "\" %fn% %line%"));
  OpenEditorAtError();
  std::vector<std::string> got;
  // Rereads the whole file on each round until both lines are there, giving up after about 3
  // seconds.
  for (int k = 0; k < 300 && got.size() < 2; ++k) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    got.clear();
    std::ifstream in(root_ + "/args");
    for (std::string l; std::getline(in, l);) got.push_back(l);
  }
  // The two processes may finish in either order, so the lines are sorted before comparing.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"LIB.vks|5", "START.vks|9"}));
  // Failing in START itself (it has read marks here): one opening only.
  fs::remove(root_ + "/args");
  static int marks;
  start->readmark = reinterpret_cast<ReadMarkRecord*>(&marks);
  // Back to frame 0, so START is now the failing script; the LIB frame stays in the array above
  // the current index.
  main_->frame_index = 0;
  OpenEditorAtError();
  // An opening that must not happen gives nothing to wait for, so a fixed pause leaves a second
  // editor time to show up.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::ifstream in(root_ + "/args");
  std::string line, more;
  std::getline(in, line);
  EXPECT_EQ(line, "START.vks|9");
  EXPECT_FALSE(std::getline(in, more)) << more;
  // The mark points to a static int and not to a real record, so it is taken off again before
  // teardown.
  start->readmark = nullptr;
}

TEST_F(DevAids, DetectEditorPrefersVisualThenDesktopEditorsThenEditor) {
  std::string bin = root_ + "/bin";
  fs::create_directories(bin);
  auto tool = [&](const char* name) {
    Write(bin + "/" + name, "#!/bin/sh\n");
    chmod((bin + "/" + name).c_str(), 0755);
  };
  tool("myed");
  fs::create_directories(root_ + "/bin2");
  Write(root_ + "/bin2/myed", "#!/bin/sh\n");
  chmod((root_ + "/bin2/myed").c_str(), 0755);
  tool("gedit");
  tool("code");
  // This one lacks the executable bit, so its presence on the path must not make it a candidate.
  Write(bin + "/kate", "not executable");
  const char* old_path = std::getenv("PATH");
  // Copied at once, since the pointer from getenv may no longer hold after the setenv calls below.
  std::string saved_path = old_path ? old_path : "";
  auto env = [](const char* name, const char* value) {
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  };
  struct Case {
    const char* path;
    const char* editor;
    const char* visual;
    std::string want;
  } cases[] = {
      {"", nullptr, nullptr, ""},
      {"bin:.", nullptr, nullptr, ""},  // relative PATH entries are not searched
      {"BIN2", "myed -x", nullptr, "\"BIN2/myed\" \"-x\" +%line% \"%fn%\""},
      {"BIN", "myed -x", nullptr, "\"BIN/code\" --goto \"%fn%:%line%\""},  // desktop editors before $EDITOR
      {"BIN", "myed", "missing-editor", "\"BIN/code\" --goto \"%fn%:%line%\""},
      {"BIN", nullptr, "BIN/myed", "\"BIN/myed\" +%line% \"%fn%\""},
  };
  // With BIN2 as the path no desktop editor is there, so $EDITOR is used: "myed -x" is split, its
  // parts are quoted, and the placeholders are added. With BIN, a $VISUAL that can't be found is
  // passed over and code wins.
  for (const Case& c : cases) {
    std::string path = c.path;
    auto place = [&](std::string t) {
      // BIN2 has to be replaced before BIN, which is its prefix; the other way round would leave a
      // stray 2 after the wrong folder.
      for (size_t at; (at = t.find("BIN2")) != std::string::npos;) t.replace(at, 4, root_ + "/bin2");
      for (size_t at; (at = t.find("BIN")) != std::string::npos;) t.replace(at, 3, bin);
      return t;
    };
    path = place(path);
    std::string visual = place(c.visual ? c.visual : "");
    std::string want = place(c.want);
    env("PATH", path.c_str());
    env("EDITOR", c.editor);
    env("VISUAL", c.visual ? visual.c_str() : nullptr);
    DetectEditor();
    EXPECT_EQ(EditorCommand(), Utf8ToCp932(want)) << c.path << " " << (c.editor ? c.editor : "-");
  }
  setenv("PATH", saved_path.c_str(), 1);
  unsetenv("EDITOR");
  unsetenv("VISUAL");
}

TEST_F(DevAids, TitlePositionAndPageText) {
  CodeWriter w;
  w.Op(OP_RET);
  ASSERT_TRUE(w.Finish());
  Load(w, "start");
  platform::Current().CreateWindow("GAME", 64, 48);
  main_->frames[0].line = 120;
  ShowPositionInTitle();
  EXPECT_EQ(platform::Current().Title(), "START(120)");
  EXPECT_EQ(CurrentTitlePosition().base, "START");
  PageTextRestart();
  PageTextAppend(Utf8ToCp932("こんにちは"));
  // The explicit length of 9 (2 + 1 + 6) carries the zero byte into the string; appending stops
  // there, so "hidden" never reaches the page text.
  PageTextAppend(std::string("\r\n\0hidden", 9));
  EXPECT_EQ(PageText(), "START.vks(120)\n" + Utf8ToCp932("こんにちは") + "\r\n");
  PageTextCopy();
  std::string clip;
  ASSERT_TRUE(platform::Current().GetClipboard(&clip));
  // The copy adds two line ends to what the page text holds; PageText itself is compared without
  // them above.
  EXPECT_EQ(clip, "START.vks(120)\n" + Utf8ToCp932("こんにちは") + "\r\n\r\n\r\n");
  EXPECT_TRUE(ClipboardAppendFlag());
  // The room is 8191 bytes; a double-byte character is never split at the end.
  PageTextRestart();
  // Fills the text to 8190 bytes, leaving room for one. The two-byte character is then dropped
  // whole, and of "bc" only the b fits.
  PageTextAppend(std::string(8191 - PageText().size() - 1, 'a'));
  PageTextAppend(Utf8ToCp932("漢"));
  EXPECT_EQ(PageText().size(), 8190u);
  PageTextAppend("bc");
  EXPECT_EQ(PageText().size(), kPageTextRoom);
}

// The trail byte of 表 (95 5C) and ソ (83 5C) is a backslash: the names keep their first character.
TEST_F(DevAids, ANameWhoseCharacterEndsInABackslashKeepsItsStart) {
  platform::Current().CreateWindow("GAME", 64, 48);
  SetEditorCommand("ed %fn%");
  for (const char* name : {"表示", "ソース", "a表"}) {
    std::string cp = Utf8ToCp932(name);
    CodeWriter w;
    w.Op(OP_RET);
    ASSERT_TRUE(w.Finish());
    Load(w, cp.c_str());
    main_->frames[0].line = 3;
    ShowPositionInTitle();
    EXPECT_EQ(platform::Current().Title(), UpperCase(cp) + "(3)");
    // No source file exists here, so a name passed in keeps its case: a表 stays lower-case, while
    // the loaded module's name above is upper-cased.
    std::string file = std::string(name) + ".vks";
    EXPECT_EQ(EditorArguments(CurrentTitlePosition().base, 3),
              (std::vector<std::string>{"ed", Cp932ToUtf8(UpperCase(cp)) + ".vks"}));
    EXPECT_EQ(EditorArguments("scenario\\" + cp + ".vko", 3)[1], file) << "the folder still goes";
    // Here the folder name holds the backslash byte too, so only the real separator may end it.
    EXPECT_EQ(EditorArguments(cp + "\\" + cp + ".vks", 3)[1], file);
  }
}

TEST_F(DevAids, ReleaseModeShowsAndKeepsNothing) {
  CodeWriter w;
  w.Op(OP_RET);
  ASSERT_TRUE(w.Finish());
  Load(w, "start");
  platform::Current().CreateWindow("GAME", 64, 48);
  // Switched after the window exists, so the title must still be the GAME it was created with.
  SetRunMode(RunMode::Release);
  ShowPositionInTitle();
  PageTextRestart();
  PageTextAppend("text");
  PageTextCopy();
  EXPECT_EQ(platform::Current().Title(), "GAME");
  EXPECT_TRUE(PageText().empty());
  std::string clip;
  // Passes both when the clipboard has no text to give and when it gives an empty one.
  EXPECT_FALSE(platform::Current().GetClipboard(&clip) && !clip.empty());
}

TEST_F(DevAids, CopyKeyAndF11) {
  std::string rec = Recorder("rec", root_ + "/args");
  CodeWriter w;
  w.Op(OP_RET);
  ASSERT_TRUE(w.Finish());
  Load(w, "start");
  SetEditorCommand(Utf8ToCp932("\"" + rec + "\" %fn% %line%"));
  MenuKeyDown(platform::key::F1 + 10, 0);  // F11 before any title update: nothing to open
  // Gives a wrongly started editor time to write its file before its absence is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(fs::exists(root_ + "/args"));
  main_->frames[0].line = 33;
  ShowPositionInTitle();
  main_->frames[0].line = 40;  // F11 uses the position last shown, not the current line
  MenuKeyDown(platform::key::F1 + 10, 0);
  EXPECT_EQ(WaitLines(root_ + "/args"), (std::vector<std::string>{"START.vks", "33"}));
  PageTextRestart();
  PageTextAppend("line");
  MenuKeyDown('C', 0);
  std::string clip;
  ASSERT_TRUE(platform::Current().GetClipboard(&clip));
  EXPECT_EQ(clip, "START.vks(33)\nline\r\n\r\n");
}

}  // namespace
}  // namespace vk::test
