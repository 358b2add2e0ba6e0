// Graphics error reporting and the out-of-memory end.
#include "graphics/gfx_report.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "core/report.h"
#include "core/text.h"

namespace vk {
namespace {
// Turns a UTF-8 format and its arguments into one message, keeps that text in g_last and passes it
// to ScriptError.
std::string g_last;
}

int GraphicsError(const char* utf8_format, ...) {
  va_list ap;
  va_start(ap, utf8_format);
  std::string text = FormatUtf8MessageV(2047, utf8_format, ap);
  va_end(ap);
  g_last = text;
  // The finished text goes in through "%s", so a percent sign in a file name is not read as a
  // directive.
  return ScriptError("%s", text.c_str());
}

const std::string& LastGraphicsError() { return g_last; }
void ClearLastGraphicsError() { g_last.clear(); }

void OutOfMemory(const char* caption) {
  ErrorNotice("%s", Utf8ToCp932("メモリ容量が不足しています。処理を中断します。").c_str());
  std::fprintf(stderr, "%s: out of memory\n", caption);
  std::_Exit(-1);
}

}  // namespace vk
