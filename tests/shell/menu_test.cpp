// The main window's menu: the variants and their labels, the message chain, function keys,
// the close and return-to-title questions, dropped files, screen capture and the menu calls.
#include "shell/menu.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/assembler.h"
#include "core/calls.h"
#include "core/hooks.h"
#include "graphics/display.h"
#include "core/machine.h"
#include "core/scheduler.h"
#include "core/text.h"
#include "core/vm_fixture.h"
#include "graphics/page.h"
#include "input/input.h"
#include "platform/platform.h"
#include "savedata/savedata.h"
#include "savedata/saveload.h"
#include "shell/settings.h"
#include "shell/window.h"

namespace vk::test {
namespace {

namespace fs = std::filesystem;
using platform::MenuEntry;

std::string U(const std::string& cp932) { return Cp932ToUtf8(cp932); }

std::vector<int> g_posted;
int g_current = 0;
int g_quits = 0;

// Every item of the bar in order as "text" lines (popups as "[title]", separators "-").
void Flatten(const std::vector<MenuEntry>& items, std::vector<std::string>* out, const std::string& indent = "") {
  for (const MenuEntry& e : items) {
    if (e.separator) out->push_back(indent + "-");
    else if (e.id == 0) {
      out->push_back(indent + "[" + U(e.text) + "]");
      Flatten(e.items, out, indent + " ");
    } else out->push_back(indent + std::to_string(e.id) + " " + U(e.text));
  }
}

class MenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = Hooks();
    root_ = fs::temp_directory_path() / ("vk_menu_" + std::to_string(getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
    ClearSettings();
    SetUserStoreRoot((root_ / "store").string());
    platform::SelectBackend("headless");
    platform::SetBoxAnswers({});
    ResetMenuState();
    ResetDisplayState();
    ClearWindowHandlers();
    g_posted.clear();
    g_current = 0;
    g_quits = 0;
    SetMenuRequestSeam({[](int) { return 1; }, [](int code) { g_posted.push_back(code); }, [] { return g_current; }});
    SetMenuQuitHook([](int) { ++g_quits; });
    SetSaveAllowed(true);
    SetInputDisabled(false);
    SetPlayMode(0);
  }
  void TearDown() override {
    ResetMenuState();
    ResetDisplayState();
    ClearWindowHandlers();
    SetMenuRequestSeam({});
    ClearSettings();
    fs::remove_all(root_);
    Hooks() = saved_;
  }
  void Start(const std::string& settings) {
    ParseSettingsText(Utf8ToCp932(settings));
    StartMenu();
  }
  std::vector<std::string> Lines() {
    std::vector<std::string> out;
    Flatten(LiveMenu(), &out);
    return out;
  }
  static void Key(int key, uint32_t mods = 0) {
    WindowMessage m;
    m.event.type = platform::EventType::KeyDown;
    m.event.key = key;
    m.event.mods = mods;
    MainWindowProcedure(m, nullptr);
  }
  EngineHooks saved_;
  fs::path root_;
};

constexpr int F(int n) { return platform::key::F1 + n - 1; }

TEST_F(MenuTest, VariantsFollowTheSettingsInOrder) {
  struct Case {
    const char* settings;
    MenuVariant variant;
    const char* resource;
  } cases[] = {
      {"", MenuVariant::Main, "VELKAN_MAIN"},
      {"NOCONFIG 1\nFENMENU 1\n", MenuVariant::Fen, "VELKAN_MAIN_FEN"},
      {"BAYMENU 1\nLARKMENU 1\n", MenuVariant::Lark, "VELKAN_MAIN_LARK"},
      {"NOCONFIG 1\nBAYMENU 1\n", MenuVariant::Bay, "VELKAN_MAIN_BAY"},
      {"NOCONFIG 2\n", MenuVariant::NoConfig, "VELKAN_MAIN_NOCONFIG"},
      {"LARKMENU 0\n", MenuVariant::Main, "VELKAN_MAIN"},
  };
  for (const Case& c : cases) {
    ClearSettings();
    ParseSettingsText(c.settings);
    EXPECT_EQ(ChooseMenuVariant(), c.variant) << c.settings;
    EXPECT_STREQ(MenuResourceName(ChooseMenuVariant()), c.resource);
  }
}

// The whole main menu as built, before the start-up deletions.
TEST_F(MenuTest, MainMenuItemsAndOrder) {
  std::vector<std::string> out;
  Flatten(BuildMenu(MenuVariant::Main), &out);
  std::vector<std::string> want = {
      "[ファイル/設定(&F)]", " 40009 セーブ(&S)\tF2", " 40010 ロード(&O)\tF3", " -",
      " 40007 画面の保存(&T)...\tF5", " 40039 ジョイスティック使用(&J)", " 40040 ムービーを禁止(&M)", " -",
      " 40005 スピード設定(&P)...", " 40006 サウンド設定(&V)...", " 40038 音声個別設定(&C)...",
      " 40035 フォント設定(&F)...", " -", " 40017 タイトルへ戻る(&B)", " 40001 終了(&X)\tAlt+F4",
      "[画面設定(&S)]", " 40002 フルスクリーン(&F)\tF4", " 40003 ウインドウ(&W)\tAlt+Enter",
      " 40049 ワイドモード(&M)", " 40034 スクリーン詳細設定(&O)...", "40014 オートプレイ(F6)",
      "40013 既読スキップ(F7)", "40008 強制スキップ(F8)", "40047 前の選択に戻る(&P)", "[ヘルプ(&H)]",
      " 40028 ヘルプ(&H)", " 40004 バージョン情報(&A)...", " 40037 エラーログを開く(&E)"};
  EXPECT_EQ(out, want);
}

// Every label of every variant, by id, against the table of texts.
TEST_F(MenuTest, EveryVariantLabel) {
  struct Case {
    MenuVariant v;
    int id;
    const char* text;  // null: the variant lacks the item
  } cases[] = {
      {MenuVariant::Bay, 40009, "セーブ(&S)\tF4"},        {MenuVariant::Bay, 40010, "ロード(&O)\tF5"},
      {MenuVariant::Bay, 40007, "画面の保存(&T)..."},     {MenuVariant::Bay, 40035, "フォント(&O)"},
      {MenuVariant::Bay, 40002, "フルスクリーン(&F)\tF2"}, {MenuVariant::Bay, 40014, "オートモード(F6)"},
      {MenuVariant::Bay, 40013, "スキップ(F7)"},          {MenuVariant::Bay, 40008, nullptr},
      {MenuVariant::Bay, 40047, nullptr},                 {MenuVariant::Bay, 40030, "コンフィグ(F3)"},
      {MenuVariant::Bay, 40028, nullptr},                 {MenuVariant::Bay, 40042, "ヘルプ(&H)\tF1"},
      {MenuVariant::Bay, 40041, "ユーザーサポート(&U)..."}, {MenuVariant::Bay, 40005, nullptr},
      {MenuVariant::NoConfig, 40011, "名前を付けてセーブ(&A)\tAlt+F2"},
      {MenuVariant::NoConfig, 40012, "名前で指定してロード(&L)\tAlt+F3"},
      {MenuVariant::NoConfig, 40030, "設定(F9)"},         {MenuVariant::Main, 40011, nullptr},
      {MenuVariant::Fen, 40014, "オートプレイ\tF6"},      {MenuVariant::Fen, 40048, "次の選択に飛ぶ(&N)"},
      {MenuVariant::Fen, 40030, "コンフィグ(&F)...\tF9"}, {MenuVariant::Fen, 40045, "Qセーブ(&S)"},
      {MenuVariant::Fen, 40046, "Qロード(&L)"},           {MenuVariant::Fen, 40034, nullptr},
      {MenuVariant::Lark, 40015, "バックログ(F8)"},       {MenuVariant::Lark, 40039, nullptr},
      {MenuVariant::Lark, 40040, nullptr},                {MenuVariant::Lark, 40034, nullptr},
      {MenuVariant::Lark, 40018, "普通(&0)"},             {MenuVariant::Lark, 40019, "ピリ辛(&1)"},
      {MenuVariant::Lark, 40020, "大辛(&2)"},             {MenuVariant::Lark, 40021, "激辛(&3)"},
      {MenuVariant::Lark, 40022, "新宿歌舞伎町(&4)"},     {MenuVariant::Lark, 40023, "ゆっくり(&0)"},
      {MenuVariant::Lark, 40024, "普通(&1)"},             {MenuVariant::Lark, 40025, "せっかち(&2)"},
      {MenuVariant::Lark, 40026, "瞬時(&3)"},             {MenuVariant::Lark, 40008, nullptr},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines;
    Flatten(BuildMenu(c.v), &lines);
    std::string found;
    for (const std::string& l : lines) {
      size_t p = l.find_first_not_of(' ');
      if (l.compare(p, 6, std::to_string(c.id) + " ") == 0) found = l.substr(p + 6);
    }
    if (c.text) EXPECT_EQ(found, c.text) << int(c.v) << " " << c.id;
    else EXPECT_EQ(found, "") << int(c.v) << " " << c.id;
  }
  // The popup titles of the LARK menu, with its two submenus.
  std::vector<std::string> lark;
  Flatten(BuildMenu(MenuVariant::Lark), &lark);
  std::vector<std::string> titles;
  for (const std::string& l : lark)
    if (l.find('[') != std::string::npos) titles.push_back(l);
  EXPECT_EQ(titles, (std::vector<std::string>{"[ファイル(&F)]", "[スクリーン(F4)]", "[麻雀設定(&O)]",
                                              " [フリーモード難易度(&L)]", " [麻雀ゲームスピード(S)]",
                                              "[ヘルプ(&H)]"}));
  EXPECT_TRUE(BuildMenu(MenuVariant::Fen).back().right);
}

TEST_F(MenuTest, StartUpAdjustmentsDeleteAndGray) {
  Start("");  // every default: help, previous choice, font, voice, joystick, movie, wide mode go
  for (int id : {40028, 40047, 40035, 40038, 40039, 40040, 40049}) EXPECT_EQ(FindMenuItem(id), nullptr) << id;
  ASSERT_NE(FindMenuItem(40037), nullptr);  // development mode keeps the error log
  std::vector<std::string> lines = Lines();
  for (size_t k = 1; k < lines.size(); ++k) EXPECT_FALSE(lines[k] == " -" && lines[k - 1] == " -");
  ResetMenuState();
  ClearSettings();
  Start("NOCONFIG 1\nLOADSAVEDISABLE 1\nCAPTUREDISABLE 1\nFNDISABLE 1\nHELP_FILE manual.html\nWIDEMODEMENU 1\n");
  for (int id : {40009, 40011, 40010, 40012, 40007}) {
    ASSERT_NE(FindMenuItem(id), nullptr) << id;
    EXPECT_FALSE(FindMenuItem(id)->enabled) << id;
  }
  for (int id : {40014, 40013, 40008, 40030}) EXPECT_EQ(FindMenuItem(id), nullptr) << id;
  EXPECT_NE(FindMenuItem(40028), nullptr);
  EXPECT_NE(FindMenuItem(40049), nullptr);
  // Grayed by the settings, they stay gray when saving is allowed again.
  UpdateMenuMarks();
  EXPECT_FALSE(FindMenuItem(40009)->enabled);
  // The bar given to the window is the live menu.
  EXPECT_EQ(platform::MenuBar().size(), LiveMenu().size());
}

TEST_F(MenuTest, MovieItemStaysOnceTheFlagWasSeen) {
  RegWriteInt("AbnormalMovieTerminateFlg", 1);
  Start("");
  ASSERT_NE(FindMenuItem(40040), nullptr);
  EXPECT_TRUE(FindMenuItem(40040)->checked);
  RunMenuCommand(40040);
  EXPECT_EQ(RegReadInt("AbnormalMovieTerminateFlg", -1), 0);
  EXPECT_FALSE(FindMenuItem(40040)->checked);
  EXPECT_EQ(RegReadInt("MovieDisableMenu", 0), 1);
  ResetMenuState();
  Start("");  // the flag is 0 now, the item stays for the written menu value
  EXPECT_NE(FindMenuItem(40040), nullptr);
}

TEST_F(MenuTest, CommandsPostTheirRequests) {
  Start("FENMENU 1\n");
  struct Case {
    int id;
    int request;
  } cases[] = {{40009, 3}, {40010, 1}, {40045, 6}, {40046, 5}, {40030, 0}};
  for (const Case& c : cases) {
    g_posted.clear();
    RunMenuCommand(c.id);
    EXPECT_EQ(g_posted, c.request ? std::vector<int>{c.request} : std::vector<int>{}) << c.id;
  }
  // The load screen is not asked for twice.
  g_current = 1;
  g_posted.clear();
  RunMenuCommand(40010);
  EXPECT_TRUE(g_posted.empty());
  // Choice items are enabled only by the scripts' flags.
  g_posted.clear();
  RunMenuCommand(40048);
  RunMenuCommand(40047);
  EXPECT_TRUE(g_posted.empty());
  SetNextChoice(true);
  UpdateMenuMarks();
  RunMenuCommand(40048);
  EXPECT_EQ(g_posted, std::vector<int>{96});
  // Saving not allowed grays the save items.
  SetSaveAllowed(false);
  UpdateMenuMarks();
  g_posted.clear();
  RunMenuCommand(40009);
  RunMenuCommand(40045);
  EXPECT_TRUE(g_posted.empty());
}

TEST_F(MenuTest, PlayModesAndMahjongChoices) {
  Start("LARKMENU 1\n");
  RunMenuCommand(40014);
  EXPECT_TRUE(AutoPlay());
  RunMenuCommand(40013);
  EXPECT_TRUE(ReadSkip());
  RunMenuCommand(40021);
  EXPECT_EQ(MenuDifficulty(), 3);
  EXPECT_TRUE(FindMenuItem(40021)->checked);
  EXPECT_FALSE(FindMenuItem(40018)->checked);
  RunMenuCommand(40026);
  EXPECT_EQ(MenuGameSpeed(), 3);
  EXPECT_EQ(RegReadInt("GameSpeed", 0), 3);
  EXPECT_TRUE(FindMenuItem(40026)->checked);
}

TEST_F(MenuTest, ScreenOptionsCommandOpensItsDialog) {
  Start("");
  testing::internal::CaptureStderr();
  RunMenuCommand(40034);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("dialog: \"スクリーン詳細設定\""), std::string::npos) << log;
  EXPECT_EQ(LastMenuNotice(), "");
}

int g_pauses = 0;

// The error log opens where the debug log is written (under the data root, as a path of this
// system), after the window has left full-screen mode.
TEST_F(MenuTest, ErrorLogCommandOpensTheLogWhereItIsWritten) {
  Start("");
  g_pauses = 0;
  SetPauseHook([] { ++g_pauses; });
  SetDataRoot("cache\\dev");
  testing::internal::CaptureStderr();
  RunMenuCommand(40037);
  std::string log = testing::internal::GetCapturedStderr();
  SetDataRoot("");
  SetPauseHook(nullptr);
  EXPECT_NE(log.find("open: \"cache/dev/debugout.log\""), std::string::npos) << log;
  EXPECT_EQ(g_pauses, 1);
}

// Function keys, in the plain and the BAY layouts.
TEST_F(MenuTest, FunctionKeys) {
  struct Case {
    const char* settings;
    int key;
    uint32_t mods;
    std::vector<int> requests;
  } cases[] = {
      {"", F(2), 0, {3}},
      {"", F(3), 0, {1}},
      {"", F(12), 0, {98}},
      {"", F(9), 0, {}},
      {"NOCONFIG 1\n", F(9), 0, {99}},
      {"NOCONFIG 1\n", F(2), platform::kModAlt, {4}},
      {"NOCONFIG 1\n", F(3), platform::kModAlt, {2}},
      {"NOCONFIG 1\nNOSAVEAS 1\n", F(2), platform::kModAlt, {}},
      {"FENMENU 1\n", F(2), platform::kModAlt, {}},
      {"BAYMENU 1\n", F(4), 0, {3}},   // F4 saves
      {"BAYMENU 1\n", F(5), 0, {1}},   // F5 loads
      {"BAYMENU 1\n", F(1), 0, {98}},  // F1 is the help screen
      {"BAYMENU 1\n", F(9), 0, {97}},
      {"BAYMENU 1\nNOCONFIG 1\n", F(3), 0, {99}},
      {"BAYMENU 1\n", F(2), platform::kModAlt, {}},
  };
  for (const Case& c : cases) {
    ResetMenuState();
    ClearSettings();
    Start(c.settings);
    g_posted.clear();
    Key(c.key, c.mods);
    EXPECT_EQ(g_posted, c.requests) << c.settings << " F" << c.key - F(1) + 1;
  }
  // With BAYMENU F2 is full screen (a second later Alt+Enter goes back).
  ResetMenuState();
  ClearSettings();
  Start("BAYMENU 1\n");
  platform::Current().CreateWindow("menu", 640, 480);
  static uint32_t now = 5000;
  SetDisplayClock([] { return now; });
  Key(F(2));
  EXPECT_TRUE(platform::Current().IsFullscreen());
  EXPECT_TRUE(FindMenuItem(40002)->checked);
  now += 1000;
  Key(platform::key::Return, platform::kModAlt);
  EXPECT_FALSE(platform::Current().IsFullscreen());
  SetDisplayClock(nullptr);
  // F2 only while saving is allowed.
  SetSaveAllowed(false);
  g_posted.clear();
  Key(F(4));
  EXPECT_TRUE(g_posted.empty());
}

TEST_F(MenuTest, PlayKeysAndFnDisable) {
  Start("");
  Key(F(6));
  EXPECT_TRUE(AutoPlay());
  Key(F(8));
  EXPECT_TRUE(ForcedSkip());
  Key(F(7));
  EXPECT_TRUE(ReadSkip());
  ResetMenuState();
  ClearSettings();
  SetPlayMode(0);
  ParseSettingsText("FNDISABLE 1\nNOCONFIG 1\n");
  for (int k : {6, 7, 8, 9}) Key(F(k));
  EXPECT_FALSE(AutoPlay() || ReadSkip() || ForcedSkip());
  EXPECT_TRUE(g_posted.empty());
}

// The skip and configuration items go with the function keys, and only with them.
TEST_F(MenuTest, FnDisableAloneRemovesThePlayItems) {
  for (bool disabled : {false, true}) {
    ResetMenuState();
    ClearSettings();
    Start(disabled ? "NOCONFIG 1\nFNDISABLE 1\n" : "NOCONFIG 1\n");
    for (int id : {40014, 40013, 40008, 40030}) EXPECT_EQ(FindMenuItem(id) == nullptr, disabled) << id;
  }
}

TEST_F(MenuTest, CloseQuestionNoKeepsTheCrashFlag) {
  Start("");
  RegWriteText("AbnormalTerminateFlg", "1");
  platform::SetBoxAnswers({"no"});
  WindowMessage close;
  close.event.type = platform::EventType::Close;
  MainWindowProcedure(close, nullptr);
  EXPECT_EQ(g_quits, 0);
  EXPECT_EQ(RegReadInt("AbnormalTerminateFlg", 0), 1);
  EXPECT_EQ(RegReadInt("WinStat", -1), 0);
  platform::SetBoxAnswers({"yes"});
  RunMenuCommand(40001);
  EXPECT_EQ(g_quits, 1);
  EXPECT_EQ(RegReadInt("AbnormalTerminateFlg", 1), 0);
  // Left to the scripts: request 95 and no question.
  ResetMenuState();
  ClearSettings();
  Start("GUIEXITDLG 1\n");
  g_posted.clear();
  MainWindowProcedure(close, nullptr);
  EXPECT_EQ(g_posted, std::vector<int>{95});
  EXPECT_EQ(g_quits, 1);
}

// Input counts as disabled only while no request runs: the save items follow the request that
// starts and ends, not only the scripts' lock.
TEST_F(MenuTest, SaveItemsFollowWhetherARequestRuns) {
  SetMenuRequestSeam({});
  Hooks().update_menu_marks = UpdateMenuMarks;
  SetCurrentRequestQuery(CurrentRequest);
  ResetRequests();
  Start("FENMENU 1\n");
  SetInputDisabled(true);
  UpdateMenuMarks();
  for (int id : {40009, 40045}) EXPECT_FALSE(FindMenuItem(id)->enabled) << id;
  // A close left to the scripts is taken even under their lock; while it runs the items are back.
  PostMenuRequest(95);
  ASSERT_EQ(PendingRequest(), 95);
  CheckRequests();
  ASSERT_EQ(CurrentRequest(), 95);
  for (int id : {40009, 40045}) EXPECT_TRUE(FindMenuItem(id)->enabled) << id;
  EnterSystemScreen();
  LeaveSystemScreen();
  for (int id : {40009, 40045}) EXPECT_FALSE(FindMenuItem(id)->enabled) << id;
  ResetRequests();
  SetInputDisabled(false);
  SetCurrentRequestQuery(nullptr);
}

class MenuVmTest : public VmTest {
 protected:
  void SetUp() override {
    saved_ = Hooks();
    VmTest::SetUp();
    ResetMenuState();
  }
  void TearDown() override {
    ResetMenuState();
    ClearWindowHandlers();
    VmTest::TearDown();
    Hooks() = saved_;
  }
  EngineHooks saved_;
};

TEST_F(MenuVmTest, ReturnToTitleEndsTheRunOnlyAfterYes) {
  platform::SelectBackend("headless");
  ClearSettings();
  StartMenu();
  platform::SetBoxAnswers({"no", "yes"});
  RunMenuCommand(40017);
  EXPECT_EQ(main_->state, 0);
  RunMenuCommand(40017);
  EXPECT_NE(main_->state, 0);
}

TEST_F(MenuVmTest, CompileDoneRestartsOnlyInDropModeTwoWithAName) {
  platform::SelectBackend("headless");
  ClearSettings();
  ClearWindowHandlers();
  StartMenu();
  RegisterWindowHandler(MainWindowProcedure);
  static int quits = 0;
  quits = 0;
  SetMenuQuitHook([](int) { ++quits; });
  struct Case {
    int mode;
    const char* dropped;
    bool ends;
  } cases[] = {{1, "/g/a.vks", false}, {2, "", false}, {2, "/g/a.vks", true}};
  for (const Case& c : cases) {
    ResetMenuState();
    StartMenu();
    // The script sets the drop mode, then a file is dropped and the compiler reports.
    RegisterCoreCalls();
    RegisterShellSystemCalls();
    std::vector<uint8_t> image;
    std::string error;
    ASSERT_TRUE(AssembleImage(".entry main\nmain:\n  push_i " + std::to_string(c.mode) +
                                  "\n  sys_void drop_accept 1\n  ret\n",
                              &image, &error))
        << error;
    ScriptModule* m = LoadModuleFromMemory("start", image.data(), image.size());
    main_->frames[0].code = m->code_block + m->entry;
    Run();
    main_->state = 0;
    if (*c.dropped) FileDropped(c.dropped);
    PostPrivateMessage(kMsgCompileDone);
    PumpWindowMessages();
    EXPECT_EQ(main_->state != 0, c.ends) << c.mode << " " << c.dropped;
  }
  PostPrivateMessage(kMsgClearDropped);
  PumpWindowMessages();
  EXPECT_EQ(DroppedFileName(), "");
  PostPrivateMessage(kMsgQuitNow);
  PumpWindowMessages();
  EXPECT_EQ(quits, 1);
}

// The scripts' joystick switch checks and clears the menu item as the menu's own toggle does.
TEST_F(MenuVmTest, JoystickCheckFollowsTheScriptsCall) {
  const fs::path root = fs::temp_directory_path() / ("vk_menu_joy_" + std::to_string(getpid()));
  fs::remove_all(root);
  SetUserStoreRoot((root / "store").string());
  platform::SelectBackend("headless");
  ClearSettings();
  ParseSettingsText("JOYUSE 2\n");
  RegisterCoreCalls();
  RegisterInputSystemCalls();
  RegisterShellSystemCalls();
  StartMenu();
  ASSERT_NE(FindMenuItem(40039), nullptr);
  EXPECT_FALSE(FindMenuItem(40039)->checked);
  for (int use : {1, 0}) {
    Start(".entry main\nmain:\n  push_i " + std::to_string(use) + "\n  sys_void joy_use_set 1\n  ret\n");
    Run();
    EXPECT_EQ(FindMenuItem(40039)->checked, use != 0) << use;
  }
  ClearSettings();
  SetUserStoreRoot("");
  fs::remove_all(root);
}

std::vector<std::string> g_texts;
std::vector<int> g_ints;
void LogText(int) {
  g_texts.push_back(ArgText(0));
  ReturnInt(0);
}
void LogInt(int) {
  g_ints.push_back(ArgInt(0));
  ReturnInt(0);
}
// A file dropped on the window while the script runs.
void Drop(int) {
  WindowMessage m;
  m.event.type = platform::EventType::DropFile;
  m.event.text = ArgText(0);
  DispatchWindowMessage(m);
  ReturnInt(0);
}

TEST_F(MenuVmTest, DroppedFilesReachDropFileGetAndChoiceFlagsAreTaken) {
  platform::SelectBackend("headless");
  ClearSettings();
  ClearWindowHandlers();
  RegisterCoreCalls();
  RegisterShellSystemCalls();
  StartMenu();
  RegisterSystemCall(0x7E570003, LogText);
  RegisterSystemCall(0x7E570004, LogInt);
  RegisterSystemCall(0x7E570005, Drop);
  g_texts.clear();
  g_ints.clear();
  const std::string get = "  sys drop_file_get 0\n  sys_void 0x7E570003 1\n";
  const std::string src =
      ".entry main\nmain:\n"
      "  push_s \"/tmp/ignored.vks\"\n  sys_void 0x7E570005 1\n" + get +  // not accepted yet
      "  push_i 1\n  sys_void drop_accept 1\n"
      "  push_s \"/tmp/story/SCENE01.VKS\"\n  sys_void 0x7E570005 1\n" + get +
      "  push_s \"/tmp/story/picture.png\"\n  sys_void 0x7E570005 1\n" + get +
      "  push_s \"/tmp/" + std::string(300, 'a') + ".txt\"\n  sys_void 0x7E570005 1\n" + get +
      "  push_s \"/tmp/b.txt\"\n  sys_void 0x7E570005 1\n"
      "  push_i 2\n  sys_void drop_accept 1\n" + get +  // accepting again forgets the name
      "  sys_void prev_choice_enable 0\n  sys prev_choice_take 0\n  sys_void 0x7E570004 1\n"
      "  sys prev_choice_take 0\n  sys_void 0x7E570004 1\n"
      "  sys_void next_choice_enable 0\n  sys next_choice_take 0\n  sys_void 0x7E570004 1\n"
      "  sys next_choice_take 0\n  sys_void 0x7E570004 1\n"
      "  ret\n";
  Start(src);
  Run();
  EXPECT_EQ(g_texts, (std::vector<std::string>{"", "/tmp/story/SCENE01.VKS", "", "", ""}));
  EXPECT_EQ(DropMode(), 2);
  EXPECT_EQ(g_ints, (std::vector<int>{1, 0, 1, 0}));
}

// The chain keeps registration order, refuses doubles and stops at its limit.
std::vector<int> g_order;
template <int N>
bool Proc(const WindowMessage&, int32_t* result) {
  g_order.push_back(N);
  if (N == 2) *result = 42;
  return N == 2;
}
bool Ignore(const WindowMessage&, int32_t*) { return false; }

template <int... N>
void RegisterMany(std::integer_sequence<int, N...>) {
  (RegisterWindowHandler(Proc<N + 100>), ...);
}

TEST(WindowChain, OrderDoublesAndLimit) {
  ClearWindowHandlers();
  g_order.clear();
  EXPECT_TRUE(RegisterWindowHandler(Proc<1>));
  EXPECT_TRUE(RegisterWindowHandler(Proc<2>));
  EXPECT_TRUE(RegisterWindowHandler(Proc<3>));
  EXPECT_FALSE(RegisterWindowHandler(Proc<2>));
  bool handled = false;
  WindowMessage m;
  EXPECT_EQ(DispatchWindowMessage(m, &handled), 42);
  EXPECT_TRUE(handled);
  EXPECT_EQ(g_order, (std::vector<int>{1, 2, 3}));  // every procedure sees it, even after one handled it
  ClearWindowHandlers();
  RegisterWindowHandler(Ignore);
  EXPECT_EQ(DispatchWindowMessage(m, &handled), 0);
  EXPECT_FALSE(handled);
  RegisterMany(std::make_integer_sequence<int, 260>());
  EXPECT_EQ(WindowHandlerCount(), kMaxWindowHandlers);
  g_order.clear();
  DispatchWindowMessage(m);
  EXPECT_EQ(g_order.size(), size_t(kMaxWindowHandlers - 1));
  EXPECT_EQ(g_order.back(), 100 + kMaxWindowHandlers - 2);
  ClearWindowHandlers();
}

TEST(WindowChain, PrivateMessagesAndTheTimerComeThroughThePump) {
  ClearWindowHandlers();
  platform::SelectBackend("headless");
  static std::vector<int> seen;
  seen.clear();
  RegisterWindowHandler([](const WindowMessage& m, int32_t*) {
    if (m.kind == MessageKind::Private) seen.push_back(m.code);
    if (m.kind == MessageKind::Timer) seen.push_back(-m.code);
    return true;
  });
  PostPrivateMessage(kMsgClearDropped);
  PostPrivateMessage(kMsgCompileDone);
  PumpWindowMessages();
  platform::SleepMs(110);
  PumpWindowMessages();
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen[0], kMsgClearDropped);
  EXPECT_EQ(seen[1], kMsgCompileDone);
  EXPECT_EQ(seen.back(), -kWindowTimerId);
  ClearWindowHandlers();
}

TEST_F(MenuTest, ScreenCaptureWritesABottomUpBmp) {
  EXPECT_EQ(U(CaptureFileName("Capture_", 2026, 1, 2, 3, 4, 5)), "Capture_(26年01月02日 03時04分05秒).bmp");
  Page* page = CreatePage(3, 2, false, true, false);
  Row(page, 0)[0] = 10;  // top-left blue
  Row(page, 1)[8] = 20;  // bottom-right red
  Page* old = SetFrontBufferPage(page);
  RegWriteText("CapFolder", (root_ / "caps").string().c_str());
  fs::create_directories(root_ / "caps");
  Start("");
  RunMenuCommand(40007);  // the save dialog's default button takes the proposed name
  std::vector<fs::path> files;
  for (auto& e : fs::directory_iterator(root_ / "caps")) files.push_back(e.path());
  ASSERT_EQ(files.size(), 1u);
  std::ifstream in(files[0], std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(b.size(), 54u + 12 * 2 + 2);
  EXPECT_EQ(b[0], 'B');
  EXPECT_EQ(b[1], 'M');
  EXPECT_EQ(b[28], 24);
  EXPECT_EQ(b[54 + 8], 20);      // the bottom row comes first
  EXPECT_EQ(b[54 + 12 + 0], 10);  // then the top row
  // A folder too long for the name: the box and no file.
  fs::path deep = root_ / std::string(190, 'd');
  fs::create_directories(deep);
  RegWriteText("CapFolder", deep.string().c_str());
  EXPECT_EQ(CaptureScreen(), "");
  EXPECT_TRUE(fs::is_empty(deep));
  // CAPTUREDISABLE: F5 does nothing.
  ResetMenuState();
  ClearSettings();
  RegWriteText("CapFolder", (root_ / "caps2").string().c_str());
  fs::create_directories(root_ / "caps2");
  Start("CAPTUREDISABLE 1\n");
  Key(F(5));
  EXPECT_TRUE(fs::is_empty(root_ / "caps2"));
  SetFrontBufferPage(old);
  FreePage(page, true);
}


// The capture asks for the file in a save dialog that proposes the dated name in the capture
// folder; Cancel writes nothing, and the folder of the file chosen becomes the next proposal.
TEST_F(MenuTest, ScreenCaptureAsksForTheFileName) {
  Page* page = CreatePage(4, 4, false, true, false);
  Page* old = SetFrontBufferPage(page);
  RegWriteText("CapFolder", (root_ / "caps").string().c_str());
  fs::create_directories(root_ / "caps");
  fs::create_directories(root_ / "other");
  Start("CAPTURE_NAME Shot_\n");
  platform::SetBoxAnswers({"cancel"});
  testing::internal::CaptureStderr();
  RunMenuCommand(40007);
  std::string shown = testing::internal::GetCapturedStderr();
  EXPECT_NE(shown.find("dialog: \"画面の保存(キャプチャ)\""), std::string::npos) << shown;
  EXPECT_NE(shown.find((root_ / "caps").string()), std::string::npos) << shown;
  EXPECT_NE(shown.find(".bmp\""), std::string::npos) << "the dated name is proposed: " << shown;
  EXPECT_TRUE(fs::is_empty(root_ / "caps"));
  // A name typed into another folder, without its extension.
  platform::SetBoxAnswers({"file:" + (root_ / "other" / "mine").string()});
  EXPECT_EQ(CaptureScreen(), (root_ / "other" / "mine.bmp").string());
  EXPECT_TRUE(fs::exists(root_ / "other" / "mine.bmp"));
  std::string folder;
  ASSERT_TRUE(RegReadText("CapFolder", &folder));
  EXPECT_EQ(folder, (root_ / "other").string());
  SetFrontBufferPage(old);
  FreePage(page, true);
}

TEST_F(MenuTest, StoredPositionIsCheckedAgainstTheDesktop) {
  struct Case {
    int x, y;
    bool used;
    int placed_y;
    int width = 640, height = 480;  // the client size from the game's settings file
  } cases[] = {
      {100, 50, true, 50},
      {-512, 10, true, 10},     // four fifths of 640 to the left: still used
      {-513, 10, false, 0},
      {1920 - 128, 10, true, 10},  // a fifth of the client width from the right edge
      {1920 - 127, 10, false, 0},
      {-9999, -9999, false, 0},  // never stored
      {10, -300, true, 0},       // above the desktop: moved down to its top
      {10, 1000, true, 1080 - 160},  // below the lowest place: moved up
      // Absurd client sizes of a hostile settings file: the limits are worked out without overflow.
      {-300000000, 10, true, 10, 1 << 30, 480},
      {100, 10, false, 0, 2147483647, 2147483647},
      {100, 10, false, 0, -2147483647 - 1, -2147483647 - 1},
  };
  for (const Case& c : cases) {
    int x = c.x, y = c.y;
    bool used = PlaceWindow(platform::Rect{0, 0, 1920, 1080}, c.width, c.height, &x, &y);
    EXPECT_EQ(used, c.used) << c.x << "," << c.y;
    if (used) {
      EXPECT_EQ(x, c.x);
      EXPECT_EQ(y, c.placed_y) << c.x << "," << c.y;
    }
  }
}

TEST_F(MenuTest, WindowSettingsAreReadAtStartAndSavedAtShutdown) {
  RegWriteInt("NANIDO", 9);  // clamped to the hardest
  RegWriteInt("WinStat", 1);
  RegWriteInt("WinPosX", 200);
  RegWriteInt("WinPosY", 120);
  RegWriteInt("FullScFreq", 75);
  RegWriteInt("FullScBits", 32);
  ParseSettingsText("LARKMENU 1\n");
  RegisterShellSystemCalls();
  ASSERT_TRUE(Hooks().startup_window);
  Hooks().startup_window();
  // The stored state was taken and reset at once, so a crash now restores nothing.
  EXPECT_EQ(StoredWindowSettings().state, 1);
  EXPECT_EQ(RegReadInt("WinStat", -1), 0);
  EXPECT_EQ(StoredWindowSettings().fullscreen_rate, 75);
  EXPECT_EQ(MenuDifficulty(), 4);
  EXPECT_EQ(MenuGameSpeed(), 1);  // not stored yet: normal
  int x = 0, y = 0;
  ASSERT_TRUE(platform::Current().WindowPosition(&x, &y));
  EXPECT_EQ(x, 200);
  EXPECT_EQ(y, 120);

  RunMenuCommand(40019);  // the menu choice is the mahjong module's difficulty
  RunMenuCommand(40025);
  platform::Current().SetWindowPosition(300, 40);
  RegWriteText("AbnormalTerminateFlg", "1");
  ASSERT_TRUE(Hooks().save_window_settings);
  Hooks().save_window_settings();
  EXPECT_EQ(RegReadInt("AbnormalTerminateFlg", -1), 0);
  EXPECT_EQ(RegReadInt("NANIDO", -1), 1);
  EXPECT_EQ(RegReadInt("GameSpeed", -1), 2);
  EXPECT_EQ(RegReadInt("TOPMOST", -1), 0);
  EXPECT_EQ(RegReadInt("WinStat", -1), 0);
  EXPECT_EQ(RegReadInt("FullScFreq", -1), 75);
  EXPECT_EQ(RegReadInt("FullScBits", -1), 32);
  EXPECT_EQ(RegReadInt("WinPosX", -1), 300);
  EXPECT_EQ(RegReadInt("WinPosY", -1), 40);

  // In full screen the window position is not stored.
  platform::Current().SetFullscreen(true);
  platform::Current().SetWindowPosition(0, 0);
  Hooks().save_window_settings();
  EXPECT_EQ(RegReadInt("WinStat", -1), 1);
  EXPECT_EQ(RegReadInt("WinPosX", -1), 300);
}

TEST_F(MenuTest, AStoredPositionOffTheDesktopIsNotUsed) {
  RegWriteInt("WinStat", 1);
  RegWriteInt("WinPosX", 5000);
  RegWriteInt("WinPosY", 10);
  ParseSettingsText("LARKMENU 1\n");
  RegisterShellSystemCalls();
  Hooks().startup_window();
  EXPECT_EQ(StoredWindowSettings().state, 0);
  int x = 0, y = 0;
  platform::Current().WindowPosition(&x, &y);
  EXPECT_NE(x, 5000);
}

}  // namespace
}  // namespace vk::test
