// The text console: console style and pen, the command language, the ctrl instruction and the console calls.
#include "text/console.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/dev_aids.h"
#include "core/hooks.h"
#include "core/machine.h"
#include "core/report.h"
#include "core/scheduler.h"
#include "core/syscall.h"
#include "core/text.h"
#include "graphics/page.h"
#include "savedata/savedata.h"
#include "sound/sound.h"
#include "text/history.h"
#include "text/layout.h"

namespace vk {
namespace {

// Keeps the single ConsoleState and runs a language of one-letter commands on it. Several system
// calls and the ctrl instruction turn their values into a command string, with numbers as 0x and
// eight digits, and pass it to RunConsoleCommand, which normally also records it in the history. A
// command changes the style and pen directly, or pushes arguments and raises an event for the
// scripts. During a replay, commands of Script origin are dropped while those of other origins
// still run. RegisterConsoleSystemCalls ties all this to the engine through call handlers, save
// hooks and text hooks.
ConsoleState& State() {
  static ConsoleState* s = [] {
    auto* c = new ConsoleState;
    c->style = DefaultTextStyle();
    return c;
  }();
  return *s;
}

// Translates the command's origin for the sound side; an origin that is neither Script nor
// VoiceLog counts as History.
void PlayVoice(const char* name, int loop, CommandOrigin origin) {
  VoiceOrigin o = origin == CommandOrigin::Script     ? VoiceOrigin::Instruction
                  : origin == CommandOrigin::VoiceLog ? VoiceOrigin::VoiceLog
                                                      : VoiceOrigin::History;
  PlayVoiceCommand(name, loop, o);
}
VoiceCommandHandler g_voice = PlayVoice;
std::string g_last_error;

// Reads "0x" and up to 8 hexadecimal digits at pos (letter case ignored); 0 when absent.
int32_t ReadNumber(std::string_view s, size_t& pos) {
  // The prefix is optional, and bare digits are read the same way.
  if (pos + 1 < s.size() && s[pos] == '0' && (s[pos + 1] == 'x' || s[pos + 1] == 'X')) pos += 2;
  uint32_t v = 0;
  // Stopping after eight digits lets numbers stand end to end without a separator:
  // "0x0000000a0xffffffff" reads as 10 and then -1, with pos left behind each number.
  for (int k = 0; k < 8 && pos < s.size(); ++k, ++pos) {
    char ch = s[pos];
    int d;
    if (ch >= '0' && ch <= '9')
      d = ch - '0';
    else if (ch >= 'a' && ch <= 'f')
      d = ch - 'a' + 10;
    else if (ch >= 'A' && ch <= 'F')
      d = ch - 'A' + 10;
    else
      break;
    v = v * 16 + uint32_t(d);
  }
  return int32_t(v);
}

// The result has count entries even when the text ends early, the missing ones being 0, so callers
// can index it without a check.
std::vector<int32_t> ReadNumbers(std::string_view s, size_t& pos, int count) {
  std::vector<int32_t> v;
  for (int k = 0; k < count; ++k) v.push_back(ReadNumber(s, pos));
  return v;
}

// The padding to eight digits is needed by ReadNumber. With a short "0x0" followed by the face
// name "Arial", the A would be read as another digit, giving 10 and a face of "rial".
std::string Hex(int32_t v) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08x", uint32_t(v));
  return buffer;
}

void NewLineCommand(ConsoleState& c) {
  c.style.x = c.style.left + c.style.indent;
  c.style.y += c.style.line_pitch;
  c.first_line = false;
  RaiseEvent(kEventNewLine, 0, 1);
}

// The pen goes to the area's corner and waiting and speed are set back before the event is raised,
// so the event finds the console ready for the new page. Collecting the first line starts again
// after it.
void PageClear(ConsoleState& c) {
  ClearVoiceMarks();
  c.style.no_wait = 0;
  c.style.speed = -1;
  c.style.indent = 0;
  c.style.x = c.style.left;
  c.style.y = c.style.top;
  RaiseEvent(kEventPageClear, 0, 1);
  c.first_line = true;
  c.first_line_text.clear();
  PageTextRestart();
}

// Reads height, width, line pitch and fill, then takes the rest of the command as the face name.
// An empty face keeps the current one.
void FontCommand(ConsoleState& c, std::string_view cmd) {
  size_t pos = 1;
  std::vector<int32_t> v = ReadNumbers(cmd, pos, 4);
  TextStyle& s = c.style;
  // A height the line buffer cannot hold is kept to a usable size.
  int32_t h = v[0] < 1 ? 1 : (v[0] > 1024 ? 1024 : v[0]);
  s.height = h;
  // A -1 picks a default derived from the height after limiting: a height of 20 gives a width of
  // 10 and a line pitch of 20 * 5 / 4 = 25.
  s.width = v[1] == -1 ? h / 2 : v[1];
  s.line_pitch = v[2] == -1 ? h * 5 / 4 : v[2];
  s.fill_to_edge = v[3] == -1 ? 0 : v[3];
  std::string_view face = pos < cmd.size() ? cmd.substr(pos) : std::string_view();
  if (!face.empty()) SetStyleFace(s, face);
  // Computed last, when the sizes and the face are all in place.
  s.cache_valid = ComputeCacheValid(s);
}

// ---- Values of the ctrl instruction ----

int32_t IntOf(const ScriptValue& v) {
  if (v.type == kTypeInt) return v.i;
  if (v.type == kTypeFloat) return int32_t(v.f);
  return 0;
}

std::string TextOf(const ScriptValue& v) {
  char buffer[64];
  if (v.type == kTypeInt) {
    std::snprintf(buffer, sizeof buffer, "%d", v.i);
    return buffer;
  }
  if (v.type == kTypeFloat) {
    std::snprintf(buffer, sizeof buffer, "%f", double(v.f));
    return buffer;
  }
  // The text ends at the first NUL or at length, whichever comes first; a negative length gives an
  // empty text.
  if (v.type == kTypeString && v.s)
    return std::string(v.s->text, strnlen(v.s->text, size_t(v.s->length > 0 ? v.s->length : 0)));
  return std::string();
}

// The values a command takes, in push order; missing ones (an underfilled stack) read as 0.
struct Taken {
  std::vector<ScriptValue> values;
  int32_t Int(size_t k) const { return k < values.size() ? IntOf(values[k]) : 0; }
  std::string Text(size_t k) const { return k < values.size() ? TextOf(values[k]) : std::string(); }
};

// Takes count values off the current frame's stack and returns them in push order. The caller must
// hand the result to Release.
Taken TakeValues(int count) {
  Taken t;
  ScriptThread* th = CurrentThread();
  if (!th || count <= 0) return t;
  CallFrame& f = th->frames[th->frame_index];
  // Counted from this frame's base, so a command with too few values does not eat into what lies
  // below the frame.
  int have = f.sp - f.base;
  if (have < 0) have = 0;
  int n = count < have ? count : have;
  t.values.assign(size_t(count), ScriptValue{});
  for (int j = 0; j < count; ++j) t.values[size_t(j)].type = kTypeInt;
  // Value j of the push order lies count - 1 - j places below the top.
  for (int j = count - n; j < count; ++j) {
    ScriptValue& v = Top(count - 1 - j);
    t.values[size_t(j)] = v;
    // The copy takes its own hold before the slots are popped below, so a string remains usable
    // until Release.
    RetainSlot(t.values[size_t(j)]);
  }
  for (int k = 0; k < n; ++k) Pop();
  return t;
}

void Release(Taken& t) {
  for (ScriptValue& v : t.values) DestroySlot(v);
}

// ---- System calls ----

void Settle(int argc, int keep, int32_t result = 0) {
  for (int k = 0; k < argc; ++k) Pop();
  // A keep of 0 means the script expects a result on the stack; otherwise nothing may be pushed.
  if (keep == 0) PushInt(result);
}

void CallConsoleSet(int) {
  ConsoleState& c = State();
  uint32_t handle = uint32_t(ArgInt(0));
  // A dead page is reported and replaced by the front buffer, or by 0 if there is none, and the
  // area is still set from the other arguments.
  if (!IsLivePage(handle)) {
    ConsoleReport(Utf8ToCp932("console_set : ページが存在しません").c_str());
    Page* front = FrontBuffer();
    handle = front ? front->handle : 0;
  }
  c.style.page = handle;
  c.style.left = ArgInt(1);
  c.style.top = ArgInt(2);
  c.style.area_width = ArgInt(3);
  c.style.area_height = ArgInt(4);
  c.style.x = c.style.left;
  c.style.y = c.style.top;
  ReturnInt(0);
}

// Built as a command string instead of writing the style directly, so that the change is recorded
// in the history and can be run again from there. A missing effect becomes -1.
void CallConsoleColor(int argc) {
  int32_t effect = argc >= 2 ? ArgInt(1) : -1;
  RunConsoleCommand("c" + Hex(ArgInt(0)) + Hex(effect), CommandOrigin::Script);
  ReturnInt(0);
}

// Missing sizes follow from the height, as in FontCommand, and an explicit -1 is resolved there.
// The face goes last because the command has no mark for where it ends.
void CallConsoleFont(int argc) {
  std::string face = ArgText(0);
  int32_t h = argc >= 2 ? ArgInt(1) : 20;
  int32_t w = argc >= 3 ? ArgInt(2) : h / 2;
  int32_t pitch = argc >= 4 ? ArgInt(3) : h * 5 / 4;
  int32_t fill = argc >= 5 ? ArgInt(4) : 0;
  RunConsoleCommand("f" + Hex(h) + Hex(w) + Hex(pitch) + Hex(fill) + face, CommandOrigin::Script);
  ReturnInt(0);
}

void CallConsoleLocate(int) {
  RunConsoleCommand("l" + Hex(ArgInt(0)) + Hex(ArgInt(1)), CommandOrigin::Script);
  ReturnInt(0);
}

// Moves the pen directly, unlike console_locate: the move is not recorded in the history, is not
// dropped during a replay, and does not use up the newline guard.
void CallConsolePenSet(int) {
  State().style.x = ArgInt(0);
  State().style.y = ArgInt(1);
  ReturnInt(0);
}

// The stack is settled first because the "w" command raises the page-clear event.
void CallConsoleClear(int argc, int keep) {
  Settle(argc, keep);
  RunConsoleCommand("w", CommandOrigin::Script);
}

// Raises the event only when the window goes from closed to open outside a replay; opening an open
// window just returns 0. The arguments are read before they are popped and pushed again as the
// event's arguments, with a on top.
void CallWindowOpen(int argc, int keep) {
  ConsoleState& c = State();
  int32_t a = ArgInt(0), b = ArgInt(1);
  for (int k = 0; k < argc; ++k) Pop();
  // Decided before the flag is set, as it depends on the old value.
  bool raise = !c.window_open && !c.replay;
  c.window_open = true;
  if (raise) {
    PushInt(b);
    PushInt(a);
    // keep is handed on to the event, so this branch pushes no result of its own.
    RaiseEvent(kEventWindowOpen, 2, keep);
  } else if (keep == 0) {
    PushInt(0);
  }
}

// The mirror of CallWindowOpen: only a window that was open raises the event, and the flag is
// cleared even when none is raised.
void CallWindowClose(int argc, int keep) {
  ConsoleState& c = State();
  int32_t a = ArgInt(0), b = ArgInt(1);
  for (int k = 0; k < argc; ++k) Pop();
  bool raise = c.window_open && !c.replay;
  c.window_open = false;
  if (raise) {
    PushInt(b);
    PushInt(a);
    RaiseEvent(kEventWindowClose, 2, keep);
  } else if (keep == 0) {
    PushInt(0);
  }
}

void CallHistoryReplay(int argc, int keep) { HistoryReplayCall(argc, keep, false); }
void CallHistoryReplayFast(int argc, int keep) { HistoryReplayCall(argc, keep, true); }

// A name that FindSystemCallByName does not know is passed over silently, so the spelling here
// must match the table of calls.
void Register(const char* name, SystemCallHandler h) {
  const SystemCallInfo* info = FindSystemCallByName(name);
  if (info) RegisterSystemCall(info->hash, h);
}
void RegisterSettling(const char* name, SelfSettlingHandler h) {
  const SystemCallInfo* info = FindSystemCallByName(name);
  if (info) RegisterSelfSettlingCall(info->hash, h);
}

// Text goes both to the page text kept for the history and to the message being laid out. A
// negative length counts as empty for the page text.
void TextAppendHook(const char* bytes, int length) {
  PageTextAppend(std::string_view(bytes, size_t(length > 0 ? length : 0)));
  MessageTextAppend(bytes, length);
}
void TextFlushHook() { MessageStep(2); }

}  // namespace

ConsoleState& Console() { return State(); }

// A null handler brings back PlayVoice, so g_voice is not left empty.
void SetVoiceCommandHandler(VoiceCommandHandler handler) { g_voice = handler ? handler : PlayVoice; }

// The text is passed as an argument of "%s", so percent signs in it are printed as they are. It
// also stays available to LastConsoleError until the next report or a clear.
void ConsoleReport(const char* cp932_text) {
  g_last_error = cp932_text;
  ScriptError("%s", cp932_text);
}
const std::string& LastConsoleError() { return g_last_error; }
void ClearLastConsoleError() { g_last_error.clear(); }

// Runs one command: the first character selects it and the rest are its arguments. An empty
// command, or a script's command during a replay, returns before the newline guard is touched.
void RunConsoleCommand(std::string_view cmd, CommandOrigin origin) {
  ConsoleState& c = State();
  if (cmd.empty()) return;
  if (c.replay && origin == CommandOrigin::Script) return;
  // The guard lasts for one command: whichever comes next clears it, and only a plain 'n' makes
  // use of it.
  bool suppress = c.newline_suppress;
  c.newline_suppress = false;
  // Commands run again from the history are not written into it a second time.
  if (!c.replay && c.history_suspend == 0 && origin != CommandOrigin::History) HistoryAppendCommand(cmd);
  TextStyle& s = c.style;
  size_t pos = 1;
  switch (cmd[0]) {
    case 'n':
      // The newline is dropped only if the guard was set and the pen is still in the area's top
      // left corner, so a page does not begin with a blank line.
      if (suppress && s.x == s.left && s.y == s.top) break;
      NewLineCommand(c);
      PageTextAppend("\r\n");
      break;
    // The same newline without regard to the guard; ConsoleControl sends this form inside a quote.
    case 'N':
      NewLineCommand(c);
      PageTextAppend("\r\n");
      break;
    case 'c': {
      std::vector<int32_t> v = ReadNumbers(cmd, pos, 2);
      s.color = v[0];
      s.effect = v[1];
      break;
    }
    case 'f':
      FontCommand(c, cmd);
      break;
    case 'l': {
      std::vector<int32_t> v = ReadNumbers(cmd, pos, 2);
      s.x = v[0];
      s.y = v[1];
      break;
    }
    // Remembers the pen and then shifts it: from (100, 50), an offset of 5 and -3 gives (105, 47),
    // and 'r' goes back to (100, 50). There is one saved place, so a second 'o' overwrites the
    // first.
    case 'o': {
      std::vector<int32_t> v = ReadNumbers(cmd, pos, 2);
      c.saved_x = s.x;
      c.saved_y = s.y;
      s.x += v[0];
      s.y += v[1];
      break;
    }
    case 'r':
      s.x = c.saved_x;
      s.y = c.saved_y;
      break;
    case 's':
      s.speed = ReadNumber(cmd, pos);
      break;
    case 't': {
      int32_t ms = ReadNumber(cmd, pos);
      if (!s.no_wait && CurrentThread()) {
        // Added as unsigned because the clock may wrap, and signed overflow would be undefined.
        int32_t when = int32_t(uint32_t(ClockNow()) + uint32_t(ms));
        // A sum of exactly 0 is stored as 1, so a wait that was asked for always leaves a nonzero
        // wake time.
        CurrentFrame().wake_time = when ? when : 1;
      }
      break;
    }
    // A page wait ends no-wait mode and sets the speed back to -1 before the event is raised.
    case 'p':
      s.no_wait = 0;
      s.speed = -1;
      ShowPositionInTitle();
      RaiseEvent(kEventPageWait, 0, 1);
      break;
    case 'w':
      PageClear(c);
      break;
    // Stays on until a page wait, a page clear or console_no_wait_off; meanwhile 't' sets no wake
    // time.
    case 'z':
      s.no_wait = 1;
      break;
    case 'v':
      // The second character is the loop digit and the name starts at the third, so "v0abc" plays
      // "abc" with 0. The size check is needed because substr(2) throws on a shorter string.
      if (g_voice && cmd.size() >= 2) {
        std::string name(cmd.substr(2));
        int digit = cmd[1] >= '0' && cmd[1] <= '9' ? cmd[1] - '0' : 0;
        g_voice(name.c_str(), digit, origin);
      }
      break;
    case 'x':
      PushString(cmd.substr(1));
      RaiseEvent(kEventScript, 1, 1);
      break;
    case 'g': {
      std::vector<int32_t> v = ReadNumbers(cmd, pos, 6);
      // With -99 in both of the last two numbers the event gets four arguments instead of six.
      // They are pushed from last to first, leaving v[0] on top.
      int n = (v[4] == -99 && v[5] == -99) ? 4 : 6;
      for (int k = n - 1; k >= 0; --k) PushInt(v[size_t(k)]);
      RaiseEvent(kEventGraphic, n, 1);
      break;
    }
    default:
      break;
  }
}

// Handles the ctrl instruction. For letters whose arguments lie on the stack, it takes them off,
// writes them into a complete command and runs that; other text already is a complete command and
// is passed on unchanged.
void ConsoleControl(const char* bytes, int length) {
  if (!bytes || length <= 0) return;
  // The length may include a closing NUL, so the text is cut at the first one.
  std::string text(bytes, strnlen(bytes, size_t(length)));
  if (text.empty()) return;
  ConsoleState& c = State();
  switch (text[0]) {
    case 'c': {
      Taken t = TakeValues(2);
      RunConsoleCommand("c" + Hex(t.Int(0)) + Hex(t.Int(1)), CommandOrigin::Script);
      Release(t);
      break;
    }
    case 'f': {
      Taken t = TakeValues(5);
      // The script pushes the face fourth and the fill fifth, while the command wants the face
      // last, so values 3 and 4 change places here.
      RunConsoleCommand("f" + Hex(t.Int(0)) + Hex(t.Int(1)) + Hex(t.Int(2)) + Hex(t.Int(4)) + t.Text(3),
                        CommandOrigin::Script);
      Release(t);
      break;
    }
    case 'g': {
      Taken t = TakeValues(6);
      std::string cmd = "g";
      for (size_t k = 0; k < 6; ++k) cmd += Hex(t.Int(k));
      RunConsoleCommand(cmd, CommandOrigin::Script);
      Release(t);
      break;
    }
    case 'l':
    case 'o': {
      Taken t = TakeValues(2);
      RunConsoleCommand(std::string(1, text[0]) + Hex(t.Int(0)) + Hex(t.Int(1)), CommandOrigin::Script);
      Release(t);
      break;
    }
    case 's':
    case 't': {
      Taken t = TakeValues(1);
      RunConsoleCommand(std::string(1, text[0]) + Hex(t.Int(0)), CommandOrigin::Script);
      Release(t);
      break;
    }
    case 'x': {
      Taken t = TakeValues(1);
      RunConsoleCommand("x" + t.Text(0), CommandOrigin::Script);
      Release(t);
      break;
    }
    case 'n':
      RunConsoleCommand(c.in_quote ? "N" : "n", CommandOrigin::Script);
      break;
    // Prints a value as part of the message. It goes straight to the layout, not through
    // RunConsoleCommand, so a replay does not drop it here and the newline guard stays set.
    case 'd': {
      Taken t = TakeValues(1);
      std::string value = t.Text(0);
      MessageTextAppend(value.data(), int(value.size()));
      Release(t);
      break;
    }
    default:
      RunConsoleCommand(text, CommandOrigin::Script);
      break;
  }
}

// The smallest of the three resets: it drops the unfinished message, the window flag and any
// replay, but leaves the pen, the style and the history contents alone. ResetMessageOutput builds
// on it, and ResetConsole on that.
void ResetMessageStateForLoad() {
  ConsoleState& c = State();
  FreePendingMessage();
  ForgetLastMessagePosition();
  ReleaseLineBuffer();
  c.window_open = false;
  c.newline_suppress = false;
  c.history_suspend = 0;
  CancelHistoryReplay();
}

// Also empties the history and moves the pen to the area's corner, but keeps the font, colours and
// area the scripts have set.
void ResetMessageOutput() {
  ConsoleState& c = State();
  ResetMessageStateForLoad();
  c.first_line = false;
  c.first_line_text.clear();
  c.in_quote = false;
  c.page_wait_seen = false;
  c.style.indent = 0;
  c.style.x = c.style.left;
  c.style.y = c.style.top;
  ClearVoiceMarks();
  HistoryClear();
}

void ResetConsole() {
  ResetMessageOutput();
  ConsoleState& c = State();
  // The object is overwritten in place, so references returned by Console() stay valid. The blank
  // state lacks the default style, which has to be put back as State() does on first use.
  c = ConsoleState{};
  c.style = DefaultTextStyle();
  ReloadKinsokuLists();
}

// Register is for handlers that only read arguments and return a value. RegisterSettling is for
// those that also receive keep and must pop their arguments and push the result themselves, which
// the calls raising events need.
void RegisterConsoleSystemCalls() {
  Register("console_set", CallConsoleSet);
  Register("console_color", CallConsoleColor);
  Register("console_font", CallConsoleFont);
  Register("console_locate", CallConsoleLocate);
  Register("console_pen_set", CallConsolePenSet);
  RegisterSettling("console_clear", CallConsoleClear);
  RegisterSettling("message_window_open", CallWindowOpen);
  RegisterSettling("message_window_close", CallWindowClose);
  Register("message_window_get", [](int) { ReturnInt(State().window_open ? 1 : 0); });
  Register("console_no_wait_on", [](int) {
    State().style.no_wait = 1;
    ReturnInt(0);
  });
  Register("console_no_wait_off", [](int) {
    State().style.no_wait = 0;
    ReturnInt(0);
  });
  // The dx and dy calls measure the pen from the area's corner; the x and y calls give its
  // position on the page.
  Register("console_pen_dx", [](int) { ReturnInt(State().style.x - State().style.left); });
  Register("console_pen_dy", [](int) { ReturnInt(State().style.y - State().style.top); });
  Register("console_pen_x", [](int) { ReturnInt(State().style.x); });
  Register("console_pen_y", [](int) { ReturnInt(State().style.y); });
  Register("console_font_height", [](int) { ReturnInt(State().style.height); });
  Register("console_newline_guard", [](int) {
    State().newline_suppress = true;
    ReturnInt(0);
  });
  Register("first_line_get", [](int) { ReturnText(State().first_line_text); });
  // Suspends are counted, so nested ones need as many resumes before commands are recorded again.
  Register("history_suspend", [](int) {
    ++State().history_suspend;
    ReturnInt(0);
  });
  Register("history_resume", [](int) {
    // A resume without its suspend would otherwise stop the history for good.
    if (State().history_suspend > 0) --State().history_suspend;
    ReturnInt(0);
  });
  RegisterSettling("history_replay", CallHistoryReplay);
  RegisterSettling("history_replay_fast", CallHistoryReplayFast);
  // The page calls with and without _0 also store their mode in page_mode.
  Register("history_pages", [](int) {
    State().page_mode = 1;
    ReturnInt(HistoryPageCount(1));
  });
  Register("history_pages_0", [](int) {
    State().page_mode = 0;
    ReturnInt(HistoryPageCount(0));
  });
  // Takes no mode of its own but uses the one left by the latest history_pages, history_prev or
  // history_next call, in either form.
  Register("history_page_back", [](int) { ReturnInt(HistoryPageBack(ArgInt(0), State().page_mode)); });
  Register("history_prev_0", [](int) {
    State().page_mode = 0;
    ReturnInt(HistoryPrevPage(ArgInt(0), 0));
  });
  Register("history_prev", [](int) {
    State().page_mode = 1;
    ReturnInt(HistoryPrevPage(ArgInt(0), 1));
  });
  Register("history_next_0", [](int) {
    State().page_mode = 0;
    ReturnInt(HistoryNextPage(ArgInt(0), 0));
  });
  Register("history_next", [](int) {
    State().page_mode = 1;
    ReturnInt(HistoryNextPage(ArgInt(0), 1));
  });
  Register("voice_mark_count", [](int) { ReturnInt(VoiceMarkCount()); });
  Register("voice_mark_voice", [](int) { ReturnText(VoiceMarkAt(ArgInt(0)).voice); });
  Register("voice_mark_voices", [](int) { ReturnText(VoiceMarkAt(ArgInt(0)).voices); });
  Register("voice_mark_top", [](int) { ReturnInt(VoiceMarkAt(ArgInt(0)).top); });
  Register("voice_mark_height", [](int) { ReturnInt(VoiceMarkAt(ArgInt(0)).height); });

  // The VoiceLog origin lets these commands run even during a replay, when script commands are
  // dropped.
  SetVoiceConsoleHook([](const char* command) { RunConsoleCommand(command, CommandOrigin::VoiceLog); });
  // A saved game keeps the history and the window flag; the flag goes back to the scripts
  // through the run-start event, and the window itself starts closed after a load.
  SaveHooks& save = SaveDataHooks();
  save.message_window_open = [] { return State().window_open ? 1 : 0; };
  save.store_backlog = [](uint8_t* out, size_t size) {
    size_t n = size < size_t(kHistorySize) ? size : size_t(kHistorySize);
    // A buffer smaller than the history gets its last n bytes; a larger one gets the whole history
    // followed by zeros.
    std::memcpy(out, HistoryBytes() + kHistorySize - n, n);
    if (size > n) std::memset(out + n, 0, size - n);
  };
  save.restore_backlog = [](const uint8_t* in, size_t size) { SetHistoryBytes(in, size); };
  save.clear_backlog = HistoryClear;

  EngineHooks& h = Hooks();
  h.text_append = TextAppendHook;
  h.text_flush = TextFlushHook;
  h.text_control = ConsoleControl;
  h.reset_message_output = ResetMessageOutput;
}

}  // namespace vk
