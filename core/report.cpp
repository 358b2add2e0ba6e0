// Error reporting: script errors with their position, the dated debug log, the data root, the engine's
// message boxes and the error text on the clipboard.
#include "core/report.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "core/durable_file.h"
#include "core/text.h"
#include "platform/platform.h"

namespace vk {
namespace {

constexpr size_t kComposedLimit = 2047;   // the composed format of a script error
constexpr size_t kLogLimit = 2051;        // the text of one debug log line
constexpr size_t kBoxLimit = 1023;        // the text of a box
constexpr size_t kCaptionLimit = 259;     // the caption (the main window's title)
constexpr size_t kClipboardLimit = 4096;  // old text + error text must stay below this

RunMode g_mode = RunMode::Undecided;
std::string g_data_root;
void (*g_pause_hook)() = nullptr;
void (*g_cancel_hook)() = nullptr;
ScriptPositionHook g_position_hook;
std::function<void()> g_watch_hook;
std::function<void(const std::vector<ScriptPosition>&)> g_editor_hook;
bool g_auto_open = true;
bool g_clip_append = false;
bool g_log_mirror = false;
std::mutex g_log_mutex;
bool g_log_failed = false;  // the first failed log line was reported

// A format cut short may end inside a conversion ("%-5"); that piece is dropped
// so that the cut format never asks for something it does not finish.
void DropUnfinishedDirective(std::string* format) {
  const std::string& f = *format;
  size_t i = 0;
  while (i < f.size()) {
    if (f[i] != '%') {
      i += CharLength(f, i);
      continue;
    }
    if (i + 1 < f.size() && f[i + 1] == '%') {
      i += 2;
      continue;
    }
    size_t j = i + 1;
    while (j < f.size() && std::string_view("-+ #0123456789.*hlLqjzt'").find(f[j]) != std::string_view::npos) ++j;
    if (j >= f.size()) {
      format->resize(i);
      return;
    }
    i = j + 1;
  }
}

std::string FormatV(const char* format, va_list ap, size_t limit) {
  // Room for one byte past the limit (and the NUL), so that the cut below can see whether the
  // limit falls inside a double-byte character.
  std::string s(limit + 2, '\0');
  va_list copy;
  va_copy(copy, ap);
  int n = std::vsnprintf(s.data(), s.size(), format, copy);
  va_end(copy);
  if (n < 0) return std::string();
  s.resize(std::min(size_t(n), limit + 1));
  // vsnprintf cuts bytewise; the cut must not leave half a character.
  CutText(&s, limit);
  return s;
}

std::string FormatBox(const char* format, va_list ap) { return FormatV(format, ap, kBoxLimit); }

// The file name used to open a path given in the engine's own (backslash) form.
std::string HostName(const std::string& cp932) {
  std::string out = cp932;
  for (size_t i = 0; i < out.size();) {
    size_t len = CharLength(out, i);
    if (len == 1 && out[i] == '\\') out[i] = '/';
    i += len;
  }
  return out;
}

void CopyErrorText(const std::string& text) {
  platform::Backend& p = platform::Current();
  std::string next = text;
  if (g_clip_append) {
    std::string old;
    if (!p.GetClipboard(&old)) old.clear();
    CutText(&old, kClipboardLimit - 1);
    if (old.size() + text.size() < kClipboardLimit) next = old + text;
  }
  p.SetClipboard(next);  // a clipboard that cannot be filled leaves the box to be shown as usual
  g_clip_append = false;
}

platform::BoxAnswer ShowBox(platform::BoxButtons buttons, platform::BoxIcon icon, const std::string& text, bool pause,
                            bool clipboard, const std::string* own_caption = nullptr) {
  platform::Backend& p = platform::Current();
  p.RaiseWindow();
  if (pause && g_pause_hook) g_pause_hook();
  if (clipboard) CopyErrorText(text);
  std::string caption = own_caption ? *own_caption : p.Title();
  CutText(&caption, kCaptionLimit);
  return p.MessageBox(buttons, icon, caption, text);
}

int RetryCancel(const std::string& text, bool pause) {
  platform::BoxAnswer a = ShowBox(platform::BoxButtons::RetryCancel, platform::BoxIcon::Error, text, pause, true);
  if (a == platform::BoxAnswer::Retry) return 1;
  if (g_cancel_hook) g_cancel_hook();
  std::fflush(nullptr);
  std::exit(255);
}

}  // namespace

std::string FormatUtf8MessageV(size_t limit, const char* utf8_format, va_list args) {
  return FormatV(Utf8ToCp932(utf8_format).c_str(), args, limit);
}

std::string FormatUtf8Message(size_t limit, const char* utf8_format, ...) {
  va_list ap;
  va_start(ap, utf8_format);
  std::string text = FormatUtf8MessageV(limit, utf8_format, ap);
  va_end(ap);
  return text;
}

void CutText(std::string* text, size_t limit) {
  if (text->size() <= limit) return;
  size_t i = 0;
  while (i < limit) {
    size_t len = CharLength(*text, i);
    if (i + len > limit) break;
    i += len;
  }
  text->resize(i);
}

RunMode GetRunMode() { return g_mode; }
void SetRunMode(RunMode mode) { g_mode = mode; }
void SetDataRoot(const std::string& root) { g_data_root = root; }
std::string DataPath(const char* name) {
  // A full path (a file the player chose in a file dialog) is already where it is.
  if (g_data_root.empty() || name[0] == '/') return name;
  return g_data_root + "\\" + name;
}
void SetPauseHook(void (*hook)()) { g_pause_hook = hook; }
void RunPauseHook() {
  if (g_pause_hook) g_pause_hook();
}
void SetCancelHook(void (*hook)()) { g_cancel_hook = hook; }
void SetScriptPositionHook(ScriptPositionHook hook) { g_position_hook = std::move(hook); }
void SetWatchLineHook(std::function<void()> hook) { g_watch_hook = std::move(hook); }
void SetErrorEditorHook(std::function<void(const std::vector<ScriptPosition>&)> hook) {
  g_editor_hook = std::move(hook);
}
void SetAutoOpenErrorLine(bool on) { g_auto_open = on; }
bool AutoOpenErrorLine() { return g_auto_open; }
void SetLogMirror(bool on) { g_log_mirror = on; }
bool ClipboardAppendFlag() { return g_clip_append; }

int TextToClipboard(const char* text) {
  if (!platform::Current().SetClipboard(text ? text : "")) return -1;
  g_clip_append = true;
  return 0;
}

std::string DebugLogLine(const char* text, int year, int month, int day, int hour, int minute) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%02d%02d%02d_%02d%02d ", year % 100, month % 100, day % 100, hour % 100,
                minute % 100);
  std::string body = text ? text : "";
  CutText(&body, kLogLimit);
  return stamp + body;
}

void DebugLog(const char* text) {
  if (IsReleaseMode()) return;
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  std::string line = DebugLogLine(text, tm.tm_year, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min);
  std::lock_guard lock(g_log_mutex);
  if (g_log_mirror) {
    std::string mirror = "log: " + Cp932ToUtf8(line) + "\n";
    std::fwrite(mirror.data(), 1, mirror.size(), stderr);
  }
  std::string out;
  out.reserve(line.size() + 2);
  for (char c : line) {
    if (c == '\n') out += '\r';  // the log is a text file with CR LF line ends throughout
    out += c;
  }
  out += "\r\n";
  // Opened and closed for every line, so the log survives a crash up to its last line; a line that does not
  // fit is taken back whole. The log cannot report its own failure, so the first one goes to stderr.
  std::string why;
  if (!AppendToFile(HostName(DataPath("debugout.log")), out.data(), out.size(), &why) && !g_log_failed) {
    g_log_failed = true;
    std::fprintf(stderr, "velkan: the debug log could not be written: %s\n", why.c_str());
  }
}

void OpenDebugLog() {
  if (g_pause_hook) g_pause_hook();  // the window leaves full-screen mode first
  platform::Current().OpenWithDesktop(HostName(DataPath("debugout.log")));
}

std::string ComposeErrorFormat(const std::vector<ScriptPosition>& frames, const char* format) {
  std::string out;
  size_t n = frames.size();
  if (n > 0) {
    size_t first = n > 4 ? n - 4 : 0;
    for (size_t i = first; i < n; ++i) {
      if (i > first) out += '.';
      // The file name becomes part of a format: a '%' in it must stay a '%'.
      for (char c : frames[i].file) {
        out += c;
        if (c == '%') out += '%';
      }
      out += '(' + std::to_string(frames[i].line) + ')';
    }
    out += n >= 4 ? " : \n" : " : ";
  }
  out += format ? format : "";
  CutText(&out, kComposedLimit);
  DropUnfinishedDirective(&out);
  return out;
}

int ScriptErrorV(const char* format, va_list args) {
  if (IsReleaseMode()) return 0;
  if (g_watch_hook) g_watch_hook();
  std::vector<ScriptPosition> frames;
  bool located = g_position_hook && g_position_hook(&frames) && !frames.empty();
  if (!located) frames.clear();
  if (located && g_auto_open && g_editor_hook) g_editor_hook(frames);
  std::string composed = ComposeErrorFormat(frames, format);
  std::string text = FormatV(composed.c_str(), args, kLogLimit);
  DebugLog(text.c_str());
  if (g_pause_hook) g_pause_hook();
  CutText(&text, kBoxLimit);
  return RetryCancel(text, false);
}

int ScriptError(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int r = ScriptErrorV(format, ap);
  va_end(ap);
  return r;
}

int ErrorBox(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string text = FormatBox(format, ap);
  va_end(ap);
  return RetryCancel(text, true);
}

void ErrorNotice(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string text = FormatBox(format, ap);
  va_end(ap);
  ShowBox(platform::BoxButtons::Ok, platform::BoxIcon::Error, text, true, true);
}

void WarningNotice(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string text = FormatBox(format, ap);
  va_end(ap);
  ShowBox(platform::BoxButtons::Ok, platform::BoxIcon::Warning, text, false, true);
}

void PlainNotice(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string text = FormatBox(format, ap);
  va_end(ap);
  ShowBox(platform::BoxButtons::Ok, platform::BoxIcon::None, text, false, false);
}

void InfoNotice(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string text = FormatBox(format, ap);
  va_end(ap);
  ShowBox(platform::BoxButtons::Ok, platform::BoxIcon::Info, text, false, false);
}

void CaptionedErrorNotice(const std::string& caption, const std::string& text) {
  std::string shown = text;
  CutText(&shown, kBoxLimit);
  ShowBox(platform::BoxButtons::Ok, platform::BoxIcon::Error, shown, true, true, &caption);
}

int ConfirmBox(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string text = FormatBox(format, ap);
  va_end(ap);
  return ShowBox(platform::BoxButtons::YesNo, platform::BoxIcon::Question, text, false, false) ==
                 platform::BoxAnswer::Yes
             ? 1
             : 0;
}

}  // namespace vk
