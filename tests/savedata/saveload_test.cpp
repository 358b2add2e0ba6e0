// Save slots, quick saves, named saves, requests and thumbnails, with a real script saving and loading a slot.
#include <map>
#include <set>

#include "core/assembler.h"
#include "core/text.h"
#include "graphics/page.h"
#include "input/input.h"
#include "platform/platform.h"
#include "save_fixture.h"
#include "savedata/saveload.h"

namespace vk::test {
namespace {

std::map<std::string, int> g_user;
int UserGet(const char* name) {
  auto it = g_user.find(name);
  return it == g_user.end() ? 0 : it->second;
}
void UserSet(const char* name, int v) { g_user[name] = v; }

std::string U(const std::string& cp932) { return Cp932ToUtf8(cp932); }
std::string C(const char* utf8) { return Utf8ToCp932(utf8); }

class SaveLoadTest : public SaveTest {
 protected:
  void SetUp() override {
    SaveTest::SetUp();
    RegisterSaveLoadSystemCalls();
    g_user.clear();
    Hooks().user_setting = UserGet;
    Hooks().set_user_setting = UserSet;
    ResetRequests();
    SetFileChooser(nullptr);
    SetInputDisabled(false);
    platform::SetBoxAnswers({});
    SetRunResult(0);
  }
  void TearDown() override {
    Hooks().user_setting = nullptr;
    Hooks().set_user_setting = nullptr;
    SetFileChooser(nullptr);
    ResetRequests();
    SetPendingLoadFile("");
    SaveTest::TearDown();
  }
  // A save point of one global so that save files can be written.
  void MakeSnapshot(int32_t value, const char* title = "t") { SnapshotOneGlobal(value, title); }
  int32_t RestoredGlobal() {
    ResetMachine();
    Hooks().load_save_file();
    return GlobalTable().count == 1 ? GlobalTable().slots[0].i : -1;
  }
  bool Exists(const std::string& engine_path) { return std::filesystem::exists(Host(engine_path.c_str())); }
};

TEST_F(SaveLoadTest, SlotFileNames) {
  g_user["QuickNum"] = 0;
  struct Case {
    int slot;
    const char* path;
  } cases[] = {
      {-5, "savedata\\velkan_last.sav"},     {-1, "savedata\\velkan_last.sav"},
      {10001, "savedata\\velkan_last.sav"},  {0, "savedata\\velkan_0000.sav"},
      {7, "savedata\\velkan_0007.sav"},      {9999, "savedata\\velkan_9999.sav"},
      {10002, "savedata\\velkan_quick1.sav"},  // the next quick save
      {10003, "savedata\\velkan_quick0.sav"},  // the newest
      {10004, "savedata\\velkan_quick7.sav"},  {10010, "savedata\\velkan_quick1.sav"},
  };
  for (const Case& c : cases) EXPECT_EQ(SlotPath(c.slot), c.path) << c.slot;
  g_user["QuickNum"] = 5;
  EXPECT_EQ(SlotPath(10003), "savedata\\velkan_quick5.sav");
  EXPECT_EQ(SlotPath(10004), "savedata\\velkan_quick4.sav");
}

TEST_F(SaveLoadTest, AScriptSavesASlotAndLoadsItBack) {
  const char* src = R"(.lines 4
.entry main
main:
  line 1
  push_i 41
  set_i_pop int @x
  push_s "第一章∵はじまり"
  sys_void save_point 1
  push_i 1
  add_set_i_pop int #runs
  load int #runs
  push_i 2
  lt_i
  jf done
  push_i 7
  sys_void save_slot 1
  push_i 99
  set_i_pop int @x
  push_i 7
  sys load_slot 1
  set_i_pop int #load_result
  ret
done:
  load int @x
  set_i_pop int #seen_x
  ret
)";
  std::vector<uint8_t> image;
  std::string error;
  ASSERT_TRUE(AssembleImage(src, &image, &error)) << error;
  ScriptModule* m = LoadModuleFromMemory("start", image.data(), image.size());
  ASSERT_NE(m, nullptr);
  SetSaveAllowed(true);
  SetSnapshotEnabled(true);
  Main()->frames[0].code = m->code_block + m->entry;
  EXPECT_EQ(SlotTitle(7), "");
  ASSERT_EQ(RunThread(Main()), kRunLoad);
  EXPECT_TRUE(Exists("savedata\\velkan_0007.sav"));
  EXPECT_EQ(U(SlotTitle(7)), "第一章∵はじまり");
  EXPECT_EQ(PendingLoadFile(), "savedata\\velkan_0007.sav");
  EXPECT_TRUE(JustLoaded());

  // The run loop's load step, then the run goes on from the save point.
  ResetMachine();
  Hooks().load_save_file();
  ScriptValue* x = FindAnyVariable(NameHash("@x@GLOBAL"));
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->i, 41);
  SetRunResult(0);
  int r = 0;
  for (int k = 0; k < 10 && r != kRunEnded; ++k) r = RunThread(Main());
  ScriptValue* seen = FindAnyVariable(NameHash("#seen_x@GLOBAL"));
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(seen->i, 41);
}

TEST_F(SaveLoadTest, TheLastSaveIsSkippedOnceAfterALoad) {
  MakeSnapshot(1);
  ASSERT_TRUE(SaveSlot(3));
  ASSERT_TRUE(LoadSlot(3));
  // A save while saving is disabled does nothing at all: the skip after the load still holds.
  SetSaveAllowed(false);
  EXPECT_FALSE(SaveSlot(6));
  EXPECT_TRUE(JustLoaded());
  SetSaveAllowed(true);
  EXPECT_FALSE(SaveSlot(-1));
  EXPECT_FALSE(JustLoaded());
  EXPECT_FALSE(Exists(SlotPath(kLastSlot)));
  EXPECT_TRUE(SaveSlot(kLastSlot));
  EXPECT_TRUE(Exists(SlotPath(kLastSlot)));
  // Saving disabled: nothing is written.
  SetSaveAllowed(false);
  EXPECT_FALSE(SaveSlot(4));
  EXPECT_FALSE(Exists(SlotPath(4)));
  // Without a save point there is nothing to save: a good slot is never replaced by an empty file.
  SetSaveAllowed(true);
  std::vector<uint8_t> good = ReadBytes(Host(SlotPath(3).c_str()));
  FreeSaveSnapshot();
  EXPECT_FALSE(SaveSlot(3));
  EXPECT_EQ(ReadBytes(Host(SlotPath(3).c_str())), good);
  // A missing slot is not loaded and changes nothing.
  SetPendingLoadFile("");
  SetRunResult(0);
  EXPECT_FALSE(LoadSlot(5));
  EXPECT_EQ(PendingLoadFile(), "");
  EXPECT_EQ(GetRunResult(), 0);
}

// A save refused for want of a save point still stores the system data, as every save does.
TEST_F(SaveLoadTest, ASaveWithoutASavePointStillStoresTheSystemData) {
  ScriptValue v{};
  v.header = SlotHeader(kTypeInt, kScopeEternal, 9);
  v.i = 42;
  *TableAppend(EternalTable()) = v;
  SetSaveAllowed(true);
  EXPECT_FALSE(SaveSlot(3));
  EXPECT_FALSE(Exists(SlotPath(3)));
  EXPECT_TRUE(Exists("savedata\\velkan_system.mss"));
}

TEST_F(SaveLoadTest, QuickSaveRotatesAndQuickLoadRestoresTheNewest) {
  g_user["QuickNum"] = 7;
  MakeSnapshot(11);
  testing::internal::CaptureStderr();
  PostRequest(6);
  EXPECT_EQ(CheckRequests(), 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("クイックセーブしました"), std::string::npos) << err;
  EXPECT_EQ(g_user["QuickNum"], 0);
  EXPECT_TRUE(Exists("savedata\\velkan_quick0.sav"));
  EXPECT_EQ(SlotPath(10003), "savedata\\velkan_quick0.sav");
  EXPECT_EQ(SlotPath(10004), "savedata\\velkan_quick7.sav");

  // With the safety question answered No nothing is loaded.
  g_user["QuickloadFailsafe"] = 1;
  platform::SetBoxAnswers({"no"});
  testing::internal::CaptureStderr();
  PostRequest(5);
  EXPECT_EQ(CheckRequests(), 0);
  err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("クイックロードします。よろしいですか？"), std::string::npos) << err;
  EXPECT_EQ(PendingLoadFile(), "");

  platform::SetBoxAnswers({"yes"});
  testing::internal::CaptureStderr();
  PostRequest(5);
  EXPECT_EQ(CheckRequests(), kRunLoad);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(PendingLoadFile(), "savedata\\velkan_quick0.sav");
  EXPECT_EQ(RestoredGlobal(), 11);
}

TEST_F(SaveLoadTest, QuickLoadWithoutOrWithADamagedQuickSave) {
  g_user["QuickNum"] = 2;
  struct Case {
    const char* content;  // null: no file
    const char* notice;
  } cases[] = {{nullptr, "クイックセーブされていません"}, {"NotASaveFile....garbage", "ロードに失敗しました"}};
  for (const Case& c : cases) {
    std::filesystem::create_directories(root_ + "/savedata");
    std::string host = Host("savedata\\velkan_quick2.sav");
    std::filesystem::remove(host);
    if (c.content) WriteBytes(host, std::vector<uint8_t>(c.content, c.content + strlen(c.content)));
    testing::internal::CaptureStderr();
    PostRequest(5);
    EXPECT_EQ(CheckRequests(), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.notice), std::string::npos) << err;
    EXPECT_EQ(PendingLoadFile(), "");
    if (c.content) EXPECT_EQ(ReadBytes(host).size(), strlen(c.content));
  }
}

TEST_F(SaveLoadTest, ADamagedSlotIsRefusedAndNeverOverwritten) {
  MakeSnapshot(5);
  ASSERT_TRUE(SaveSlot(2));
  std::vector<uint8_t> bytes = ReadBytes(Host(SlotPath(2).c_str()));
  // Damage the title's file: a foreign signature and a truncated body.
  std::vector<uint8_t> damaged(bytes.begin(), bytes.begin() + 200);
  damaged[3] ^= 0x20;
  WriteBytes(Host(SlotPath(3).c_str()), damaged);
  EXPECT_EQ(SlotTitle(3), "");
  EXPECT_EQ(SlotDate(3), "");
  EXPECT_EQ(U(SlotTitle(2)), "t");
  EXPECT_NE(SlotDate(2), "");
  // Loading it restores nothing; the file stays as it was.
  testing::internal::CaptureStderr();
  ASSERT_TRUE(LoadSlot(3));
  EXPECT_EQ(RestoredGlobal(), -1);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(ReadBytes(Host(SlotPath(3).c_str())), damaged);
  // A file with a good signature but a damaged body is refused too.
  std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 3);
  WriteBytes(Host(SlotPath(4).c_str()), cut);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(LoadSlot(4));
  EXPECT_EQ(RestoredGlobal(), -1);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(ReadBytes(Host(SlotPath(4).c_str())), cut);
  // The good slot still loads.
  ASSERT_TRUE(LoadSlot(2));
  EXPECT_EQ(RestoredGlobal(), 5);
}

std::string g_chosen;
int g_choice = 0;
std::string g_suggested;
int Chooser(bool, const std::string& suggested, std::string* name) {
  g_suggested = suggested;
  *name = g_chosen;
  return g_choice;
}

TEST_F(SaveLoadTest, NamedSavesStayInsideTheSaveFolder) {
  SetFileChooser(Chooser);
  MakeSnapshot(8);
  struct Case {
    std::string name;
    bool saved;
  } cases[] = {
      {"mine", true},           {"../../escape", true}, {"a/b\\c", true},       {"..", false},
      {"", false},              {".", false},           {"tab\there", false},   {std::string(300, 'x'), false},
      {"/etc/passwd", true},    {"ok.sav", true},
      // A lead byte before a separator does not hide it.
      {"\xFB/x", true},        {"a\x81/..\x81/b", true},
  };
  g_choice = 0;
  for (const Case& c : cases) {
    g_chosen = c.name;
    testing::internal::CaptureStderr();
    EXPECT_EQ(SaveNamed(), c.saved ? 0 : -1) << c.name;
    testing::internal::GetCapturedStderr();
  }
  // Everything written is a .sav file directly in the save folder; nothing else appeared.
  std::set<std::string> names;
  for (auto& e : std::filesystem::recursive_directory_iterator(root_)) {
    std::string rel = std::filesystem::relative(e.path(), root_).string();
    names.insert(rel);
  }
  for (const std::string& n : names) {
    if (n == "savedata" || n.rfind("savedata/velkan_system", 0) == 0) continue;
    EXPECT_EQ(n.rfind("savedata/", 0), 0u) << n;
    EXPECT_EQ(n.find('/', 9), std::string::npos) << n;
    EXPECT_EQ(n.substr(n.size() - 4), ".sav") << n;
  }
  EXPECT_TRUE(names.count("savedata/mine.sav"));
  EXPECT_TRUE(names.count("savedata/ok.sav"));
  // Names on the disk are UTF-8.
  EXPECT_TRUE(names.count("savedata/．．／．．／escape.sav") || names.count("savedata/..／..／escape.sav"));

  // A named load of a save file works; a foreign file is refused; a cancel or an error does nothing.
  g_chosen = "mine";
  ASSERT_EQ(LoadNamed(), 0);
  EXPECT_EQ(RestoredGlobal(), 8);
  WriteBytes(root_ + "/savedata/foreign.sav", {'x', 'y'});
  g_chosen = "foreign.sav";
  SetPendingLoadFile("");
  EXPECT_EQ(LoadNamed(), -1);
  EXPECT_EQ(PendingLoadFile(), "");
  g_choice = 1;
  EXPECT_EQ(SaveNamed(), -1);
  g_choice = 2;
  testing::internal::CaptureStderr();
  EXPECT_EQ(LoadNamed(), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("エラーです"), std::string::npos);
}

TEST_F(SaveLoadTest, TheSuggestedNameReplacesUnusableCharacters) {
  std::string name = SuggestedSaveName(C("第一章/a\\b:c"), 2026, 3, 4, 5, 6);
  EXPECT_EQ(U(name), "第一章／a￥b：c（26年03月04日 05時06分）.sav");
}

// Every one of the eleven characters has its own full-width form; a double-byte character
// whose trail byte looks like \ or | is stepped over whole and kept.
TEST_F(SaveLoadTest, EachUnusableCharacterHasItsOwnFullWidthForm) {
  struct Case {
    const char* plain;
    const char* wide;
  } cases[] = {{"\\", "￥"}, {"/", "／"}, {":", "："}, {",", "，"}, {";", "；"}, {"*", "＊"},
               {"?", "？"},  {"'", "”"}, {"<", "＜"}, {">", "＞"}, {"|", "｜"}};
  for (const Case& c : cases) {
    std::string name = SuggestedSaveName(std::string("a") + c.plain + "b", 1999, 12, 31, 23, 59);
    EXPECT_EQ(U(name), std::string("a") + c.wide + "b（99年12月31日 23時59分）.sav") << c.plain;
  }
  // 表 is 0x95 0x5C and ソ is 0x83 0x5C: their trail byte is a backslash.
  std::string dbcs = C("表ソ");
  ASSERT_EQ(dbcs, "\x95\x5C\x83\x5C");
  std::string kept = SuggestedSaveName(dbcs + "\x81\x7C", 2000, 1, 2, 3, 4);  // 0x81 0x7C is －
  EXPECT_EQ(kept.substr(0, 6), dbcs + "\x81\x7C");
}

TEST_F(SaveLoadTest, RequestsWaitWhileAScriptScreenIsOpen) {
  g_user["QuickNum"] = 0;
  MakeSnapshot(3);
  PostRequest(3);  // the save screen (an event; no handler here)
  EXPECT_EQ(CheckRequests(), 0);
  EXPECT_EQ(CurrentRequest(), 3);
  EnterSystemScreen();
  EXPECT_EQ(OpenScreen(), 3);
  EXPECT_EQ(AcceptRequest(3), 0);  // already open
  EXPECT_EQ(AcceptRequest(6), 1);
  PostRequest(6);
  testing::internal::CaptureStderr();
  EXPECT_EQ(CheckRequests(), 0);
  EXPECT_FALSE(Exists("savedata\\velkan_quick1.sav"));  // waits for the screen
  EXPECT_EQ(PendingRequest(), 6);
  LeaveSystemScreen();
  EXPECT_EQ(CurrentRequest(), 0);
  EXPECT_EQ(CheckRequests(), 0);
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(Exists("savedata\\velkan_quick1.sav"));
  EXPECT_EQ(PendingRequest(), 0);

  // The script's input lock holds back requests except the screen-mode ones.
  SetInputDisabled(true);
  ResetRequests();
  PostRequest(6);
  EXPECT_EQ(PendingRequest(), 0);
  PostRequest(94);
  EXPECT_EQ(PendingRequest(), 94);
  SetInputDisabled(false);
}

TEST_F(SaveLoadTest, TheThumbnailUsesFourSamplesPerCell) {
  Page* p = CreatePage(640, 480, false, true, false);
  auto put = [&](int x, int y, uint8_t b, uint8_t g, uint8_t r) {
    uint8_t* px = Row(p, y) + x * 3;
    px[0] = b, px[1] = g, px[2] = r;
  };
  put(0, 0, 40, 0, 255);
  put(1, 2, 80, 4, 255);
  put(2, 3, 120, 8, 255);
  put(3, 1, 161, 12, 255);
  SetSnapshotEnabled(false);
  EXPECT_FALSE(CaptureThumbnail(p, 160, 120));
  EXPECT_TRUE(ThumbnailPixels().empty());
  SetSnapshotEnabled(true);
  EXPECT_FALSE(CaptureThumbnail(p, 0, 120));
  ASSERT_TRUE(CaptureThumbnail(p, 160, 120));
  const std::vector<uint8_t>& t = ThumbnailPixels();
  ASSERT_EQ(t.size(), 160u * 120 * 3);
  EXPECT_EQ(t[0], (40 + 80 + 120 + 161) / 4);
  EXPECT_EQ(t[1], 6);
  EXPECT_EQ(t[2], 255);
  EXPECT_EQ(t[3], 0);

  // With save points disabled a later capture, even of other dimensions or another picture,
  // leaves the buffer and the dimensions in the header as they were.
  const std::vector<uint8_t> before = t;
  put(0, 0, 0, 0, 0);
  SetSnapshotEnabled(false);
  EXPECT_FALSE(CaptureThumbnail(p, 160, 120));
  EXPECT_FALSE(CaptureThumbnail(p, 80, 60));
  EXPECT_EQ(ThumbnailPixels(), before);
  EXPECT_EQ(GetI32(SaveHeaderBlock() + save_header::kThumbWidth), 160);
  EXPECT_EQ(GetI32(SaveHeaderBlock() + save_header::kThumbHeight), 120);
  put(0, 0, 40, 0, 255);
  SetSnapshotEnabled(true);

  // Saved with a slot and drawn back from the file, clipped at the page's edge.
  MakeSnapshot(1);
  ASSERT_TRUE(SaveSlot(9));
  Page* d = CreatePage(100, 100, false, true, false);
  int w = 0, h = 0;
  std::string px;
  ASSERT_TRUE(ReadSlotThumbnail(9, &w, &h, &px));
  EXPECT_EQ(w, 160);
  EXPECT_TRUE(DrawThumbnail(d, -1, 10, w, h, reinterpret_cast<const uint8_t*>(px.data())));
  EXPECT_EQ(Row(d, 10)[0], 0);  // page x 0 is thumbnail x 1
  EXPECT_EQ(Row(d, 9)[0], 0);
  EXPECT_FALSE(DrawThumbnail(d, 100, 0, w, h, reinterpret_cast<const uint8_t*>(px.data())));
  EXPECT_TRUE(DrawThumbnail(d, 0, 0, w, h, reinterpret_cast<const uint8_t*>(px.data())));
  EXPECT_EQ(Row(d, 0)[0], (40 + 80 + 120 + 161) / 4);
  EXPECT_FALSE(ReadSlotThumbnail(8, &w, &h, &px));
  FreePage(d, true);
  FreePage(p, true);
}

TEST_F(SaveLoadTest, TitlesSplitIntoChapterAndComment) {
  std::string chapter, comment;
  SplitTitle(C("第一章∵はじまり"), &chapter, &comment);
  EXPECT_EQ(U(chapter), "第一章");
  EXPECT_EQ(U(comment), "はじまり");
  SplitTitle(C("はじまり"), &chapter, &comment);
  EXPECT_EQ(chapter, "");
  EXPECT_EQ(U(comment), "はじまり");

  MakeSnapshot(1, C("序章∵朝").c_str());
  ASSERT_TRUE(SaveSlot(203));
  DialogRow rows[10];
  FillDialogPage(201, 203, rows);
  EXPECT_EQ(rows[0].label, " 11");
  EXPECT_EQ(rows[2].slot, 203);
  EXPECT_EQ(U(rows[2].chapter), "序章");
  EXPECT_EQ(U(rows[2].comment), "朝");
  EXPECT_EQ(rows[2].mark, "NEW");
  EXPECT_NE(rows[2].date, "");
  EXPECT_EQ(rows[3].date, "");
  FillDialogPage(1101, 0, rows);
  EXPECT_EQ(rows[0].label, "Auto");
  EXPECT_EQ(rows[0].slot, kLastSlot);
  EXPECT_EQ(rows[2].label, "Q 01");
  EXPECT_EQ(rows[9].slot, 10010);
}

}  // namespace
}  // namespace vk::test

namespace vk::test {
namespace {

// The save request raises the script's save-screen event; while the screen is open another
// request raises the close event and waits; it runs once the screen is left.
TEST_F(SaveLoadTest, AScriptScreenClosesOnAnotherRequest) {
  const char* src = R"(.entry main
.function $save_screen@GLOBAL save_screen
.function $close_screen@GLOBAL close_screen
main:
  ret
save_screen:
  ret
close_screen:
  ret
)";
  std::vector<uint8_t> image;
  std::string error;
  ASSERT_TRUE(AssembleImage(src, &image, &error)) << error;
  ScriptModule* m = LoadModuleFromMemory("start", image.data(), image.size());
  ASSERT_NE(m, nullptr);
  Main()->frames[0].code = m->code_block + m->entry;
  CodeAddress save_screen = ResolveFunction(NameHash("$save_screen@GLOBAL"));
  CodeAddress close_screen = ResolveFunction(NameHash("$close_screen@GLOBAL"));
  AddEvent(0x7CE76169, save_screen, false);
  AddEvent(0x42629F01, close_screen, false);
  // The handler the last raised event put on the main thread (null: none).
  auto raised = [&]() -> CodeAddress {
    ScriptThread* t = Main();
    if (t->frame_index == 0) return nullptr;
    CodeAddress c = t->frames[t->frame_index].code;
    t->frame_index = 0;  // the handler is not run here
    t->frames[0].sp = 1;
    return c;
  };
  g_user["QuickNum"] = 0;
  MakeSnapshot(4);

  ASSERT_EQ(AcceptRequest(3), 1);
  PostRequest(3);
  EXPECT_EQ(CheckRequests(), 0);
  EXPECT_EQ(raised(), save_screen);
  EnterSystemScreen();  // what the handler does
  EXPECT_EQ(OpenScreen(), 3);

  // The same request again: the screen is already open, nothing is raised.
  EXPECT_EQ(AcceptRequest(3), 0);
  // The quick-save key while the screen is open: the screen is told to close first.
  ASSERT_EQ(AcceptRequest(6), 1);
  PostRequest(6);
  EXPECT_EQ(CheckRequests(), 0);
  EXPECT_EQ(raised(), close_screen);
  EXPECT_EQ(PendingRequest(), 6);
  EXPECT_EQ(CheckRequests(), 0);  // the close event is raised once
  EXPECT_EQ(raised(), nullptr);
  EXPECT_FALSE(Exists("savedata\\velkan_quick1.sav"));
  LeaveSystemScreen();
  testing::internal::CaptureStderr();
  EXPECT_EQ(CheckRequests(), 0);
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(Exists("savedata\\velkan_quick1.sav"));
  EXPECT_EQ(CurrentRequest(), 6);
  // No screen open: accepting a request raises no close event.
  EXPECT_EQ(AcceptRequest(5), 1);
  EXPECT_EQ(CheckRequests(), 0);
  EXPECT_EQ(raised(), nullptr);
}

}  // namespace
}  // namespace vk::test

namespace vk::test {
namespace {

// The thumbnail calls read their arguments in the script's order.
TEST_F(SaveLoadTest, ThumbnailCallsThroughAScript) {
  Page* src = CreatePage(4, 2, false, true, false);
  Page* dst = CreatePage(20, 20, false, true, false);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) Row(src, y)[x * 3] = uint8_t(10 * (x + 1));
  char src_text[1024];
  std::snprintf(src_text, sizeof src_text, R"(.entry main
main:
  push_i %u
  push_i 1
  push_i 2
  sys_void thumbnail_capture 3
  push_i 7
  push_i 5
  push_i %u
  sys_void thumbnail_draw 3
  push_i 1
  push_i 1
  push_i 3
  push_i 12
  push_i %u
  push_i 2
  push_i 4
  push_i 0
  push_i 0
  push_i %u
  sys_void make_thumbnail 10
  ret
)",
                src->handle, dst->handle, dst->handle, src->handle);
  std::vector<uint8_t> image;
  std::string error;
  ASSERT_TRUE(AssembleImage(src_text, &image, &error)) << error;
  ScriptModule* m = LoadModuleFromMemory("start", image.data(), image.size());
  ASSERT_NE(m, nullptr);
  SetSnapshotEnabled(true);
  Main()->frames[0].code = m->code_block + m->entry;
  RunThread(Main());
  // Capture 2 x 1: cells of 2 x 2, samples at column offset 0 or 1 -> (10+10+20+20)/4 and (30+30+40+40)/4.
  ASSERT_EQ(ThumbnailPixels().size(), 6u);
  EXPECT_EQ(ThumbnailPixels()[0], 15);
  EXPECT_EQ(ThumbnailPixels()[3], 35);
  // Drawn at (5, 7).
  EXPECT_EQ(Row(dst, 7)[5 * 3], 15);
  EXPECT_EQ(Row(dst, 7)[6 * 3], 35);
  // make_thumbnail of the whole source (4 x 2) to 1 x 1 at (12, 3): samples at columns 0,1,2,3.
  EXPECT_EQ(Row(dst, 3)[12 * 3], (10 + 20 + 30 + 40) / 4);
  FreePage(src, true);
  FreePage(dst, true);
}

}  // namespace
}  // namespace vk::test
