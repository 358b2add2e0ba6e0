// The about and user support dialogs (run unattended) and the watch line of the status bar.
#include "shell/about.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/hooks.h"
#include "core/machine.h"
#include "core/report.h"
#include "core/scheduler.h"
#include "core/text.h"
#include "core/value.h"
#include "input/input.h"
#include "platform/platform.h"
#include "savedata/config.h"
#include "shell/menu.h"
#include "shell/settings.h"

namespace vk {
namespace {

namespace fs = std::filesystem;

// Drives the about and support dialogs on the headless backend with scripted answers, then checks
// the printed log, the dialog result and the settings, both in memory and in the store. Tests put
// their settings in place first, through ParseSettingsText or the Reg calls followed by
// LoadDevelopmentOptions, and open the dialog afterwards. The watch line tests build on the same
// fixture, fill the global and eternal tables and read back the status bar text. Settings, run
// mode and hooks outlive a single test, so the fixtures reset them before and after each one.
std::string U(const std::string& cp932) { return Cp932ToUtf8(cp932); }

// Counts pause hook calls. It sits at namespace scope because the hook installed in SetUp is a
// lambda without captures.
int g_pauses = 0;

class AboutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep parallel runs and neighbouring tests in separate
    // folders; remove_all then clears what an earlier process with the same id may have left.
    root_ = fs::temp_directory_path() / ("vk_about_" + std::to_string(getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
    ClearSettings();
    SetUserStoreRoot((root_ / "store").string());
    ForgetUserSettings();
    InstallUserSettingHooks();
    platform::SelectBackend("headless");
    // An empty list drops answers left over from an earlier test.
    platform::SetBoxAnswers({});
    SetRunMode(RunMode::Development);
    // The store is still empty here, so a test that writes its own values has to call this again
    // afterwards.
    LoadDevelopmentOptions();
    g_pauses = 0;
    SetPauseHook([] { ++g_pauses; });
  }
  void TearDown() override {
    SetPauseHook(nullptr);
    SetRunMode(RunMode::Undecided);
    ClearSettings();
    ForgetUserSettings();
    SetUserStoreRoot("");
    fs::remove_all(root_);
  }
  // Runs a dialog with the answers; returns what it printed (UTF-8).
  template <typename F>
  std::string Run(F show, const std::vector<std::string>& answers, int* result = nullptr) {
    // Set before the capture starts, so the returned log holds only what show() prints.
    // GetCapturedStderr also ends the capture, and googletest allows just one at a time, so calls
    // to Run must not be nested.
    platform::SetBoxAnswers(answers);
    testing::internal::CaptureStderr();
    int r = show();
    if (result) *result = r;
    return testing::internal::GetCapturedStderr();
  }
  fs::path root_;
};

TEST_F(AboutTest, DevelopmentDialogShowsTheOptionsAndOkStoresThem) {
  // ReprotNoVoice is a stored key, so its spelling must stay the same wherever it is written or
  // read.
  RegWriteInt("ReprotNoVoice", 1);
  RegWriteInt("LogNoPic", 1);
  RegWriteInt("AutoOpenErrorLine", 0);
  RegWriteText("WatchList", "@a");
  LoadDevelopmentOptions();
  ParseSettingsText(Utf8ToCp932("APPNAME ゲーム\nVERSION 1.2\nCOPYRIGHT (C)|2026|me\n"));
  int result = 0;
  // The answers switch 1004 off (ReprotNoVoice goes from 1 to 0), turn on 1013, 1008 and 1006, and
  // replace both edit texts. Box 1014 is not touched, so LogNoPic has to keep its 1.
  std::string log = Run(ShowAbout,
                        {"set:1004=0", "set:1013=1", "set:1008=1", "set:1006=1", "text:1011=@score #flag",
                         "text:1010=gedit +%line% %fn%", "ok"},
                        &result);
  EXPECT_EQ(result, 1);
  EXPECT_NE(log.find("dialog: \"バージョン情報\"\n  text 1007 \"\\nゲーム\\n1.2\\n\\n(C) 2026 me\"\n  text 1012 \"\"\n"),
            std::string::npos)
      << log;
  // These are the values the dialog opens with, not the answered ones: 1004 still prints 1
  // although the answers set it to 0.
  for (const char* line : {"  check 1004 \"音声抜けをDialogBoxにて表示\" = 1\n", "  check 1014 \"ログに記録\" = 1\n",
                           "  check 1006 \"エラー行を自動で開く\" = 0\n", "  edit 1011 \"@a\"\n", "  edit 1010 \"none\"\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line << log;
  // Memory and store alike.
  EXPECT_EQ(RegReadInt("ReprotNoVoice", -1), 0);
  EXPECT_EQ(RegReadInt("LogNoVoice", -1), 1);
  // No answer touches this switch, yet 0 rather than the fallback -1 comes back: OK writes
  // unchanged switches too.
  EXPECT_EQ(RegReadInt("ReprotNoPic", -1), 0);
  EXPECT_EQ(RegReadInt("LogNoPic", -1), 1);
  EXPECT_EQ(RegReadInt("FastVoicePlay", -1), 1);
  EXPECT_EQ(UserSettingByName("FastVoicePlay"), 1);
  EXPECT_TRUE(AutoOpenErrorLine());
  EXPECT_EQ(RegReadInt("AutoOpenErrorLine", -1), 1);
  EXPECT_EQ(WatchListText(), "@score #flag");
  EXPECT_EQ(EditorCommandLine(), "gedit +%line% %fn%");
  std::string stored;
  ASSERT_TRUE(RegReadText("Editor", &stored));
  EXPECT_EQ(stored, "gedit +%line% %fn%");
}

TEST_F(AboutTest, CancelAndRightClickStoreNothing) {
  RegWriteText("WatchList", "@a");
  LoadDevelopmentOptions();
  for (const char* end : {"cancel", "rclick"}) {
    int result = 0;
    Run(ShowAbout, {"set:1004=1", "text:1011=@b", end}, &result);
    EXPECT_EQ(result, 2) << end;
    // -1 is the fallback, so getting it back shows that the key was never written.
    EXPECT_EQ(RegReadInt("ReprotNoVoice", -1), -1) << end;
    EXPECT_EQ(WatchListText(), "@a") << end;
  }
}

TEST_F(AboutTest, ReleaseDialogHasNoSwitchesAndItsOkLeavesThemAlone) {
  SetRunMode(RunMode::Release);
  RegWriteInt("ReprotNoVoice", 1);
  RegWriteText("Editor", "vi %fn%");
  LoadDevelopmentOptions();
  std::string log = Run(ShowAbout, {"ok"});
  EXPECT_EQ(log.find("check"), std::string::npos) << log;
  EXPECT_EQ(log.find("edit"), std::string::npos) << log;
  // With no check boxes to read from, OK must not write the switches as off; the stored 1 has to
  // survive.
  EXPECT_EQ(RegReadInt("ReprotNoVoice", -1), 1);
  std::string stored;
  ASSERT_TRUE(RegReadText("Editor", &stored));
  EXPECT_EQ(stored, "vi %fn%");
  EXPECT_EQ(EditorCommandLine(), "vi %fn%");
}

TEST_F(AboutTest, CtrlHeldShowsTheCountersInsteadOfTheCopyright) {
  ParseSettingsText("COPYRIGHT my|copyright\n");
  platform::Event e;
  e.type = platform::EventType::KeyDown;
  e.key = platform::key::Control;
  InputHandleEvent(e);
  std::string log = Run(ShowAbout, {});
  e.type = platform::EventType::KeyUp;
  InputHandleEvent(e);
  EXPECT_EQ(log.find("my copyright"), std::string::npos) << log;
  size_t at = log.find("text 1007 \"Velkan for Linux\\nBuild Fri Aug  1 02:21:10 2008\\n");
  ASSERT_NE(at, std::string::npos) << log;
  // Each search starts from an earlier match, so the counters must follow the build line within
  // the same text.
  size_t counters = log.find("\\nSPR(", at);
  ASSERT_NE(counters, std::string::npos) << log;
  EXPECT_NE(log.find(") PAGE(", counters), std::string::npos);
  EXPECT_NE(log.find(") EXTPAGE(", counters), std::string::npos);
  EXPECT_NE(log.find("%)\\nThread(" + std::to_string(ThreadCount()) + ")\"", counters), std::string::npos) << log;
  // Without Ctrl the copyright is back.
  EXPECT_NE(Run(ShowAbout, {}).find("my copyright"), std::string::npos);
}

TEST_F(AboutTest, LinkOpensTheAddressAfterThePauseHook) {
  ParseSettingsText("URL https://example.com/game\n");
  // The click does not close the dialog, so "ok" is still needed to end it.
  std::string log = Run(ShowAbout, {"click:1012", "ok"});
  EXPECT_NE(log.find("  link 1012 \"https://example.com/game\"\n"), std::string::npos) << log;
  EXPECT_NE(log.find("open: \"https://example.com/game\"\n"), std::string::npos) << log;
  EXPECT_EQ(g_pauses, 1);
}

TEST_F(AboutTest, SupportDialogBreaksTheTextAtEachMark) {
  ParseSettingsText(Utf8ToCp932("SUPPORTSTR A▼B▼▼C\nSUPPORTURL https://example.com/support\n"));
  int result = 0;
  std::string log = Run(ShowSupport, {"click:1012", "cancel"}, &result);
  EXPECT_EQ(result, 2);
  // One mark gives one line break, so the doubled mark between B and C leaves an empty line.
  EXPECT_NE(log.find("dialog: \"ユーザーサポート\"\n  text \"より新しいサポート情報は\\n下記のホームページにてご確認ください。\"\n"
                     "  link 1012 \"https://example.com/support\"\n  text 1060 \"A\\nB\\n\\nC\"\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("open: \"https://example.com/support\""), std::string::npos);
  // "ａ" (82 81) then "･" (A5): the bytes 81 A5 across them are not the mark.
  EXPECT_EQ(SupportText("\x82\x81\xA5"), "\x82\x81\xA5");
  // No address: an empty text, nothing to click.
  ClearSettings();
  log = Run(ShowSupport, {"click:1012"});
  EXPECT_NE(log.find("  text 1012 \"\"\n"), std::string::npos) << log;
  EXPECT_NE(log.find("click:1012 (ignored: not a button)"), std::string::npos) << log;
}

TEST_F(AboutTest, MenuCommandsOpenTheDialogs) {
  ParseSettingsText("BAYMENU 1\n");  // the variant with the support item
  StartMenu();
  for (auto [id, caption] : {std::pair{40004, "バージョン情報"}, std::pair{40041, "ユーザーサポート"},
                             std::pair{40034, "スクリーン詳細設定"}}) {
    // The init capture is needed because C++17 lambdas cannot capture a structured binding
    // directly. The 0 is there only because Run expects an int.
    std::string log = Run([id = id] {
      RunMenuCommand(id);
      return 0;
    }, {});
    EXPECT_NE(log.find(std::string("dialog: \"") + caption + "\""), std::string::npos) << id << log;
  }
}

// The base SetUp runs first because it selects the backend that the status bar calls go to. Both
// tables are emptied on either side of a test so that no variable carries over.
class WatchLineTest : public AboutTest {
 protected:
  void SetUp() override {
    AboutTest::SetUp();
    TableClear(EternalTable());
    TableClear(GlobalTable());
    platform::SetStatusBar(true);
    platform::SetStatusText("");
    ResetWatchLine();
  }
  void TearDown() override {
    TableClear(EternalTable());
    TableClear(GlobalTable());
    platform::SetStatusBar(false);
    AboutTest::TearDown();
  }
  // Takes the value by copy, so callers can fill one field, call this and reuse the same
  // ScriptValue. The header is built here from type, scope and name hash.
  void Set(const char* name, int type, int scope, ScriptValue v) {
    v.header = SlotHeader(type, scope, NameHash(name));
    StoreVariable(v, nullptr);
  }
  // The reset lets the update run at once; without it, two calls in quick succession would fall
  // under the ten millisecond limit.
  std::string Line(const char* list) {
    SetWatchListText(Utf8ToCp932(list));
    ResetWatchLine();
    UpdateWatchLine();
    return U(platform::StatusText());
  }
};

TEST_F(WatchLineTest, ShowsTheWatchedValuesInOrder) {
  ScriptValue v{};
  v.i = 120;
  Set("@score@GLOBAL", kTypeInt, kScopeGlobal, v);
  v.i = -3;
  Set("#flag@GLOBAL", kTypeInt, kScopeEternal, v);
  v.f = 1.5f;
  Set("@rate@GLOBAL", kTypeFloat, kScopeGlobal, v);
  v.s = NewString(Utf8ToCp932("背景"));
  Set("@pic_back$@PIC", kTypeString, kScopeGlobal, v);  // the table keeps the reference
  v.a = NewArray(kTypeInt, 2, 1, 1);
  Set("@arr@GLOBAL", kTypeIntArray, kScopeGlobal, v);
  // A short name finds its @GLOBAL variable, "x" with neither prefix prints nothing, and each
  // value is followed by a space.
  EXPECT_EQ(Line("@score #flag x"), "120 -3 ");
  EXPECT_EQ(Line("@rate"), "1.500000e+000 ");
  EXPECT_EQ(Line("@pic_back$@PIC  @missing @arr @score@GLOBAL"), "\"背景\" ??? ??? 120 ");
}

TEST_F(WatchLineTest, QuietWithoutBarOrListAndAtMostEveryTenMilliseconds) {
  ScriptValue v{};
  v.i = 1;
  Set("@a@GLOBAL", kTypeInt, kScopeGlobal, v);
  platform::SetStatusBar(false);
  EXPECT_EQ(Line("@a"), "");
  platform::SetStatusBar(true);
  platform::SetStatusText("start");
  // An empty list leaves the existing status text in place rather than blanking it.
  EXPECT_EQ(Line(""), "start");
  EXPECT_EQ(Line("@a"), "1 ");
  v.i = 2;
  Set("@a@GLOBAL", kTypeInt, kScopeGlobal, v);
  uint32_t before = platform::Ticks();
  UpdateWatchLine();  // right after the last one: skipped
  // Checked only if the call finished quickly; on a stalled machine the limit may have run out and
  // the new value could rightly appear.
  if (platform::Ticks() - before < 9) EXPECT_EQ(U(platform::StatusText()), "1 ");
  platform::SleepMs(12);
  UpdateWatchLine();
  EXPECT_EQ(U(platform::StatusText()), "2 ");
  // The scheduler's hook and the script error's refresh run the same line.
  InstallWatchLineHooks();
  EXPECT_EQ(Hooks().update_watch, &UpdateWatchLine);
}

TEST(WatchFloat, ExponentHasThreeDigits) {
  EXPECT_EQ(WatchFloat(1.5f), "1.500000e+000");
  EXPECT_EQ(WatchFloat(-0.00025f), "-2.500000e-004");
  EXPECT_EQ(WatchFloat(0.0f), "0.000000e+000");
  // Skips the eight characters of "3.000000" and compares the exponent alone, here two digits
  // padded to three.
  EXPECT_EQ(WatchFloat(3.0e38f).substr(8), "e+038");
}

}  // namespace
}  // namespace vk
