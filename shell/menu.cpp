// The main window's menu: its variants, the command table, the main window procedure and the
// commands behind the menu items and function keys.
#include "shell/menu.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/dev_aids.h"
#include "core/durable_file.h"
#include "core/hooks.h"
#include "core/options.h"
#include "core/report.h"
#include "core/scheduler.h"
#include "core/startup.h"
#include "core/syscall.h"
#include "core/text.h"
#include "graphics/display.h"
#include "graphics/page.h"
#include "input/input.h"
#include "mahjong/mahjong_calls.h"
#include "platform/dialog.h"
#include "savedata/config_dialogs.h"
#include "savedata/saveload.h"
#include "savedata/savedata.h"
#include "shell/about.h"
#include "shell/settings.h"
#include "shell/window.h"
#include "sound/movie.h"

namespace vk {
namespace {

using platform::MenuEntry;

// Japanese literals in this source are UTF-8, while menu texts, dialog texts and file names are
// handled as CP932, so each one is converted here before it is stored or shown.
std::string Cp(const char* utf8) { return Utf8ToCp932(utf8); }

// Where an item goes: the file popup, the screen popup, the menu bar itself (play
// commands), the mahjong popup (with its two submenus) or the help popup.
enum Group { kFile, kScreen, kPlay, kMahjong, kHelp };
// Rows with this id become entries with only the separator flag set and are left out of the
// command table. It repeats in the table, so it must not be used to look up an item.
constexpr int kSeparator = -1;

// One row per item, in the order the items appear in their popup. A null text means that the
// variant has no such item; a separator row needs a non-null text to appear in a variant.
struct MenuRow {
  int id;
  Group group;
  int submenu;          // 1 difficulty, 2 game speed (mahjong group)
  // The column order must match the numeric values of MenuVariant, since BuildMenu indexes it with
  // int(variant). kTitles and the resource names depend on the same order.
  const char* text[5];  // Main, Lark, Bay, Fen, NoConfig
};

#define ALL(t) {t, t, t, t, t}
// clang-format off
const MenuRow kRows[] = {
  {40009, kFile, 0, {"セーブ(&S)\tF2", "セーブ(&S)\tF2", "セーブ(&S)\tF4", "セーブ(&S)\tF2", "セーブ(&S)\tF2"}},
  {40011, kFile, 0, {nullptr, nullptr, nullptr, nullptr, "名前を付けてセーブ(&A)\tAlt+F2"}},
  {40010, kFile, 0, {"ロード(&O)\tF3", "ロード(&O)\tF3", "ロード(&O)\tF5", "ロード(&O)\tF3", "ロード(&O)\tF3"}},
  {40012, kFile, 0, {nullptr, nullptr, nullptr, nullptr, "名前で指定してロード(&L)\tAlt+F3"}},
  {kSeparator, kFile, 0, ALL("")},
  {40007, kFile, 0, {"画面の保存(&T)...\tF5", "画面の保存(&T)...\tF5", "画面の保存(&T)...", "画面の保存(&T)...\tF5", "画面の保存(&T)...\tF5"}},
  {kSeparator, kFile, 0, {nullptr, "", nullptr, nullptr, nullptr}},
  {40039, kFile, 0, {"ジョイスティック使用(&J)", nullptr, "ジョイスティック使用(&J)", "ジョイスティック使用(&J)", "ジョイスティック使用(&J)"}},
  {40040, kFile, 0, {"ムービーを禁止(&M)", nullptr, "ムービーを禁止(&M)", "ムービーを禁止(&M)", "ムービーを禁止(&M)"}},
  {kSeparator, kFile, 0, {"", nullptr, "", "", ""}},
  {40005, kFile, 0, {"スピード設定(&P)...", nullptr, nullptr, nullptr, nullptr}},
  {40006, kFile, 0, {"サウンド設定(&V)...", nullptr, nullptr, nullptr, nullptr}},
  {40038, kFile, 0, {"音声個別設定(&C)...", nullptr, nullptr, nullptr, nullptr}},
  {40035, kFile, 0, {"フォント設定(&F)...", "フォント設定(&F)...", "フォント(&O)", "フォント設定(&F)...", "フォント設定(&F)..."}},
  {kSeparator, kFile, 0, ALL("")},
  {40017, kFile, 0, ALL("タイトルへ戻る(&B)")},
  {40001, kFile, 0, ALL("終了(&X)\tAlt+F4")},
  {40002, kScreen, 0, {"フルスクリーン(&F)\tF4", "フルスクリーン(&F)\tF4", "フルスクリーン(&F)\tF2", "フルスクリーン(&F)\tF4", "フルスクリーン(&F)\tF4"}},
  {40003, kScreen, 0, ALL("ウインドウ(&W)\tAlt+Enter")},
  {40049, kScreen, 0, ALL("ワイドモード(&M)")},
  {40034, kScreen, 0, {"スクリーン詳細設定(&O)...", nullptr, "スクリーン詳細設定(&O)...", nullptr, "スクリーン詳細設定(&O)..."}},
  {40014, kPlay, 0, {"オートプレイ(F6)", "オートプレイ(F6)", "オートモード(F6)", "オートプレイ\tF6", "オートプレイ(F6)"}},
  {40013, kPlay, 0, {"既読スキップ(F7)", "既読スキップ(F7)", "スキップ(F7)", "既読スキップ(F7)", "既読スキップ(F7)"}},
  {40008, kPlay, 0, {"強制スキップ(F8)", nullptr, nullptr, "強制スキップ(F8)", "強制スキップ(F8)"}},
  {40047, kPlay, 0, {"前の選択に戻る(&P)", nullptr, nullptr, "前の選択に戻る(&P)", "前の選択に戻る(&P)"}},
  {40048, kPlay, 0, {nullptr, nullptr, nullptr, "次の選択に飛ぶ(&N)", nullptr}},
  {40030, kPlay, 0, {nullptr, nullptr, "コンフィグ(F3)", "コンフィグ(&F)...\tF9", "設定(F9)"}},
  {kSeparator, kPlay, 0, {nullptr, nullptr, nullptr, "", nullptr}},
  {40045, kPlay, 0, {nullptr, nullptr, nullptr, "Qセーブ(&S)", nullptr}},
  {40046, kPlay, 0, {nullptr, nullptr, nullptr, "Qロード(&L)", nullptr}},
  {40015, kPlay, 0, {nullptr, "バックログ(F8)", nullptr, nullptr, nullptr}},
  {40018, kMahjong, 1, {nullptr, "普通(&0)", nullptr, nullptr, nullptr}},
  {40019, kMahjong, 1, {nullptr, "ピリ辛(&1)", nullptr, nullptr, nullptr}},
  {40020, kMahjong, 1, {nullptr, "大辛(&2)", nullptr, nullptr, nullptr}},
  {40021, kMahjong, 1, {nullptr, "激辛(&3)", nullptr, nullptr, nullptr}},
  {40022, kMahjong, 1, {nullptr, "新宿歌舞伎町(&4)", nullptr, nullptr, nullptr}},
  {40023, kMahjong, 2, {nullptr, "ゆっくり(&0)", nullptr, nullptr, nullptr}},
  {40024, kMahjong, 2, {nullptr, "普通(&1)", nullptr, nullptr, nullptr}},
  {40025, kMahjong, 2, {nullptr, "せっかち(&2)", nullptr, nullptr, nullptr}},
  {40026, kMahjong, 2, {nullptr, "瞬時(&3)", nullptr, nullptr, nullptr}},
  {40028, kHelp, 0, {"ヘルプ(&H)", "ヘルプ(&H)", nullptr, "ヘルプ(&H)", "ヘルプ(&H)"}},
  {40042, kHelp, 0, {nullptr, nullptr, "ヘルプ(&H)\tF1", nullptr, nullptr}},
  {40004, kHelp, 0, ALL("バージョン情報(&A)...")},
  {40041, kHelp, 0, {nullptr, nullptr, "ユーザーサポート(&U)...", nullptr, nullptr}},
  {40037, kHelp, 0, ALL("エラーログを開く(&E)")},
};
// clang-format on
#undef ALL

// Popup titles by variant and group (null: the group's items go elsewhere).
struct Titles {
  const char* group[5];  // file, screen, play (null: on the bar), mahjong, help
};
// A null title also steers BuildMenu: without a screen title the screen and play items go into the
// file popup, as in the fourth row, and without a mahjong title that popup and its submenus are
// left out.
const Titles kTitles[5] = {
    {{"ファイル/設定(&F)", "画面設定(&S)", nullptr, nullptr, "ヘルプ(&H)"}},
    {{"ファイル(&F)", "スクリーン(F4)", nullptr, "麻雀設定(&O)", "ヘルプ(&H)"}},
    {{"ファイル(&F)", "スクリーン(&S)", nullptr, nullptr, "ヘルプ(&H)"}},
    {{"ファイル(&F)", nullptr, nullptr, nullptr, "ヘルプ(&H)"}},
    {{"ファイル(&F)", "画面設定(&S)", nullptr, nullptr, "ヘルプ(&H)"}},
};

// ---- State ----
MenuVariant g_variant = MenuVariant::Main;
// The live tree that Delete, Enable and Check change. The platform sees a change only when
// ShowMenuBar sends the whole tree again.
std::vector<MenuEntry> g_menu;
// Callbacks that replace the request functions. Each one left null falls back to the engine's own
// function.
MenuRequestSeam g_requests;
bool g_prev_choice = false;
// Set by the script: 0 refuses dropped files, any other value accepts them, and 2 also ends the
// threads once the dropped file has compiled.
int g_drop_mode = 0;
std::string g_dropped;
bool g_topmost = false;
WindowSettings g_window;

// The values kept for the window between runs. WinStat is set back to "0" at once (and
// flushed), so that a crash before the orderly shutdown never restores a broken state.
void ReadWindowSettings() {
  g_window.fullscreen_rate = RegReadInt("FullScFreq", 0);
  g_window.fullscreen_bits = RegReadInt("FullScBits", 0);
  // The state must be read before the next line overwrites it, or the full-screen state of the
  // last run would be lost.
  g_window.state = RegReadInt("WinStat", 0);
  RegWriteTextFlush("WinStat", "0");
  // The default -9999 stands for no stored position. PlaceWindow refuses it on a desktop starting
  // at 0: for a 640-wide window the leftmost accepted x is -512.
  g_window.pos_x = RegReadInt("WinPosX", -9999);
  g_window.pos_y = RegReadInt("WinPosY", -9999);
}

void SaveWindowSettings() {
  platform::Backend& b = platform::Current();
  bool full = b.HasWindow() && b.IsFullscreen();
  // Marks an orderly end. CloseWindowRequest sets the flag back to "1" if the user decides to go
  // on.
  RegWriteText("AbnormalTerminateFlg", "0");
  RegWriteInt("WinStat", full ? 1 : 0);
  // The mahjong module owns the difficulty and speed, so the values come from it and not from a
  // copy kept by the menu.
  RegWriteInt("NANIDO", MahjongDifficulty());
  RegWriteInt("GameSpeed", MahjongSpeed());
  RegWriteInt("TOPMOST", g_topmost ? 1 : 0);
  RegWriteInt("FullScFreq", g_window.fullscreen_rate);
  RegWriteInt("FullScBits", g_window.fullscreen_bits);
  int x = 0, y = 0;
  // A full-screen window has no useful position, so nothing is written then and the last windowed
  // position stays stored.
  if (!full && b.HasWindow() && b.WindowPosition(&x, &y)) {
    RegWriteInt("WinPosX", x);
    RegWriteInt("WinPosY", y);
  }
}
// Read once in StartMenu. UpdateMenuMarks needs it on each refresh, since it would otherwise
// enable the save items again.
bool g_loadsave_disabled = false;
// Tell whether CAPTUREDISABLE and FNDISABLE have been applied to the menu, so that a key press
// arriving first can apply them late.
bool g_capture_applied = false, g_fn_applied = false;
bool g_started = false;
// Process id of the compiler being watched, or -1 when there is none.
int g_compiler_pid = -1;
std::string g_notice;

// ---- Menu tree helpers ----
bool RemoveId(std::vector<MenuEntry>& items, int id) {
  // Searches depth first and stops at the first match. Returning right after the erase matters,
  // because the erase shifts the entries behind it. Separators are skipped, as their id means
  // nothing.
  for (size_t k = 0; k < items.size(); ++k) {
    if (items[k].id == id && !items[k].separator) {
      items.erase(items.begin() + k);
      return true;
    }
    if (RemoveId(items[k].items, id)) return true;
  }
  return false;
}

// The pointer leads into the vectors of the tree, so it must not be kept across a Delete or a
// rebuild, both of which move or destroy entries.
MenuEntry* FindIn(std::vector<MenuEntry>& items, int id) {
  for (MenuEntry& e : items) {
    if (e.id == id && !e.separator) return &e;
    if (MenuEntry* f = FindIn(e.items, id)) return f;
  }
  return nullptr;
}

// No separator at either end of a popup, none twice in a row.
void TidySeparators(std::vector<MenuEntry>& items, bool top) {
  // The list is rebuilt from the entries worth keeping. For example, separator, A, separator,
  // separator, B, separator becomes A, separator, B: leading and repeated ones are skipped in the
  // loop, trailing ones are popped afterwards.
  std::vector<MenuEntry> out;
  for (MenuEntry& e : items) {
    TidySeparators(e.items, false);
    if (e.separator && (out.empty() || out.back().separator)) continue;
    out.push_back(std::move(e));
  }
  while (!out.empty() && out.back().separator) out.pop_back();
  (void)top;
  items = std::move(out);
}

// Removing an item can bring two separators together, as with 40035 in the Lark menu, which stands
// between two of them; hence the tidying after each removal. The caller has to show the bar
// itself.
void Delete(int id) {
  RemoveId(g_menu, id);
  TidySeparators(g_menu, true);
}
// An id that is not in the tree is ignored, so callers can name items that exist only in some
// variants or were deleted at start-up.
void Enable(int id, bool on) {
  if (MenuEntry* e = FindIn(g_menu, id)) e->enabled = on;
}
void Check(int id, bool on) {
  if (MenuEntry* e = FindIn(g_menu, id)) e->checked = on;
}
// Before the menu has started nothing is sent, so the many changes made by StartMenu reach the
// platform as one finished bar.
void ShowMenuBar() {
  if (g_started) platform::SetMenuBar(g_menu);
}

// ---- Requests ----
int CurrentRequestCode() { return g_requests.current ? g_requests.current() : CurrentRequest(); }

void Notice(const char* what) {
  g_notice = Cp(what) + Cp("はまだ用意されていません。");
  PlainNotice("%s", g_notice.c_str());
}

// Sends a key press and its release through the window handlers, as if the key had been typed. The
// release must follow, or the input layer would see a key that stays held.
void PageUpPress() {
  WindowMessage m;
  m.kind = MessageKind::Platform;
  m.event.time_ms = platform::Ticks();
  m.event.key = platform::key::PageUp;
  m.event.type = platform::EventType::KeyDown;
  DispatchWindowMessage(m);
  m.event.type = platform::EventType::KeyUp;
  DispatchWindowMessage(m);
}

// The modes used here are 3 for item 40014 and F6, 2 for item 40013 and F7, and 4 for item 40008
// and F8. The button press comes before the mode is set.
void PlayCommand(int mode) {
  ThirdButtonPress();
  SetPlayMode(mode);
}

void OpenHelpFile() {
  // The value "none" stands for no help file. The help item is then removed from the menu as well,
  // since F1 can get here without going through the item.
  std::string help = SettingText("HELP_FILE", "none");
  if (help == "none") {
    Delete(40028);
    ShowMenuBar();
    return;
  }
  PrepareForDialog();
  platform::Current().OpenWithDesktop(help);
}

void ToggleJoystick() {
  // Switching on stores the number from JOYUSE and not merely 1: with JOYUSE at 2 the stored value
  // goes 0, 2, 0. With JOYUSE at 0 it stays 0 and the check stays off.
  int use = RegReadInt("JoyUse", 0) ? 0 : SettingInt("JOYUSE", 0);
  RegWriteInt("JoyUse", use);
  SelectJoystick(use);
  Check(40039, use != 0);
  ShowMenuBar();
}

void ReturnToTitle() {
  if (ConfirmBox("%s", Cp("タイトルに戻ります。よろしいですか？").c_str()) != 1) return;
  // Ending every thread ends the run; the movie goes with it.
  CloseMovie();
  EndAllThreads();
}

// Replaceable through SetMenuQuitHook. A replacement may return, so code after a call to it must
// still leave its function in an orderly way.
void (*g_quit)(int) = [](int status) { EndProcess(status); };

// Quits without asking, after saving the window settings. It serves the private quit message.
void QuitNow() {
  if (Hooks().save_window_settings) Hooks().save_window_settings();
  g_quit(0);
}

// The length test comes first because the subtraction would wrap around for a name shorter than
// the tail.
bool EndsWithNoCase(const std::string& s, const char* tail) {
  size_t n = std::strlen(tail);
  return s.size() >= n && CompareTextNoCase(s.substr(s.size() - n).c_str(), tail) == 0;
}

void StartCompiler(const std::string& cp932_path) {
  // The compiler is expected beside the program; an unknown program folder falls back to the
  // working folder.
  std::string compiler = ProgramFolder();
  compiler = (compiler.empty() ? std::string(".") : compiler) + "/vkc";
  if (access(compiler.c_str(), X_OK) != 0) return;  // a compiler that cannot be started is ignored
  std::string path = Cp932ToUtf8(cp932_path);
  // A name starting with a dash would look like an option to the compiler, so "-a.vks" is passed
  // as "./-a.vks".
  if (!path.empty() && path[0] == '-') path = "./" + path;
  int pid = platform::StartProcess({compiler, path});
  if (pid > 0) g_compiler_pid = pid;
}

// The compiler's end is noticed by the window timer and posted as its message.
void WatchCompiler() {
  // Polled from the timer. WNOHANG keeps the window from blocking while the compiler runs; a
  // result of 0 means that it is still running.
  if (g_compiler_pid <= 0) return;
  int status = 0;
  pid_t r = waitpid(g_compiler_pid, &status, WNOHANG);
  if (r == 0) return;
  // Cleared before the result is judged, so one run posts at most one message. A compiler that
  // failed, was killed or could not be waited for posts nothing.
  g_compiler_pid = -1;
  if (r > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) PostPrivateMessage(kMsgCompileDone);
}

void ApplyCaptureDisable() {
  g_capture_applied = true;
  if (SettingInt("CAPTUREDISABLE", 0) == 1) Enable(40007, false);
}
void ApplyFnDisable() {
  g_fn_applied = true;
  if (SettingInt("FNDISABLE", 0) == 1)
    for (int id : {40014, 40013, 40008, 40030}) Delete(id);
}
// Applies the setting to the menu if StartMenu has not yet done so, then answers from the setting
// itself. FnDisabled works the same way for the play keys.
bool CaptureDisabled() {
  if (!g_capture_applied) {
    ApplyCaptureDisable();
    ShowMenuBar();
  }
  return SettingInt("CAPTUREDISABLE", 0) == 1;
}
bool FnDisabled() {
  if (!g_fn_applied) {
    ApplyFnDisable();
    ShowMenuBar();
  }
  return SettingInt("FNDISABLE", 0) == 1;
}

void DoCommand(int id);

// The input layer's window hook as a procedure of the chain.
bool InputProcedure(const WindowMessage& m, int32_t*) {
  // Only platform events concern the input layer; timers and private messages are passed on, as is
  // everything when no hook is installed.
  if (m.kind != MessageKind::Platform || !Hooks().input_event) return false;
  return Hooks().input_event(m.event);
}

// ---- System calls ----
void RefreshAfterFlag() { UpdateMenuMarks(); }
void call_next_choice_enable(int) {
  SetNextChoice(true);
  RefreshAfterFlag();
  ReturnInt(0);
}
// Reads and clears the flag in one call, so a script gets 1 once per enabling and 0 after that.
// The menu is refreshed because the flag decides whether 40048 is enabled.
void call_next_choice_take(int) {
  int was = NextChoice() ? 1 : 0;
  SetNextChoice(false);
  RefreshAfterFlag();
  ReturnInt(was);
}
void call_prev_choice_enable(int) {
  g_prev_choice = true;
  RefreshAfterFlag();
  ReturnInt(0);
}
// The counterpart for the previous choice: it returns the flag once and clears it, which grays
// 40047.
void call_prev_choice_take(int) {
  int was = g_prev_choice ? 1 : 0;
  g_prev_choice = false;
  RefreshAfterFlag();
  ReturnInt(was);
}
// Accepting files forgets the name of an earlier drop, so a script cannot take it for a new one.
// Mode 0 leaves the last name readable.
void call_drop_accept(int) {
  g_drop_mode = ArgInt(0);
  if (g_drop_mode != 0) g_dropped.clear();
  ReturnInt(0);
}
void call_drop_file_get(int) { ReturnText(g_dropped); }

void StartWindow() {
  std::string title = SettingText("TITLEBAR", Cp("ＶＥＬＫＡＮ　スクリプトエンジン").c_str());
  platform::Backend& b = platform::Current();
  int width = SettingInt("CLIENT_WIDTH", 640), height = SettingInt("CLIENT_HEIGHT", 480);
  ReadWindowSettings();
  // Stays false when a window already exists; such a window keeps its place and the stored
  // position is not applied to it.
  bool created = false;
  if (!b.HasWindow()) created = b.CreateWindow(title, width, height);
  if (created) {
    int x = g_window.pos_x, y = g_window.pos_y;
    // With SaveScreenpos at 0, or with an unusable position, the window stays where it was created
    // and the stored full-screen state is dropped too.
    if (RegReadInt("SaveScreenpos", 1) != 0 && PlaceWindow(b.DesktopBounds(), width, height, &x, &y))
      b.SetWindowPosition(x, y);
    else
      g_window.state = 0;
  }
  StartMenu();
  StartStatusBar();
  // Shown last, so that the window first appears in its place and with its menu and status bar.
  b.ShowWindow();
}

}  // namespace

// ---- Variants and the table ----
MenuVariant ChooseMenuVariant() {
  // The first setting that is on decides: with both LARKMENU and NOCONFIG set, the variant is
  // Lark.
  if (SettingInt("LARKMENU", 0)) return MenuVariant::Lark;
  if (SettingInt("BAYMENU", 0)) return MenuVariant::Bay;
  if (SettingInt("FENMENU", 0)) return MenuVariant::Fen;
  if (SettingInt("NOCONFIG", 0)) return MenuVariant::NoConfig;
  return MenuVariant::Main;
}

const char* MenuResourceName(MenuVariant v) {
  static const char* const kNames[] = {"VELKAN_MAIN", "VELKAN_MAIN_LARK", "VELKAN_MAIN_BAY", "VELKAN_MAIN_FEN",
                                       "VELKAN_MAIN_NOCONFIG"};
  return kNames[int(v)];
}

const std::vector<MenuCommandInfo>& MenuCommandTable() {
  // Built on the first call and kept. Items that a variant lacks keep their null text, so readers
  // of the table must test for it.
  static const std::vector<MenuCommandInfo> table = [] {
    std::vector<MenuCommandInfo> t;
    for (const MenuRow& r : kRows)
      if (r.id != kSeparator) t.push_back({r.id, {r.text[0], r.text[1], r.text[2], r.text[3], r.text[4]}});
    return t;
  }();
  return table;
}

// Sorts the rows into popups, submenus and bar items, then assembles the bar from left to right.
// Item 40014 lands on the bar in the main variant but in the file popup in Fen, which has no
// screen title.
std::vector<MenuEntry> BuildMenu(MenuVariant variant) {
  int v = int(variant);
  const Titles& titles = kTitles[v];
  // Each group's popup (or the bar itself for the play commands).
  MenuEntry popups[5];
  std::vector<MenuEntry> bar_items;
  MenuEntry sub[3];
  sub[1].text = Cp("フリーモード難易度(&L)");
  sub[2].text = Cp("麻雀ゲームスピード(S)");
  for (const MenuRow& r : kRows) {
    if (!r.text[v]) continue;
    MenuEntry e;
    if (r.id == kSeparator) e.separator = true;
    else {
      e.id = r.id;
      e.text = Cp(r.text[v]);
    }
    int g = r.group;
    // Without a popup of their own the screen and play items join the file popup (FEN);
    // play items are on the bar where the variant has a screen popup.
    if (g == kScreen && !titles.group[kScreen]) g = kFile;
    if (g == kPlay && !titles.group[kScreen]) g = kFile;
    if (g == kMahjong) {
      sub[r.submenu].items.push_back(e);
      continue;
    }
    if (g == kPlay) bar_items.push_back(e);
    else popups[g].items.push_back(e);
  }
  std::vector<MenuEntry> bar;
  for (int g : {kFile, kScreen}) {
    if (!titles.group[g]) continue;
    popups[g].text = Cp(titles.group[g]);
    // The popup is copied into the bar, so its title and items must be complete by now; later
    // changes to popups[g] would not show.
    bar.push_back(popups[g]);
  }
  for (MenuEntry& e : bar_items)
    if (!e.separator) bar.push_back(e);
  if (titles.group[kMahjong]) {
    MenuEntry m;
    m.text = Cp(titles.group[kMahjong]);
    m.items = {sub[1], sub[2]};
    bar.push_back(m);
  }
  popups[kHelp].text = Cp(titles.group[kHelp]);
  popups[kHelp].right = true;
  bar.push_back(popups[kHelp]);
  TidySeparators(bar, true);
  return bar;
}

void StartMenu() {
  g_variant = ChooseMenuVariant();
  g_menu = BuildMenu(g_variant);
  // The menu's choices are the mahjong module's own difficulty and speed (clamped there).
  SetMahjongDifficulty(RegReadInt("NANIDO", 0));
  // The defaults 0 and 1 for difficulty and speed are the ones ResetMenuState uses.
  SetMahjongSpeed(RegReadInt("GameSpeed", 1));
  LoadDevelopmentOptions();
  g_topmost = RegReadInt("TOPMOST", 0) != 0;
  if (g_topmost) platform::Current().SetAlwaysOnTop(true);
  if (SettingText("HELP_FILE", "none") == "none") Delete(40028);
  g_loadsave_disabled = SettingInt("LOADSAVEDISABLE", 0) == 1;
  if (g_loadsave_disabled)
    for (int id : {40009, 40011, 40010, 40012}) Enable(id, false);
  if (SettingInt("NOSAVEAS", 0) == 1) {
    Delete(40011);
    Delete(40012);
  }
  // Fen keeps this item whatever RETLASTSEL_ENABLE says; the other variants need the setting.
  // UpdateMenuMarks then enables it only while the previous-choice flag is set.
  if (!SettingInt("FENMENU", 0) && SettingInt("RETLASTSEL_ENABLE", 0) == 0) Delete(40047);
  if (SettingInt("FONTSEL", 0) == 0) Delete(40035);
  if (SettingInt("VOICESEL", 0) == 0) Delete(40038);
  if (SettingInt("JOYUSE", 0) == 0) Delete(40039);
  else {
    bool on = RegReadInt("JoyUse", 0) != 0;
    // The stored JoyUse only says whether the joystick is on; which number is selected comes from
    // JOYUSE, so a changed setting takes effect at the next start.
    SelectJoystick(on ? SettingInt("JOYUSE", 0) : 0);
    Check(40039, on);
  }
  ApplyCaptureDisable();
  ApplyFnDisable();
  int movie_flag = RegReadInt("AbnormalMovieTerminateFlg", 0);
  // The item appears once movies have been disabled, by the flag or by an earlier run. Writing
  // MovieDisableMenu keeps it in later runs, so that the user can still find it after clearing the
  // flag.
  if (movie_flag == 0 && RegReadInt("MovieDisableMenu", 0) == 0) Delete(40040);
  else {
    RegWriteText("MovieDisableMenu", "1");
    Check(40040, movie_flag != 0);
  }
  if (SettingInt("WIDEMODEMENU", 0) == 0) Delete(40049);
  else Check(40049, RegReadInt("WideMode", 0) == 1);
  if (IsReleaseMode()) Delete(40037);
  // Must be set before the refresh that follows, or ShowMenuBar would send nothing and the window
  // would start without its menu.
  g_started = true;
  UpdateMenuMarks();
}

const std::vector<MenuEntry>& LiveMenu() { return g_menu; }
const MenuEntry* FindMenuItem(int id) { return FindIn(g_menu, id); }

void UpdateMenuMarks() {
  bool full = platform::Current().IsFullscreen();
  Check(40002, full);
  Check(40003, !full);
  // Input counts as disabled only while no request runs (a script screen opened by a request
  // takes input even under the scripts' lock). Items grayed by LOADSAVEDISABLE stay gray.
  const bool inactive = InputInactive();
  bool save = SaveAllowed() && !inactive && !g_loadsave_disabled;
  for (int id : {40009, 40011}) Enable(id, save);
  // The quick save item follows the script's permission and the input lock but not
  // LOADSAVEDISABLE, unlike the two items above.
  Enable(40045, SaveAllowed() && !inactive);
  Check(40029, g_topmost);
  // The joystick's check follows the stored use, whoever changed it (the menu or the scripts' call).
  Check(40039, RegReadInt("JoyUse", 0) != 0);
  Enable(40048, NextChoice());
  Enable(40047, g_prev_choice);
  // The ids run in step with the values, so difficulty 2 checks 40020 and clears the other four.
  // The speed items below work the same way from 40023.
  for (int k = 0; k < 5; ++k) Check(40018 + k, k == MahjongDifficulty());
  for (int k = 0; k < 4; ++k) Check(40023 + k, k == MahjongSpeed());
  ShowMenuBar();
}

// ---- Commands ----
void SetMenuRequestSeam(const MenuRequestSeam& seam) { g_requests = seam; }

// A request is first offered for acceptance and posted only if the answer is exactly 1; any other
// answer drops it silently.
void PostMenuRequest(int code) {
  int accepted = g_requests.accept ? g_requests.accept(code) : AcceptRequest(code);
  if (accepted != 1) return;
  if (g_requests.post) g_requests.post(code);
  else PostRequest(code);
}

namespace {
void DoCommand(int id) {
  switch (id) {
    case 40009: PostMenuRequest(3); break;
    case 40011: PostMenuRequest(4); break;
    case 40010:
      // A load is not requested again while request 1 is already being served.
      if (CurrentRequestCode() != 1) PostMenuRequest(1);
      break;
    case 40012: PostMenuRequest(2); break;
    case 40007: CaptureScreen(); break;
    case 40039: ToggleJoystick(); break;
    case 40040: {
      int flag = RegReadInt("AbnormalMovieTerminateFlg", 0) ? 0 : 1;
      RegWriteInt("AbnormalMovieTerminateFlg", flag);
      Check(40040, flag != 0);
      ShowMenuBar();
      break;
    }
    case 40005: RunSpeedSettingsDialog(); break;
    case 40006: RunSoundSettingsDialog(); break;
    case 40038: RunVoiceSettingsDialog(); break;
    case 40035: RunFontSettingsDialog(); break;
    case 40034: ShowScreenOptions(); break;
    case 40041: ShowSupport(); break;
    case 40004:
      ShowPositionInTitle();  // development mode: the script position first
      ShowAbout();
      break;
    case 40017: ReturnToTitle(); break;
    case 40001: CloseWindowRequest(); break;
    case 40002:
      RequestFullScreen(true);
      UpdateMenuMarks();
      break;
    case 40003:
      RequestFullScreen(false);
      UpdateMenuMarks();
      break;
    case 40049: {
      // Any stored value other than 1 counts as off. The new value is stored before request 94 is
      // posted, so whoever serves the request can already read it.
      int wide = RegReadInt("WideMode", 0) == 1 ? 0 : 1;
      RegWriteInt("WideMode", wide);
      Check(40049, wide == 1);
      ShowMenuBar();
      PostMenuRequest(94);
      break;
    }
    case 40029:
      g_topmost = !g_topmost;
      RegWriteInt("TOPMOST", g_topmost ? 1 : 0);
      platform::Current().SetAlwaysOnTop(g_topmost);
      UpdateMenuMarks();
      break;
    case 40014: PlayCommand(3); break;
    case 40013: PlayCommand(2); break;
    case 40008: PlayCommand(4); break;
    case 40047: PostMenuRequest(97); break;
    case 40048: PostMenuRequest(96); break;
    case 40030:
      if (SettingInt("NOCONFIG", 0)) PostMenuRequest(99);
      break;
    case 40045: PostMenuRequest(6); break;
    case 40046: PostMenuRequest(5); break;
    case 40015: PageUpPress(); break;
    case 40018: case 40019: case 40020: case 40021: case 40022:
      SetMahjongDifficulty(id - 40018);
      // Reads the value back from the module, which clamps it, so the stored number matches the
      // one in use.
      RegWriteInt("NANIDO", MahjongDifficulty());
      UpdateMenuMarks();
      break;
    case 40023: case 40024: case 40025: case 40026:
      SetMahjongSpeed(id - 40023);
      RegWriteInt("GameSpeed", MahjongSpeed());
      UpdateMenuMarks();
      break;
    case 40028: OpenHelpFile(); break;
    case 40042: PostMenuRequest(98); break;
    case 40037: OpenDebugLog(); break;
    default: break;
  }
}
}  // namespace

void RunMenuCommand(int id) {
  const MenuEntry* e = FindMenuItem(id);
  if (!e || !e->enabled) return;  // a deleted or grayed item sends nothing
  DoCommand(id);
}

void MenuKeyDown(int key, uint32_t mods) {
  using namespace platform::key;
  // Relies on the codes of the function keys following each other from F1 on.
  const int F2 = F1 + 1, F3 = F1 + 2, F4 = F1 + 3, F5 = F1 + 4, F6 = F1 + 5, F7 = F1 + 6, F8 = F1 + 7, F9 = F1 + 8,
            F10 = F1 + 9, F11 = F1 + 10;
  // Every path in this block returns, so a key held with Alt never reaches the plain function keys
  // below: Alt+F2 does not also save.
  if (mods & platform::kModAlt) {
    if (key == F4) {
      CloseWindowRequest();
      return;
    }
    if (key == Return) {
      // Alt+Enter switches between the window and full screen.
      ToggleFullScreen();
      UpdateMenuMarks();
      return;
    }
    // Only the variants left after these tests have the named save and load commands on Alt+F2 and
    // Alt+F3.
    if (SettingInt("LARKMENU", 0) || SettingInt("BAYMENU", 0) || SettingInt("NOSAVEAS", 0) == 1) return;
    if (SettingInt("FENMENU", 0)) return;
    if (key == F2) PostMenuRequest(4);
    else if (key == F3) PostMenuRequest(2);
    return;
  }
  // Translates this variant's keys into the standard ones, once per press: F4 becomes F2 and
  // saves, F2 becomes F4 and switches the screen. F6 to F8 pass unchanged, and F10 and F12 end as
  // F10, which does nothing below.
  if (SettingInt("BAYMENU", 0)) {
    switch (key) {
      case F1 + 0: key = F12; break;
      case F1 + 1: key = F4; break;
      case F1 + 2: key = F9; break;
      case F1 + 3: key = F2; break;
      case F1 + 4: key = F3; break;
      case F1 + 8: PostMenuRequest(97); return;
      case F1 + 9: case F12: key = F10; break;
      default: break;
    }
  }
  if (key == 'C') {
    if (!IsReleaseMode()) PageTextCopy();
    return;
  }
  if (key == F1) OpenHelpFile();
  else if (key == F2) {
    // Keys do not pass through the menu items, so a grayed save item does not stop them; the
    // permission is checked here again.
    if (SaveAllowed()) PostMenuRequest(3);
  } else if (key == F3) PostMenuRequest(1);
  else if (key == F4) {
    ToggleFullScreen();
    UpdateMenuMarks();
  }
  else if (key == F5) {
    if (!CaptureDisabled()) CaptureScreen();
  } else if (key >= F6 && key <= F9) {
    if (FnDisabled()) return;
    if (key == F6) PlayCommand(3);
    else if (key == F7) PlayCommand(2);
    else if (key == F8) {
      // In the Lark menu F8 belongs to the backlog, which opens through a page-up key press, as
      // item 40015 does.
      if (SettingInt("LARKMENU", 0)) PageUpPress();
      else PlayCommand(4);
    } else if (SettingInt("NOCONFIG", 0)) PostMenuRequest(99);
  } else if (key == F11) {
    OpenEditorAtTitlePosition();
  } else if (key == F12) PostMenuRequest(98);
  (void)F10;
}

void CloseWindowRequest() {
  // The scripts ask the exit question themselves in this case. Nothing is saved or marked here,
  // since the game may go on.
  if (SettingInt("GUIEXITDLG", 0)) {
    PostMenuRequest(95);
    return;
  }
  // Settings and the orderly-end flag are written before the question, so they are already stored
  // when the quit function runs. A refusal takes the flag and WinStat back below.
  if (Hooks().save_window_settings) Hooks().save_window_settings();
  RegWriteText("AbnormalTerminateFlg", "0");
  if (ConfirmBox("%s", Cp("終了してよろしいですか？").c_str()) == 1) {
    g_quit(0);
    return;
  }
  // The game goes on: a later crash must still be detected.
  RegWriteText("AbnormalTerminateFlg", "1");
  RegWriteText("WinStat", "0");
}

// ---- Window placement ----
bool PlaceWindow(const platform::Rect& desktop, int client_width, int client_height, int* x, int* y) {
  // A stored position that puts the window mostly off the desktop is not used: the
  // desktop then chooses the place (and the stored full-screen state is dropped).
  int64_t left = *x, right_limit = int64_t(desktop.x) + desktop.w - client_width / 5;
  // On a desktop 1920 wide starting at 0, a 640-wide window is accepted from x -512 to 1792, so at
  // least a fifth of it stays visible. The 64-bit sums keep extreme stored values from
  // overflowing.
  if (left < int64_t(desktop.x) - int64_t(client_width) * 4 / 5 || left > right_limit) return false;
  int64_t top = *y, bottom_limit = int64_t(desktop.y) + desktop.h - client_height / 3;
  // The vertical position is corrected and not refused: for a 480-high window on a desktop 1080
  // high, -30 becomes 0 and 1000 becomes 920.
  if (top < desktop.y) top = desktop.y;
  if (top > bottom_limit) top = bottom_limit;
  *y = int(top);
  return true;
}

const WindowSettings& StoredWindowSettings() { return g_window; }
bool AlwaysOnTopState() { return g_topmost; }
// Changes the state and the window but not the user store, which gets the value from
// SaveWindowSettings. The guard avoids a refresh before the menu exists.
void SetAlwaysOnTopState(bool on) {
  g_topmost = on;
  platform::Current().SetAlwaysOnTop(on);
  if (g_started) UpdateMenuMarks();
}
void SetFullScreenRateAndBits(int rate, int bits) {
  g_window.fullscreen_rate = rate;
  g_window.fullscreen_bits = bits;
}

// ---- Flags and drops ----
bool PrevChoiceFlag() { return g_prev_choice; }
bool NextChoiceFlag() { return NextChoice(); }
int DropMode() { return g_drop_mode; }
const std::string& DroppedFileName() { return g_dropped; }
int MenuDifficulty() { return MahjongDifficulty(); }
int MenuGameSpeed() { return MahjongSpeed(); }
const std::string& LastMenuNotice() { return g_notice; }

void FileDropped(const std::string& path) {
  if (g_drop_mode == 0) return;  // the window does not accept files
  // A name that does not fit the 260-byte field is refused rather than cut to another path.
  if (path.size() >= 260) {
    // A refused drop also erases the name of the previous one, so a script never reads an old name
    // as the result of the new drop.
    g_dropped.clear();
    return;
  }
  g_dropped = path;
  if (!EndsWithNoCase(path, ".vks") && !EndsWithNoCase(path, ".txt")) {
    g_dropped.clear();
    return;
  }
  StartCompiler(path);
}

// ---- Screen capture ----
std::string CaptureFileName(const std::string& base, int year, int month, int day, int hour, int minute,
                            int second) {
  char parts[6][8];
  int v[6] = {year % 100, month, day, hour, minute, second};
  // Two digits each, with leading zeros: the year 2005 gives 05 and month 3 gives 03. The
  // remainder keeps the text within its small buffer.
  for (int k = 0; k < 6; ++k) std::snprintf(parts[k], sizeof parts[k], "%02d", v[k] % 100);
  std::string fmt = Cp("%s(%s年%s月%s日 %s時%s分%s秒).bmp");
  char out[512];
  std::snprintf(out, sizeof out, fmt.c_str(), base.c_str(), parts[0], parts[1], parts[2], parts[3], parts[4],
                parts[5]);
  return out;
}

bool WriteBmpFile(const Page* page, const std::string& utf8_path) {
  // Only pages with three bytes per pixel can be written, since the file has no palette.
  if (!page || page->is_8bit || !page->bits || page->width <= 0 || page->height <= 0) return false;
  // BMP rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes and takes 16.
  uint32_t row = uint32_t((3 * page->width + 3) / 4 * 4);
  uint32_t image = row * uint32_t(page->height);
  // Two headers of 14 and 40 bytes, the rows and two closing zero bytes. A 640 by 480 page has
  // rows of 1920 bytes and an image of 921600, which makes a file of 921656.
  uint32_t file_size = 14 + 40 + image + 2;
  uint8_t h[54] = {};
  // Writes the low byte first, as the format demands, whatever the byte order of the machine.
  auto put16 = [&](int at, uint32_t x) {
    h[at] = uint8_t(x);
    h[at + 1] = uint8_t(x >> 8);
  };
  auto put32 = [&](int at, uint32_t x) {
    put16(at, x & 0xFFFF);
    put16(at + 2, x >> 16);
  };
  h[0] = 'B';
  h[1] = 'M';
  put32(2, file_size);
  // The pixels start right after both headers. Fields not set here, such as compression and
  // resolution, stay 0 from the initialisation.
  put32(10, 54);
  put32(14, 40);
  put32(18, uint32_t(page->width));
  put32(22, uint32_t(page->height));  // positive: bottom-up rows
  put16(26, 1);
  put16(28, 24);
  put32(34, image);
  std::vector<uint8_t> bytes(h, h + sizeof h);
  bytes.reserve(file_size);
  // Starts as zeros and only the first 3 * width bytes are overwritten for each row, so the
  // padding stays 0.
  std::vector<uint8_t> line(row, 0);
  for (int y = page->height - 1; y >= 0; --y) {
    std::memcpy(line.data(), Row(page, y), size_t(3) * page->width);
    bytes.insert(bytes.end(), line.begin(), line.end());
  }
  bytes.push_back(0);
  bytes.push_back(0);
  // A capture under a name already taken replaces it whole or not at all.
  std::string why;
  if (WriteFileAtomically(utf8_path, bytes, &why)) return true;
  std::fprintf(stderr, "velkan: the screen capture was not written: %s\n", why.c_str());
  return false;
}

std::string CaptureScreen() {
  Page* page = FrontBuffer();
  if (!page || page->is_8bit) return "";
  std::string folder;
  // An empty stored folder counts as none, and the savedata folder below the working folder is
  // used.
  const bool stored = RegReadText("CapFolder", &folder) && !folder.empty();
  if (!stored) {
    char cwd[4096];
    folder = Utf8ToCp932(getcwd(cwd, sizeof cwd) ? cwd : ".") + "/savedata";
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // In development mode the window title serves as the base name, so it can hold characters unfit
  // for a file name; these are replaced below.
  std::string base = IsReleaseMode() ? SettingText("CAPTURE_NAME", "Capture_") : platform::Current().Title();
  // The base name must not reach into other folders.
  for (char& c : base)
    if (c == '/' || (unsigned char)c < 0x20) c = '_';
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  std::string name = CaptureFileName(base, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                                     tm.tm_sec);
  // The default folder is made so that the chooser opens in it; a stored one that is gone is
  // left to the chooser, which then opens in the working folder.
  if (!stored) mkdir(Cp932ToUtf8(folder).c_str(), 0755);
  PrepareForDialog();
  platform::FileChoice choice;
  choice.save = true;
  choice.title = Cp("画面の保存(キャプチャ)");
  choice.folder = folder;
  choice.file_name = name;
  choice.filter = "*.bmp";
  choice.filter_name = "BMP Files (*.BMP)";
  choice.extension = "bmp";
  char cwd[4096];
  // Remembered because the chooser may leave the process in another folder, which would break
  // relative paths used later.
  const std::string before = getcwd(cwd, sizeof cwd) ? cwd : "";
  std::string path;
  const bool chosen = platform::ChooseFile(choice, &path);
  if (!before.empty() && chdir(before.c_str()) != 0) DebugLog("working folder not restored");
  if (!chosen) return "";
  // The limit counts the bytes of the CP932 path, before its conversion to UTF-8 for the file
  // system.
  if (path.size() >= 192) {
    ErrorNotice("%s", Cp("ファイル名が長すぎます").c_str());
    return "";
  }
  const std::string utf8_path = Cp932ToUtf8(path);
  if (!WriteBmpFile(page, utf8_path)) {
    ErrorNotice("%s", Cp("エラーです").c_str());
    return "";
  }
  const size_t slash = path.find_last_of('/');
  // Remembers the chosen folder for next time: "/x/y/a.bmp" gives "/x/y", "/a.bmp" gives "/", and
  // a bare name keeps the folder offered. The temporary string lives until the call ends, so
  // passing its c_str() is valid.
  RegWriteText("CapFolder", slash == std::string::npos ? folder.c_str()
                            : slash == 0                 ? "/"
                                                         : path.substr(0, slash).c_str());
  return utf8_path;
}

// ---- The main window procedure ----
bool MainWindowProcedure(const WindowMessage& m, int32_t* result) {
  switch (m.kind) {
    case MessageKind::InitMenu: UpdateMenuMarks(); return true;
    // The compiler is checked on any timer message, but only the window's own timer is reported as
    // handled.
    case MessageKind::Timer: WatchCompiler(); return m.code == kWindowTimerId;
    case MessageKind::Private:
      if (m.code == kMsgCompileDone) {
        // Only in mode 2 does a finished compile end the run. The name is tested because it may
        // have been cleared while the compiler worked.
        if (g_drop_mode == 2 && !g_dropped.empty()) {
          EndAllThreads();
          CloseMovie();
        }
        return true;
      }
      if (m.code == kMsgClearDropped) {
        g_dropped.clear();
        return true;
      }
      if (m.code == kMsgQuitNow) {
        QuitNow();
        return true;
      }
      return false;
    case MessageKind::Platform: break;
  }
  const platform::Event& e = m.event;
  switch (e.type) {
    case platform::EventType::Close: CloseWindowRequest(); return true;
    // Unlike Close, this quits at once without asking the user.
    case platform::EventType::Terminate: g_quit(0); return true;
    case platform::EventType::KeyDown:
      MenuKeyDown(e.key, e.mods);
      return false;  // the input layer sees the key as well
    case platform::EventType::DropFile: FileDropped(e.text); return true;
    case platform::EventType::MenuCommand:
      RunMenuCommand(e.value);
      *result = 0;
      return true;
    default: return false;
  }
}

// Returns the menu to its state before StartMenu. The request callbacks and the quit function are
// kept, so they have to be replaced separately.
void ResetMenuState() {
  g_menu.clear();
  g_started = false;
  g_prev_choice = false;
  SetNextChoice(false);
  g_drop_mode = 0;
  g_dropped.clear();
  SetMahjongDifficulty(0);
  SetMahjongSpeed(1);
  g_window = WindowSettings{};
  g_topmost = false;
  g_loadsave_disabled = false;
  g_capture_applied = g_fn_applied = false;
  g_notice.clear();
  platform::SetMenuBar({});
}

void SetMenuQuitHook(void (*quit)(int status)) { g_quit = quit; }

void RegisterShellSystemCalls() {
  RegisterSystemCall(0x8FE5D6E7, call_next_choice_enable);
  RegisterSystemCall(0x45ACD4A7, call_next_choice_take);
  RegisterSystemCall(0xC68C011A, call_prev_choice_enable);
  RegisterSystemCall(0x86E933D1, call_prev_choice_take);
  RegisterSystemCall(0x42D7C922, call_drop_accept);
  RegisterSystemCall(0xC32E286F, call_drop_file_get);
  EngineHooks& h = Hooks();
  h.pump_messages = PumpWindowMessages;
  AddPassDeadline(WindowPumpDeadline);
  // The engine may call this before the menu has been built, hence the guard.
  h.update_menu_marks = [] {
    if (g_started) UpdateMenuMarks();
  };
  // A start-up function that is already installed is kept; the other hooks set here are replaced
  // without a test.
  if (!h.startup_window) h.startup_window = StartWindow;
  h.save_window_settings = SaveWindowSettings;
  RegisterWindowHandler(MainWindowProcedure);
  RegisterWindowHandler(InputProcedure);
  InstallWatchLineHooks();
}

}  // namespace vk
