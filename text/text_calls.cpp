// The fontout system calls: per-thread style stacks, pen placement, colours, faces, anti-aliasing, font files and the
// glyph cache selection.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "core/hooks.h"
#include "core/machine.h"
#include "core/report.h"
#include "core/syscall.h"
#include "core/text.h"
#include "graphics/page.h"
#include "text/text.h"

namespace vk {
namespace {

std::string g_last_error;

// Reports a script's mistake: the UTF-8 message text becomes CP932; arguments are CP932 already.
void TextError(const char* utf8_format, ...) __attribute__((format(printf, 1, 2)));
void TextError(const char* utf8_format, ...) {
  va_list args;
  va_start(args, utf8_format);
  std::string text = FormatUtf8MessageV(1023, utf8_format, args);
  va_end(args);
  g_last_error = text;
  // Passed through "%s" so that a percent sign in a file name is not read as a format.
  ScriptError("%s", text.c_str());
}

// Pen arithmetic on script values wraps like the engine's 32-bit integers instead of overflowing.
int32_t Wrap(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }

// Gives 0, the handle for no page, while there is no front buffer.
uint32_t FrontHandle() {
  Page* front = FrontBuffer();
  return front ? front->handle : 0;
}

// The style belongs to the stack it is put on and is deleted by fontout_pop or FreeStyleStack.
TextStyle* NewDefaultStyle() {
  TextStyle* s = new TextStyle(DefaultTextStyle());
  s->page = FrontHandle();
  return s;
}

// The new top starts from the defaults, not from a copy of the style below.
void PushStyle(ScriptThread* t) {
  TextStyle* s = NewDefaultStyle();
  s->next = static_cast<TextStyle*>(t->text_list);
  t->text_list = s;
}

void call_fontout_antialias(int) {
  SetAntialiasMode(ArgInt(0));
  ReturnInt(0);
}

// Opened directly in the file system (CP932 name, '\' as the folder separator).
std::string HostPath(const char* cp932) {
  // Converted before the separators are replaced: in CP932 the byte 5C can also be the second half
  // of a character, and replacing it there would corrupt the name.
  std::string path = Cp932ToUtf8(cp932);
  for (char& ch : path)
    if (ch == '\\') ch = '/';
  return path;
}

bool Openable(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

// Tries the name as given, then below font/: "a\b.ttf" is looked for as "a/b.ttf" and
// "font/a/b.ttf". The script gets 0 either way; a missing file shows only in the reported error.
void call_load_font(int) {
  const char* name = ArgText(0);
  std::string path = HostPath(name);
  if (path.empty() || !Openable(path)) path = "font/" + HostPath(name);
  if (!Openable(path)) {
    TextError("load_font: ファイル[%s]が存在しません", name);
    ReturnInt(0);
    return;
  }
  RegisterFontFile(path);
  ReturnInt(0);
}

void call_fontout_push(int) {
  PushStyle(CurrentThread());
  ReturnInt(0);
}

// Popping an empty stack does nothing. After the last style is gone, CurrentThreadStyle creates a
// new default on next use.
void call_fontout_pop(int) {
  ScriptThread* t = CurrentThread();
  if (TextStyle* top = static_cast<TextStyle*>(t->text_list)) {
    t->text_list = top->next;
    delete top;
  }
  ReturnInt(0);
}

void call_fontout_locate(int) {
  TextStyle& s = CurrentThreadStyle();
  uint32_t page = uint32_t(ArgInt(0));
  s.x = ArgInt(1);
  s.y = ArgInt(2);
  // The pen has already moved by now, so a bad handle changes only the page, which falls back to
  // the front buffer.
  if (IsLivePage(page)) {
    s.page = page;
  } else {
    TextError("fontout_locate: 出力先ページが存在しません");
    s.page = FrontHandle();
  }
  ReturnInt(0);
}

void call_fontout_color(int argc) {
  TextStyle& s = CurrentThreadStyle();
  s.color = ArgInt(0);
  // Leaving out the effect switches off the previous one rather than keeping it.
  s.effect = argc >= 2 ? ArgInt(1) : -1;
  ReturnInt(0);
}

void call_fontout_font(int argc) {
  TextStyle& s = CurrentThreadStyle();
  SetStyleFace(s, ArgText(0));
  // Omitted values follow the height: 24 alone gives width 12 and pitch 30.
  s.height = argc >= 2 ? ArgInt(1) : 20;
  s.width = argc >= 3 ? ArgInt(2) : s.height / 2;
  s.line_pitch = argc >= 4 ? ArgInt(3) : Wrap(int64_t(s.height) * 5 / 4);
  s.fill_to_edge = argc >= 5 ? ArgInt(4) : 0;
  // Must come after face, height and width are set, as it compares all three with the loaded
  // cache.
  s.cache_valid = ComputeCacheValid(s);
  ReturnInt(0);
}

void call_fontout(int argc) {
  TextStyle& s = CurrentThreadStyle();
  std::string text = ArgText(0);
  // Looked up on every call, because the page may have been released since fontout_locate accepted
  // it.
  Page* page = LookupPage(s.page);
  if (!page) {
    TextError("fontout: 出力先ページが存在しません");
    ReturnInt(0);
    return;
  }
  Rect changed;
  if (argc >= 3) {
    const int32_t box_w = ArgInt(1), box_h = ArgInt(2);
    const int32_t align = argc >= 4 ? ArgInt(3) : 0;
    const int32_t measured = MeasureText(s, text, false);
    const int32_t old_y = s.y;
    // With x = 10, a box of 200 and text of 120, -2 aligns right at 90, -1 stays at 10 and any
    // other value centres at 50.
    if (align == -2)
      s.x = Wrap(int64_t(s.x) + box_w - measured);
    else if (align != -1)
      s.x = Wrap(s.x + (int64_t(box_w) - measured) / 2);
    s.y = Wrap(s.y + (int64_t(box_h) - s.height) / 2);
    s.x = Wrap(int64_t(s.x) + RenderText(s, page, text, &changed));
    // The vertical centring lasts for this line only, while x stays at the end of the text so that
    // the next call continues there.
    s.y = old_y;
  } else {
    s.x = Wrap(int64_t(s.x) + RenderText(s, page, text, &changed));
  }
  ReturnInt(0);
}

// Leaves cache_valid in existing styles alone. Since fontout_font computes that flag, a script
// selects the cache first and the font afterwards to have its glyphs used.
void call_fontout_cache(int) {
  SelectGlyphCache(ArgText(0), ArgInt(1), ArgInt(2));
  ReturnInt(0);
}

}  // namespace

// The reference is valid only until this style is popped or the thread's stack is freed.
TextStyle& CurrentThreadStyle() {
  ScriptThread* t = CurrentThread();
  if (!t->text_list) PushStyle(t);
  return *static_cast<TextStyle*>(t->text_list);
}

void FreeStyleStack(void* text_list) {
  TextStyle* s = static_cast<TextStyle*>(text_list);
  while (s) {
    // Read before the delete, since the link lives inside the record being freed.
    TextStyle* next = s->next;
    delete s;
    s = next;
  }
}

const std::string& LastTextError() { return g_last_error; }
void ClearLastTextError() { g_last_error.clear(); }

void RegisterTextSystemCalls() {
  RegisterSystemCall(0x7D8B2C41, call_fontout_antialias);
  RegisterSystemCall(0x877445CE, call_load_font);
  RegisterSystemCall(0xB75C3B5F, call_fontout_push);
  RegisterSystemCall(0x9A661709, call_fontout_pop);
  RegisterSystemCall(0x57F6310D, call_fontout_locate);
  RegisterSystemCall(0x90816C6E, call_fontout_color);
  RegisterSystemCall(0xE186D19A, call_fontout_font);
  RegisterSystemCall(0x35A89417, call_fontout);
  RegisterSystemCall(0x098399F2, call_fontout_cache);
  // Through these hooks the engine reaches cache saving, cache building, style cleanup and font
  // removal; they take effect only once this function has run.
  EngineHooks& h = Hooks();
  h.store_glyph_cache = FlushGlyphCache;
  h.startup_glyph_caches = BuildGlyphCacheFiles;
  h.free_thread_text = FreeStyleStack;
  h.remove_fonts = RemoveRegisteredFonts;
}

}  // namespace vk
