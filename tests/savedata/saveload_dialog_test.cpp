// The load/save dialog and the named save and load file dialogs, run through the headless backend's answers.
#include <filesystem>
#include <functional>

#include "core/syscall.h"
#include "core/syscall_internal.h"
#include "core/text.h"
#include "graphics/display.h"
#include "graphics/page.h"
#include "platform/dialog.h"
#include "platform/platform.h"
#include "save_fixture.h"
#include "tests/common/calls.h"
#include "savedata/saveload.h"
#include "shell/settings.h"

namespace vk::test {
namespace {

namespace P = platform;
using namespace loadsave_ui;

// Test sources spell Japanese text in UTF-8, while titles and paths on the engine's side are
// CP932. C converts text going into the engine and U converts what comes back, so the comparisons
// are made in UTF-8.
std::string C(const char* utf8) { return Utf8ToCp932(utf8); }
std::string U(const std::string& cp932) { return Cp932ToUtf8(cp932); }

// Runs each dialog to its end from scripted answers and checks the returned slot or result, the
// text the backend printed and what was stored. The box answers, posted requests, pending load
// file and remembered folder live outside the fixture object, so they are reset both before and
// after a test.
class SaveDialogTest : public SaveTest {
 protected:
  void SetUp() override {
    SaveTest::SetUp();
    RegisterSaveLoadSystemCalls();
    // The user store lies inside the scratch folder, so this must follow SaveTest::SetUp, which
    // creates root_. It disappears with that folder at the end of the test.
    SetUserStoreRoot(root_ + "/store");
    ResetRequests();
    SetFileChooser(nullptr);
    ForgetNamedFileFolder();
    P::SetBoxAnswers({});
    SetRunResult(0);
    ASSERT_TRUE(EnsureSaveFolder());
  }
  // The dialog state and the store root are reset first, because SaveTest::TearDown deletes the
  // folder they refer to.
  void TearDown() override {
    P::SetBoxAnswers({});
    ForgetNamedFileFolder();
    ResetRequests();
    SetPendingLoadFile("");
    SetUserStoreRoot("");
    SaveTest::TearDown();
  }
  void Snapshot(int32_t value, const std::string& title) { SnapshotOneGlobal(value, title.c_str()); }
  // Replaces the current save point before writing the slot, so a later save without a new
  // Snapshot would hold this value. A failed ASSERT here leaves only this helper; the calling test
  // carries on.
  void SaveTo(int slot, int32_t value, const char* title_utf8) {
    Snapshot(value, C(title_utf8));
    ASSERT_TRUE(SaveSlot(slot)) << slot;
  }
  // Finishes a load that is already pending: clears the machine as the run loop would, then lets
  // the load hook read the file. Returns -1 unless exactly one global came back, so -1 is no use
  // as a saved test value.
  int32_t RestoredGlobal() {
    ResetMachine();
    Hooks().load_save_file();
    return GlobalTable().count == 1 ? GlobalTable().slots[0].i : -1;
  }
  // Runs something that shows dialogs with the answers; *printed gets what the backend printed (UTF-8).
  int Run(const std::function<int()>& open, std::vector<std::string> answers, std::string* printed = nullptr) {
    // The answers must be in place before open() runs, since the dialog is shown and finished
    // inside that call. Google Test allows one stderr capture at a time, so Run must not be called
    // while another capture is active.
    P::SetBoxAnswers(answers);
    ::testing::internal::CaptureStderr();
    int r = open();
    std::string out = ::testing::internal::GetCapturedStderr();
    if (printed) *printed = out;
    return r;
  }
  // Static, so the captureless lambdas handed to Run can call it without a this pointer.
  static int Dialog(bool load, int current) { return RunLoadSaveDialog(load, current); }
  static bool Has(const std::string& printed, const std::string& text) {
    return printed.find(text) != std::string::npos;
  }
};

// Load mode accepts a row only if its slot holds a save. Slots 101 and 103 are filled and 102 is
// left empty between them, so both kinds of row appear on page 1.
TEST_F(SaveDialogTest, LoadDialogListsTheSlotsAndTakesOnlyASave) {
  SaveTo(101, 1, "第一章∵はじまり");
  SaveTo(103, 3, "目印なし");
  std::string out;
  // Row numbers count from 0: row 2 of the page that starts at slot 101 is slot 103.
  EXPECT_EQ(Run([] { return Dialog(true, 103); }, {"select:1010=2", "ok"}, &out), 103);
  EXPECT_TRUE(Has(out, "dialog: \"データのロード\"")) << out;
  EXPECT_TRUE(Has(out, "text 1052 \"ロードするデータを選択してください\"")) << out;
  EXPECT_TRUE(Has(out,
                  "tabs 1048 = 0 [\"Page 1\", \"Page 2\", \"Page 3\", \"Page 4\", \"Page 5\", \"Page 6\", "
                  "\"Page 7\", \"Page 8\", \"Page 9\", \"Page 10\", \"Auto / Quick\"]"))
      << out;
  // The number after the equals sign is the selected index. The list opens at -1, nothing chosen,
  // although a current slot was passed; that slot only gets the NEW mark.
  EXPECT_TRUE(Has(out, "listview 1010 = -1 [\"No\", \"章題\", \"コメント\", \"日時\", \"NEW\"]")) << out;
  EXPECT_TRUE(Has(out, "[\"  1\", \"第一章\", \"はじまり\", \"" + SlotDate(101) + "\", \"\"]")) << out;
  EXPECT_TRUE(Has(out, "[\"  2\", \"\", \"\", \"\", \"\"]")) << out;
  // A title without the ∵ separator goes entirely into the comment column and leaves the chapter
  // empty.
  EXPECT_TRUE(Has(out, "[\"  3\", \"\", \"目印なし\", \"" + SlotDate(103) + "\", \"NEW\"]")) << out;
  EXPECT_TRUE(Has(out, "button 1 \"ロード\" default disabled")) << out;

  struct Case {
    const char* what;
    std::vector<std::string> answers;
    // The slot the dialog must return, or -1 when it ends without a choice.
    int slot;
  } cases[] = {
      {"an empty slot cannot be loaded: OK does nothing, the dialog gives up", {"select:1010=1", "ok"}, -1},
      {"OK is greyed before a row is chosen", {"click:1", "select:1010=0", "click:1"}, 101},
      {"double click on a save", {"dblclick:1010=2"}, 103},
      {"double click on an empty row does nothing", {"dblclick:1010=1", "cancel"}, -1},
      {"a right click cancels", {"select:1010=0", "rclick"}, -1},
      {"Cancel after a choice", {"select:1010=0", "cancel"}, -1},
      {"the selection moved away again", {"select:1010=0", "select:1010=-1", "ok"}, -1},
  };
  // Each case opens a fresh dialog with nothing selected. In the second one the first click on
  // button 1 is ignored because it is still disabled; after row 0 is selected the same click
  // returns slot 101.
  for (const Case& c : cases) EXPECT_EQ(Run([] { return Dialog(true, 0); }, c.answers, &out), c.slot) << c.what << out;
}

TEST_F(SaveDialogTest, SaveDialogOffersEveryRowAndKeepsItsPage) {
  // A stored Auto/Quick page opens page 1 when saving, where that page does not exist.
  RegWriteInt("LOADSAVEDLG_NumBase", 1101);
  std::string out;
  // Tab 3 starts at slot 401, so row 4 is slot 405. No save exists there, yet it is accepted,
  // because save mode also takes empty slots.
  EXPECT_EQ(Run([] { return Dialog(false, 0); }, {"select:1048=3", "select:1010=4", "ok"}, &out), 405);
  EXPECT_TRUE(Has(out, "dialog: \"データのセーブ\"")) << out;
  EXPECT_TRUE(Has(out, "text 1052 \"セーブする場所を選択してください\"")) << out;
  EXPECT_TRUE(Has(out, "tabs 1048 = 0 [\"Page 1\",")) << out;
  EXPECT_FALSE(Has(out, "Auto / Quick")) << out;
  EXPECT_TRUE(Has(out, "button 1 \"セーブ\" default disabled")) << out;
  // The setting holds the first slot of the page, not the tab index: tab 3 gives (3 + 1) * 100 + 1
  // = 401.
  EXPECT_EQ(RegReadInt("LOADSAVEDLG_NumBase", 0), 401);
  // The next dialog opens on that page, whose rows are labelled 31 to 40.
  EXPECT_EQ(Run([] { return Dialog(false, 0); }, {"select:1048=9", "cancel"}, &out), -1);
  EXPECT_TRUE(Has(out, "tabs 1048 = 3 [")) << out;
  // Labels run on across the pages, ten to a page, while slot numbers jump by 100: tab 3 starts at
  // label 3 * 10 + 1 = 31 but at slot 401.
  EXPECT_TRUE(Has(out, "[\" 31\", ")) << out;
  EXPECT_TRUE(Has(out, "[\" 40\", ")) << out;
  // Cancel stores the page as well.
  EXPECT_EQ(RegReadInt("LOADSAVEDLG_NumBase", 0), 1001);
  // A page base that names no page opens page 1.
  RegWriteInt("LOADSAVEDLG_NumBase", 150);
  Run([] { return Dialog(true, 0); }, {"cancel"}, &out);
  EXPECT_TRUE(Has(out, "tabs 1048 = 0 [")) << out;
}

// The last page is laid out differently: row 0 is the automatic save, row 1 stays empty, and rows
// 2 to 9 are the quick saves Q 01 to Q 08, slots 10003 to 10010.
TEST_F(SaveDialogTest, AutoAndQuickPageNamesTheLastSlotAndTheQuickFiles) {
  SaveTo(kLastSlot, 7, "自動");
  // A new save point with another value, so the quick save (8) can be told from the automatic save
  // (7) when it is loaded below.
  Snapshot(8, C("早い"));
  QuickSave();  // QuickNum 0 -> quick file 1, the newest: slot 10003
  RegWriteInt("LOADSAVEDLG_NumBase", 1101);
  std::string out;
  EXPECT_EQ(Run([] { return Dialog(true, 0); }, {"select:1010=2", "ok"}, &out), 10003);
  EXPECT_TRUE(Has(out, "tabs 1048 = 10 [")) << out;
  EXPECT_TRUE(Has(out, "[\"Auto\", \"\", \"自動\", \"" + SlotDate(kLastSlot) + "\", \"NEW\"]")) << out;
  EXPECT_TRUE(Has(out, "[\"Q 01\", \"\", \"早い\", \"" + SlotDate(10003) + "\", \"NEW\"]")) << out;
  EXPECT_TRUE(Has(out, "[\"Q 08\", \"\", \"\", \"\", \"\"]")) << out;
  EXPECT_EQ(Run([] { return Dialog(true, 0); }, {"select:1010=0", "ok"}), kLastSlot);
  EXPECT_EQ(Run([] { return Dialog(true, 0); }, {"select:1010=1", "ok"}), -1);  // the empty row
  EXPECT_EQ(Run([] { return Dialog(true, 0); }, {"select:1010=3", "ok"}), -1);  // no second quick save
  // The chosen slot loads what was saved there.
  ASSERT_TRUE(LoadSlot(10003));
  EXPECT_EQ(RestoredGlobal(), 8);
  // Row 9 shows the two mappings side by side: the quick page gives 10010, while an ordinary page
  // just adds the row to its base, 1001 + 9 = 1010.
  EXPECT_EQ(SlotOfDialogRow(1101, 9), 10010);
  EXPECT_EQ(SlotOfDialogRow(1001, 9), 1010);
}

// Builds the dialog without running it, so the controls can be inspected between single events.
// The order of the saves matters: slot 203 is written before a thumbnail is captured and has no
// picture, slot 202 afterwards and has one.
TEST_F(SaveDialogTest, TheSelectedRowShowsItsTextsAndThumbnail) {
  SaveTo(203, 2, "絵なし");  // before any thumbnail was taken
  Page* screen = CreatePage(64, 48, false, false, false);
  // One colour fills the whole page, so shrinking 64 x 48 to 16 x 12 cannot change it and the
  // bytes can be compared exactly.
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) WritePixel(screen, x, y, 0x00204080);
  Snapshot(1, C("第二章∵雨の日"));
  ASSERT_TRUE(CaptureThumbnail(screen, 16, 12));
  ASSERT_TRUE(SaveSlot(202));
  FreePage(screen, true);
  // Opens the dialog on slots 201 to 210: row 1 is slot 202, row 2 is slot 203 and row 5 is the
  // empty slot 206.
  RegWriteInt("LOADSAVEDLG_NumBase", 201);
  P::Dialog d;
  BuildLoadSaveDialog(true, 0, &d);
  P::DialogControl* list = d.Find(kList);
  auto text = [&](int id) { return U(d.Find(id)->text); };
  // Selects a row in one of two ways: with a change event, or by setting the selection silently
  // and letting the next timer event notice it.
  auto choose = [&](int row, bool by_timer) {
    d.Find(kList)->selection = row;
    if (by_timer)
      P::DispatchDialogEvent(d, P::DialogEventType::Timer, 0);
    else
      P::ChangeControl(d, *d.Find(kList));
  };
  choose(1, false);
  EXPECT_EQ(text(kChapter), "第二章");
  EXPECT_EQ(text(kComment), "雨の日");
  EXPECT_EQ(text(kDate), SlotDate(202));
  EXPECT_TRUE(d.Find(P::kDialogOk)->enabled);
  const P::DialogControl* pic = d.Find(kThumbnail);
  ASSERT_EQ(pic->pic_width, 16);
  ASSERT_EQ(pic->pic_height, 12);
  ASSERT_EQ(pic->pixels.size(), 16u * 12 * 3);
  EXPECT_EQ(pic->pixels[0], 0x20);  // blue, green, red
  EXPECT_EQ(pic->pixels[1], 0x40);
  EXPECT_EQ(pic->pixels[2], 0x80);
  // Only the timer sees a selection made without a change event; a save without a picture shows none.
  choose(2, true);
  EXPECT_EQ(text(kComment), "絵なし");
  EXPECT_TRUE(d.Find(kThumbnail)->pixels.empty());
  EXPECT_TRUE(d.Find(P::kDialogOk)->enabled);
  // An empty slot: nothing to take.
  choose(5, false);
  EXPECT_EQ(text(kChapter), "");
  EXPECT_EQ(text(kComment), "");
  EXPECT_EQ(text(kDate), "");
  EXPECT_FALSE(d.Find(P::kDialogOk)->enabled);
  // Another page: the rows are refilled and nothing is selected.
  choose(1, false);
  d.Find(kTabs)->selection = 0;
  P::ChangeControl(d, *d.Find(kTabs));
  list = d.Find(kList);
  EXPECT_EQ(list->selection, -1);
  EXPECT_EQ(list->rows[0][0], "  1");
  EXPECT_EQ(text(kComment), "");
  EXPECT_TRUE(d.Find(kThumbnail)->pixels.empty());
  EXPECT_FALSE(d.Find(P::kDialogOk)->enabled);
  // Cancel returns no slot but still stores the page now shown, so the base changes from 201 to
  // 101.
  EXPECT_EQ(FinishLoadSaveDialog(d, P::kDialogCancel), -1);
  EXPECT_EQ(RegReadInt("LOADSAVEDLG_NumBase", 0), 101);
}

TEST_F(SaveDialogTest, NamedSaveOffersTheTitleAndRemembersTheFolder) {
  Snapshot(4, C("第三章/夜"));
  std::string out;
  // The answer is a name relative to the folder the dialog opened in, here savedata.
  EXPECT_EQ(Run([] { return SaveNamed(); }, {"file:mine.sav"}, &out), 0) << out;
  EXPECT_TRUE(Has(out, "dialog: \"データに名前を指定してセーブ\"")) << out;
  EXPECT_TRUE(Has(out, "\"第三章／夜（")) << out;  // the slash of the title is offered full-width
  EXPECT_TRUE(Has(out, "ゲームデータ (*.sav)")) << out;
  EXPECT_TRUE(Has(out, root_ + "/savedata")) << out;
  EXPECT_TRUE(std::filesystem::exists(root_ + "/savedata/mine.sav"));
  // A file in another folder; the next dialog starts there, and the load takes the full path.
  std::filesystem::create_directory(root_ + "/elsewhere");
  Snapshot(5, C("別"));
  // The name has no extension and .sav is added. The two dots lead from savedata to its sibling
  // folder, which then becomes the remembered one.
  EXPECT_EQ(Run([] { return SaveNamed(); }, {"file:../elsewhere/other"}, &out), 0) << out;
  ASSERT_TRUE(std::filesystem::exists(root_ + "/elsewhere/other.sav")) << out;
  // The bare name is found only because the dialog starts in the folder of the last save. The
  // restored value 5, not 4, confirms which file was read.
  EXPECT_EQ(Run([] { return LoadNamed(); }, {"file:other.sav"}, &out), 0) << out;
  EXPECT_TRUE(Has(out, "dialog: \"データの名前を指定してロード\"")) << out;
  EXPECT_TRUE(Has(out, "\"" + root_ + "/elsewhere\"")) << out;
  EXPECT_EQ(U(PendingLoadFile()), root_ + "/elsewhere/other.sav");
  EXPECT_EQ(RestoredGlobal(), 5);
}

TEST_F(SaveDialogTest, TheFirstNamedSaveStartsInTheSaveFolderBeforeItExists) {
  Snapshot(6, C("最初"));
  // SetUp has already created the save folder, so it is removed here to make the named save create
  // it again.
  std::filesystem::remove_all(root_ + "/savedata");
  std::string out;
  EXPECT_EQ(Run([] { return SaveNamed(); }, {"file:first.sav"}, &out), 0) << out;
  EXPECT_TRUE(std::filesystem::exists(root_ + "/savedata/first.sav")) << out;
  // A remembered folder that is gone again gives the savedata folder, not the working folder.
  std::filesystem::create_directory(root_ + "/gone");
  // Makes the folder the remembered one, so that deleting it afterwards leaves the next dialog
  // with a starting folder that no longer exists.
  EXPECT_EQ(Run([] { return SaveNamed(); }, {"file:../gone/x.sav"}, &out), 0) << out;
  std::filesystem::remove_all(root_ + "/gone");
  EXPECT_EQ(Run([] { return SaveNamed(); }, {"file:second.sav"}, &out), 0) << out;
  EXPECT_TRUE(std::filesystem::exists(root_ + "/savedata/second.sav")) << out;
}

TEST_F(SaveDialogTest, NamedFilesThatCannotBeUsed) {
  Snapshot(4, C("t"));
  std::string out;
  // A full path of 192 bytes or more is refused with its message, and nothing is written.
  const std::string longer(192 - (root_ + "/savedata/").size() - 4, 'x');
  EXPECT_EQ(Run([] { return SaveNamed(); }, {"file:" + longer}, &out), -1);
  EXPECT_TRUE(Has(out, "ファイル名が長すぎます")) << out;
  EXPECT_FALSE(std::filesystem::exists(root_ + "/savedata/" + longer + ".sav"));
  const std::string fits = longer.substr(1);
  EXPECT_EQ(Run([] { return SaveNamed(); }, {"file:" + fits}, &out), 0) << out;
  EXPECT_TRUE(std::filesystem::exists(root_ + "/savedata/" + fits + ".sav"));
  // A file that is no save is not loaded; a cancelled dialog does nothing.
  WriteBytes(root_ + "/savedata/foreign.sav", {'n', 'o'});
  EXPECT_EQ(Run([] { return LoadNamed(); }, {"file:foreign.sav"}), -1);
  EXPECT_EQ(PendingLoadFile(), "");
  EXPECT_EQ(Run([] { return LoadNamed(); }, {"cancel"}), -1);
  EXPECT_EQ(Run([] { return SaveNamed(); }, {"cancel"}), -1);
}

// Request 4 opens the named save and request 2 the named load. Both are posted and checked inside
// Run, because CheckRequests is what shows the dialog and uses up the answers.
TEST_F(SaveDialogTest, MenuRequestsOfNamedSaveAndLoad) {
  Snapshot(6, C("t"));
  std::string out;
  EXPECT_EQ(Run(
                [] {
                  PostRequest(4);
                  return CheckRequests();
                },
                {"file:menu"}, &out),
            0);
  ASSERT_TRUE(std::filesystem::exists(root_ + "/savedata/menu.sav")) << out;
  EXPECT_EQ(Run(
                [] {
                  PostRequest(2);
                  return CheckRequests();
                },
                {"file:menu.sav"}),
            kRunLoad);
  // kRunLoad only announces the load; the file is read when the load hook runs in here.
  EXPECT_EQ(RestoredGlobal(), 6);
  // The file name in the load dialog starts empty.
  Run(
      [] {
        PostRequest(2);
        return CheckRequests();
      },
      {"cancel"}, &out);
  EXPECT_TRUE(Has(out, "edit 12 \"\"")) << out;
}

// The first argument is 1 for loading and 0 for saving, the second is the current slot.
TEST_F(SaveDialogTest, TheScriptCallTakesModeAndCurrentSlot) {
  SaveTo(101, 1, "a");
  auto call = [](int load_mode, int current) { return int(CallInt("loadsave_dialog", {load_mode, current})); };
  std::string out;
  EXPECT_EQ(Run([&] { return call(1, 102); }, {"select:1010=0", "ok"}, &out), 101);
  EXPECT_TRUE(Has(out, "dialog: \"データのロード\"")) << out;
  // The NEW mark follows the current slot passed in, even when that slot is empty.
  EXPECT_TRUE(Has(out, "[\"  2\", \"\", \"\", \"\", \"NEW\"]")) << out;
  // The same empty slot 102 can be chosen here because the mode is save.
  EXPECT_EQ(Run([&] { return call(0, 0); }, {"select:1010=1", "ok"}, &out), 102);
  EXPECT_TRUE(Has(out, "dialog: \"データのセーブ\"")) << out;
}

// Opening any of the three dialogs must leave full screen, even if the dialog is then cancelled.
TEST_F(SaveDialogTest, DialogsOpenOverTheWindowNotOverAFullScreen) {
  P::SetHeadlessDisplay({{640, 480, 32, 60}, {800, 600, 32, 60}}, P::DisplayMode{1920, 1080, 32, 60});
  P::SelectBackend("headless");
  P::Current().CreateWindow("dialogs", 640, 480);
  ResetDisplayState();
  ComputeDisplayMetrics(640, 480, false);
  Snapshot(1, C("t"));
  const std::vector<std::function<int()>> dialogs = {[] { return Dialog(true, 0); }, [] { return SaveNamed(); },
                                                     [] { return LoadNamed(); }};
  for (const auto& open : dialogs) {
    // Full screen is entered again for each dialog, since the one before has left it. The engine's
    // own state and the backend's are both checked, as the two must agree.
    ASSERT_TRUE(EnterFullScreen());
    ASSERT_TRUE(P::Current().IsFullscreen());
    Run(open, {"cancel"});
    EXPECT_FALSE(IsFullScreen());
    EXPECT_FALSE(P::Current().IsFullscreen());
  }
  ResetDisplayState();
  P::SelectBackend("headless");
}

}  // namespace
}  // namespace vk::test
