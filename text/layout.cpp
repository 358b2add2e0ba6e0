// The pending message and the message step: name pop-up, quotation markers, indentation and line breaking.
#include "text/layout.h"

#include <cstring>

#include "core/dev_aids.h"
#include "core/machine.h"
#include "core/report.h"
#include "core/scheduler.h"
#include "core/text.h"
#include "graphics/page.h"
#include "input/input.h"
#include "shell/settings.h"
#include "text/console.h"
#include "text/history.h"
#include "text/text.h"

namespace vk {
namespace {

bool g_pending = false;
std::string g_text;                // the pending message, at most 1023 bytes
CodeAddress g_last_pos = nullptr;  // proc instruction whose text went into the history last
bool g_lists_loaded = false;
std::string g_start_list, g_end_list;

// CP932 bytes of the brackets and spaces the layout looks for.
const std::string& Cp(const char* utf8, std::string* slot) {
  if (slot->empty()) *slot = Utf8ToCp932(utf8);
  return *slot;
}
#define VK_CP(name, utf8)     \
  const std::string& name() { \
    static std::string s;     \
    return Cp(utf8, &s);      \
  }
VK_CP(OpenQuote, "「")
VK_CP(CloseQuote, "」")
VK_CP(OpenParen, "（")
VK_CP(CloseParen, "）")
VK_CP(WideSpace, "　")
VK_CP(OpenParenPair, "「（")
VK_CP(OpenDoublePair, "「『")
VK_CP(CloseParenPair, "）」")
VK_CP(CloseDoublePair, "』」")
VK_CP(OpenOpen, "「「")
VK_CP(CloseClose, "」」")
VK_CP(Dash, "－")
#undef VK_CP

uint32_t CodeOf(const std::string& cp932) {
  size_t len = 0;
  return CharCodeAt(cp932, 0, &len);
}

// The byte offset of the first occurrence of seq that begins on a character boundary.
size_t FindOnBoundary(std::string_view text, std::string_view seq) {
  // A CP932 trail byte can have the value of a lead byte, so a plain byte search could match
  // across two characters.
  for (size_t pos = 0; pos < text.size(); pos += CharLength(text, pos))
    if (text.compare(pos, seq.size(), seq) == 0) return pos;
  return std::string::npos;
}
bool Contains(std::string_view text, std::string_view seq) { return FindOnBoundary(text, seq) != std::string::npos; }

bool InList(const std::string& list, uint32_t code) {
  // Single-byte characters are never restricted, even if a list names them.
  if (code < 0x100) return false;
  for (size_t pos = 0; pos < list.size();) {
    size_t len = 0;
    uint32_t c = CharCodeAt(list, pos, &len);
    if (len == 2 && c == code) return true;
    pos += len;
  }
  return false;
}

void LoadLists() {
  if (g_lists_loaded) return;
  static const std::string start =
      Utf8ToCp932("ー、。，．」』）？！ぁぃぅぇぉっゃゅょゎァィゥェォャュョヮヵヶ゛゜ゝゞヽヾ〟・…：；‐】〕］｝〉》");
  static const std::string end = Utf8ToCp932("「『（【‘“〔［｛〈《");
  char buffer[256];
  SettingText("GYOUTOUKINSOKU", buffer, sizeof buffer, start.c_str());
  g_start_list = buffer;
  SettingText("GYOUMATUKINSOKU", buffer, sizeof buffer, end.c_str());
  g_end_list = buffer;
  g_lists_loaded = true;
}

void Rewind(int n) { CurrentFrame().code -= n; }

// With left 40 and indent 24 the pen returns to x 64. Clearing first_line ends the collecting of
// first_line_text in MessageStep.
void NewLine(ConsoleState& c) {
  c.style.x = c.style.left + c.style.indent;
  c.style.y += c.style.line_pitch;
  c.first_line = false;
}

// Every single-byte bar becomes a space (trail bytes are left alone).
void BarsToSpaces(std::string& text) {
  for (size_t pos = 0; pos < text.size(); pos += CharLength(text, pos))
    if (text[pos] == '|') text[pos] = ' ';
}

// The first occurrence of pair: erase `count` bytes at `skip` bytes into it.
bool FoldPair(std::string& text, const std::string& pair, size_t skip, size_t count) {
  size_t at = FindOnBoundary(text, pair);
  if (at == std::string::npos) return false;
  text.erase(at + skip, count);
  return true;
}

void StripLeading(std::string& text, std::string_view what) {
  while (text.compare(0, what.size(), what) == 0 && !text.empty()) text.erase(0, what.size());
}

// Keeps the byte length and advance so that BreakLine can put a character back without measuring
// it again.
struct Placed {
  uint32_t code;
  size_t length;
  int32_t advance;
};

}  // namespace

uint32_t CharCodeAt(std::string_view s, size_t pos, size_t* length) {
  size_t len = CharLength(s, pos);
  if (length) *length = len;
  if (pos >= s.size()) return 0;
  uint32_t code = uint8_t(s[pos]);
  if (len == 2) code |= uint32_t(uint8_t(s[pos + 1])) << 8;
  return code;
}

bool InLineStartList(uint32_t code) {
  LoadLists();
  return InList(g_start_list, code);
}
bool InLineEndList(uint32_t code) {
  LoadLists();
  return InList(g_end_list, code);
}
void ReloadKinsokuLists() { g_lists_loaded = false; }

// Works in two stages: fills the line from the front of pending, then may hand one or two
// characters back so that the break obeys the lists. The line can stay empty when the first
// character is wider than the room; MessageStep deals with that.
int BreakLine(std::string& pending, std::string& line, int32_t& indent, const LineRules& rules,
              const std::function<int(uint32_t code)>& advance, std::vector<int32_t>* advances) {
  const uint32_t open = CodeOf(OpenQuote()), close = CodeOf(CloseQuote());
  const uint32_t open_paren = CodeOf(OpenParen()), close_paren = CodeOf(CloseParen());
  std::vector<Placed> placed;
  int32_t w = 0;
  bool adjust = true;
  while (!pending.empty() && placed.size() < size_t(kMaxLineChars)) {
    size_t len = 0;
    uint32_t code = CharCodeAt(pending, 0, &len);
    int32_t a = advance(code);
    w += a;
    // From type 2 on the line may end early, within a margin before the edge. With avail 400,
    // width 12 and type 2 the limit is 352: past it, the line ends before the first character that
    // may begin a line, unless the last one placed may not end one.
    if (rules.kinsoku_type >= 2 && w > rules.avail - rules.kinsoku_type * rules.width * 2) {
      bool p_holds = !placed.empty() && InLineEndList(placed.back().code);
      if (!p_holds && !InLineStartList(code)) {
        w -= a;
        // This break already suits both lists, so the second stage is left out.
        adjust = false;
        break;
      }
    }
    if (w > rules.avail) {
      w -= a;
      break;
    }
    line.append(pending, 0, len);
    pending.erase(0, len);
    placed.push_back({code, len, a});
    // w already includes the bracket, so later lines start after it: offset 0 and w 24 give an
    // indent of 24.
    if (code == open || ((rules.q & kParenIndent) && code == open_paren))
      indent = rules.space_indent ? rules.indent_offset + w : 0;
    else if (code == close || ((rules.q & kParenIndent) && code == close_paren))
      indent = 0;
  }
  if (adjust && !placed.empty()) {
    uint32_t p = placed.back().code;
    bool has_next = !pending.empty();
    uint32_t n = has_next ? CharCodeAt(pending, 0, nullptr) : 0;
    bool n_start = has_next && InLineStartList(n);
    bool need = rules.kinsoku_type == 0 ? (InLineEndList(p) || n_start)
                                        : (w + 2 * rules.width > rules.avail && (!InLineStartList(p) || n_start));
    if (need && placed.size() >= 2) {
      int back = 0;
      // Moving back one character would expose one that may not end a line. Type 0 then moves
      // nothing; the other types take both along.
      if (!InLineEndList(placed[placed.size() - 2].code))
        back = 1;
      else if (rules.kinsoku_type != 0)
        back = 2;
      for (int k = 0; k < back; ++k) {
        const Placed& last = placed.back();
        // The last character goes first and always to the front, so pending keeps its reading
        // order.
        pending.insert(0, line, line.size() - last.length, last.length);
        line.erase(line.size() - last.length);
        w -= last.advance;
        placed.pop_back();
      }
    }
  }
  if (advances) {
    advances->clear();
    for (const Placed& pl : placed) advances->push_back(pl.advance);
  }
  return w;
}

void MessageTextAppend(const char* bytes, int length) {
  if (!bytes || length <= 0) return;
  size_t n = strnlen(bytes, size_t(length));
  std::string_view piece(bytes, n);
  if (!g_pending) {
    g_text.clear();
    g_pending = true;
  }
  // Compared before the subtraction, because an unsigned difference would wrap below zero. With
  // 1000 bytes stored, room is 23.
  size_t room = kMaxMessageBytes > int(g_text.size()) ? size_t(kMaxMessageBytes) - g_text.size() : 0;
  if (piece.size() > room) {
    std::string cut(piece);
    CutText(&cut, room);
    g_text += cut;
  } else {
    g_text += piece;
  }
}

bool MessagePending() { return g_pending; }
const std::string& PendingMessage() { return g_text; }

void SetPendingMessage(std::string_view text) {
  g_pending = false;
  MessageTextAppend(text.data(), int(text.size()));
  g_pending = true;
}

void FreePendingMessage() {
  g_pending = false;
  g_text.clear();
}

void ForgetLastMessagePosition() { g_last_pos = nullptr; }

// Does one thing per call: opens the window, splits off a name, clears a full page or draws one
// line. Before each return of 1 the code is moved back, so the instruction repeats until g_text is
// used up and a last call returns 0.
int MessageStep(int n) {
  if (!g_pending || !CurrentThread()) return 0;
  if (g_text.empty()) {
    FreePendingMessage();
    return 0;
  }
  ConsoleState& c = Console();
  TextStyle& s = c.style;

  CodeAddress pos = CurrentFrame().code - n;
  // A message takes several steps at the same address, and this test lets its text into the
  // history once. It comes before the name is cut off and the bars are replaced, so the history
  // holds the full text.
  if (pos != g_last_pos) {
    if (!c.replay && c.history_suspend == 0) HistoryAppendText(g_text);
    g_last_pos = pos;
  }

  if (!c.window_open && !c.replay) {
    Rewind(n);
    c.window_open = true;
    PushInt(0);
    PushInt(0);
    RaiseEvent(kEventWindowOpen, 2, 1);
    return 1;
  }

  BarsToSpaces(g_text);
  if (Contains(g_text, OpenQuote())) c.in_quote = true;
  if (Contains(g_text, CloseQuote())) c.in_quote = false;

  int q = 0;
  if (SettingInt("NAMEPOPUP", 1)) {
    size_t at = FindOnBoundary(g_text, OpenQuote());
    // Whatever stands before the opening bracket is the name. Once it is cut off the bracket is at
    // offset 0, so the repeated step raises no second name event.
    if (at != std::string::npos && at > 0) {
      std::string name = g_text.substr(0, at);
      g_text.erase(0, at);
      Rewind(n);
      PushString(name);
      RaiseEvent(kEventName, 1, 1);
      return 1;
    }
    // The outer corner bracket goes and the round one stays; kParenIndent lets the round one set
    // the indent in BreakLine instead.
    if (FoldPair(g_text, OpenParenPair(), 0, 2)) q |= kQuoteOpened | kParenIndent;
    if (FoldPair(g_text, OpenDoublePair(), 0, 2)) q |= kQuoteOpened | kParenIndent;
    if (FoldPair(g_text, CloseParenPair(), 2, 2)) q |= kQuoteClosed | kParenIndent;
    if (FoldPair(g_text, CloseDoublePair(), 2, 2)) q |= kQuoteClosed | kParenIndent;
    size_t at_pair = FindOnBoundary(g_text, OpenOpen());
    if (at_pair != std::string::npos) {
      if (c.replay)
        g_text.replace(at_pair, 4, Dash());
      else
        g_text.erase(at_pair, 4);
      q |= kQuoteOpened;
    }
    if (FoldPair(g_text, CloseClose(), 0, 4)) q |= kQuoteClosed;
  }

  const bool nds = NoDisplaySkip();
  // A pen at the top of the area always gets its line: an area lower than one line would
  // otherwise overflow on every step.
  if (s.y > s.top + s.area_height - s.height && s.y != s.top) {
    if (!nds) ConsoleReport(Utf8ToCp932("message : ページからはみ出しました").c_str());
    // With top 20, area height 200 and height 24 a line at y 196 still fits, one below it does
    // not. Moving the pen to the top first keeps the repeated step from landing here again.
    s.x = s.left;
    s.y = s.top;
    s.indent = 0;
    Rewind(n);
    if (!nds) ShowPositionInTitle();
    RaiseEvent(kEventPageClear, 0, 1);
    return 1;
  }

  // One line.
  std::string line;
  bool dropped = false;
  if (nds) {
    g_text.clear();
    dropped = true;
  } else {
    bool space_indent = SettingInt("SPACEINDENT", 1) != 0;
    // True at the start of a continuation line, where leading spaces would push the text beyond
    // the indent.
    if (space_indent && s.indent != 0 && s.x == s.left + s.indent) {
      StripLeading(g_text, WideSpace());
      StripLeading(g_text, " ");
      StripLeading(g_text, WideSpace());
    }
    int scale = CurrentScale();
    // Measured as the line will be drawn: only the cache of this face and size gives advances.
    bool cache_ok = SelectRasterFont(s, scale) != 0 && CacheMatchesStyle(s);
    LineRules rules;
    rules.avail = s.left + s.area_width - s.x;
    rules.width = s.width;
    rules.kinsoku_type = SettingInt("KINSOKU_TYPE", 0);
    rules.space_indent = space_indent;
    rules.indent_offset = SettingInt("INDENTOFFSET", 0);
    rules.q = q;
    std::vector<int32_t> advances;
    BreakLine(
        g_text, line, s.indent, rules, [&](uint32_t code) { return CharAdvance(code, scale, cache_ok, false); },
        &advances);
    SetAdvanceList(advances.data(), int(advances.size()));
    if (!line.empty() && !g_text.empty() && s.fill_to_edge) SetWidthOverride(s.left + s.area_width - s.x);
  }

  if (line.empty()) {
    Rewind(n);
    // A character that cannot fit even at the left edge of the area would be retried on
    // every line forever; it is given up instead.
    if (!dropped && !g_text.empty() && s.x <= s.left + s.indent && (s.x <= s.left || s.line_pitch <= 0)) {
      // With an indent and a positive pitch the character is kept for now: the new lines run down
      // until the overflow branch resets pen and indent, and it is dropped then, at the left edge.
      // With no positive pitch the pen would never get that far down, hence the immediate drop.
      size_t len = CharLength(g_text, 0);
      g_text.erase(0, len);
    }
    NewLine(c);
    if (dropped && !TextReadFlag()) RaiseEvent(kEventUnreadDropped, 0, 1);
    return 1;
  }

  if (c.first_line && c.history_suspend == 0) {
    c.first_line_text += line;
    CutText(&c.first_line_text, kMaxMessageBytes);
  }
  if (c.replay && (Contains(line, OpenQuote()) || (q & kQuoteOpened))) VoiceMarkLineOpen(s.y);

  Page* page = LookupPage(s.page);
  if (!page) page = FrontBuffer();
  Rect r{s.x, s.y, 0, 0};
  int t = 0;
  if (page) {
    t = RenderText(s, page, line, &r);
  } else {
    t = MeasureText(s, line, false);
    r = Rect{s.x, s.y, t, s.height};
  }

  // Comes before NewLine below, while s.y is still the top of the line just drawn.
  if (c.replay && (Contains(line, CloseQuote()) || ((q & kQuoteClosed) && g_text.empty())))
    VoiceMarkLineClose(s.y + s.height);

  if (g_text.empty()) {
    FreePendingMessage();
    // Lets a loop that returns to this instruction put its text into the history again.
    g_last_pos = nullptr;
    s.x += t;
  } else {
    NewLine(c);
  }
  // Needed for a finished message too: the repeated step then finds nothing pending and returns 0.
  Rewind(n);
  // The first argument ends up on top.
  PushInt(s.no_wait);
  PushInt(r.height);
  PushInt(r.width);
  PushInt(r.y);
  PushInt(r.x);
  PushInt(int32_t(page ? page->handle : 0));
  RaiseEvent(kEventLine, 6, 1);
  return 1;
}

}  // namespace vk
