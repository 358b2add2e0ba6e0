// Modal dialogs described as data: the caller lists the controls, the backend shows them and reports changes.
// Texts are CP932. The sdl backend draws the dialog with Dear ImGui over the game picture; the headless backend
// prints it on stderr and answers it from the --answer list (see docs/command-line.md).
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vk::platform {

// The button ids a dialog ends with by default: OK (Enter) and Cancel (Escape, closing the window).
constexpr int kDialogOk = 1, kDialogCancel = 2;

enum class ControlKind {
  Text,      // static text (may hold line breaks)
  Link,      // text drawn as a link; a click reports Click
  CheckBox,  // value 0/1
  Radio,     // value 0/1; one per group is on
  Edit,      // text; max_bytes, multi_line, read_only
  Slider,    // value in min..max; low_label/high_label under the ends
  ComboBox,  // items, selection (-1 none)
  ListBox,   // items, selection; double click reports DoubleClick
  ListView,  // columns, rows of cells, selection; double click reports DoubleClick then clicks the default button
  Picture,   // pixels: width x height blue-green-red, rows of 3 * width bytes
  Button,    // a click reports Click; ids kDialogOk and kDialogCancel then end the dialog
  GroupBox,  // a titled frame: a heading line over the controls that follow
  TabControl,  // items are the page titles, selection the page shown; controls with page >= 0 belong to a page
  Separator,   // a horizontal line
};

struct DialogControl {
  int id = 0;  // unique within the dialog when the owner needs to find the control; 0 for decoration
  ControlKind kind = ControlKind::Text;
  std::string text;  // label, link or button text, edit contents, group title
  int value = 0;     // check/radio 0/1, slider position
  int selection = -1;  // combo, list box, list view, tab control
  bool enabled = true;
  bool visible = true;
  int group = 0;  // radio group
  int min = 0, max = 100;  // slider range
  std::string low_label, high_label;  // slider end labels
  int max_bytes = 0;  // edit: longest text in CP932 bytes (0: no limit)
  bool multi_line = false, read_only = false;
  std::vector<std::string> items;  // combo and list entries, tab titles
  std::vector<std::string> columns;  // list view headings
  std::vector<int> column_widths;    // list view column widths in pixels (0 or missing: share the rest)
  std::vector<std::vector<std::string>> rows;  // list view cells
  std::vector<uint8_t> pixels;  // picture
  int pic_width = 0, pic_height = 0;
  // Layout: controls flow top to bottom; same_line puts one right of the one before.
  // width/height in pixels (0: natural size; lists and pictures have a sensible default).
  bool same_line = false;
  bool centered = false;  // a text or link in the middle of the dialog's width
  int width = 0, height = 0;
  int page = -1;  // the tab page (index into the tab control's items) the control is on; -1 on every page
};

enum class DialogEventType {
  Init,              // once, before the dialog is first shown
  Changed,           // a check box, radio, edit, slider or combo box changed its value
  SelectionChanged,  // a list box or list view got another selection
  TabChanged,        // the tab control shows another page
  Click,             // a button or link was pressed (also Enter/Escape as the default and Cancel buttons)
  DoubleClick,       // a row of a list box or list view was double-clicked
  RightClick,        // the right mouse button inside the dialog
  Timer,             // the dialog's timer period passed
};

struct DialogEvent {
  DialogEventType type = DialogEventType::Init;
  int id = 0;  // the control
  // Set by the callback on a Click of OK or Cancel (or a right click that would cancel)
  // to keep the dialog open, for example when an entry is not valid.
  bool keep_open = false;
};

struct Dialog {
  std::string caption;
  std::vector<DialogControl> controls;
  int default_button = kDialogOk;  // clicked by Enter, and by the headless backend without answers
  std::function<void(Dialog&, DialogEvent&)> on_event;
  int timer_ms = 0;  // period of Timer events (0: none)
  bool cancel_on_right_click = false;  // a right click inside ends the dialog as Cancel
  int width = 0;  // the dialog's content width in pixels (0: fitted to the controls)
  // The edit a "file:PATH" answer fills before OK (the file chooser's name edit); 0 none.
  int answer_edit = 0;

  // Ends the dialog: RunDialog returns code once the current event is handled.
  void End(int code) {
    ended = true;
    result = code;
  }
  DialogControl* Find(int id);
  // Turns one radio on and the others of its group off.
  void SetRadio(int id);

  // Kept by RunDialog.
  bool ended = false;
  int result = 0;
};

// Shows the dialog modally (no script runs meanwhile) and returns the id that ended it:
// kDialogOk, kDialogCancel or the code given to End. The controls keep the values the user left.
int RunDialog(Dialog& dialog);

// ---- The steps both backends share -------------------------------------------------------------
// Delivers an event to the owner; a Click of OK/Cancel (or a cancelling right click) that the owner
// neither ended nor kept open ends the dialog with that id.
void DispatchDialogEvent(Dialog& dialog, DialogEventType type, int id);
// A user's change of a control's value: radios switch their group, then Changed/SelectionChanged/TabChanged.
void ChangeControl(Dialog& dialog, DialogControl& control);

// ---- Choosing a file --------------------------------------------------------------------------------
struct FileChoice {
  bool save = false;       // a name that does not exist yet may be given; an existing one is confirmed
  std::string title;       // caption
  std::string folder;      // starting folder (empty: the current one)
  std::string file_name;   // proposed name
  std::string filter;      // patterns separated by ';', for example "*.sav" (empty: every file)
  std::string filter_name;  // what the filter is called, for example "ゲームデータ (*.sav)" (empty: the patterns)
  std::string extension;   // added to a saved name without one, for example "sav"
};
// Shows a chooser of the folder's entries (folders can be entered) with a name edit.
// True with *path (CP932, absolute when the folder was) when a file was chosen.
bool ChooseFile(const FileChoice& choice, std::string* path);

// Whether a file name matches one of the ';'-separated patterns ('*' and '?', letters in any case).
bool MatchesFilter(const std::string& name, const std::string& filter);

}  // namespace vk::platform
