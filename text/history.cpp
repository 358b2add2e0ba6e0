// The message history (back log): a 40000-byte buffer of entries walked by pages, replayed into the console.
#include "text/history.h"

#include <algorithm>
#include <cstring>

#include "core/machine.h"
#include "core/report.h"
#include "core/syscall.h"
#include "text/console.h"
#include "text/layout.h"

namespace vk {
namespace {

// Entries sit at the end of the buffer: text, NUL, 16-bit little-endian length of the
// whole entry. Unused bytes at the front stay zero, so the walk back stops on a length 0.
uint8_t g_history[kHistorySize];

// Filled from the front. Just the newest mark can be open, because VoiceMarkRecord adds no mark
// while one is.
VoiceMark g_marks[kMaxVoiceMarks];
int g_mark_count = 0;

// The replay in progress: the frame running the call and its position.
struct ReplayState {
  bool active = false;
  ScriptThread* thread = nullptr;
  int frame = 0;
  int pos = kHistoryEnd;
};
ReplayState g_replay;

int LengthBefore(int pos) {
  if (pos < 3 || pos > kHistorySize) return 0;
  return g_history[pos - 2] | (g_history[pos - 1] << 8);
}

// The start of the entry that ends at pos, or -1 at the first entry of the history.
int PrevEntry(int pos) {
  int len = LengthBefore(pos);
  // A zero length marks the unused front. A length above pos is an old entry partly shifted out:
  // 10 bytes with 4 gone end at 6, and 10 > 6 stops the walk.
  if (len < 3 || len > pos) return -1;
  return pos - len;
}

enum class Kind { None, Text, PageWait, PageClear, NewLine, Colour, Voice, Other };

Kind KindOf(int pos) {
  std::string_view text;
  int next = 0;
  if (!HistoryEntryAt(pos, &text, &next)) return Kind::None;
  if (text.empty() || text[0] != '\\') return Kind::Text;
  if (text.size() < 2) return Kind::Other;
  switch (text[1]) {
    case 'p':
      return Kind::PageWait;
    case 'w':
      return Kind::PageClear;
    case 'n':
      return Kind::NewLine;
    case 'c':
      return Kind::Colour;
    case 'v':
      return Kind::Voice;
    default:
      return Kind::Other;
  }
}

bool IsBoundary(int pos, int mode) {
  Kind k = KindOf(pos);
  if (k == Kind::PageClear) return true;
  if (mode == 0 && k == Kind::NewLine) {
    int prev = PrevEntry(pos);
    return prev >= 0 && KindOf(prev) == Kind::PageWait;
  }
  return false;
}

// Colour, voice and new-line entries leave a page empty in this sense, so the page walks pass over
// it.
bool Counts(Kind k) { return k == Kind::Text || k == Kind::PageWait; }

void Append(std::string_view head, std::string_view body) {
  // Leaves room for the NUL and the length; an entry of at most 40000 bytes also fits 16 bits.
  size_t l = std::min(head.size() + body.size(), size_t(kHistorySize - 3));
  size_t entry = l + 3;
  // The oldest bytes fall off the front. For "abc" entry is 6: 39994 bytes move, the text lands at
  // 39994 and its length at 39998.
  std::memmove(g_history, g_history + entry, kHistorySize - entry);
  uint8_t* at = g_history + kHistorySize - entry;
  size_t h = std::min(head.size(), l);
  if (h) std::memcpy(at, head.data(), h);
  if (l > h) std::memcpy(at + h, body.data(), l - h);
  // A NUL inside the text would end the entry early: it becomes a space.
  at[l] = 0;
  at[l + 1] = uint8_t(entry & 0xFF);
  at[l + 2] = uint8_t(entry >> 8);
  for (size_t k = 0; k < l; ++k)
    if (at[k] == 0) at[k] = ' ';
}

// Runs on the last pass of the call, since a repeated instruction must find its arguments still
// stacked.
void Settle(int argc, int keep) {
  for (int k = 0; k < argc; ++k) Pop();
  if (keep == 0) PushInt(0);
}

}  // namespace

void HistoryAppendText(std::string_view text) { Append({}, text); }
void HistoryAppendCommand(std::string_view command) { Append("\\", command); }
void HistoryClear() { std::memset(g_history, 0, sizeof g_history); }
const uint8_t* HistoryBytes() { return g_history; }
void SetHistoryBytes(const uint8_t* bytes, size_t size) {
  HistoryClear();
  if (!bytes) return;
  size = std::min(size, size_t(kHistorySize));
  // A shorter image goes to the end, where the walk back starts; the cleared bytes before it stop
  // that walk.
  std::memcpy(g_history + kHistorySize - size, bytes + 0, size);
}

bool HistoryEntryAt(int pos, std::string_view* text, int* next) {
  if (pos < 0 || pos >= kHistorySize) return false;
  const uint8_t* p = g_history + pos;
  const void* nul = std::memchr(p, 0, size_t(kHistorySize - pos));
  if (!nul) return false;
  int l = int(static_cast<const uint8_t*>(nul) - p);
  if (pos + l + 3 > kHistorySize) return false;
  int len = p[l + 1] | (p[l + 2] << 8);
  // In the zeroed front the NUL is found at once, but the stored length is 0 and not 3, so no
  // entry is reported there.
  if (len != l + 3) return false;
  if (text) *text = std::string_view(reinterpret_cast<const char*>(p), size_t(l));
  if (next) *next = pos + len;
  return true;
}

// Steps back until it meets a boundary after some counted entry. With A, \w, B, \p the walk from
// the end notes \p and stops on \w; the next call reaches A, the oldest entry. One more returns
// pos unchanged, which callers take as the first page.
int HistoryPrevPage(int pos, int mode) {
  int start = (pos < 0 || pos >= kHistorySize) ? kHistoryEnd : pos;
  int cur = start;
  bool noted = false, stepped = false;
  for (;;) {
    int prev = PrevEntry(cur);
    if (prev < 0) break;
    cur = prev;
    stepped = true;
    if (noted && IsBoundary(cur, mode)) return cur;
    if (Counts(KindOf(cur))) noted = true;
  }
  return stepped ? cur : pos;
}

int HistoryNextPage(int pos, int mode) {
  int next = 0;
  if (!HistoryEntryAt(pos, nullptr, &next) || next >= kHistoryEnd) return pos;
  bool noted = Counts(KindOf(pos));
  int cur = next;
  int result = -1;
  while (cur < kHistoryEnd) {
    int after = 0;
    if (!HistoryEntryAt(cur, nullptr, &after)) return pos;
    if (noted && IsBoundary(cur, mode)) {
      result = cur;
      cur = after;
      break;
    }
    if (Counts(KindOf(cur))) noted = true;
    cur = after;
  }
  if (result < 0) return pos;
  // A run of empty pages is crossed at once.
  while (cur < kHistoryEnd) {
    int after = 0;
    if (!HistoryEntryAt(cur, nullptr, &after)) break;
    // With A, \w, \w, B the second \w wins, so the empty page between is skipped.
    if (IsBoundary(cur, mode))
      result = cur;
    else if (Counts(KindOf(cur)))
      break;
    cur = after;
  }
  return result;
}

int HistoryLastPageStart(int mode) { return HistoryPrevPage(kHistoryEnd, mode); }

int HistoryPageCount(int mode) {
  int p = HistoryLastPageStart(mode);
  int count = 1;
  for (;;) {
    int q = HistoryPrevPage(p, mode);
    // No movement means the first page; an empty history therefore counts as one page.
    if (q == p) break;
    ++count;
    p = q;
  }
  return count;
}

int HistoryPageBack(int n, int mode) {
  int p = HistoryLastPageStart(mode);
  for (int k = 1; k < n; ++k) {
    int q = HistoryPrevPage(p, mode);
    if (q == p) break;
    p = q;
  }
  return p;
}

// ---- Voice marks ----

int VoiceMarkCount() { return g_mark_count; }
const VoiceMark& VoiceMarkAt(int index) {
  static const VoiceMark empty;
  return index >= 0 && index < g_mark_count ? g_marks[index] : empty;
}
void ClearVoiceMarks() {
  for (VoiceMark& m : g_marks) m = VoiceMark{};
  g_mark_count = 0;
}

void VoiceMarkRecord(std::string_view name) {
  std::string cut(name.substr(0, 258));
  CutText(&cut, 258);
  // While a quotation is open, further voices join its mark, even when all 20 marks are used.
  if (g_mark_count > 0 && g_marks[g_mark_count - 1].open) {
    VoiceMark& m = g_marks[g_mark_count - 1];
    if (m.voice.empty()) {
      m.voice = cut;
    } else {
      std::string joined = m.voices.empty() ? cut : m.voices + "," + cut;
      if (joined.size() <= 258) m.voices = joined;
    }
    return;
  }
  if (g_mark_count >= kMaxVoiceMarks) return;
  VoiceMark& m = g_marks[g_mark_count++];
  m = VoiceMark{};
  m.voice = cut;
}

void VoiceMarkLineOpen(int32_t y) {
  if (g_mark_count == 0) return;
  VoiceMark& m = g_marks[g_mark_count - 1];
  // placed stays set after closing, so a second quotation cannot move the mark. A mark without a
  // name is not opened.
  if (m.voice.empty() || m.open || m.placed) return;
  m.open = true;
  m.placed = true;
  m.top = y;
  m.height = 0;
}

void VoiceMarkLineClose(int32_t bottom) {
  if (g_mark_count == 0) return;
  VoiceMark& m = g_marks[g_mark_count - 1];
  if (!m.open) return;
  m.open = false;
  m.height = bottom - m.top;
}

// ---- Replay ----

void CancelHistoryReplay() {
  g_replay = ReplayState{};
  // MessageStep keeps replayed text out of the history by this flag, so it must not outlive the
  // replay.
  Console().replay = 0;
}

// Works in passes: each handles one entry, saves the next position in g_replay and moves the code
// back, so the same instruction runs again. The last pass settles the stack.
void HistoryReplayCall(int argc, int keep, bool fast) {
  ConsoleState& c = Console();
  ScriptThread* t = CurrentThread();
  if (!t) return;
  const int n = 8;  // the system-call instruction
  auto rewind = [&] { CurrentFrame().code -= n; };
  if (fast) c.style.no_wait = 1;

  // A text put up by an earlier pass is drawn line by line first; MessageStep has then already
  // moved the code back.
  if (MessagePending() && MessageStep(n) == 1) return;

  // A different thread or frame means a new call, which reads its position argument; repeats
  // continue from g_replay.
  bool first = !(g_replay.active && g_replay.thread == t && g_replay.frame == t->frame_index);
  if (first) {
    int pos = ArgInt(0);
    c.replay = 1;
    c.page_wait_seen = false;
    if (pos == -1) {
      c.replay = -1;
      c.page_mode = 1;
      pos = HistoryLastPageStart(1);
    }
    g_replay = ReplayState{true, t, t->frame_index, pos};
  }

  bool done = false;
  while (!done) {
    int pos = g_replay.pos;
    std::string_view text;
    int next = 0;
    if (pos < 0 || pos >= kHistoryEnd || !HistoryEntryAt(pos, &text, &next)) break;
    // text points into the history buffer, whose bytes an Append would shift while the command
    // runs.
    std::string entry(text);
    Kind k = KindOf(pos);
    if (k == Kind::Text) {
      g_replay.pos = next;
      rewind();
      SetPendingMessage(entry);
      if (first) RunConsoleCommand("w", CommandOrigin::History);
      return;
    }
    std::string_view command = std::string_view(entry).substr(1);
    switch (k) {
      case Kind::PageClear:
        // As the first entry it is the page's own start; a later one belongs to the next page.
        if (!first) done = true;
        break;
      case Kind::NewLine:
        if (c.page_mode == 0 && first) {
          g_replay.pos = next;
          rewind();
          RunConsoleCommand("w", CommandOrigin::History);
          return;
        }
        if (c.page_mode == 0 && c.page_wait_seen) done = true;
        break;
      case Kind::PageWait:
        c.page_wait_seen = true;
        g_replay.pos = next;
        rewind();
        return;
      case Kind::Colour:
        g_replay.pos = next;
        rewind();
        return;
      case Kind::Voice:
        // Drops the letter and the character after it, leaving the name: "v ab" records "ab".
        VoiceMarkRecord(command.size() > 2 ? command.substr(2) : std::string_view());
        if (c.style.no_wait) {
          g_replay.pos = next;
          rewind();
          return;
        }
        break;
      default:
        break;
    }
    if (done) break;
    g_replay.pos = next;
    rewind();
    RunConsoleCommand(command, CommandOrigin::History);
    if (first && k != Kind::PageClear) RunConsoleCommand("w", CommandOrigin::History);
    return;
  }

  // The page is done.
  for (int i = 0; i < g_mark_count; ++i) {
    VoiceMark& m = g_marks[i];
    // A quotation still open at the page end reaches to the bottom of the current line: top 60, y
    // 120 and pitch 30 give height 90.
    if (m.placed && m.height == 0) {
      m.height = c.style.y + c.style.line_pitch - m.top;
      m.open = false;
    }
  }
  g_replay = ReplayState{};
  c.style.no_wait = 0;
  c.replay = 0;
  Settle(argc, keep);
}

}  // namespace vk
