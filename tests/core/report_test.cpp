// Tests of the error reports: debug log lines, data path, script error composition, boxes and the clipboard.
#include "core/report.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/platform.h"

namespace vk {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Each test runs in its own empty folder with the headless backend and no hooks.
class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vk_report_" + std::to_string(getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    old_ = fs::current_path();
    fs::current_path(dir_);
    SetRunMode(RunMode::Development);
    SetDataRoot("");
    SetScriptPositionHook(nullptr);
    SetErrorEditorHook(nullptr);
    SetWatchLineHook(nullptr);
    SetPauseHook(nullptr);
    SetCancelHook(nullptr);
    SetAutoOpenErrorLine(true);
    platform::SelectBackend("headless");
    platform::SetBoxAnswers({});
    platform::Current().SetClipboard("");
  }
  void TearDown() override {
    SetScriptPositionHook(nullptr);
    SetErrorEditorHook(nullptr);
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  fs::path dir_, old_;
};

TEST_F(ReportTest, DebugLogLineFormat) {
  EXPECT_EQ(DebugLogLine("hello", 108, 12, 31, 23, 59), "081231_2359 hello");
  EXPECT_EQ(DebugLogLine("x", 2026, 1, 2, 3, 4), "260102_0304 x");
  // The text is cut to 2051 bytes, never splitting a double-byte character.
  std::string long_text(2050, 'a');
  long_text += "\x82\xA0";  // a double-byte character across the limit
  std::string line = DebugLogLine(long_text.c_str(), 100, 1, 1, 0, 0);
  EXPECT_EQ(line.size(), 12u + 2050u);
}

TEST_F(ReportTest, DebugLogAppendsCrLfLines) {
  DebugLog("first");
  DebugLog("second\nline");
  std::string log = ReadFile("debugout.log");
  // "YYMMDD_HHMM first\r\n" then the second line, its inner line end made CR LF too.
  ASSERT_EQ(log.size(), 12u + 5 + 2 + 12 + 11 + 1 + 2);
  EXPECT_EQ(log.substr(6, 1), "_");
  EXPECT_EQ(log.substr(11, 8), " first\r\n");
  EXPECT_EQ(log.substr(log.size() - 14), "second\r\nline\r\n");
}

TEST_F(ReportTest, LogLinesAreMirroredToStderrInUtf8) {
  SetLogMirror(true);
  testing::internal::CaptureStderr();
  DebugLog("\x83\x51\x81\x5B\x83\x80 start");  // "ゲーム start"
  std::string err = testing::internal::GetCapturedStderr();
  SetLogMirror(false);
  ASSERT_EQ(err.size(), 5u + 12 + std::string("ゲーム start").size() + 1);
  EXPECT_EQ(err.substr(0, 5), "log: ");
  EXPECT_EQ(err.substr(5 + 12), "ゲーム start\n");
  EXPECT_TRUE(fs::exists("debugout.log"));  // the file still gets the line
}

TEST_F(ReportTest, ReleaseModeIsSilent) {
  SetRunMode(RunMode::Release);
  DebugLog("nothing");
  testing::internal::CaptureStderr();
  EXPECT_EQ(ScriptError("grp_copy : %d", 5), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(fs::exists("debugout.log"));
}

TEST_F(ReportTest, DataPathAddsTheRootWithABackslash) {
  EXPECT_EQ(DataPath("debugout.log"), "debugout.log");
  SetDataRoot("D:\\cache");
  EXPECT_EQ(DataPath("debugout.log"), "D:\\cache\\debugout.log");
  SetDataRoot("cache");
  fs::create_directory("cache");
  DebugLog("in the cache folder");
  EXPECT_TRUE(fs::exists("cache/debugout.log"));
  SetDataRoot("");
}

TEST_F(ReportTest, ComposedFormatByFrameDepth) {
  std::vector<ScriptPosition> f = {{"START.VKO", 1}, {"A.VKO", 2}, {"B.VKO", 3},
                                   {"C.VKO", 4},     {"D.VKO", 5}, {"E.VKO", 6}};
  struct Case {
    size_t frames;
    const char* want;
  } cases[] = {
      {0, "msg %d"},
      {1, "START.VKO(1) : msg %d"},
      {2, "START.VKO(1).A.VKO(2) : msg %d"},
      {3, "START.VKO(1).A.VKO(2).B.VKO(3) : msg %d"},
      {4, "START.VKO(1).A.VKO(2).B.VKO(3).C.VKO(4) : \nmsg %d"},
      {6, "B.VKO(3).C.VKO(4).D.VKO(5).E.VKO(6) : \nmsg %d"},  // frame index 5: frames 2..5
  };
  for (const Case& c : cases) {
    std::vector<ScriptPosition> sub(f.begin(), f.begin() + c.frames);
    EXPECT_EQ(ComposeErrorFormat(sub, "msg %d"), c.want) << c.frames;
  }
  // A '%' in a file name must not become a conversion.
  EXPECT_EQ(ComposeErrorFormat({{"100%D.VKO", 7}}, "x"), "100%%D.VKO(7) : x");
  // Cut at 2047 bytes; a conversion cut in half is dropped.
  std::string fmt(2044, 'a');
  fmt += "%-12d";
  std::string cut = ComposeErrorFormat({}, fmt.c_str());
  EXPECT_TRUE(cut == std::string(2044, 'a')) << cut.size();
  fmt = std::string(2044, 'a') + "%%%%";  // a cut between the two signs of "%%" drops the lone one
  cut = ComposeErrorFormat({}, fmt.c_str());
  EXPECT_TRUE(cut == std::string(2044, 'a') + "%%") << cut.size();
}

TEST_F(ReportTest, ScriptErrorLogsAndShowsThePosition) {
  int editor_calls = 0;
  SetScriptPositionHook([](std::vector<ScriptPosition>* frames) {
    *frames = {{"START.VKO", 10}, {"SUB.VKO", 20}};
    return true;
  });
  SetErrorEditorHook([&](const std::vector<ScriptPosition>& frames) {
    ++editor_calls;
    EXPECT_EQ(frames.back().file, "SUB.VKO");
  });
  platform::Current().CreateWindow("Title", 64, 48);
  testing::internal::CaptureStderr();
  EXPECT_EQ(ScriptError("sprite_move : handle %d is not a sprite (%s)", 42, "x"), 1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "box: retrycancel/error \"Title\" \"START.VKO(10).SUB.VKO(20) : sprite_move : handle 42 is not a sprite "
            "(x)\" -> retry\n");
  EXPECT_EQ(editor_calls, 1);
  std::string log = ReadFile("debugout.log");
  EXPECT_NE(log.find(" START.VKO(10).SUB.VKO(20) : sprite_move : handle 42 is not a sprite (x)\r\n"),
            std::string::npos);
  // The box text went to the clipboard.
  std::string clip;
  ASSERT_TRUE(platform::Current().GetClipboard(&clip));
  EXPECT_EQ(clip, "START.VKO(10).SUB.VKO(20) : sprite_move : handle 42 is not a sprite (x)");

  // With AutoOpenErrorLine off the editor stays closed.
  SetAutoOpenErrorLine(false);
  testing::internal::CaptureStderr();
  ScriptError("again");
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(editor_calls, 1);
}

TEST_F(ReportTest, CodeOutsideAnyFileGivesTheBareMessage) {
  bool editor = false;
  SetScriptPositionHook([](std::vector<ScriptPosition>* frames) { return false; });
  SetErrorEditorHook([&](const std::vector<ScriptPosition>&) { editor = true; });
  testing::internal::CaptureStderr();
  ScriptError("bare %s", "message");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("\"bare message\" -> retry"), std::string::npos);
  EXPECT_FALSE(editor);
}

TEST_F(ReportTest, ClipboardAppendFlag) {
  platform::Backend& p = platform::Current();
  testing::internal::CaptureStderr();
  ASSERT_EQ(TextToClipboard("page text\n"), 0);
  EXPECT_TRUE(ClipboardAppendFlag());
  ErrorNotice("first %d", 1);  // appended to the page text
  std::string clip;
  ASSERT_TRUE(p.GetClipboard(&clip));
  EXPECT_EQ(clip, "page text\nfirst 1");
  EXPECT_FALSE(ClipboardAppendFlag());
  WarningNotice("second");  // replaces it again
  ASSERT_TRUE(p.GetClipboard(&clip));
  EXPECT_EQ(clip, "second");
  // Too long together: the error text alone.
  TextToClipboard(std::string(4000, 'p').c_str());
  ErrorNotice("%s", std::string(96, 'e').c_str());
  ASSERT_TRUE(p.GetClipboard(&clip));
  EXPECT_EQ(clip, std::string(96, 'e'));
  // Plain and confirm boxes leave the clipboard alone.
  PlainNotice("plain");
  ConfirmBox("sure?");
  ASSERT_TRUE(p.GetClipboard(&clip));
  EXPECT_EQ(clip, std::string(96, 'e'));
  testing::internal::GetCapturedStderr();
}

int g_pauses = 0;
TEST_F(ReportTest, BoxesCallThePauseHookAndCutTheirText) {
  g_pauses = 0;
  SetPauseHook([] { ++g_pauses; });
  testing::internal::CaptureStderr();
  ErrorNotice("a");
  WarningNotice("b");
  PlainNotice("c");
  EXPECT_EQ(ConfirmBox("d"), 1);
  platform::SetBoxAnswers({"no"});
  EXPECT_EQ(ConfirmBox("e"), 0);
  EXPECT_EQ(ErrorBox("f"), 1);
  ErrorNotice("%s", std::string(3000, 'z').c_str());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_pauses, 3);  // ErrorNotice twice and ErrorBox
  EXPECT_NE(err.find("box: ok/warning \"\" \"b\" -> ok\n"), std::string::npos);
  EXPECT_NE(err.find("box: ok \"\" \"c\" -> ok\n"), std::string::npos);
  EXPECT_NE(err.find("box: yesno/question \"\" \"e\" -> no\n"), std::string::npos);
  EXPECT_NE(err.find("\"" + std::string(1023, 'z') + "\""), std::string::npos);
  EXPECT_EQ(err.find(std::string(1024, 'z')), std::string::npos);
}

TEST_F(ReportTest, Utf8MessagesBecomeCp932AndAreCutAtAWholeCharacter) {
  // The format is UTF-8; the argument is CP932 already and passes through unchanged.
  EXPECT_EQ(FormatUtf8Message(100, "%s が%dつ", "\x83\x79\x81\x5B\x83\x57", 2),
            "\x83\x79\x81\x5B\x83\x57 \x82\xAA" "2\x82\xC2");
  // A cut through a double-byte character drops the whole character.
  EXPECT_EQ(FormatUtf8Message(6, "ab%sあ", "cd"), "abcd\x82\xA0");
  EXPECT_EQ(FormatUtf8Message(5, "ab%sあ", "cd"), "abcd");
  EXPECT_EQ(FormatUtf8Message(7, "ab%sあい", "cd"), "abcd\x82\xA0");
  EXPECT_EQ(FormatUtf8Message(3, "%d", 123456), "123");
}

TEST_F(ReportTest, CancelOfTheErrorBoxEndsTheProcess) {
  EXPECT_EXIT(
      {
        SetCancelHook([] { std::fprintf(stderr, "emergency shutdown\n"); });
        platform::SetBoxAnswers({"cancel"});
        ErrorBox("fatal");
      },
      testing::ExitedWithCode(255), "retrycancel/error \"\" \"fatal\" -> cancel\nemergency shutdown");
}

}  // namespace
}  // namespace vk
