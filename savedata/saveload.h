// Save slots, quick saves, named saves, thumbnails and the save/load requests of the menu.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace vk {

struct Page;
namespace platform {
struct Dialog;
}

// ---- Slots ----
constexpr int kLastSlot = 10001;
// The engine path of slot n's file ("savedata\velkan_0007.sav", "savedata\velkan_last.sav", ...).
std::string SlotPath(int slot);
// The quick file with the given number 0-7 (other numbers are taken as given).
std::string QuickPath(int k);
// A slot file's title, or "" when missing or of another kind.
std::string SlotTitle(int slot);
// The slot file's last-write time "YY/MM/DD hh:mm:ss" (local), or "" when missing, short or foreign.
std::string SlotDate(int slot);

// ---- Saving and loading ----
// Writes the save to slot n as the script's save call does (save permission and
// the skipped last save after a load included); true when a file was written.
bool SaveSlot(int slot);
// Requests the load of slot n; false (nothing changed) when the file cannot be opened.
bool LoadSlot(int slot);
// Quick save and quick load as the menu requests them; QuickLoad is true when a load was requested.
void QuickSave();
bool QuickLoad();
bool JustLoaded();

// Named files. The chooser shows the save or the load dialog and fills *name with a
// file name inside the savedata folder: 0 chosen, 1 cancelled, 2 failed.
using FileChooser = int (*)(bool save, const std::string& suggested_cp932, std::string* name);
void SetFileChooser(FileChooser chooser);
// The suggested file name of a named save, with the characters that cannot stand in a
// file name replaced by their full-width forms.
std::string SuggestedSaveName(std::string_view title_cp932, int year, int month, int day, int hour, int minute);
// The engine path for a chosen name inside the savedata folder, or "" when the name
// cannot be used (empty, ".", "..", control bytes, too long).
std::string NamedSavePath(std::string_view name_cp932);
int SaveNamed();  // 0 saved, -1 cancelled or failed
int LoadNamed();  // 0 load requested, -1 otherwise

// ---- Requests of the menu and keys ----
void PostRequest(int code);
int AcceptRequest(int code);  // 0 when that screen is already open
int CheckRequests();          // kRunLoad when the scheduler must stop for a load, else 0
void ResetRequests();
// The script's own system screen opens and closes (the choice list is set aside meanwhile).
void EnterSystemScreen();
void LeaveSystemScreen();
int CurrentRequest();
int OpenScreen();
int PendingRequest();

// ---- Thumbnails ----
// Fills the thumbnail from the page (24-bit) reduced to width x height; false when refused.
bool CaptureThumbnail(const Page* page, int width, int height);
// Draws width x height pixels (3 bytes each, rows packed) at (x, y), clipped; false when nothing lies on the page.
bool DrawThumbnail(Page* page, int x, int y, int width, int height, const uint8_t* pixels);
// Reduces the source rectangle to tw x th and draws it onto dst at (dx, dy); false when refused or off the page.
bool MakeThumbnail(const Page* src, int x, int y, int w, int h, Page* dst, int dx, int dy, int tw, int th);
// Reads slot n's thumbnail; false when the file has none or is not a save.
bool ReadSlotThumbnail(int slot, int* width, int* height, std::string* pixels);

// ---- The load/save dialog's rows ----
struct DialogRow {
  std::string label, chapter, comment, date, mark;
  int slot = -1;
};
// The ten rows of the page with base 101, 201, ... 1001, or 1101 for Auto/Quick.
void FillDialogPage(int base, int current_slot, DialogRow rows[10]);
// Splits a title at the first "∵" into chapter title and comment.
void SplitTitle(std::string_view title_cp932, std::string* chapter, std::string* comment);
// The load/save dialog as data: the controls and their ids, what it does while it is up.
namespace loadsave_ui {
constexpr int kList = 1010, kTabs = 1048, kDate = 1049, kComment = 1050, kThumbnail = 1051, kPrompt = 1052,
              kChapter = 1057;
}
// The slot of a row of the page with the given base (the Auto/Quick page names the last
// slot and the quick files).
int SlotOfDialogRow(int base, int row);
// Fills *out with the dialog as it opens: the page base from LOADSAVEDLG_NumBase, the rows,
// OK greyed. It ends with the chosen slot as its code (every slot it offers is above the
// button ids), or with Cancel.
void BuildLoadSaveDialog(bool load_mode, int current_slot, platform::Dialog* out);
// After the dialog ended with code: stores the page base; the chosen slot or -1.
int FinishLoadSaveDialog(const platform::Dialog& d, int code);
// loadsave_dialog: shows the modal dialog; the chosen slot or -1.
int RunLoadSaveDialog(bool load_mode, int current_slot);

// The file dialog of a named save or load: 0 with *path (CP932, absolute) chosen, 1 cancelled,
// 3 when the path is kMaxNamedPathBytes or longer. Starts in the folder of the file chosen
// last, the first time in the savedata folder; the working folder is kept.
constexpr size_t kMaxNamedPathBytes = 192;
int ChooseNamedFile(bool save, const std::string& suggested_cp932, std::string* path);
void ForgetNamedFileFolder();  // the next dialog starts in the savedata folder again

void RegisterSaveLoadSystemCalls();

}  // namespace vk
