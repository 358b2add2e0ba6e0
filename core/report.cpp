// Error reporting: the debug log, data root and message boxes (plain stderr boxes until the platform layer answers them).
#include "core/report.h"

#include <cstdarg>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <ctime>

namespace vk {
namespace {
RunMode g_mode = RunMode::Undecided;
std::string g_data_root;
void (*g_pause_hook)() = nullptr;
void (*g_cancel_hook)() = nullptr;

std::string Format(const char* format, va_list ap, size_t limit) {
  std::string s(limit + 1, '\0');
  int n = std::vsnprintf(s.data(), s.size(), format, ap);
  s.resize(n < 0 ? 0 : std::min<size_t>(size_t(n), limit));
  return s;
}
}  // namespace

RunMode GetRunMode() { return g_mode; }
void SetRunMode(RunMode mode) { g_mode = mode; }
void SetDataRoot(const std::string& root) { g_data_root = root; }
std::string DataPath(const char* name) { return g_data_root.empty() ? std::string(name) : g_data_root + "\\" + name; }
void SetPauseHook(void (*hook)()) { g_pause_hook = hook; }
void SetCancelHook(void (*hook)()) { g_cancel_hook = hook; }

void DebugLog(const char* text) {
  if (IsReleaseMode()) return;
  FILE* f = std::fopen(DataPath("debugout.log").c_str(), "ab");
  if (!f) return;
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  std::fprintf(f, "%02d%02d%02d_%02d%02d %s\r\n", tm.tm_year % 100, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, text);
  std::fclose(f);
}

int ScriptError(const char* format, ...) {
  if (IsReleaseMode()) return 1;
  va_list ap;
  va_start(ap, format);
  std::string text = Format(format, ap, 2047);
  va_end(ap);
  DebugLog(text.c_str());
  std::fprintf(stderr, "box: error \"\" \"%s\" -> retry\n", text.c_str());
  return 1;
}

#define VK_BOX(kind, answer)                       \
  va_list ap;                                      \
  va_start(ap, format);                            \
  std::string text = Format(format, ap, 1023);     \
  va_end(ap);                                      \
  std::fprintf(stderr, "box: %s \"\" \"%s\" -> %s\n", kind, text.c_str(), answer);

int ErrorBox(const char* format, ...) {
  VK_BOX("retrycancel", "retry");
  return 1;
}
void ErrorNotice(const char* format, ...) { VK_BOX("error", "ok"); }
void WarningNotice(const char* format, ...) { VK_BOX("warning", "ok"); }
void PlainNotice(const char* format, ...) { VK_BOX("ok", "ok"); }
int ConfirmBox(const char* format, ...) {
  VK_BOX("yesno", "yes");
  return 1;
}

}  // namespace vk
