// The engine's own load/save dialog over the save slots, and the file dialogs of saves and loads under a chosen name.
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "core/report.h"
#include "core/text.h"
#include "graphics/display.h"
#include "platform/dialog.h"
#include "savedata/savedata.h"
#include "savedata/saveload.h"
#include "shell/settings.h"

namespace vk {
namespace {

namespace P = platform;
using P::ControlKind;
using P::Dialog;
using P::DialogControl;
using P::DialogEvent;
using P::DialogEventType;
using namespace loadsave_ui;

std::string Cp(const char* utf8) { return Utf8ToCp932(utf8); }

constexpr int kPages = 10;
constexpr int kAutoQuickBase = 1101;
// The thumbnail's place: a larger thumbnail is shown reduced to fit it, so that the whole
// dialog fits the game window of 640 x 480.
constexpr int kMaxShownWidth = 160, kMaxShownHeight = 120;

struct LoadSaveState {
  bool load_mode = true;
  int current_slot = 0;
  int base = 101;
  int selection = -1;  // the row the texts and the thumbnail show
  int result = -1;
  DialogRow rows[10];
};

// The slot of a row: base + row, where the Auto/Quick page names the last slot and the quick files.
int SlotOfRow(int base, int row) {
  int slot = base + row;
  if (slot == kAutoQuickBase) return kLastSlot;
  if (slot >= kAutoQuickBase + 2 && slot <= kAutoQuickBase + 9) return slot - 1100 + 10000;
  return slot;
}

DialogControl& Add(Dialog& d, ControlKind kind, int id, std::string text = "") {
  DialogControl& c = d.controls.emplace_back();
  c.kind = kind;
  c.id = id;
  c.text = std::move(text);
  return c;
}

void FillRows(Dialog& d, LoadSaveState& st) {
  FillDialogPage(st.base, st.current_slot, st.rows);
  DialogControl* list = d.Find(kList);
  list->rows.clear();
  for (const DialogRow& r : st.rows) list->rows.push_back({r.label, r.chapter, r.comment, r.date, r.mark});
  // A refilled list has no selection.
  list->selection = -1;
}

void SetText(Dialog& d, int id, const std::string& text) {
  if (DialogControl* c = d.Find(id)) c->text = text;
}

void ShowThumbnail(Dialog& d, int slot) {
  DialogControl* pic = d.Find(kThumbnail);
  int w = 0, h = 0;
  std::string px;
  if (!ReadSlotThumbnail(slot, &w, &h, &px) || w <= 0 || h <= 0) return;
  pic->pixels.assign(px.begin(), px.end());
  pic->pic_width = w;
  pic->pic_height = h;
  // Shown as it is, unless it would not fit; then reduced with its proportions kept.
  const double scale = std::min({1.0, double(kMaxShownWidth) / w, double(kMaxShownHeight) / h});
  pic->width = std::max(1, int(w * scale));
  pic->height = std::max(1, int(h * scale));
}

// No thumbnail: the empty place keeps its size, so that the texts beside it stay where they are.
void ClearThumbnail(Dialog& d) {
  DialogControl* pic = d.Find(kThumbnail);
  pic->pixels.clear();
  pic->pic_width = pic->pic_height = 0;
  pic->width = kMaxShownWidth;
  pic->height = kMaxShownHeight;
}

// What the dialog's timer does: the selected row decides the texts, OK and the thumbnail.
void FollowSelection(Dialog& d, LoadSaveState& st) {
  const DialogControl* list = d.Find(kList);
  int sel = list->selection;
  if (sel < 0 || sel >= int(list->rows.size())) sel = -1;
  if (sel == st.selection) return;
  st.selection = sel;
  ClearThumbnail(d);
  d.Find(P::kDialogOk)->enabled = false;
  st.result = -1;
  if (sel < 0) {
    SetText(d, kChapter, "");
    SetText(d, kComment, "");
    SetText(d, kDate, "");
    return;
  }
  const DialogRow& row = st.rows[sel];
  SetText(d, kChapter, row.chapter);
  SetText(d, kComment, row.comment);
  SetText(d, kDate, row.date);
  // A load needs a save in the slot; a save may go anywhere.
  if (st.load_mode && row.date.empty()) return;
  st.result = SlotOfRow(st.base, sel);
  d.Find(P::kDialogOk)->enabled = true;
  ShowThumbnail(d, st.result);
}

void OnEvent(Dialog& d, DialogEvent& e, LoadSaveState& st) {
  switch (e.type) {
    case DialogEventType::Timer:
    case DialogEventType::SelectionChanged:
      FollowSelection(d, st);
      break;
    case DialogEventType::TabChanged:
      if (e.id == kTabs) {
        st.base = std::clamp(d.Find(kTabs)->selection, 0, st.load_mode ? kPages : kPages - 1) * 100 + 101;
        FillRows(d, st);
        FollowSelection(d, st);
      }
      break;
    case DialogEventType::DoubleClick:
      // Activating a row: only a row that can be taken presses OK.
      FollowSelection(d, st);
      if (st.result < 0) e.keep_open = true;
      break;
    case DialogEventType::Click:
      if (e.id == P::kDialogOk) {
        FollowSelection(d, st);
        // The dialog ends with the chosen slot; Enter with nothing to take does nothing.
        if (st.result < 0)
          e.keep_open = true;
        else
          d.End(st.result);
      }
      break;
    default:
      break;
  }
}

// ---- Named files ----
std::string g_initial_folder;  // CP932; the folder of the file chosen last

std::string CurrentFolder() {
  char buf[PATH_MAX];
  return getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

}  // namespace

int SlotOfDialogRow(int base, int row) { return SlotOfRow(base, row); }

void BuildLoadSaveDialog(bool load_mode, int current_slot, Dialog* out) {
  auto st = std::make_shared<LoadSaveState>();
  st->load_mode = load_mode;
  st->current_slot = current_slot;
  int base = RegReadInt("LOADSAVEDLG_NumBase", 101);
  // Only the bases of the pages there are: 101, 201, ... 1001, and 1101 when loading.
  if (base > 1100 && !load_mode) base = 101;
  if (base < 101 || base > (load_mode ? kAutoQuickBase : 1001) || base % 100 != 1) base = 101;
  st->base = base;

  Dialog& d = *out;
  d = Dialog{};
  d.caption = Cp(load_mode ? "データのロード" : "データのセーブ");
  d.timer_ms = 20;
  d.cancel_on_right_click = true;
  d.default_button = P::kDialogOk;
  d.width = 640;
  Add(d, ControlKind::Text, kPrompt,
      Cp(load_mode ? "ロードするデータを選択してください" : "セーブする場所を選択してください"));
  DialogControl& tabs = Add(d, ControlKind::TabControl, kTabs);
  for (int p = 1; p <= kPages; ++p) tabs.items.push_back("Page " + std::to_string(p));
  if (load_mode) tabs.items.push_back("Auto / Quick");
  tabs.selection = base / 100 - 1;
  DialogControl& list = Add(d, ControlKind::ListView, kList);
  list.columns = {"No", Cp("章題"), Cp("コメント"), Cp("日時"), "NEW"};
  // Widths for the dialog font, so that the five columns with their cell padding and the list's
  // scroll bar fit the narrowest game window (640).
  list.column_widths = {30, 110, 160, 150, 40};
  list.height = 200;  // the heading and eight rows; the list scrolls to the last two
  // The thumbnail with the chapter title, comment and date of the chosen row to its right.
  Add(d, ControlKind::Picture, kThumbnail);
  ClearThumbnail(d);
  Add(d, ControlKind::Text, kChapter).same_line = true;
  Add(d, ControlKind::Text, kComment).same_line = true;
  Add(d, ControlKind::Text, kDate).same_line = true;
  DialogControl& ok = Add(d, ControlKind::Button, P::kDialogOk, Cp(load_mode ? "ロード" : "セーブ"));
  ok.enabled = false;
  Add(d, ControlKind::Button, P::kDialogCancel, Cp("キャンセル")).same_line = true;
  FillRows(d, *st);
  d.on_event = [st](Dialog& dlg, DialogEvent& e) { OnEvent(dlg, e, *st); };
}

int FinishLoadSaveDialog(const Dialog& d, int code) {
  int base = 101;
  for (const DialogControl& c : d.controls)
    if (c.id == kTabs) base = std::max(c.selection, 0) * 100 + 101;
  RegWriteInt("LOADSAVEDLG_NumBase", base);
  // The dialog ends with the slot itself; every slot it offers is above the button ids.
  return code >= 101 ? code : -1;
}

int RunLoadSaveDialog(bool load_mode, int current_slot) {
  PrepareForDialog();
  Dialog d;
  BuildLoadSaveDialog(load_mode, current_slot, &d);
  return FinishLoadSaveDialog(d, P::RunDialog(d));
}

int ChooseNamedFile(bool save, const std::string& suggested, std::string* path) {
  std::error_code gone;
  if (!g_initial_folder.empty() && !std::filesystem::is_directory(Cp932ToUtf8(g_initial_folder), gone))
    g_initial_folder.clear();
  if (g_initial_folder.empty()) {
    // The savedata folder is made first: a dialog asked to start in a missing folder starts in
    // the working folder, the game's own, and a save would land there.
    EnsureSaveFolder();
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::absolute(HostPath(DataPath("savedata")), ec);
    g_initial_folder = Utf8ToCp932(folder.lexically_normal().string());
  }
  PrepareForDialog();
  P::FileChoice choice;
  choice.save = save;
  choice.title = Cp(save ? "データに名前を指定してセーブ" : "データの名前を指定してロード");
  choice.folder = g_initial_folder;
  choice.file_name = suggested;
  choice.filter = "*.sav";
  choice.filter_name = Cp("ゲームデータ (*.sav)");
  choice.extension = "sav";
  // The dialog may move the working directory; the engine's relative paths need it back.
  const std::string cwd = CurrentFolder();
  std::string chosen;
  const bool ok = P::ChooseFile(choice, &chosen);
  if (!cwd.empty() && CurrentFolder() != cwd && chdir(cwd.c_str()) != 0) DebugLog("working folder not restored");
  if (!ok) return 1;
  if (chosen.size() >= kMaxNamedPathBytes) return 3;
  const size_t slash = chosen.find_last_of('/');
  if (slash != std::string::npos) g_initial_folder = slash == 0 ? "/" : chosen.substr(0, slash);
  *path = chosen;
  return 0;
}

void ForgetNamedFileFolder() { g_initial_folder.clear(); }

}  // namespace vk
