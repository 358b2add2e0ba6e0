// Shared fixture of the console tests: a message window on a small page, scripts assembled from text, events recorded.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/assembler.h"
#include "core/machine.h"
#include "core/module.h"
#include "core/report.h"
#include "core/scheduler.h"
#include "core/syscall.h"
#include "core/syscall_internal.h"
#include "core/text.h"
#include "core/value.h"
#include "graphics/page.h"
#include "shell/settings.h"
#include "text/console.h"
#include "text/history.h"
#include "text/layout.h"
#include "text/text.h"

namespace vk::test {

inline std::string Cp(const std::string& utf8) { return Utf8ToCp932(utf8); }
inline std::string U8(const std::string& cp932) { return Cp932ToUtf8(cp932); }

// The assembly text in Run and in the tests spells this number out, so a change here must be made
// there too.
constexpr uint32_t kRecordCall = 0x7E570001;  // a test-only call: tag and the event's arguments

// One recorded event: its tag and arguments (strings as UTF-8).
struct Seen {
  std::string tag;
  std::vector<int32_t> ints;
  // Holds a single string; with several string arguments the last one read stays.
  std::string text;
};
// A static inside an inline function gives all files that include this header the same list. SetUp
// empties it; Run does not.
inline std::vector<Seen>& SeenEvents() {
  static std::vector<Seen> seen;
  return seen;
}

// Event handlers in assembly: each records its tag and arguments, then returns.
struct HandlerSpec {
  const char* tag;
  uint32_t hash;
  const char* args;  // 'i' integer, 's' string, one per argument
};
// The tag serves as event name, function name and assembly label at once, so it must be unique and
// valid as a label.
inline const std::vector<HandlerSpec>& Handlers() {
  static const std::vector<HandlerSpec> h = {
      {"open", kEventWindowOpen, "ii"},    {"close", kEventWindowClose, "ii"},
      {"name", kEventName, "s"},           {"clear", kEventPageClear, ""},
      {"line", kEventLine, "iiiiii"},      {"unread", kEventUnreadDropped, ""},
      {"newline", kEventNewLine, ""},      {"wait", kEventPageWait, ""},
      {"script", kEventScript, "s"},       {"graphic", kEventGraphic, "iiiiii"},
  };
  return h;
}

class ConsoleScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetSandboxMode(true);
    SetRunMode(RunMode::Release);
    ClearSettings();
    SetAntialiasMode(1);
    ResetGlyphCache("", 0, 0);
    FreeAllThreads();
    FreeAllEvents();
    FreeModules();
    ResetConsole();
    ClearLastConsoleError();
    RegisterTextSystemCalls();
    RegisterConsoleSystemCalls();
    RegisterSystemCall(kRecordCall, Record);
    SeenEvents().clear();
    page = CreatePage(320, 240, false, true, false);
    SetFrontBufferPage(page);
    // The area is 200 x 100 at (10, 20). With 20-pixel characters and a pitch of 25 it holds ten
    // characters a line and four lines, the numbers the tests rely on.
    TextStyle& s = Console().style;
    s.page = page->handle;
    s.left = 10;
    s.top = 20;
    s.area_width = 200;
    s.area_height = 100;
    // The pen is a separate position and does not follow the area, so it is put in the corner by
    // hand.
    s.x = s.left;
    s.y = s.top;
    main_ = CreateThread(0);
    SetCurrentThread(main_);
  }
  void TearDown() override {
    FreeAllThreads();
    FreeAllEvents();
    FreeModules();
    ResetConsole();
    SetFrontBufferPage(nullptr);
    FreeAllPages();
    ClearSettings();
    SetRunMode(RunMode::Undecided);
  }

  // Argument 0 is the value pushed last, so scripts push the tag after everything else.
  static void Record(int argc) {
    Seen s;
    s.tag = ArgText(0);
    for (int k = 1; k < argc; ++k) {
      if (ArgType(k) == kTypeString) s.text = U8(ArgText(k));
      else s.ints.push_back(ArgInt(k));
    }
    SeenEvents().push_back(s);
    ReturnInt(0);
  }

  // Assembles `body` as the main code (it must end with ret), adds the handlers and
  // registers them for their events; then runs the main thread to its end.
  void Run(const std::string& body, bool with_handlers = true) {
    // Threads, events and modules start afresh, but the console, the history and the recorded
    // events carry over. A test that calls Run twice sees both runs unless it clears them.
    FreeAllThreads();
    FreeAllEvents();
    FreeModules();
    main_ = CreateThread(0);
    SetCurrentThread(main_);
    std::string src = ".lines 100\n.entry main\n";
    for (const HandlerSpec& h : Handlers()) src += std::string(".function $h_") + h.tag + "@GLOBAL h_" + h.tag + "\n";
    src += "main:\n" + body + "\n";
    for (const HandlerSpec& h : Handlers()) {
      src += std::string("h_") + h.tag + ":\n";
      int n = int(std::string(h.args).size());
      // Argument k of a handler lies at _-(k + 2). Pushing from the last to the first and then the
      // tag hands them to Record in their original order: "ii" loads _-3, _-2, then the tag.
      for (int k = n - 1; k >= 0; --k)
        src += std::string("  load ") + (h.args[k] == 's' ? "str" : "int") + " _-" + std::to_string(k + 2) + "\n";
      src += std::string("  push_s \"") + h.tag + "\"\n  sys_void 0x7E570001 " + std::to_string(n + 1) + "\n  ret\n";
    }
    std::vector<uint8_t> image;
    std::string error;
    // A failed ASSERT leaves only Run; the calling test goes on to its own checks.
    ASSERT_TRUE(AssembleImage(src, &image, &error)) << error << "\n" << src;
    ScriptModule* m = LoadModuleFromMemory("test", image.data(), image.size());
    ASSERT_NE(m, nullptr);
    if (with_handlers)
      for (const HandlerSpec& h : Handlers()) {
        // The name must match the .function line built above, suffix included, or the lookup finds
        // nothing.
        CodeAddress a = FindFunction(NameHash(std::string("$h_") + h.tag + "@GLOBAL"));
        ASSERT_NE(a, nullptr);
        AddEvent(h.hash, a, false);
      }
    main_->frames[0].code = m->code_block;
    // The bound of 1000 passes keeps a script that never ends from hanging the test. An end counts
    // only in the outermost frame, and a thread that leaves state 0 stops the loop too.
    for (int k = 0; k < 1000 && FindThread(0); ++k) {
      RunThread(main_);
      if (main_->state != 0) break;
      if (main_->frame_index == 0 && GetRunResult() == kRunEnded) break;
    }
  }

  std::vector<std::string> Tags() const {
    std::vector<std::string> t;
    for (const Seen& s : SeenEvents()) t.push_back(s.tag);
    return t;
  }
  // Returns copies, and an empty list for a tag never seen, so check the count before indexing.
  std::vector<Seen> Of(const std::string& tag) const {
    std::vector<Seen> r;
    for (const Seen& s : SeenEvents())
      if (s.tag == tag) r.push_back(s);
    return r;
  }
  // The history's entries from the oldest, as UTF-8.
  static std::vector<std::string> Entries() {
    std::vector<std::string> all;
    // Entries are packed against the end of the buffer, each closed by its length in two bytes,
    // low byte first. The walk therefore runs backwards from the newest.
    int pos = kHistoryEnd;
    std::vector<int> starts;
    for (;;) {
      const uint8_t* h = HistoryBytes();
      if (pos < 3) break;
      int len = h[pos - 2] | (h[pos - 1] << 8);
      // The length covers the whole entry with its own two bytes, so less than 3 or more than what
      // lies before pos means there is no further entry.
      if (len < 3 || len > pos) break;
      pos -= len;
      // Found newest first; inserting at the front turns the order round.
      starts.insert(starts.begin(), pos);
    }
    for (int p : starts) {
      std::string_view text;
      int next = 0;
      if (HistoryEntryAt(p, &text, &next)) all.push_back(U8(std::string(text)));
    }
    return all;
  }

  Page* page = nullptr;
  ScriptThread* main_ = nullptr;
};

}  // namespace vk::test
