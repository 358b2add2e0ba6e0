// Reading input replay files into timed platform events.
#include "platform/replay.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/text.h"

namespace vk::platform {
namespace {

// Turns replay text into events ordered by time. ParseInputReplay cuts the text into lines and
// SplitWords cuts each line into words; the first word is either "clock" or a time, and the words
// after a time choose the event type and fill its fields. ToInt, ButtonByName and KeyCodeByName
// convert single words and report failure, which the parser turns into a message with the line
// number. The first bad line ends the parse, with the earlier events still in *out and not yet
// sorted, so the list counts only when the result is true.
struct KeyName {
  const char* name;
  int code;
};
// Names must be upper case here, because KeyCodeByName upper-cases its input before comparing.
// Several names may share one code.
constexpr KeyName kKeyNames[] = {
    {"BACK", key::Back},     {"TAB", key::Tab},         {"RETURN", key::Return}, {"ENTER", key::Return},
    {"SHIFT", key::Shift},   {"CONTROL", key::Control}, {"CTRL", key::Control},  {"ALT", key::Menu},
    {"MENU", key::Menu},     {"PAUSE", key::Pause},     {"ESCAPE", key::Escape}, {"ESC", key::Escape},
    {"SPACE", key::Space},   {"PAGEUP", key::PageUp},   {"PRIOR", key::PageUp},  {"PAGEDOWN", key::PageDown},
    {"NEXT", key::PageDown}, {"END", key::End},         {"HOME", key::Home},     {"LEFT", key::Left},
    {"UP", key::Up},         {"RIGHT", key::Right},     {"DOWN", key::Down},     {"SNAPSHOT", key::Snapshot},
    {"INSERT", key::Insert}, {"DELETE", key::Delete},
};

// Splits a line into words; a word in double quotes may hold spaces and \" \\ \n escapes.
bool SplitWords(std::string_view line, std::vector<std::string>* words, std::string* error) {
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
      ++i;
      continue;
    }
    // A comment starts only where a word could start: in `a#b` the # belongs to the word, in `a
    // #b` the rest of the line is dropped.
    if (line[i] == '#') break;
    std::string w;
    if (line[i] == '"') {
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char c = line[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        // \t gives a tab, and a backslash before any character other than n or t gives that
        // character itself. A backslash that ends the line is kept as text, and the line then
        // fails as unterminated.
        if (c == '\\' && i < line.size()) {
          char e = line[i++];
          w += e == 'n' ? '\n' : e == 't' ? '\t' : e;
        } else {
          w += c;
        }
      }
      if (!closed) {
        *error = "unterminated quoted text";
        return false;
      }
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') w += line[i++];
    }
    // An empty pair of quotes still adds a word, so it counts towards the word totals that the
    // parser checks.
    words->push_back(std::move(w));
  }
  return true;
}

// Accepts a whole decimal word within lo..hi, both included; *out is untouched on failure. The
// bounds must fit an int, since the value is narrowed after the check.
bool ToInt(const std::string& s, long lo, long hi, int* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old value would reject a
  // good number.
  errno = 0;
  long v = std::strtol(s.c_str(), &end, 10);
  if (*end != '\0' || errno != 0 || v < lo || v > hi) return false;
  *out = int(v);
  return true;
}

// The numbers match those the sdl backend gives its mouse buttons.
int ButtonByName(const std::string& s) {
  if (s == "left") return 0;
  if (s == "right") return 1;
  if (s == "middle") return 2;
  return -1;
}

}  // namespace

int KeyCodeByName(std::string_view name) {
  std::string up = UpperCase(name);
  for (const KeyName& k : kKeyNames)
    if (up == k.name) return k.code;
  // Letters and digits are their own ASCII codes, so "a" gives 65. A lone "F" is settled here,
  // before the function keys.
  if (up.size() == 1 && ((up[0] >= 'A' && up[0] <= 'Z') || (up[0] >= '0' && up[0] <= '9'))) return up[0];
  if (up.size() >= 2 && up[0] == 'F') {
    int n;
    // "F5" gives F1 + 4; "F25" is out of range and ends as -1.
    if (ToInt(up.substr(1), 1, 24, &n)) return key::F1 + n - 1;
  }
  if (up.size() >= 7 && up.compare(0, 6, "NUMPAD") == 0) {
    int n;
    if (ToInt(up.substr(6), 0, 9, &n)) return key::Numpad0 + n;
  }
  // The prefix is tested as "0X" because the name is already upper-cased. "0x41" parses "41" in
  // base 16 and gives 65, the same code as "A".
  if (up.size() > 2 && up[0] == '0' && up[1] == 'X') {
    char* end = nullptr;
    long v = std::strtol(up.c_str() + 2, &end, 16);
    if (*end == '\0' && v > 0 && v < 256) return int(v);
  }
  return -1;
}

bool ParseInputReplay(std::string_view text, std::vector<TimedEvent>* out, std::string* error,
                      ReplayClock* clock) {
  out->clear();
  if (clock) *clock = ReplayClock::EngineStart;
  bool clock_seen = false;
  size_t pos = 0;
  int line_no = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
    // Blank and comment lines count too, so the number in a message matches the text file.
    ++line_no;
    std::vector<std::string> w;
    std::string why;
    auto fail = [&](const std::string& msg) {
      *error = "line " + std::to_string(line_no) + ": " + msg;
      return false;
    };
    if (!SplitWords(line, &w, &why)) return fail(why);
    if (w.empty()) continue;
    if (w[0] == "clock") {
      // Only before the events: a clock that changed half way would make the earlier times mean something else.
      if (w.size() != 2 || (w[1] != "engine" && w[1] != "run")) return fail("the clock is \"clock engine\" or \"clock run\"");
      if (clock_seen) return fail("the clock is set twice");
      if (!out->empty()) return fail("the clock line must come before the first event");
      clock_seen = true;
      if (clock) *clock = w[1] == "run" ? ReplayClock::RunStart : ReplayClock::EngineStart;
      continue;
    }
    TimedEvent te;
    int at;
    if (!ToInt(w[0], 0, 0x7FFFFFFF, &at)) return fail("the line must start with a time in milliseconds");
    te.at_ms = uint32_t(at);
    if (w.size() < 2) return fail("an event name must follow the time");
    Event& e = te.event;
    const std::string& kind = w[1];
    size_t n = w.size();
    // Each form needs its exact word count; a missing or extra word falls through to the unknown
    // event message.
    if (kind == "key" && n == 4 && (w[2] == "down" || w[2] == "up")) {
      e.type = w[2] == "down" ? EventType::KeyDown : EventType::KeyUp;
      e.key = KeyCodeByName(w[3]);
      if (e.key < 0) return fail("unknown key " + w[3]);
    } else if (kind == "mouse" && n == 5 && w[2] == "move") {
      e.type = EventType::MouseMove;
      if (!ToInt(w[3], -100000, 100000, &e.x) || !ToInt(w[4], -100000, 100000, &e.y)) return fail("bad position");
    } else if (kind == "mouse" && n == 6 && (w[2] == "down" || w[2] == "up")) {
      e.type = w[2] == "down" ? EventType::MouseDown : EventType::MouseUp;
      e.button = ButtonByName(w[3]);
      if (e.button < 0) return fail("the button is left, right or middle");
      if (!ToInt(w[4], -100000, 100000, &e.x) || !ToInt(w[5], -100000, 100000, &e.y)) return fail("bad position");
    } else if (kind == "wheel" && n == 3) {
      e.type = EventType::MouseWheel;
      if (!ToInt(w[2], -1000, 1000, &e.wheel)) return fail("bad wheel count");
    } else if (kind == "text" && n == 3) {
      e.type = EventType::TextInput;
      bool ok = true;
      e.text = Utf8ToCp932(w[2], &ok);
      if (!ok) return fail("the text has characters without a CP932 form");
    } else if (kind == "close" && n == 2) {
      e.type = EventType::Close;
    } else if (kind == "quit" && n == 2) {
      e.type = EventType::Terminate;  // the orderly shutdown that --quit-after makes
    } else if (kind == "focus" && n == 3 && (w[2] == "in" || w[2] == "out")) {
      e.type = w[2] == "in" ? EventType::FocusGained : EventType::FocusLost;
    } else if (kind == "pad" && n == 4 && (w[2] == "down" || w[2] == "up")) {
      e.type = w[2] == "down" ? EventType::PadButtonDown : EventType::PadButtonUp;
      if (!ToInt(w[3], 0, 31, &e.button)) return fail("bad controller button");
    } else if (kind == "pad" && n == 5 && w[2] == "axis") {
      e.type = EventType::PadAxis;
      if (!ToInt(w[3], 0, 15, &e.axis) || !ToInt(w[4], -32768, 32767, &e.value)) return fail("bad axis or value");
    } else {
      return fail("unknown event \"" + std::string(line) + "\"");
    }
    e.time_ms = te.at_ms;
    out->push_back(std::move(te));
  }
  // A stable sort keeps a press ahead of its release when both carry the same time.
  std::stable_sort(out->begin(), out->end(),
                   [](const TimedEvent& a, const TimedEvent& b) { return a.at_ms < b.at_ms; });
  return true;
}

}  // namespace vk::platform
