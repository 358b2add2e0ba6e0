// Save slots, quick saves, named saves and the request check that runs the menu's save and load requests.
#include "savedata/saveload.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/hooks.h"
#include "core/machine.h"
#include "core/report.h"
#include "core/scheduler.h"
#include "core/text.h"
#include "input/input.h"
#include "savedata/savedata.h"
#include "shell/settings.h"
#include "sound/movie.h"

namespace vk {
namespace {

// Request state.
int g_pending_request = 0;
int g_current_request = 0;
int g_open_screen = 0;
bool g_close_screen_wanted = false;
bool g_just_loaded = false;
// The choice list set aside while a script screen is open.
void* g_set_aside_choices = nullptr;
bool g_choices_set_aside = false;

FileChooser g_chooser = nullptr;

constexpr uint32_t kCloseScreenEvent = 0x42629F01;

std::string Cp(const char* utf8) { return Utf8ToCp932(utf8); }

// Values of the user settings store (the settings dialog's owner plugs itself in).
int UserInt(const char* name, int fallback) {
  if (Hooks().user_setting) return Hooks().user_setting(name);
  return RegReadInt(name, fallback);
}
void SetUserInt(const char* name, int value) {
  if (Hooks().set_user_setting)
    Hooks().set_user_setting(name, value);
  else
    RegWriteInt(name, value);
}
int QuickNum() { return UserInt("QuickNum", 0); }

// The first bytes of a file (up to n); false when it cannot be opened.
bool ReadHead(const std::string& engine_path, size_t n, std::string* out) {
  FILE* f = std::fopen(HostPath(DataPath(engine_path.c_str())).c_str(), "rb");
  if (!f) return false;
  out->assign(n, '\0');
  size_t got = std::fread(out->data(), 1, n, f);
  std::fclose(f);
  out->resize(got);
  return true;
}
bool FileOpens(const std::string& engine_path) {
  std::string head;
  return ReadHead(engine_path, 0, &head);
}
bool HasSignature(const std::string& head) {
  return head.size() >= 16 && std::memcmp(head.data(), kSaveSignature, 16) == 0;
}

// A save file can be written only once a save point took a snapshot: a file without one
// cannot be loaded, and writing it would replace a good save with a useless one.
// The system data is stored after the attempt all the same, as after every save.
bool Write(const std::string& path) {
  if (SnapshotCount(2) < 1) {
    DebugLog(("no save point yet: " + path + " not written").c_str());
    StoreSystemData();
    return false;
  }
  return WriteSaveFile(path.c_str());
}

// Every load path: the file becomes the load path and the run stops with a load pending.
void RequestLoad(const std::string& path) {
  SetPendingLoadFile(path);
  SetRunResult(kRunLoad);
  g_just_loaded = true;
}

// The menu's save items follow whether a request runs (input counts as disabled only while none does).
void SetCurrentRequestCode(int code) {
  if (code == g_current_request) return;
  g_current_request = code;
  if (Hooks().update_menu_marks) Hooks().update_menu_marks();
}

void RaiseNoArgs(uint32_t hash) {
  if (CurrentThread()) RaiseEvent(hash, 0, 1);
}

void ReleaseSetAsideChoices() {
  if (g_set_aside_choices && Hooks().free_thread_choices) Hooks().free_thread_choices(g_set_aside_choices);
  g_set_aside_choices = nullptr;
  g_choices_set_aside = false;
}
}  // namespace

// ---- Slots ----

std::string QuickPath(int k) {
  char name[64];
  std::snprintf(name, sizeof name, "savedata\\velkan_quick%d.sav", k);
  return name;
}

std::string SlotPath(int slot) {
  if (slot < 0 || slot == kLastSlot) return "savedata\\velkan_last.sav";
  if (slot >= 10000) {
    // The remainder keeps the sign of the dividend, as the slot numbers always had it.
    int64_t k = (int64_t(QuickNum()) + 10011 - int64_t(slot)) % 8;
    return QuickPath(int(k));
  }
  char name[64];
  std::snprintf(name, sizeof name, "savedata\\velkan_%04d.sav", slot);
  return name;
}

std::string SlotTitle(int slot) {
  std::string head;
  if (!ReadHead(SlotPath(slot), 144, &head) || !HasSignature(head) || head.size() < 144) return "";
  return GetTextField(reinterpret_cast<const uint8_t*>(head.data()) + save_header::kTitle, 128);
}

std::string SlotDate(int slot) {
  std::string path = SlotPath(slot), head;
  if (!ReadHead(path, 16, &head) || !HasSignature(head)) return "";
  struct stat st;
  if (stat(HostPath(DataPath(path.c_str())).c_str(), &st) != 0) return "";
  time_t t = st.st_mtime;
  struct tm tm;
  if (!localtime_r(&t, &tm)) return "";
  char text[64];
  std::snprintf(text, sizeof text, "%02d/%02d/%02d %02d:%02d:%02d", tm.tm_year % 100, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

// ---- Saving and loading ----

bool JustLoaded() { return g_just_loaded; }

bool SaveSlot(int slot) {
  if (!SaveAllowed()) return false;
  bool last = slot < 0 || slot == kLastSlot;
  bool wrote = false;
  if (!last || !g_just_loaded) wrote = Write(SlotPath(slot));
  g_just_loaded = false;
  return wrote;
}

bool LoadSlot(int slot) {
  std::string path = SlotPath(slot);
  if (!FileOpens(path)) return false;
  RequestLoad(path);
  SetSaveAllowed(true);
  SetSnapshotEnabled(true);
  g_open_screen = 0;
  SetCurrentRequestCode(0);
  ReleaseSetAsideChoices();
  CloseMovie();
  return true;
}

void QuickSave() {
  if (UserInt("QuicksaveFailsafe", SettingInt("QUICKSAVE_FAILSAFE", 0)) != 0 &&
      !ConfirmBox("%s", Cp("クイックセーブします。よろしいですか？").c_str()))
    return;
  int k = (QuickNum() + 1) % 8;
  if (k < 0) k += 8;
  bool ok = Write(QuickPath(k));
  g_just_loaded = false;
  // A failed write was reported; the quick number stays on the last good file.
  if (!ok) return;
  SetUserInt("QuickNum", k);
  PlainNotice("%s", Cp("クイックセーブしました").c_str());
}

bool QuickLoad() {
  std::string path = QuickPath(QuickNum());
  if (UserInt("QuickloadFailsafe", SettingInt("QUICKLOAD_FAILSAFE", 2)) != 0 &&
      !ConfirmBox("%s", Cp("クイックロードします。よろしいですか？").c_str()))
    return false;
  std::string head;
  if (!ReadHead(path, 16, &head)) {
    PlainNotice("%s", Cp("クイックセーブされていません").c_str());
    return false;
  }
  if (!HasSignature(head)) {
    PlainNotice("%s", Cp("ロードに失敗しました").c_str());
    return false;
  }
  RequestLoad(path);
  return true;
}

// ---- Named files ----

void SetFileChooser(FileChooser chooser) { g_chooser = chooser; }

namespace {
// The characters that cannot stand in a file name and their full-width forms.
constexpr char kPlain[] = "\\/:,;*?'<>|";
const char* const kWide[] = {"￥", "／", "：", "，", "；", "＊", "？", "”", "＜", "＞", "｜"};

std::string ReplaceUnsafe(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    size_t n = CharLength(s, i);
    // A lead byte before a byte that cannot end a double-byte character stands alone, so
    // that the byte after it ("\xFB/") is still looked at: it could be a separator.
    if (n == 2 && static_cast<unsigned char>(s[i + 1]) < 0x40) n = 1;
    const char* hit = n == 1 ? std::strchr(kPlain, s[i]) : nullptr;
    if (hit && *hit)
      out += Cp(kWide[hit - kPlain]);
    else
      out.append(s.substr(i, n));
    i += n;
  }
  return out;
}
}  // namespace

std::string SuggestedSaveName(std::string_view title, int year, int month, int day, int hour, int minute) {
  char date[64];
  std::snprintf(date, sizeof date, "%02d", year % 100);
  std::string name(title);
  auto two = [](int v) {
    char b[16];
    std::snprintf(b, sizeof b, "%02d", v);
    return std::string(b);
  };
  name += Cp("（") + date + Cp("年") + two(month) + Cp("月") + two(day) + Cp("日 ") + two(hour) + Cp("時") +
          two(minute) + Cp("分）") + ".sav";
  return ReplaceUnsafe(name);
}

std::string NamedSavePath(std::string_view name) {
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F) return "";
  // Separators and the other unusable characters become their full-width forms, so the
  // name can only ever name a file directly inside the savedata folder.
  std::string safe = ReplaceUnsafe(name);
  while (!safe.empty() && safe.back() == ' ') safe.pop_back();
  if (safe.empty() || safe == "." || safe == "..") return "";
  if (safe.size() < 4 || CompareTextNoCase(safe.substr(safe.size() - 4), ".sav") != 0) safe += ".sav";
  std::string path = "savedata\\" + safe;
  if (HostPath(DataPath(path.c_str())).size() >= kMaxNamedPathBytes) return "";
  return path;
}

namespace {
// Shows the file dialog; the engine path of the chosen file, or "" (reported) when there is none.
// A chooser set by SetFileChooser names a file inside the savedata folder; the engine's own
// dialog gives the full path of the file the player picked.
std::string ChooseFile(bool save) {
  std::string suggested;
  if (save) {
    time_t now = std::time(nullptr);
    struct tm tm {};
    localtime_r(&now, &tm);
    suggested = SuggestedSaveName(SaveTitle(), tm.tm_year, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min);
  }
  std::string name;
  const int r = g_chooser ? g_chooser(save, suggested, &name) : ChooseNamedFile(save, suggested, &name);
  if (Hooks().reset_input) Hooks().reset_input();
  if (r == 1) return "";
  if (r == 3) {
    ErrorNotice("%s", Cp("ファイル名が長すぎます").c_str());
    return "";
  }
  if (r != 0) {
    ErrorNotice("%s", Cp("エラーです").c_str());
    return "";
  }
  if (!g_chooser) return name;
  std::string path = NamedSavePath(name);
  if (path.empty()) ErrorNotice("%s", Cp("ファイル名が長すぎます").c_str());
  return path;
}
}  // namespace

int SaveNamed() {
  std::string path = ChooseFile(true);
  if (path.empty()) return -1;
  bool ok = Write(path);
  g_just_loaded = false;
  return ok ? 0 : -1;
}

int LoadNamed() {
  std::string path = ChooseFile(false);
  if (path.empty()) return -1;
  std::string head;
  if (!ReadHead(path, 16, &head) || !HasSignature(head)) return -1;
  RequestLoad(path);
  return 0;
}

// ---- Requests ----

int CurrentRequest() { return g_current_request; }
int OpenScreen() { return g_open_screen; }
int PendingRequest() { return g_pending_request; }

void PostRequest(int code) {
  // The script's lock of the system commands holds only while no request runs.
  bool locked = InputDisabled() && g_current_request == 0;
  if ((code >= 92 && code <= 95) || !locked) g_pending_request = code;
}

int AcceptRequest(int code) {
  if (code == g_open_screen) return 0;
  g_close_screen_wanted = true;
  return 1;
}

int CheckRequests() {
  if (g_close_screen_wanted) {
    if (g_open_screen != 0) RaiseNoArgs(kCloseScreenEvent);
    g_close_screen_wanted = false;
  }
  if (g_open_screen != 0) return 0;
  int code = g_pending_request;
  if (code == 0) return 0;
  // The request counts as running while it executes (input reads through dialogs).
  g_pending_request = 0;
  SetCurrentRequestCode(code);
  bool load = false;
  switch (code) {
    case 1: RaiseNoArgs(0xAAF02220); break;
    case 2: load = LoadNamed() == 0; break;
    case 3: RaiseNoArgs(0x7CE76169); break;
    case 4: SaveNamed(); break;
    case 5: load = QuickLoad(); break;
    case 6: QuickSave(); break;
    case 92: RaiseNoArgs(0x57B19BF8); break;
    case 93: RaiseNoArgs(0xAD050BFF); break;
    case 94:
      if (CurrentThread()) {
        PushInt(UserInt("WideMode", 0));
        RaiseEvent(0xEDF9F4F1, 1, 1);
      }
      break;
    case 95: RaiseNoArgs(0x4A6BF175); break;
    case 96: RaiseNoArgs(0x5CF65741); break;
    case 97: RaiseNoArgs(0x2BF167D7); break;
    case 98: RaiseNoArgs(0xCA908215); break;
    case 99: RaiseNoArgs(0x24B05F59); break;
    default: break;
  }
  if (load) {
    SetCurrentRequestCode(0);
    return kRunLoad;
  }
  return 0;
}

void ResetRequests() {
  g_pending_request = 0;
  g_current_request = 0;
  g_open_screen = 0;
  g_close_screen_wanted = false;
  ReleaseSetAsideChoices();
}

// ---- Script screens ----

void EnterSystemScreen() {
  g_open_screen = g_current_request <= 1 ? 1 : g_current_request;
  HideMovieWindow();  // the screen must not be covered
  ScriptThread* t = CurrentThread();
  if (!t) return;
  if (g_choices_set_aside) {
    // Entered twice: the first list stays set aside, the screen's own list goes.
    if (t->choice_list && Hooks().free_thread_choices) Hooks().free_thread_choices(t->choice_list);
  } else {
    g_set_aside_choices = t->choice_list;
    g_choices_set_aside = true;
  }
  t->choice_list = nullptr;
}

void LeaveSystemScreen() {
  g_open_screen = 0;
  SetCurrentRequestCode(0);
  ShowMovieWindow();
  ScriptThread* t = CurrentThread();
  if (!t || !g_choices_set_aside) return;
  if (t->choice_list && Hooks().free_thread_choices) Hooks().free_thread_choices(t->choice_list);
  t->choice_list = g_set_aside_choices;
  g_set_aside_choices = nullptr;
  g_choices_set_aside = false;
}

}  // namespace vk
