// Fuzz target: story text, console commands and damaged histories through the message layout and the back log.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/machine.h"
#include "core/report.h"
#include "core/scheduler.h"
#include "graphics/page.h"
#include "text/console.h"
#include "text/history.h"
#include "text/layout.h"
#include "text/text.h"
#include "fuzz/byte_reader.h"

namespace {

struct Reader : ByteReader {
  int32_t Int() { return int32_t(Word()); }
};

uint8_t g_code[16];

// Runs after each step for both modes, feeding the last page's start into the forward walk.
void CheckHistory() {
  // Every walk ends on an entry start inside the buffer, or at the end.
  for (int mode = 0; mode < 2; ++mode) {
    int count = vk::HistoryPageCount(mode);
    // Even an empty history counts as one page, and the upper bound allows one page per three
    // bytes of buffer, plus one.
    if (count < 1 || count > vk::kHistorySize / 3 + 1) std::abort();
    int pos = vk::HistoryLastPageStart(mode);
    if (pos < 0 || pos > vk::kHistoryEnd) std::abort();
    int next = vk::HistoryNextPage(pos, mode);
    if (next < 0 || next > vk::kHistoryEnd) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The page and the registrations are made once per process and shared by later inputs; threads,
  // events and console are reset for each one.
  static bool ready = false;
  static vk::Page* page = nullptr;
  if (!ready) {
    vk::SetRunMode(vk::RunMode::Release);
    vk::SetSandboxMode(true);
    vk::RegisterConsoleSystemCalls();
    page = vk::CreatePage(320, 240, false, true, false);
    vk::SetFrontBufferPage(page);
    ready = true;
  }
  vk::FreeAllThreads();
  vk::FreeAllEvents();
  vk::ResetConsole();
  vk::ScriptThread* t = vk::CreateThread(0);
  vk::SetCurrentThread(t);
  vk::TextStyle& s = vk::Console().style;
  s.page = page->handle;

  // The outer braces are for Reader and the inner ones for its ByteReader base.
  Reader r{{data, size}};
  // The area may overrun the 320 by 240 page: left 63 with width 510 reaches 573, so layout has to
  // cope with drawing outside it.
  s.left = r.Byte() % 64;
  s.top = r.Byte() % 64;
  s.area_width = r.Byte() * 2;
  s.area_height = r.Byte();
  s.x = s.left;
  s.y = s.top;
  vk::Console().window_open = true;
  for (int steps = 0; r.n && steps < 64; ++steps) {
    switch (r.Byte() % 6) {
      case 0: {
        std::string text = r.Bytes(r.Byte() * 8);
        vk::MessageTextAppend(text.data(), int(text.size()));
        if (vk::PendingMessage().size() > size_t(vk::kMaxMessageBytes)) std::abort();
        break;
      }
      case 1:
        // The round limit turns a message that never finishes into an abort instead of a hang.
        for (int k = 0; k < 4000 && vk::MessagePending(); ++k) {
          // The code pointer goes back to the middle of g_code before each step, so changes to it
          // cannot add up over the rounds.
          t->frames[t->frame_index].code = g_code + 8;
          vk::MessageStep(2);
        }
        if (vk::MessagePending()) std::abort();  // every message is used up in time
        break;
      case 2:
        vk::RunConsoleCommand(r.Bytes(r.Byte() % 64), vk::CommandOrigin::Script);
        break;
      case 3:
        vk::HistoryAppendText(r.Bytes(r.Byte() * 4));
        break;
      case 4: {
        // The remainder can reach kHistorySize + 7, so the walks also get positions past the
        // buffer; their results are dropped, as only surviving them matters here.
        int pos = r.Int() % (vk::kHistorySize + 8);
        (void)vk::HistoryPrevPage(pos, r.Byte() & 1);
        (void)vk::HistoryNextPage(pos, r.Byte() & 1);
        (void)vk::HistoryPageBack(r.Byte(), r.Byte() & 1);
        break;
      }
      case 5: {
        // Up to 4080 arbitrary bytes go in as the history, and CheckHistory below must still hold
        // for them.
        std::string raw = r.Bytes(r.Byte() * 16);
        vk::SetHistoryBytes(reinterpret_cast<const uint8_t*>(raw.data()), raw.size());
        break;
      }
    }
    CheckHistory();
    if (vk::Console().first_line_text.size() > size_t(vk::kMaxMessageBytes)) std::abort();
  }
  vk::FreeAllThreads();
  return 0;
}
