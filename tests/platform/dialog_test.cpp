// Tests of dialogs run by the headless backend: the printed form, answers as user steps, events, the file chooser.
#include "platform/dialog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/text.h"
#include "platform/platform.h"

namespace vk::platform {
namespace {

namespace fs = std::filesystem;

// Takes UTF-8 so the tests stay readable, but stores CP932, the encoding the control texts hold.
// Byte limits such as max_bytes therefore count CP932 bytes, two for a kana or kanji.
DialogControl Ctl(ControlKind k, int id, const std::string& utf8_text = "") {
  DialogControl c;
  c.kind = k;
  c.id = id;
  c.text = Utf8ToCp932(utf8_text);
  return c;
}

// A dialog with one control of most kinds; the callback writes down every event it sees.
struct Sample {
  // The callback set below captures this, so a Sample must stay where it was built: a copy's
  // callback would still write into the first object's list.
  Dialog d;
  // One entry per event, "name id" plus the control's state where its kind has one, for example
  // "changed 14 10". The list keeps growing over several runs until a test clears it.
  std::vector<std::string> seen;
  Sample() {
    d.caption = Utf8ToCp932("設定");
    d.controls.push_back(Ctl(ControlKind::Text, 0, "音量"));
    d.controls.push_back(Ctl(ControlKind::CheckBox, 11, "全画面"));
    DialogControl r1 = Ctl(ControlKind::Radio, 20, "A"), r2 = Ctl(ControlKind::Radio, 21, "B"),
                  r3 = Ctl(ControlKind::Radio, 22, "C");
    // Group 1 holds 20 and 21, group 2 holds 22 alone, and both start with one radio on. That lets
    // a test switch group 1 and see that group 2 keeps its choice.
    r1.group = r2.group = 1;
    r3.group = 2;
    r1.value = 1;
    r3.value = 1;
    d.controls.push_back(r1);
    d.controls.push_back(r2);
    d.controls.push_back(r3);
    DialogControl e = Ctl(ControlKind::Edit, 13, "名前");
    // An odd limit, so that a text of two-byte characters can't fill it exactly: the starting "名前"
    // takes 4 bytes, and a third character would need bytes 5 and 6.
    e.max_bytes = 5;
    d.controls.push_back(e);
    DialogControl s = Ctl(ControlKind::Slider, 14);
    s.min = 0, s.max = 10, s.value = 3;
    s.low_label = Utf8ToCp932("小");
    s.high_label = Utf8ToCp932("大");
    d.controls.push_back(s);
    DialogControl cb = Ctl(ControlKind::ComboBox, 15);
    cb.items = {"640x480", "800x600", "1024x768"};
    cb.selection = 0;
    d.controls.push_back(cb);
    // No selection is set here; the printed form shows it as -1, unlike the combo box, which
    // starts on entry 0.
    DialogControl lv = Ctl(ControlKind::ListView, 16);
    lv.columns = {"No", Utf8ToCp932("日付")};
    lv.rows = {{"1", "a"}, {"2", "b"}};
    d.controls.push_back(lv);
    DialogControl pic = Ctl(ControlKind::Picture, 17);
    pic.pic_width = 2, pic.pic_height = 1;
    // 2 x 1 pixels with three values each make 6.
    pic.pixels.assign(6, 0);
    d.controls.push_back(pic);
    // This button stands before OK, so the printed "default" mark on OK shows that the default is
    // not simply the first button in the list.
    d.controls.push_back(Ctl(ControlKind::Button, 30, "既定値"));
    d.controls.push_back(Ctl(ControlKind::Button, kDialogOk, "OK"));
    d.controls.push_back(Ctl(ControlKind::Button, kDialogCancel, "キャンセル"));
    d.on_event = [this](Dialog& dlg, DialogEvent& ev) {
      // Indexed by the numeric value of the event type, so the names must stay in the order of
      // DialogEventType; a type added there needs its name at the same place here.
      static const char* const names[] = {"init", "changed", "selection", "tab", "click", "dblclick", "rclick",
                                          "timer"};
      std::string s = std::string(names[int(ev.type)]) + " " + std::to_string(ev.id);
      // The state is read while the event is being handled, so an entry such as "changed 11 1"
      // also proves that the control was updated before the owner was called. Buttons add no
      // state, and neither do events with id 0.
      if (DialogControl* c = dlg.Find(ev.id)) {
        if (c->kind == ControlKind::Edit) s += " " + Cp932ToUtf8(c->text);
        if (c->kind == ControlKind::CheckBox || c->kind == ControlKind::Slider || c->kind == ControlKind::Radio)
          s += " " + std::to_string(c->value);
        if (c->kind == ControlKind::ComboBox || c->kind == ControlKind::ListView)
          s += " " + std::to_string(c->selection);
      }
      seen.push_back(s);
      // 7 differs from the OK and Cancel codes (1 and 2), so a test can tell that the result came
      // from the owner.
      if (ev.type == DialogEventType::Click && ev.id == 30) dlg.End(7);
    };
  }
  // Runs the dialog on the given steps and returns its result. The dialog is not reset, so texts,
  // values and selections left by one run are the start of the next. Stderr is captured even when
  // no log is wanted, which keeps the printed dialog out of the test output.
  int Run(const std::vector<std::string>& answers, std::string* log = nullptr) {
    SelectBackend("headless");
    SetBoxAnswers(answers);
    testing::internal::CaptureStderr();
    int r = RunDialog(d);
    std::string out = testing::internal::GetCapturedStderr();
    if (log) *log = out;
    return r;
  }
  // Dereferences the result of Find unchecked, so the id must belong to a control of this dialog.
  DialogControl& C(int id) { return *d.Find(id); }
};

TEST(HeadlessDialog, PrintsEveryControlAndTakesTheDefaultButton) {
  Sample s;
  std::string log;
  EXPECT_EQ(s.Run({}, &log), kDialogOk);
  // Controls appear in the order they were added, with CP932 texts turned into UTF-8. The label
  // with id 0 is printed without an id.
  EXPECT_EQ(log,
            "dialog: \"設定\"\n"
            "  text \"音量\"\n"
            "  check 11 \"全画面\" = 0\n"
            "  radio 20 group 1 \"A\" = 1\n"
            "  radio 21 group 1 \"B\" = 0\n"
            "  radio 22 group 2 \"C\" = 1\n"
            "  edit 13 \"名前\"\n"
            "  slider 14 0..10 = 3 \"小\" \"大\"\n"
            "  combo 15 = 0 [\"640x480\", \"800x600\", \"1024x768\"]\n"
            "  listview 16 = -1 [\"No\", \"日付\"]\n"
            "    [\"1\", \"a\"]\n"
            "    [\"2\", \"b\"]\n"
            "  picture 17 2x1\n"
            "  button 30 \"既定値\"\n"
            "  button 1 \"OK\" default\n"
            "  button 2 \"キャンセル\"\n"
            "  -> ok\n");
  // Printing the dialog raises no events: the owner sees the start and the press of the default
  // button.
  EXPECT_EQ(s.seen, (std::vector<std::string>{"init 0", "click 1"}));
}

TEST(HeadlessDialog, AnswersActLikeTheUserAndTheOwnerSeesEachChange) {
  Sample s;
  std::string log;
  // There is no "ok" among the steps; the closing "click 1" comes from the double click. Switching
  // to radio 21 reports 21 alone, although 20 changes as well.
  EXPECT_EQ(s.Run({"set:11=1", "set:21=1", "text:13=あいう", "set:14=99", "select:15=2", "dblclick:16=1"}, &log),
            kDialogOk);
  // The edit holds 5 bytes: "あい" (4) fits, "う" would split; the slider stops at its end;
  // a double click on a list view row presses the default button.
  EXPECT_EQ(s.seen, (std::vector<std::string>{"init 0", "changed 11 1", "changed 21 1", "changed 13 あい",
                                              "changed 14 10", "changed 15 2", "selection 16 1", "dblclick 16 1",
                                              "click 1"}));
  EXPECT_EQ(s.C(20).value, 0);  // the other radio of group 1 went off
  EXPECT_EQ(s.C(22).value, 1);  // group 2 is untouched
  // The log repeats the step as it was given, not the shortened text that ended up in the edit.
  EXPECT_NE(log.find("  > text:13=あいう\n"), std::string::npos);
}

TEST(HeadlessDialog, StepsOnWhatTheUserCouldNotTouchAreIgnored) {
  Sample s;
  s.C(11).enabled = false;
  // A hidden button is refused with the same "disabled" wording as a disabled control. Were the
  // click let through, the owner would end the dialog with 7 and the later steps would not run.
  s.C(30).visible = false;
  std::string log;
  // The combo box has three entries, 0 to 2, so 3 is the first index past the end. The closing
  // "cancel" matters: steps that run out would press the default OK instead.
  EXPECT_EQ(s.Run({"set:11=1", "click:30", "click:99", "select:15=3", "set:20=0", "bogus", "cancel"}, &log),
            kDialogCancel);
  EXPECT_EQ(s.C(11).value, 0);
  EXPECT_EQ(s.C(15).selection, 0);
  for (const char* line : {"  > set:11=1 (ignored: disabled)\n", "  > click:30 (ignored: disabled)\n",
                           "  > click:99 (ignored: no such control)\n", "  > select:15=3 (ignored: no such entry)\n",
                           "  > bogus (ignored: unknown step)\n", "  -> cancel\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
  // Ignored steps don't reach the owner. "set:20=0" is silent too: a radio is not turned off by
  // itself.
  EXPECT_EQ(s.seen, (std::vector<std::string>{"init 0", "click 2"}));
}

TEST(HeadlessDialog, OwnerCanEndWithItsOwnCodeOrKeepTheDialogOpen) {
  Sample s;
  // End(7) stops the run at once, so the "ok" behind it is not used; the last event seen is still
  // the click on 30.
  EXPECT_EQ(s.Run({"click:30", "ok"}), 7);
  EXPECT_EQ(s.seen.back(), "click 30");

  // OK is refused while the name is empty; without answers the refused default gives way to Cancel.
  Sample v;
  v.C(13).text.clear();
  // A copy of the recording callback, called first by the new one so that refused clicks are
  // written down too. The new callback holds it by reference, so it has to outlive the runs of v.
  auto base = v.d.on_event;
  v.d.on_event = [&](Dialog& dlg, DialogEvent& ev) {
    base(dlg, ev);
    if (ev.type == DialogEventType::Click && ev.id == kDialogOk && dlg.Find(13)->text.empty()) ev.keep_open = true;
  };
  // The first "ok" meets an empty name and is refused, the text step fills it with "x", and the
  // second "ok" passes; hence two "click 1" entries around the change.
  EXPECT_EQ(v.Run({"ok", "text:13=x", "ok"}), kDialogOk);
  EXPECT_EQ(v.seen, (std::vector<std::string>{"init 0", "click 1", "changed 13 x", "click 1"}));
  // The previous run left "x" in the edit and its events in the list; both must go for the next
  // check to start from an empty name.
  v.C(13).text.clear();
  v.seen.clear();
  EXPECT_EQ(v.Run({}), kDialogCancel);
  // The refused default is pressed once, and the Cancel that follows is a result without a click
  // event of its own.
  EXPECT_EQ(v.seen, (std::vector<std::string>{"init 0", "click 1"}));
}

TEST(HeadlessDialog, RightClickCancelsOnlyWhenTheDialogSaysSo) {
  Sample s;
  // The right click is reported in both cases. Without the flag the dialog goes on to "ok"; with
  // it a click on Cancel follows, and "ok" is left unused.
  EXPECT_EQ(s.Run({"rclick", "ok"}), kDialogOk);
  EXPECT_EQ(s.seen, (std::vector<std::string>{"init 0", "rclick 0", "click 1"}));
  Sample c;
  c.d.cancel_on_right_click = true;
  EXPECT_EQ(c.Run({"rclick", "ok"}), kDialogCancel);
  EXPECT_EQ(c.seen, (std::vector<std::string>{"init 0", "rclick 0", "click 2"}));
}

TEST(HeadlessDialog, OwnerUpdatesControlsLiveFromEvents) {
  // Ticking the box enables the edit; a timer tick refills the list.
  Dialog d;
  // The id comes to 11, clear of 1 and 2, which belong to OK and Cancel. This dialog has no
  // buttons, yet the "ok" step still ends it with kDialogOk.
  d.controls.push_back(Ctl(ControlKind::CheckBox, 1 + 10, "use"));
  DialogControl e = Ctl(ControlKind::Edit, 12);
  e.enabled = false;
  d.controls.push_back(e);
  d.controls.push_back(Ctl(ControlKind::ListBox, 13));
  d.timer_ms = 100;
  int ticks = 0;
  d.on_event = [&](Dialog& dlg, DialogEvent& ev) {
    if (ev.type == DialogEventType::Changed && ev.id == 11) dlg.Find(12)->enabled = dlg.Find(11)->value != 0;
    if (ev.type == DialogEventType::Timer) dlg.Find(13)->items.push_back("tick" + std::to_string(++ticks));
  };
  SelectBackend("headless");
  // The order carries the test: "no" meets a disabled edit and is dropped, ticking 11 enables it,
  // and "yes" goes in. Entry 1 of the list exists only after the second timer step, so the
  // selection must come last.
  SetBoxAnswers({"text:12=no", "set:11=1", "text:12=yes", "timer", "timer", "select:13=1", "ok"});
  testing::internal::CaptureStderr();
  EXPECT_EQ(RunDialog(d), kDialogOk);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(d.Find(12)->text, "yes");
  EXPECT_EQ(d.Find(13)->items, (std::vector<std::string>{"tick1", "tick2"}));
  EXPECT_EQ(d.Find(13)->selection, 1);
}

TEST(HeadlessDialog, TabPagesAreListedAndSwitched) {
  Dialog d;
  d.caption = "tabs";
  DialogControl tabs = Ctl(ControlKind::TabControl, 50);
  tabs.items = {"one", "two"};
  tabs.selection = 0;
  d.controls.push_back(tabs);
  DialogControl group = Ctl(ControlKind::GroupBox, 0, "frame");
  group.page = 0;
  d.controls.push_back(group);
  DialogControl check = Ctl(ControlKind::CheckBox, 51, "x");
  check.page = 1;
  d.controls.push_back(check);
  std::vector<int> tab_events;
  d.on_event = [&](Dialog& dlg, DialogEvent& e) {
    // Reads the selection inside the event, so the new page must already be set when the owner is
    // told.
    if (e.type == DialogEventType::TabChanged) tab_events.push_back(dlg.Find(50)->selection);
  };
  SelectBackend("headless");
  SetBoxAnswers({"select:50=1", "select:50=1", "select:50=-1", "select:50=2", "ok"});
  testing::internal::CaptureStderr();
  EXPECT_EQ(RunDialog(d), kDialogOk);
  std::string log = testing::internal::GetCapturedStderr();
  // Both pages are printed at the start, including the check box on page 1 while page 0 is
  // showing. The tab control itself belongs to no page and gets no page mark.
  EXPECT_NE(log.find("dialog: \"tabs\"\n  tabs 50 = 0 [\"one\", \"two\"]\n  group \"frame\" page 0\n"
                     "  check 51 \"x\" = 0 page 1\n"),
            std::string::npos)
      << log;
  // Choosing the page already shown reports nothing; a tab control always shows a page.
  EXPECT_EQ(tab_events, std::vector<int>{1});
  EXPECT_NE(log.find("select:50=-1 (ignored: no such entry)"), std::string::npos);
  EXPECT_NE(log.find("select:50=2 (ignored: no such entry)"), std::string::npos);
}

TEST(DialogFilter, MatchesPatternsCaseInsensitively) {
  struct Case {
    const char* name;
    const char* filter;
    bool match;
  } cases[] = {
      {"save01.sav", "*.sav", true},    {"SAVE01.SAV", "*.sav", true},  {"save01.sav.bak", "*.sav", false},
      {"a.txt", "*.sav;*.txt", true},   {"a.txt", "*.sav; *.txt", true}, {"ab.sav", "?.sav", false},
      {"a.sav", "?.sav", true},         {"anything", "", true},          {"x", "*", true},
      {"\x82\x60.sav", "*.sav", true},  // "Ａ.sav": a double-byte letter
      {"\x82\x60", "\x82\x81", false},   // "Ａ" is not "ａ": only ASCII letters fold
      {"aXbXc", "a*b*c", true},         {"abc", "a*b*d", false},
  };
  // The pattern has to cover the whole name, so "*.sav" rejects "save01.sav.bak", and "?" stands
  // for exactly one character. Patterns are separated by ";" with blanks allowed after it, and an
  // empty filter accepts any name.
  for (const Case& c : cases) EXPECT_EQ(MatchesFilter(c.name, c.filter), c.match) << c.name << " " << c.filter;
}

class ChooseFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side out of each other's folder.
    dir_ = fs::temp_directory_path() / ("vk_choose_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    // The folders must exist before the files are written: an ofstream does not create the folder
    // for "sub/c.sav".
    fs::create_directories(dir_ / "sub");
    fs::create_directories(dir_ / "フォルダ");
    for (const char* f : {"b.sav", "a.SAV", "notes.txt", "sub/c.sav", ".hidden.sav"}) std::ofstream(dir_ / f) << "x";
    SelectBackend("headless");
  }
  // Runs after a failed ASSERT as well, so the folder doesn't stay behind.
  void TearDown() override { fs::remove_all(dir_); }

  // Takes the choice by value: setting the folder leaves the caller's copy alone, and repeated
  // calls all start in dir_ with the caller's own file name. The log pointer must not be null.
  bool Choose(FileChoice fc, const std::vector<std::string>& answers, std::string* path, std::string* log) {
    fc.folder = Utf8ToCp932(dir_.string());
    SetBoxAnswers(answers);
    testing::internal::CaptureStderr();
    bool ok = ChooseFile(fc, path);
    *log = testing::internal::GetCapturedStderr();
    return ok;
  }
  fs::path dir_;
};

TEST_F(ChooseFileTest, ListsFoldersThenMatchingFilesAndTakesAName) {
  FileChoice fc;
  fc.filter = "*.sav";
  std::string path, log;
  ASSERT_TRUE(Choose(fc, {"file:sub/c.sav"}, &path, &log));
  EXPECT_EQ(path, Utf8ToCp932((dir_ / "sub/c.sav").string()));
  // The search for the rows starts at the file list, so a match elsewhere in the log can't satisfy
  // the checks.
  size_t rows = log.find("listview 11");
  ASSERT_NE(rows, std::string::npos) << log;
  // Parent, folders, then files by name in any case; the text file and the hidden one are left out.
  std::string expect = "    [\"../\", \"\"]\n    [\"sub/\", \"\"]\n    [\"フォルダ/\", \"\"]\n    [\"a.SAV\", ";
  // The expected text stops inside the row of a.SAV, because the second column of a file is not
  // fixed by the test; for folders it is empty.
  EXPECT_NE(log.find(expect, rows), std::string::npos) << log;
  EXPECT_NE(log.find("[\"b.sav\", ", rows), std::string::npos);
  EXPECT_EQ(log.find("notes.txt"), std::string::npos);
  EXPECT_EQ(log.find("hidden"), std::string::npos);
}

TEST_F(ChooseFileTest, FoldersAreEnteredByDoubleClickAndNameAndFilesChosenFromTheList) {
  FileChoice fc;
  fc.filter = "*.sav";
  std::string path, log;
  // Row 1 is "sub/"; inside it row 0 is "..", row 1 "c.sav".
  ASSERT_TRUE(Choose(fc, {"dblclick:11=1", "dblclick:11=1"}, &path, &log));
  EXPECT_EQ(path, Utf8ToCp932((dir_ / "sub/c.sav").string()));
  // A folder name typed in the edit is entered too; then a row is picked and OK pressed.
  ASSERT_TRUE(Choose(fc, {"file:フォルダ", "file:..", "select:11=3", "ok"}, &path, &log));
  // "file:.." leads back to dir_, whose rows are "../", "sub/", "フォルダ/" and "a.SAV", so row 3 is
  // the file, and OK takes the selected row.
  EXPECT_EQ(path, Utf8ToCp932((dir_ / "a.SAV").string()));
}

TEST_F(ChooseFileTest, OpenWantsAnExistingFileSaveAddsTheExtensionAndAsksBeforeReplacing) {
  FileChoice open;
  std::string path, log;
  EXPECT_FALSE(Choose(open, {"file:missing.sav", "cancel"}, &path, &log));
  EXPECT_NE(log.find("box: ok/warning"), std::string::npos) << log;
  EXPECT_FALSE(Choose(open, {}, &path, &log));  // no name, no answers: Cancel, not a hang

  FileChoice save;
  save.save = true;
  save.extension = "sav";
  // Given without a dot: "new" becomes "new.sav".
  save.file_name = "new";
  // With no steps the default button accepts the preset name. No such file exists, so no question
  // comes up.
  ASSERT_TRUE(Choose(save, {}, &path, &log));
  EXPECT_EQ(path, Utf8ToCp932((dir_ / "new.sav").string()));
  // An existing file: "no" keeps the dialog open, "yes" takes it.
  EXPECT_FALSE(Choose(save, {"file:b", "no", "cancel"}, &path, &log));
  // The question shows that the extension is added before the check for an existing file: "b"
  // alone doesn't exist, "b.sav" does.
  EXPECT_NE(log.find("box: yesno/warning"), std::string::npos) << log;
  ASSERT_TRUE(Choose(save, {"file:b", "yes"}, &path, &log));
  EXPECT_EQ(path, Utf8ToCp932((dir_ / "b.sav").string()));
  // A file to save may be new, but the folder it goes into must exist.
  EXPECT_FALSE(Choose(save, {"file:nofolder/x", "cancel"}, &path, &log));
}

}  // namespace
}  // namespace vk::platform
