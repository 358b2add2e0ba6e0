// The about and user support dialogs, the development options they edit, and the watch line in the status bar.
#include "shell/about.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/hooks.h"
#include "core/machine.h"
#include "core/report.h"
#include "core/scheduler.h"
#include "core/text.h"
#include "core/value.h"
#include "graphics/display.h"
#include "graphics/page.h"
#include "graphics/picture.h"
#include "graphics/present.h"
#include "graphics/sprite.h"
#include "input/input.h"
#include "platform/dialog.h"
#include "platform/platform.h"
#include "savedata/config.h"
#include "savedata/config_screen.h"
#include "shell/screen_options.h"
#include "shell/settings.h"

namespace vk {
namespace {

using platform::ControlKind;
using platform::Dialog;
using platform::DialogControl;
using platform::DialogEvent;
using platform::DialogEventType;

// Counted in bytes, not characters. The edit controls get it as max_bytes and the setters cut to
// it again, so text read from the store is bounded too.
constexpr size_t kOptionTextBytes = 259;

std::string g_watch_list;
std::string g_editor = "none";
// Tick of the last update; it counts only while g_watch_started is true.
uint32_t g_last_watch = 0;
bool g_watch_started = false;
bool g_watch_behind = false;  // an update was held back by the ten-millisecond limit

std::string Cp(const char* utf8) { return Utf8ToCp932(utf8); }

// The longest prefix of at most max bytes that does not split a double-byte character.
std::string Cut(const std::string& s, size_t max) {
  size_t end = 0;
  while (end < s.size() && s[end] != '\0') {
    // A character that would cross max is left out whole: with max 259 and a two-byte character
    // starting at byte 258, 258 + 2 is 260, so the result has 258 bytes. A zero byte also ends the
    // text.
    size_t n = CharLength(s, end);
    if (end + n > max) break;
    end += n;
  }
  return s.substr(0, end);
}

// The reference points into d.controls, and a further Add may move the elements, so callers set
// the extra fields before they add the next control.
DialogControl& Add(Dialog& d, ControlKind kind, int id, const std::string& text) {
  DialogControl c;
  c.kind = kind;
  c.id = id;
  c.text = text;
  d.controls.push_back(std::move(c));
  return d.controls.back();
}

// The link of the about and support dialogs: the address as a clickable line, or an empty text.
void AddLink(Dialog& d, const std::string& url) {
  // Both forms use id 1012, which is why OpenLink checks the kind of the control as well as its
  // id.
  if (url.empty()) {
    Add(d, ControlKind::Text, 1012, "");
    return;
  }
  Add(d, ControlKind::Link, 1012, url).centered = true;
}

// Clicking the link: out of full screen first, then the desktop's handler opens it (no shell sees it).
void OpenLink(Dialog& d, const DialogEvent& e) {
  if (e.type != DialogEventType::Click || e.id != 1012) return;
  const DialogControl* c = d.Find(1012);
  if (!c || c->kind != ControlKind::Link || c->text.empty()) return;
  RunPauseHook();
  platform::Current().OpenWithDesktop(c->text);
}

// A control that is missing or not a check box reads as 0, the same as an unticked one.
int Checked(Dialog& d, int id) {
  const DialogControl* c = d.Find(id);
  return c && c->kind == ControlKind::CheckBox && c->value ? 1 : 0;
}

std::string EditText(Dialog& d, int id) {
  const DialogControl* c = d.Find(id);
  return c && c->kind == ControlKind::Edit ? Cut(c->text, kOptionTextBytes) : std::string();
}

void StoreSwitch(const char* name, int value) { SetUserSettingByName(name, value); }

// OK of the development about dialog: every switch and both texts to memory and the store.
void StoreAboutOptions(Dialog& d) {
  // These names are keys that ShowAbout reads with the same spelling. Changing one here alone
  // would cut the check box off from its stored value.
  StoreSwitch("ReprotNoVoice", Checked(d, 1004));
  StoreSwitch("ReprotNoPic", Checked(d, 1005));
  int auto_open = Checked(d, 1006);
  SetAutoOpenErrorLine(auto_open != 0);
  RegWriteInt("AutoOpenErrorLine", auto_open);
  if (!IsReleaseMode()) StoreSwitch("FastVoicePlay", Checked(d, 1008));
  StoreSwitch("LogNoVoice", Checked(d, 1013));
  StoreSwitch("LogNoPic", Checked(d, 1014));
  // The setter runs first and the store then gets g_watch_list, so memory and store hold the same
  // cut text. The editor line below follows the same order.
  SetWatchListText(EditText(d, 1011));
  RegWriteText("WatchList", g_watch_list.c_str());
  SetEditorCommandLine(EditText(d, 1010));
  RegWriteText("Editor", g_editor.c_str());
}

// The attribute lets the compiler check the arguments against the format. It sits on a separate
// declaration because GCC does not accept it in this position on a definition.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  // Longer output is cut to 1023 bytes and the terminator.
  char buf[1024];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  return buf;
}

}  // namespace

// ---- Development options ----
void LoadDevelopmentOptions() {
  SetAutoOpenErrorLine(RegReadInt("AutoOpenErrorLine", 1) != 0);
  std::string text;
  SetWatchListText(RegReadText("WatchList", &text) ? text : std::string());
  // text may still hold the watch list here, so a failed read falls back to a fresh "none" and not
  // to text.
  SetEditorCommandLine(RegReadText("Editor", &text) ? text : std::string("none"));
}
const std::string& WatchListText() { return g_watch_list; }
// Every change of the list passes through here, which keeps it within the limit. The status bar
// follows at the next UpdateWatchLine that is not held back.
void SetWatchListText(const std::string& cp932) { g_watch_list = Cut(cp932, kOptionTextBytes); }
const std::string& EditorCommandLine() { return g_editor; }
void SetEditorCommandLine(const std::string& cp932) { g_editor = Cut(cp932, kOptionTextBytes); }

// ---- About ----
std::string AboutText(bool diagnostic) {
  if (diagnostic) {
    PictureCacheStats cache = GetPictureCacheStats();
    // Cache entries are taken off the live page count, so 40 live pages with 12 entries show as
    // PAGE(28). The shift by 20 turns a budget in bytes into whole megabytes, 67108864 giving 64.
    return "Velkan for Linux\nBuild Fri Aug  1 02:21:10 2008\n" + Cp("Copyright (C) Velkan for Linux の開発者") + "\n" +
           Format("SPR(%d) PAGE(%d) EXTPAGE(%d) CACHE(%dM/%d%%)\nThread(%d)", SpriteCount(),
                  LivePageCount() - cache.entries, TargetCount(), int(PictureCacheBudget() >> 20), cache.hit_rate,
                  ThreadCount());
  }
  std::string app = SettingText("APPNAME", Cp("ＶＥＬＫＡＮ　スクリプトエンジン").c_str());
  std::string version = SettingText("VERSION", "Build Fri Aug  1 02:21:10 2008");
  std::string copyright = SettingText("COPYRIGHT", "Copyright (C) Velkan for Linux");
  return "\n" + app + "\n" + version + "\n\n" + copyright;
}

int ShowAbout() {
  // Read once, so that adding the switches and storing them rest on the same answer. Storing
  // without the controls would write zeros and empty texts over the options.
  bool debug = !IsReleaseMode();
  PrepareForDialog();
  Dialog d;
  d.caption = Cp("バージョン情報");
  d.cancel_on_right_click = true;
  // Control is read while the dialog is being built, so it must already be held down at that
  // moment to get the diagnostic text.
  Add(d, ControlKind::Text, 1007, AboutText(KeyDown(platform::key::Control)));
  AddLink(d, SettingText("URL", ""));
  if (debug) {
    Add(d, ControlKind::Separator, 0, "");
    // The ids must match those in StoreAboutOptions. With same_line set, a box joins the control
    // added just before it, so the order of the calls below matters.
    auto check = [&](int id, const char* text, int value, bool same_line) {
      DialogControl& c = Add(d, ControlKind::CheckBox, id, Cp(text));
      c.value = value != 0;
      c.same_line = same_line;
    };
    check(1004, "音声抜けをDialogBoxにて表示", UserSettingByName("ReprotNoVoice"), false);
    check(1013, "ログに記録", UserSettingByName("LogNoVoice"), true);
    check(1005, "画像抜けをDialogBoxにて表示", UserSettingByName("ReprotNoPic"), false);
    check(1014, "ログに記録", UserSettingByName("LogNoPic"), true);
    check(1008, "音声再生の倍速化(16bit/Monoのみ)", UserSettingByName("FastVoicePlay"), false);
    check(1006, "エラー行を自動で開く", AutoOpenErrorLine(), false);
    Add(d, ControlKind::Text, 0,
        Cp("変数ウオッチ : ステータスバーに変数を表示できます(@と#のみ)\nスペースで区切って入れて下さい "
           "例)@flag_a #flag_a @pic_back$@PIC"));
    DialogControl& watch = Add(d, ControlKind::Edit, 1011, g_watch_list);
    watch.max_bytes = int(kOptionTextBytes);
    watch.width = 600;
    Add(d, ControlKind::Text, 0, Cp("エディタ設定"));
    DialogControl& editor = Add(d, ControlKind::Edit, 1010, g_editor);
    editor.max_bytes = int(kOptionTextBytes);
    editor.width = 490;
    editor.same_line = true;
    // Cp does no formatting, so the single percent signs are shown as written.
    Add(d, ControlKind::Text, 0,
        Cp("ソースフォルダ、エディタの設定をすると、[F11]にて\n実行中のソース位置をエディタで開くことが出来ます。\n"
           "エディタ設定の%fn%はファイル名に%line%はライン数に\n変換されます。"));
  }
  Add(d, ControlKind::Button, platform::kDialogOk, "OK");
  d.on_event = [](Dialog& dlg, DialogEvent& e) { OpenLink(dlg, e); };
  int result = platform::RunDialog(d);
  // The release dialog has no switches: its OK leaves the developer's stored options alone.
  if (result == platform::kDialogOk && debug) StoreAboutOptions(d);
  return result;
}

// ---- User support ----
std::string SupportText(const std::string& cp932) {
  static const std::string mark = Cp("▼");
  std::string out;
  // Stepping by whole characters keeps the second byte of one character and the first of the next
  // from being taken for the mark. "A▼B" is read at bytes 0, 1 and 3 and gives A, a line break and
  // B.
  for (size_t i = 0; i < cp932.size();) {
    if (cp932.compare(i, mark.size(), mark) == 0) {
      out += '\n';
      i += mark.size();
      continue;
    }
    size_t n = CharLength(cp932, i);
    out.append(cp932, i, n);
    i += n;
  }
  return out;
}

int ShowSupport() {
  PrepareForDialog();
  Dialog d;
  d.caption = Cp("ユーザーサポート");
  d.cancel_on_right_click = true;
  Add(d, ControlKind::Text, 0, Cp("より新しいサポート情報は\n下記のホームページにてご確認ください。"));
  AddLink(d, SettingText("SUPPORTURL", ""));
  Add(d, ControlKind::Text, 1060, SupportText(SettingText("SUPPORTSTR", "")));
  Add(d, ControlKind::Button, platform::kDialogOk, "OK");
  d.on_event = [](Dialog& dlg, DialogEvent& e) { OpenLink(dlg, e); };
  return platform::RunDialog(d);
}

// ---- Screen options ----
int ShowScreenOptions() {
  // The list comes from the display's modes and the stored full-screen choice; the dialog stores the
  // always-on-top switch and a newly chosen mode and takes the window out of full screen.
  return RunScreenOptions(CurrentScreenListInput());
}

// ---- The watch line ----
void StartStatusBar() {
  if (IsReleaseMode()) return;
  platform::SetStatusBar(true);
  // This hint stays while the watch list is empty, since UpdateWatchLine then returns before it
  // sets any text.
  platform::SetStatusText(Cp("ヘルプ -> バージョン情報で変数のウオッチが可能です　↑この部分にゴミが出るのはデバッグモードでの"
                             "仕様です。製品では大丈夫です"));
}

std::string WatchFloat(float f) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%e", double(f));
  // The exponent is written with three digits at least ("1.500000e+000"), as the engine always did.
  std::string s = buf;
  // 1.5 prints as "1.500000e+00"; the digits start two places after the e, past the sign, and "00"
  // becomes "000". Infinity and NaN contain no e and pass unchanged.
  size_t e = s.find('e');
  if (e != std::string::npos && e + 2 < s.size()) {
    std::string digits = s.substr(e + 2);
    while (digits.size() < 3) digits.insert(digits.begin(), '0');
    s = s.substr(0, e + 2) + digits;
  }
  return s;
}

// After this the next update runs at once, whatever the time since the last one. The text already
// in the bar is not cleared.
void ResetWatchLine() {
  g_watch_started = false;
  g_watch_behind = false;
  g_last_watch = 0;
}

void UpdateWatchLine() {
  if (!platform::StatusBarShown() || g_watch_list.empty()) return;
  uint32_t now = platform::Ticks();
  // The unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFFC to 3 is 7,
  // so that update is held back.
  if (g_watch_started && std::abs(int32_t(now - g_last_watch)) < 10) {
    g_watch_behind = true;  // the next pass after the ten milliseconds shows the change
    return;
  }
  g_watch_behind = false;
  g_watch_started = true;
  g_last_watch = now;
  std::string line;
  size_t i = 0;
  const std::string& list = g_watch_list;
  while (i < list.size()) {
    while (i < list.size() && list[i] == ' ') ++i;
    // A plain byte search is enough, because a space never occurs as the second byte of a CP932
    // character.
    size_t end = list.find(' ', i);
    if (end == std::string::npos) end = list.size();
    std::string name = list.substr(i, end - i);
    i = end;
    if (name.empty() || (name[0] != '@' && name[0] != '#')) continue;
    // The search starts at 1 to pass over a leading @. "@flag_a" becomes "@flag_a@GLOBAL", while
    // "@pic_back$@PIC" already names its part and stays as it is.
    if (name.find('@', 1) == std::string::npos) name += "@GLOBAL";
    const ScriptValue* v = FindAnyVariable(NameHash(name), false);
    if (!v) {
      line += "??? ";
      continue;
    }
    switch (v->type) {
      case 0:
        line += std::to_string(v->i) + " ";
        break;
      case 1:
        line += WatchFloat(v->f) + " ";
        break;
      case 2:
        line += "\"";
        if (v->s) line += StringView(v->s);
        line += "\" ";
        break;
      default:
        line += "??? ";
        break;
    }
  }
  // The text is set even when no word was usable, which empties the bar.
  platform::SetStatusText(line);
}

void InstallWatchLineHooks() {
  Hooks().update_watch = UpdateWatchLine;
  // Returns the milliseconds until a held-back update may run: 6 when 4 have passed, 0 from 10 on,
  // and -1 when none is waiting. The 10 must match the limit in UpdateWatchLine, or the pass could
  // come too early and be held back again.
  AddPassDeadline([] {
    if (!g_watch_behind) return -1;
    int32_t since = std::abs(int32_t(platform::Ticks() - g_last_watch));
    return since >= 10 ? 0 : 10 - since;
  });
  SetWatchLineHook(UpdateWatchLine);
}

}  // namespace vk
