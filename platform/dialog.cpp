// Dialog steps both backends share: event delivery, the unattended run from the --answer list, the file chooser.
#include "platform/dialog.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "core/text.h"
#include "platform/backend_base.h"
#include "platform/platform.h"

namespace vk::platform {

// Returns the first control with this id, so among decoration controls that share id 0 only the
// first can be found. The pointer goes into the controls vector and is good only until that vector
// grows or is rebuilt.
DialogControl* Dialog::Find(int id) {
  for (DialogControl& c : controls)
    if (c.id == id) return &c;
  return nullptr;
}

// An id that is unknown or not a radio changes nothing. The whole group is cleared first, the
// chosen radio included, and then the chosen one is set, so exactly one stays on whatever the
// values were before.
void Dialog::SetRadio(int id) {
  DialogControl* on = Find(id);
  if (!on || on->kind != ControlKind::Radio) return;
  for (DialogControl& c : controls)
    if (c.kind == ControlKind::Radio && c.group == on->group) c.value = 0;
  on->value = 1;
}

// The owner's callback sees the event first; the default action below follows only if the callback
// neither ended the dialog nor set keep_open. Default actions that amount to a button press call
// this function again as a Click, so the owner sees that click too and can still refuse it.
void DispatchDialogEvent(Dialog& dialog, DialogEventType type, int id) {
  // Once the dialog has ended, later events are dropped and cannot reach the owner or replace the
  // result.
  if (dialog.ended) return;
  DialogEvent e;
  e.type = type;
  e.id = id;
  if (dialog.on_event) dialog.on_event(dialog, e);
  if (dialog.ended || e.keep_open) return;
  switch (type) {
    case DialogEventType::Click:
      if (id == kDialogOk || id == kDialogCancel) dialog.End(id);
      break;
    case DialogEventType::RightClick:
      if (dialog.cancel_on_right_click) DispatchDialogEvent(dialog, DialogEventType::Click, kDialogCancel);
      break;
    case DialogEventType::DoubleClick: {
      // Double-clicking a row of a list view is the same as choosing it and pressing the default button.
      DialogControl* c = dialog.Find(id);
      // The control is looked up only after the callback ran, because the callback may have
      // rebuilt the controls. A list box stops here; its double click has no default action.
      if (c && c->kind == ControlKind::ListView)
        DispatchDialogEvent(dialog, DialogEventType::Click, dialog.default_button);
      break;
    }
    default:
      break;
  }
}

// The caller must have stored the new value, text or selection in the control already; this only
// settles the radio group and tells the owner. The control is not touched after the dispatch,
// since the callback may replace the controls.
void ChangeControl(Dialog& dialog, DialogControl& control) {
  int id = control.id;
  DialogEventType type = DialogEventType::Changed;
  switch (control.kind) {
    case ControlKind::Radio:
      if (control.value) dialog.SetRadio(id);
      break;
    case ControlKind::ListBox:
    case ControlKind::ListView:
      type = DialogEventType::SelectionChanged;
      break;
    case ControlKind::TabControl:
      type = DialogEventType::TabChanged;
      break;
    default:
      break;
  }
  DispatchDialogEvent(dialog, type, id);
}

// The end state is reset first, so the same Dialog object can be run again. The owner may end the
// dialog during Init, and then the backend does not show it at all.
int RunDialog(Dialog& dialog) {
  dialog.ended = false;
  dialog.result = 0;
  DispatchDialogEvent(dialog, DialogEventType::Init, 0);
  if (!dialog.ended) Current().ShowDialog(dialog);
  // A backend that returns without an end code counts as Cancel, so a result of 0 can only come
  // from an explicit End(0).
  if (!dialog.ended) dialog.End(kDialogCancel);
  return dialog.result;
}

// ---- The unattended run ---------------------------------------------------------------------------------
namespace {

std::string Quoted(const std::string& cp932) {
  std::string s = "\"";
  AppendEscaped(&s, Cp932ToUtf8(cp932));
  s += '"';
  return s;
}

std::string QuotedList(const std::vector<std::string>& items) {
  std::string s = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) s += ", ";
    s += Quoted(items[i]);
  }
  return s + "]";
}

// The table is indexed by the enum's value, so its order must follow ControlKind: a kind added or
// moved there needs the same change here. A value past the table gives "?".
const char* KindName(ControlKind k) {
  static const char* const names[] = {"text",  "link",    "check",   "radio", "edit",   "slider", "combo",
                                      "list",  "listview", "picture", "button", "group", "tabs",  "separator"};
  size_t i = size_t(k);
  return i < std::size(names) ? names[i] : "?";
}

// Builds the printed description of one control. A default button with id 1 and text OK gives:
// button 1 "OK" default. A slider with id 5 gives: slider 5 0..100 = 30. An id of 0 is left out,
// and page, disabled and hidden follow only when they apply.
std::string ControlLine(const Dialog& d, const DialogControl& c) {
  std::string s = "  ";
  s += KindName(c.kind);
  if (c.id) s += " " + std::to_string(c.id);
  switch (c.kind) {
    case ControlKind::Text:
    case ControlKind::Link:
    case ControlKind::GroupBox:
    case ControlKind::Edit:
      s += " " + Quoted(c.text);
      break;
    case ControlKind::Button:
      s += " " + Quoted(c.text);
      if (c.id == d.default_button) s += " default";
      break;
    case ControlKind::CheckBox:
      s += " " + Quoted(c.text) + " = " + std::to_string(c.value);
      break;
    case ControlKind::Radio:
      s += " group " + std::to_string(c.group) + " " + Quoted(c.text) + " = " + std::to_string(c.value);
      break;
    case ControlKind::Slider:
      s += " " + std::to_string(c.min) + ".." + std::to_string(c.max) + " = " + std::to_string(c.value);
      if (!c.low_label.empty() || !c.high_label.empty()) s += " " + Quoted(c.low_label) + " " + Quoted(c.high_label);
      break;
    case ControlKind::ComboBox:
    case ControlKind::ListBox:
    case ControlKind::TabControl:
      s += " = " + std::to_string(c.selection) + " " + QuotedList(c.items);
      break;
    case ControlKind::ListView:
      s += " = " + std::to_string(c.selection) + " " + QuotedList(c.columns);
      // Each row goes on a line of its own, indented deeper than the control's line.
      for (const auto& row : c.rows) s += "\n    " + QuotedList(row);
      break;
    case ControlKind::Picture:
      s += " " + std::to_string(c.pic_width) + "x" + std::to_string(c.pic_height);
      break;
    case ControlKind::Separator:
      break;
  }
  if (c.page >= 0) s += " page " + std::to_string(c.page);
  if (!c.enabled) s += " disabled";
  if (!c.visible) s += " hidden";
  return s;
}

void Print(const std::string& line) {
  std::string l = line + "\n";
  std::fwrite(l.data(), 1, l.size(), stderr);
  std::fflush(stderr);
}

// Accepts a decimal number only if it takes up the whole string, so "12x" and "" fail. The limit
// of one thousand million either way fits an int and also catches strtol's overflow results. On
// failure *out is left alone.
bool ParseInt(const std::string& s, int* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  if (*end || v < -1000000000L || v > 1000000000L) return false;
  *out = int(v);
  return true;
}

// Cuts CP932 text to at most max bytes without splitting a character.
std::string CutText(const std::string& text, int max) {
  if (max <= 0 || int(text.size()) <= max) return text;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t n = CharLength(text, pos);
    // Stops before the character that would pass the limit: three double-byte characters with max
    // 5 are cut to 4 bytes, not 5.
    if (pos + n > size_t(max)) break;
    pos += n;
  }
  return text.substr(0, pos);
}

// A list view counts its rows; the other kinds count their items.
int ItemCount(const DialogControl& c) {
  return int(c.kind == ControlKind::ListView ? c.rows.size() : c.items.size());
}

// Applies one answer; an empty return means it was carried out, else why it was not.
std::string ApplyStep(Dialog& d, const std::string& step) {
  // These words press OK whether or not the dialog has such a button. An empty return means the
  // event was delivered, not that the dialog ended, since the owner may keep it open.
  if (step == "ok" || step == "yes" || step == "retry") {
    DispatchDialogEvent(d, DialogEventType::Click, kDialogOk);
    return "";
  }
  if (step == "cancel" || step == "no") {
    DispatchDialogEvent(d, DialogEventType::Click, kDialogCancel);
    return "";
  }
  if (step == "rclick") {
    DispatchDialogEvent(d, DialogEventType::RightClick, 0);
    return "";
  }
  if (step == "timer") {
    DispatchDialogEvent(d, DialogEventType::Timer, 0);
    return "";
  }
  size_t colon = step.find(':');
  if (colon == std::string::npos) return "unknown step";
  // Only the first colon splits, so a path or text with further colons stays whole in rest.
  std::string verb = step.substr(0, colon), rest = step.substr(colon + 1);
  if (verb == "file") {
    DialogControl* edit = d.answer_edit ? d.Find(d.answer_edit) : nullptr;
    if (!edit) return "no file name here";
    edit->text = Utf8ToCp932(rest);
    ChangeControl(d, *edit);
    // The owner's handler for the edit's change may already have ended the dialog, so OK follows
    // only if it is still open.
    if (!d.ended) DispatchDialogEvent(d, DialogEventType::Click, kDialogOk);
    return "";
  }
  std::string id_text = rest, value;
  size_t eq = rest.find('=');
  // The first '=' ends the id, and later ones belong to the value: "text:12=a=b" gives id 12 and
  // the value "a=b".
  if (eq != std::string::npos) id_text = rest.substr(0, eq), value = rest.substr(eq + 1);
  int id;
  if (!ParseInt(id_text, &id)) return "bad control id";
  DialogControl* c = d.Find(id);
  // Clicks are handled before the checks below because they need no value.
  if (verb == "click") {
    // OK and Cancel answer to Enter and Escape even without a button of their own.
    if (!c && (id == kDialogOk || id == kDialogCancel)) {
      DispatchDialogEvent(d, DialogEventType::Click, id);
      return "";
    }
    if (!c) return "no such control";
    if (c->kind != ControlKind::Button && c->kind != ControlKind::Link) return "not a button";
    if (!c->enabled || !c->visible) return "disabled";
    DispatchDialogEvent(d, DialogEventType::Click, id);
    return "";
  }
  if (!c) return "no such control";
  if (!c->enabled || !c->visible) return "disabled";
  if (eq == std::string::npos) return "no value";
  bool lists = c->kind == ControlKind::ComboBox || c->kind == ControlKind::ListBox ||
               c->kind == ControlKind::ListView || c->kind == ControlKind::TabControl;
  // Text is handled before the number is parsed, since an edit's value need not be a number. For
  // an edit, "set" and "text" do the same.
  if (verb == "text" || (verb == "set" && c->kind == ControlKind::Edit)) {
    if (c->kind != ControlKind::Edit) return "not an edit";
    if (c->read_only) return "read-only";
    c->text = CutText(Utf8ToCp932(value), c->max_bytes);
    ChangeControl(d, *c);
    return "";
  }
  int n;
  if (!ParseInt(value, &n)) return "bad number";
  if (verb == "select" || verb == "dblclick" || (verb == "set" && lists)) {
    if (!lists) return "not a list";
    // With three entries a list takes -1 to 2, where -1 clears the selection. A tab control must
    // show some page and a double click needs a row, so these take only 0 to 2.
    if (n < (c->kind == ControlKind::TabControl || verb == "dblclick" ? 0 : -1) || n >= ItemCount(*c))
      return "no such entry";
    // Choosing the entry already selected reports no change, but a double click on it still goes
    // through below.
    if (c->selection != n) {
      c->selection = n;
      ChangeControl(d, *c);
    }
    if (verb == "dblclick") {
      DialogControl* again = d.Find(id);  // the owner may have refilled the controls
      // If handling the selection moved or cleared it, the row meant is no longer the selected one
      // and the double click is dropped.
      if (again && again->selection == n) DispatchDialogEvent(d, DialogEventType::DoubleClick, id);
    }
    return "";
  }
  if (verb == "set") {
    switch (c->kind) {
      case ControlKind::CheckBox:
        c->value = n != 0;
        break;
      case ControlKind::Radio:
        // Turning a radio off directly would leave its group with none on. Setting one to 1 lets
        // ChangeControl clear the others.
        if (n == 0) return "a radio is turned off by another";
        c->value = 1;
        break;
      case ControlKind::Slider:
        // std::clamp needs its lower bound first, so the ends are put in order for a slider whose
        // min is above its max. With min 100 and max 0, a value of 150 becomes 100.
        c->value = std::clamp(n, std::min(c->min, c->max), std::max(c->min, c->max));
        break;
      default:
        return "no value to set";
    }
    ChangeControl(d, *c);
    return "";
  }
  return "unknown step";
}

std::string ResultName(int code) {
  if (code == kDialogOk) return "ok";
  if (code == kDialogCancel) return "cancel";
  return std::to_string(code);
}

}  // namespace

// Prints the dialog with its controls, then takes one answer per turn until something ends it.
// Steps that cannot be applied are printed with the reason and skipped, and the loop goes on with
// the next.
int RunDialogUnattended(Dialog& d) {
  std::string head = "dialog: " + Quoted(d.caption);
  for (const DialogControl& c : d.controls) head += "\n" + ControlLine(d, c);
  Print(head);
  bool default_tried = false;
  while (!d.ended) {
    std::string step;
    if (!TakeDialogAnswer(&step)) {
      // Without answers the default button; a default that keeps the dialog open gives way to Cancel.
      if (!default_tried) {
        default_tried = true;
        DispatchDialogEvent(d, DialogEventType::Click, d.default_button);
      } else {
        // This ends the dialog directly instead of sending a Click, so a callback that sets
        // keep_open cannot make the loop run forever.
        d.End(kDialogCancel);
      }
      continue;
    }
    int hold_ms = 0;
    if (WaitStep(step, &hold_ms)) {
      // The dialog stays up a while; the work that goes on under it runs meanwhile.
      Print("  > " + step);
      HoldUnattended(hold_ms);
      continue;
    }
    // The step runs before its line is printed, so whatever its callbacks write to stderr comes
    // out above that line.
    std::string why = ApplyStep(d, step);
    std::string line = "  > ";
    AppendEscaped(&line, step);
    if (!why.empty()) line += " (ignored: " + why + ")";
    Print(line);
  }
  Print("  -> " + ResultName(d.result));
  return d.result;
}

// ---- The file chooser ---------------------------------------------------------------------------------------
namespace {

namespace fs = std::filesystem;

// The characters of CP932 text as numbers (a double-byte character as lead * 256 + trail), ASCII letters folded.
std::vector<int> Chars(const std::string& s) {
  std::vector<int> out;
  for (size_t i = 0; i < s.size();) {
    size_t n = CharLength(s, i);
    int c = (unsigned char)s[i];
    // The bytes 0x82 0xA0 become 130 * 256 + 160 = 33440. Such values lie far above the ASCII
    // range, so a trail byte cannot be mistaken for a letter to fold or for a wildcard.
    if (n == 2) c = c * 256 + (unsigned char)s[i + 1];
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
    out.push_back(c);
    i += n;
  }
  return out;
}

// Walks both sequences together; on a mismatch it returns to the latest '*' and lets that take one
// character more. For "*.sav" against "a.b.sav" the first '.' matches, 'b' fails against 's', and
// the star grows until it covers "a.b".
bool MatchOne(const std::vector<int>& p, const std::vector<int>& s) {
  // '*' matching with one back-tracking point: linear enough for file names.
  size_t pi = 0, si = 0, star = std::string::npos, resume = 0;
  while (si < s.size()) {
    if (pi < p.size() && (p[pi] == '?' || p[pi] == s[si])) {
      ++pi, ++si;
    } else if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      resume = si;
    } else if (star != std::string::npos) {
      // Only the latest star is retried: text matched before it need not change, as this star can
      // take up whatever follows.
      pi = star + 1;
      si = ++resume;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  // The name is used up here and trailing stars match nothing, so any pattern left over means no
  // match.
  return pi == p.size();
}

// These ids must stay clear of kDialogOk and kDialogCancel, which are used in the same dialog.
constexpr int kFolderText = 10, kEntries = 11, kNameEdit = 12, kFilterText = 13;

// Holds the chooser's state while its dialog runs. The entries, is_folder and the list view's rows
// share one index, so they are rebuilt together in Fill, and a selection can be used to look up
// either vector. The out string is written only when a choice is accepted.
struct Chooser {
  FileChoice choice;
  fs::path folder;  // UTF-8, as the file system has it
  std::vector<fs::path> entries;  // the list view's rows: ".." and folders first, then matching files
  std::vector<bool> is_folder;
  std::string* out = nullptr;

  // Rereads the current folder and rebuilds the rows. The list view and the folder text must
  // already be in the dialog, as the results of Find are used unchecked.
  void Fill(Dialog& d) {
    entries.clear();
    is_folder.clear();
    std::vector<std::pair<std::string, bool>> found;
    std::error_code ec;
    // Errors go to ec instead of being thrown: a folder that cannot be read ends the loop and
    // shows the entries found so far, perhaps just "..".
    for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
         it.increment(ec)) {
      std::string name = it->path().filename().string();
      if (name.empty() || name[0] == '.') continue;
      // A name the engine's text cannot hold could not be opened afterwards either.
      bool ok = true;
      std::string cp = Utf8ToCp932(name, &ok);
      if (!ok || Cp932ToUtf8(cp) != name) continue;
      std::error_code e2;
      bool dir = it->is_directory(e2);
      // Folders pass whatever the filter says, so that the user can still move through them.
      if (!dir && !MatchesFilter(cp, choice.filter)) continue;
      found.push_back({name, dir});
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
      if (a.second != b.second) return a.second;
      return CompareTextNoCase(Utf8ToCp932(a.first), Utf8ToCp932(b.first)) < 0;
    });
    // Added after the sort, so ".." is the first row; a root folder has no parent to offer.
    if (folder.has_parent_path() && folder != folder.root_path()) {
      entries.push_back("..");
      is_folder.push_back(true);
    }
    for (auto& [name, dir] : found) {
      entries.push_back(name);
      is_folder.push_back(dir);
    }
    DialogControl* list = d.Find(kEntries);
    list->rows.clear();
    for (size_t i = 0; i < entries.size(); ++i) {
      std::string when;
      std::error_code e3;
      if (!is_folder[i]) {
        auto t = fs::last_write_time(folder / entries[i], e3);
        if (!e3) {
          // File times have their own clock, whose epoch may differ from the system clock's, so
          // the age is carried over: a file written 60 seconds ago becomes system now minus 60
          // seconds. The two clocks are read one after the other, a difference too small to matter
          // for a column that shows minutes.
          auto sys = std::chrono::time_point_cast<std::chrono::seconds>(t - fs::file_time_type::clock::now() +
                                                                        std::chrono::system_clock::now());
          std::time_t tt = std::chrono::system_clock::to_time_t(sys);
          std::tm tm{};
          localtime_r(&tt, &tm);
          char buf[32];
          std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M", &tm);
          when = buf;
        }
      }
      std::string name = Utf8ToCp932(entries[i].string());
      // The slash is only for display; entries keeps the bare name, from which paths are built.
      if (is_folder[i]) name += "/";
      list->rows.push_back({name, when});
    }
    // An index from the previous folder would point at some unrelated row.
    list->selection = -1;
    d.Find(kFolderText)->text = Utf8ToCp932(folder.string());
  }

  // Makes the path canonical, so entering ".." from /a/b gives /a instead of a path that grows
  // with each step. If the file system cannot resolve it, the path is tidied as text only.
  void Enter(Dialog& d, const fs::path& to) {
    std::error_code ec;
    fs::path next = fs::weakly_canonical(to, ec);
    if (ec) next = to.lexically_normal();
    folder = next;
    Fill(d);
  }

  // OK: the name edit names a folder to enter or the file chosen.
  void Accept(Dialog& d, DialogEvent& e) {
    std::string name = Cp932ToUtf8(d.Find(kNameEdit)->text);
    // Set before the checks, so every early return below leaves the dialog open. The End at the
    // bottom still closes it.
    e.keep_open = true;
    if (name.empty()) return;
    fs::path p = fs::path(name).is_absolute() ? fs::path(name) : folder / name;
    std::error_code ec;
    if (fs::is_directory(p, ec)) {
      Enter(d, p);
      // Otherwise the next OK would look for the folder's name again inside the folder just
      // entered.
      d.Find(kNameEdit)->text.clear();
      return;
    }
    p = p.lexically_normal();
    if (!choice.save) {
      if (!fs::is_regular_file(p, ec)) {
        Current().MessageBox(BoxButtons::Ok, BoxIcon::Warning, choice.title,
                             Utf8ToCp932(p.filename().string() + "\nファイルが見つかりません。"));
        return;
      }
    } else {
      // The extension is added before the checks, so they look at the final name: "data" with
      // "sav" becomes "data.sav", while "data.txt" is kept.
      if (!choice.extension.empty() && !p.has_extension()) p += "." + Cp932ToUtf8(choice.extension);
      if (!fs::is_directory(p.parent_path(), ec)) {
        Current().MessageBox(BoxButtons::Ok, BoxIcon::Warning, choice.title,
                             Utf8ToCp932(p.parent_path().string() + "\nフォルダーが見つかりません。"));
        return;
      }
      if (fs::exists(p, ec)) {
        // The name typed was no folder, but with the extension added it can be one, and a folder
        // cannot be the file to save.
        if (fs::is_directory(p, ec)) return;
        BoxAnswer a = Current().MessageBox(BoxButtons::YesNo, BoxIcon::Warning, choice.title,
                                           Utf8ToCp932(p.filename().string() + " は既に存在します。\n上書きしますか?"));
        if (a != BoxAnswer::Yes) return;
      }
    }
    *out = Utf8ToCp932(p.string());
    d.End(kDialogOk);
  }

  void OnEvent(Dialog& d, DialogEvent& e) {
    // Selecting a file copies its name into the edit, which Accept reads later; selecting a folder
    // leaves a typed name alone.
    if (e.type == DialogEventType::SelectionChanged && e.id == kEntries) {
      int s = d.Find(kEntries)->selection;
      if (s >= 0 && size_t(s) < entries.size() && !is_folder[size_t(s)])
        d.Find(kNameEdit)->text = Utf8ToCp932(entries[size_t(s)].string());
    } else if (e.type == DialogEventType::DoubleClick && e.id == kEntries) {
      int s = d.Find(kEntries)->selection;
      if (s >= 0 && size_t(s) < entries.size() && is_folder[size_t(s)]) {
        Enter(d, folder / entries[size_t(s)]);
        // Stops the default button press that follows a double click. On a file row it is let
        // through, so OK accepts the name that the selection put in the edit.
        e.keep_open = true;
      }
    } else if (e.type == DialogEventType::Click && e.id == kDialogOk) {
      Accept(d, e);
    }
  }
};

}  // namespace

// Both strings are CP932. Blanks around a pattern are dropped, so "*.sav; *.dat" works as two
// patterns, and empty patterns are skipped: a filter of only ";" matches nothing, unlike an empty
// filter.
bool MatchesFilter(const std::string& name, const std::string& filter) {
  if (filter.empty()) return true;
  size_t start = 0;
  // After a closing ';' start equals the size, which gives one last empty pattern; the step past
  // it then ends the loop.
  while (start <= filter.size()) {
    size_t end = filter.find(';', start);
    if (end == std::string::npos) end = filter.size();
    std::string pat = filter.substr(start, end - start);
    while (!pat.empty() && pat.front() == ' ') pat.erase(pat.begin());
    while (!pat.empty() && pat.back() == ' ') pat.pop_back();
    if (!pat.empty() && MatchOne(Chars(pat), Chars(name)))
      return true;
    start = end + 1;
  }
  return false;
}

bool ChooseFile(const FileChoice& choice, std::string* path) {
  Chooser ch;
  ch.choice = choice;
  ch.out = path;
  std::error_code ec;
  fs::path start = choice.folder.empty() ? fs::current_path(ec) : fs::path(Cp932ToUtf8(choice.folder));
  // A starting folder that does not exist or is not a folder falls back to the current one.
  if (!fs::is_directory(start, ec)) start = fs::current_path(ec);
  ch.folder = fs::absolute(start, ec).lexically_normal();
  // A normalized path keeps a trailing slash, which shows as an empty file name; parent_path then
  // only drops the slash, turning "/a/b/" into "/a/b".
  if (ch.folder.filename().empty() && ch.folder != ch.folder.root_path()) ch.folder = ch.folder.parent_path();

  Dialog d;
  d.caption = choice.title.empty() ? Utf8ToCp932(choice.save ? "名前を付けて保存" : "ファイルを開く") : choice.title;
  d.width = 520;
  d.answer_edit = kNameEdit;
  // The reference returned is good only until the next add, because push_back may move the
  // controls. Each control must therefore be fully set up before another is added.
  auto add = [&](ControlKind k, int id, const std::string& text) -> DialogControl& {
    DialogControl c;
    c.kind = k;
    c.id = id;
    c.text = text;
    d.controls.push_back(std::move(c));
    return d.controls.back();
  };
  add(ControlKind::Text, kFolderText, "");
  DialogControl& list = add(ControlKind::ListView, kEntries, "");
  list.columns = {Utf8ToCp932("名前"), Utf8ToCp932("更新日時")};
  list.column_widths = {0, 150};
  list.height = 260;
  add(ControlKind::Text, 0, Utf8ToCp932("ファイル名:"));
  DialogControl& edit = add(ControlKind::Edit, kNameEdit, choice.file_name);
  edit.same_line = true;
  edit.max_bytes = 255;
  edit.width = 380;
  add(ControlKind::Text, kFilterText,
      Utf8ToCp932("ファイルの種類: ") +
          (!choice.filter_name.empty() ? choice.filter_name : choice.filter.empty() ? "*" : choice.filter));
  add(ControlKind::Button, kDialogOk, Utf8ToCp932(choice.save ? "保存(S)" : "開く(O)"));
  add(ControlKind::Button, kDialogCancel, Utf8ToCp932("キャンセル")).same_line = true;
  // Must come after the controls are added, since Fill writes into two of them.
  ch.Fill(d);
  // The callback refers to the local chooser, which works because RunDialog returns before either
  // goes out of scope.
  d.on_event = [&ch](Dialog& dlg, DialogEvent& e) { ch.OnEvent(dlg, e); };
  // On Cancel *path keeps what it held before.
  return RunDialog(d) == kDialogOk;
}

}  // namespace vk::platform
