// The general system calls: messages, numbers, strings, arrays, text files, registry values, variables by name, script control.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/calls.h"
#include "core/hooks.h"
#include "graphics/display.h"
#include "core/machine.h"
#include "core/module.h"
#include "core/random.h"
#include "core/report.h"
#include "core/scheduler.h"
#include "core/startup.h"
#include "core/syscall.h"
#include "core/text.h"
#include "platform/dialog.h"
#include "platform/platform.h"
#include "shell/settings.h"

namespace vk {
namespace {

// Implements the general calls a script can make and binds each handler to a 32-bit id in
// RegisterGeneralCalls. Ordinary handlers read their arguments by index and settle the call with a
// Return function. The self-settling ones near the end pop their own arguments and then push a
// result, enter a new frame or restart the thread. Open text files are shared through g_files,
// from the open call until the close call. Several handlers try a function in Hooks() first and
// fall back to the platform layer, the registry or their own arguments.
constexpr double kDegree = 0.017453292519444445;

// The argument text of the message calls: every argument from the first, at most 511 bytes.
std::string ArgumentText(int argc) {
  ScriptThread* t = CurrentThread();
  const CallFrame& f = t->frames[t->frame_index];
  std::string out;
  for (int k = 0; k < argc; ++k) {
    // Argument 0 is the top slot and later ones lie below it: with sp = 5 and two arguments, slots
    // 4 and 3 are read.
    int idx = f.sp - 1 - k;
    if (idx < 0) break;
    AppendArgumentText(out, t->stack[idx]);
  }
  // Cuts on a character boundary: a two-byte character starting at byte 510 would end at 512, so
  // it is dropped whole and 510 bytes remain.
  if (out.size() > 511) {
    size_t i = 0;
    while (i < 511) {
      size_t len = CharLength(out, i);
      if (i + len > 511) break;
      i += len;
    }
    out.resize(i);
  }
  return out;
}

void call_debug_print(int argc) {
  if (!IsReleaseMode()) DebugLog(ArgumentText(argc).c_str());
  ReturnInt(0);
}

// Message boxes: a frame is presented first so that the screen is current.
int ShowMessage(int argc, platform::BoxButtons buttons, platform::BoxIcon icon) {
  std::string text = ArgumentText(argc);
  if (Hooks().frame_update) Hooks().frame_update();
  platform::Backend& b = platform::Current();
  b.RaiseWindow();
  platform::BoxAnswer a = b.MessageBox(buttons, icon, b.Title(), text);
  // The positive button of each box kind gives 1, any other answer 0.
  return a == platform::BoxAnswer::Ok || a == platform::BoxAnswer::Yes || a == platform::BoxAnswer::Retry;
}

template <platform::BoxButtons B, platform::BoxIcon I>
void call_msgbox(int argc) {
  int r = ShowMessage(argc, B, I);
  // A box with a single button offers no choice, so its result is always 0.
  ReturnInt(B == platform::BoxButtons::Ok ? 0 : r);
}

// The error forms log first and show only in development mode.
template <platform::BoxButtons B>
void call_msgbox_error(int argc) {
  // Release mode returns before both the log and the box, and answers as if the positive button
  // had been pressed.
  if (IsReleaseMode()) {
    ReturnInt(B == platform::BoxButtons::Ok ? 0 : 1);
    return;
  }
  DebugLog(ArgumentText(argc).c_str());
  int r = ShowMessage(argc, B, platform::BoxIcon::Error);
  ReturnInt(B == platform::BoxButtons::Ok ? 0 : r);
}

void call_rand(int argc) {
  // The result is a remainder: a draw of 20 with n = 6 gives 2. Zero is refused because the
  // remainder would be undefined, and -1 is answered directly because its remainder is 0 for every
  // draw.
  int32_t n = ArgInt(0);
  if (n == 0) {
    VmError("乱数の種に０が指定されました。");
    ReturnInt(0);
    return;
  }
  ReturnInt(n == -1 ? 0 : EngineRand() % n);
}

void call_rand_float(int argc) {
  int r;
  // Drawing again on 32767 keeps the quotient below 1.
  do r = EngineRand();
  while (r == 32767);
  ReturnFloat(float(r / 32767.0));
}

void call_max(int argc) { ReturnInt(std::max(ArgInt(0), ArgInt(1))); }
void call_min(int argc) { ReturnInt(std::min(ArgInt(0), ArgInt(1))); }
void call_abs(int argc) {
  int32_t a = ArgInt(0);
  // Negating as unsigned avoids signed overflow; the smallest integer comes back unchanged.
  ReturnInt(a < 0 ? int32_t(0u - uint32_t(a)) : a);
}
// Scripts give angles in degrees, and kDegree turns them into radians for the library functions:
// 180 becomes pi.
void call_sin(int argc) { ReturnFloat(float(std::sin(double(ArgFloat(0)) * kDegree))); }
void call_cos(int argc) { ReturnFloat(float(std::cos(double(ArgFloat(0)) * kDegree))); }
void call_tan(int argc) { ReturnFloat(float(std::tan(double(ArgFloat(0)) * kDegree))); }

template <int E>
void call_array_create(int argc) {
  int d[3] = {ArgInt(0), ArgInt(1), ArgInt(2)};
  // The argument count picks the number of dimensions, held to 1 to 3. Missing outer dimensions
  // become 1 and the last argument stays innermost, so (4, 5) asks for 1 x 4 x 5.
  int n = argc < 1 ? 1 : argc > 3 ? 3 : argc;
  for (int k = 0; k < n; ++k)
    if (d[k] < 1) {
      VmError("配列数は1以上を指定してください。");
      break;
    }
  ArrayObject* a;
  if (n == 1) a = NewArray(E, 1, 1, d[0]);
  else if (n == 2) a = NewArray(E, 1, d[0], d[1]);
  else a = NewArray(E, d[0], d[1], d[2]);
  ReturnArray(a, E + 3);
}

template <int E>
void call_array_default(int argc) {
  // E is the element kind and E + 3 the matching type tag of the array, so the two numberings must
  // stay in step.
  ReturnArray(NewArray(E, 1, 1, 1), E + 3);
}

template <int E>
void call_array_copy(int argc) {
  ArrayObject* src = ArgArray(0);
  // A string array is copied element by element; an argument of the other
  // kind would make its elements be read as strings, so it is refused.
  bool ok = src && (ArgType(0) == kTypeStringArray) == (E == 2);
  // A refused or missing source still yields a 1 x 1 x 1 array, so the script gets an array of the
  // expected kind either way.
  ReturnArray(ok ? CopyArray(src, E) : NewArray(E, 1, 1, 1), E + 3);
}

std::string_view ArgView(int index) { return StringView(ArgString(index)); }

void call_string_mid(int argc) {
  std::string_view s = ArgView(0);
  // Negative values become 0 before the cast to size_t, which would otherwise turn them into huge
  // counts.
  int32_t start = std::max(ArgInt(1), 0), count = std::max(ArgInt(2), 0);
  size_t a = CharOffset(s, size_t(start));
  // Measured from the start of the cut, so b is a byte length and not a position: "abcdef" with
  // start 2 and count 3 gives "cde".
  size_t b = CharOffset(s.substr(a), size_t(count));
  ReturnText(s.substr(a, b));
}
void call_string_left(int argc) {
  std::string_view s = ArgView(0);
  ReturnText(s.substr(0, CharOffset(s, size_t(std::max(ArgInt(1), 0)))));
}
void call_string_right(int argc) {
  std::string_view s = ArgView(0);
  size_t chars = CharCount(s);
  size_t n = size_t(std::max(ArgInt(1), 0));
  // Asking for at least as many characters as there are returns the whole text, which also keeps
  // chars - n from wrapping. "abcde" with 2 starts at character 3 and gives "de".
  ReturnText(n >= chars ? s : s.substr(CharOffset(s, chars - n)));
}
void call_string_cmp(int argc) { ReturnInt(CompareText(ArgView(0), ArgView(1))); }
void call_string_icmp(int argc) { ReturnInt(CompareTextNoCase(ArgView(0), ArgView(1))); }
void call_string_len(int argc) { ReturnInt(int32_t(CharCount(ArgView(0)))); }
void call_int_to_str(int argc) {
  char b[16];
  std::snprintf(b, sizeof b, "%d", ArgInt(0));
  ReturnText(b);
}

// Skips leading white space, takes one optional sign and reads digits up to the first other
// character: " -12x" gives -12 and text without digits gives 0. The sum is unsigned, so long
// numbers wrap instead of overflowing.
int32_t DecimalText(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r' || s[i] == '\v' || s[i] == '\f')) ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  uint32_t v = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') v = v * 10 + uint32_t(s[i++] - '0');
  return int32_t(neg ? 0u - v : v);
}

void call_string_to_int(int argc) { ReturnInt(DecimalText(ArgView(0))); }
void call_string_lower(int argc) { ReturnText(LowerCase(ArgView(0))); }
void call_string_upper(int argc) { ReturnText(UpperCase(ArgView(0))); }

// Ignores case by comparing upper-cased copies. The result counts characters, not bytes, and
// stepping by whole characters keeps a match from starting on the second byte of a two-byte
// character.
void call_string_find(int argc) {
  std::string text = UpperCase(ArgView(0)), part = UpperCase(ArgView(1));
  int32_t index = 0;
  for (size_t i = 0; i <= text.size(); i += CharLength(text, i), ++index) {
    if (text.compare(i, part.size(), part) == 0) {
      ReturnInt(index);
      return;
    }
    // The end position is still compared, so an empty part is found even in an empty text; leaving
    // here keeps CharLength from being asked about a position past the last byte.
    if (i == text.size()) break;
  }
  ReturnInt(-1);
}

// One more than the number of commas, so an empty text counts as one field. Quotes do not shield a
// comma, which agrees with how call_csv_field splits.
void call_csv_count(int argc) {
  std::string_view s = ArgView(0);
  int32_t n = 1;
  for (char c : s) n += c == ',';
  ReturnInt(n);
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (unsigned char)s.front() <= 32) s.remove_prefix(1);
  while (!s.empty() && (unsigned char)s.back() <= 32) s.remove_suffix(1);
  return s;
}

// Takes off one surrounding pair; a quote on one side only is kept.
std::string_view Unquote(std::string_view s) {
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
  return s;
}

// Fields count from 0, and each is trimmed before its quotes come off: field 1 of a, "b" ,c is b.
// A negative index, or one past the last field, gives an empty text.
void call_csv_field(int argc) {
  std::string_view s = ArgView(0);
  int32_t n = ArgInt(1);
  for (int32_t k = 0; n >= 0; ++k) {
    size_t comma = s.find(',');
    if (k == n) {
      ReturnText(Unquote(Trim(s.substr(0, comma))));
      return;
    }
    if (comma == std::string_view::npos) break;
    s.remove_prefix(comma + 1);
  }
  ReturnText("");
}

// Lower-cased first, so spellings that differ only in case give the same number.
void call_name_hash(int argc) { ReturnInt(int32_t(NameHash(LowerCase(ArgView(0))))); }

// ---- text files ----
struct TextFile {
  // Nothing closes the stream when an entry goes away; call_textfile_close must do it before
  // erasing the entry.
  FILE* stream = nullptr;
  int64_t left = 0;  // bytes the resource still holds
  // What is left of a line that NextField has begun to split. The line call must use it up before
  // it reads further, or that text would be lost.
  std::string pending;
};
std::map<int32_t, TextFile> g_files;
// Handles start at 1 because 0 tells the script that opening failed.
int32_t g_next_file = 1;

// False means that no byte was left; an empty line returns true with an empty text. The callers
// depend on this difference to skip blank lines without stopping.
bool ReadLine(TextFile& f, std::string* line) {
  line->clear();
  if (f.left <= 0) return false;
  bool any = false;
  while (f.left > 0) {
    int c = std::fgetc(f.stream);
    if (c == EOF) {
      f.left = 0;
      break;
    }
    // Counting down the resource's bytes ends the reading there, even if the stream itself goes
    // on.
    --f.left;
    any = true;
    if (c == '\n') break;
    // Bytes past 511 are read and dropped, so the next call starts on the next line and not in the
    // middle of this one.
    if (line->size() < 511) *line += char(c);
  }
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return any;
}

std::string_view CutComment(std::string_view s) {
  size_t semi = s.find(';');
  size_t slashes = s.find("//");
  // A marker that was not found is npos, the largest value, so the smaller of the two is the first
  // marker present. Quotes are not considered.
  size_t cut = std::min(semi, slashes);
  if (cut != std::string_view::npos) s = s.substr(0, cut);
  return s;
}

// The next non-empty field of the comma-separated text (empty at the end).
std::string NextField(TextFile& f) {
  // Blank fields are skipped and lines are joined: "1,,2" followed by a line "3" gives 1, 2, 3. An
  // empty result therefore means the end of the file.
  for (;;) {
    if (!f.pending.empty()) {
      std::string field;
      size_t comma = f.pending.find(',');
      if (comma == std::string::npos) {
        field = f.pending;
        f.pending.clear();
      } else {
        field = f.pending.substr(0, comma);
        // After a trailing comma the rest becomes one space; the next pass trims that to nothing
        // and goes on to the next line.
        f.pending = comma + 1 == f.pending.size() ? std::string(" ") : f.pending.substr(comma + 1);
      }
      std::string_view v = Trim(CutComment(field));
      if (!v.empty()) return std::string(v);
      continue;
    }
    std::string line;
    if (!ReadLine(f, &line)) return std::string();
    // The comment goes before the line is split, so commas inside it make no fields.
    f.pending = std::string(Trim(CutComment(line)));
  }
}

// The pointer refers into the map and stays valid until that entry is erased. On null the error
// has been reported, and the callers just return an empty value.
TextFile* FileOf(int32_t handle, const char* call) {
  auto it = g_files.find(handle);
  if (it == g_files.end()) {
    VmError("%s : ファイルハンドルが不正です", call);
    return nullptr;
  }
  return &it->second;
}

void call_textfile_open(int argc) {
  const char* name = ArgText(0);
  FILE* s = Hooks().resource_open ? Hooks().resource_open(name, "rb") : std::fopen(name, "rb");
  if (!s) {
    ReturnInt(0);
    return;
  }
  TextFile f;
  f.stream = s;
  // Without a size hook the limit is out of reach and the end of the stream stops the reading.
  f.left = Hooks().resource_size ? int64_t(Hooks().resource_size(name)) : INT64_MAX;
  int32_t h = g_next_file++;
  if (g_next_file <= 0) g_next_file = 1;
  g_files[h] = std::move(f);
  ReturnInt(h);
}

void call_textfile_close(int argc) {
  // An unknown handle is ignored here, while the read calls report it.
  auto it = g_files.find(ArgInt(0));
  if (it != g_files.end()) {
    std::fclose(it->second.stream);
    g_files.erase(it);
  }
  ReturnInt(0);
}

void call_textfile_read_int(int argc) {
  TextFile* f = FileOf(ArgInt(0), "textfile_read_int");
  // The end of the file gives 0, just like a field holding 0.
  ReturnInt(f ? DecimalText(NextField(*f)) : 0);
}

void call_textfile_read_str(int argc) {
  TextFile* f = FileOf(ArgInt(0), "textfile_read_str");
  // Unquote returns a view into NextField's temporary string, so the copy has to be made within
  // this same expression.
  ReturnText(f ? std::string(Unquote(NextField(*f))) : std::string());
}

void call_textfile_read_line(int argc) {
  TextFile* f = FileOf(ArgInt(0), "textfile_read_line");
  if (!f) {
    ReturnText("");
    return;
  }
  // After field reads, the rest of that line comes first: with "1, a,b" an integer read followed
  // by this call gives "a,b".
  if (!f->pending.empty()) {
    std::string v(Trim(CutComment(f->pending)));
    f->pending.clear();
    if (!v.empty()) {
      ReturnText(v);
      return;
    }
  }
  std::string line;
  // Blank and comment-only lines are passed over, so an empty result means that no text is left.
  while (ReadLine(*f, &line)) {
    std::string_view v = Trim(CutComment(line));
    if (!v.empty()) {
      ReturnText(v);
      return;
    }
  }
  ReturnText("");
}

// ---- registry values ----
void call_reg_write_int(int argc) {
  RegWriteInt(ArgText(0), ArgInt(1));
  ReturnInt(0);
}
void call_reg_write_str(int argc) {
  RegWriteText(ArgText(0), ArgText(1));
  ReturnInt(0);
}
void call_reg_read_int(int argc) { ReturnInt(RegReadInt(ArgText(0), ArgInt(1))); }
void call_reg_read_str(int argc) {
  char buf[512];
  RegReadText(ArgText(0), ArgText(1), buf, sizeof buf);
  ReturnText(buf);
}

// ---- variables by name ----
std::string CompleteName(const char* name) {
  std::string s = name;
  // The search starts at index 1 because a leading '@' is the scope mark: "@x" becomes
  // "@x@GLOBAL", while "#a@mod" stays as it is.
  if (s.find('@', 1) == std::string::npos) s += "@GLOBAL";
  return s;
}

void call_get_variable(int argc) {
  std::string name = CompleteName(ArgText(0));
  ScriptValue* v = FindAnyVariable(NameHash(name));
  if (!v) {
    VmError("get_variable : 変数[ %s ]は存在しません", name.c_str());
    ReturnInt(0);
    return;
  }
  // Hands over the integer member without looking at the variable's type.
  ReturnInt(v->i);
}

// The quiet form of call_get_variable: a missing variable gives 0 with no error.
void call_peek_variable(int argc) {
  ScriptValue* v = FindAnyVariable(NameHash(CompleteName(ArgText(0))));
  ReturnInt(v ? v->i : 0);
}

void call_set_variable(int argc) {
  std::string name = CompleteName(ArgText(0));
  int scope;
  // The first character of the name chooses the scope to search, so "#x" and "@x" are different
  // variables.
  switch (name[0]) {
    case '#': scope = kScopeEternal; break;
    case '@': scope = kScopeGlobal; break;
    case '%': scope = kScopeThread; break;
    case '_':
      VmError("set_variable : [ %s ]ローカル変数は設定できません", name.c_str());
      ReturnInt(0);
      return;
    default:
      VmError("set_variable : [ %s ]変数名が間違っています", name.c_str());
      ReturnInt(0);
      return;
  }
  ScriptValue key{NameHash(name), kTypeInt, uint16_t(scope), {0}};
  key.p = nullptr;
  uint16_t hint = 0;
  // Unlike the reading calls, this one creates a variable that is not there yet.
  ScriptValue* v = FindOrCreateVariable(key, &hint);
  if (v) {
    // Bits written over a string or array would leave a broken object
    // behind; such a variable becomes an integer first.
    if (IsObjectType(v->type)) DestroySlot(*v);
    v->i = ArgInt(1);
  }
  ReturnInt(0);
}

void call_is_development(int argc) { ReturnInt(IsReleaseMode() ? 0 : 1); }
void call_client_width(int argc) { ReturnInt(SettingInt("CLIENT_WIDTH", 640)); }
void call_client_height(int argc) { ReturnInt(SettingInt("CLIENT_HEIGHT", 480)); }
void call_fullscreen_width_get(int argc) {
  // Without a hook the requested size is the answer: argument 0 for the width, argument 1 for the
  // height.
  ReturnInt(Hooks().fullscreen_width_get ? Hooks().fullscreen_width_get(ArgInt(0), ArgInt(1)) : ArgInt(0));
}
void call_fullscreen_height_get(int argc) {
  ReturnInt(Hooks().fullscreen_height_get ? Hooks().fullscreen_height_get(ArgInt(0), ArgInt(1)) : ArgInt(1));
}

template <const char* Name>
void call_user_setting(int argc) {
  // Release mode answers 0 without asking the hook or the registry.
  if (IsReleaseMode()) {
    ReturnInt(0);
    return;
  }
  ReturnInt(Hooks().user_setting ? Hooks().user_setting(Name) : RegReadInt(Name, 0));
}
// These names are arrays because a string literal cannot be a template argument.
constexpr char kReprotNoVoice[] = "ReprotNoVoice";
constexpr char kReprotNoPic[] = "ReprotNoPic";
constexpr char kLogNoVoice[] = "LogNoVoice";
constexpr char kLogNoPic[] = "LogNoPic";

void call_click_guard(int argc) {
  // With one argument the mask is not given either: the default mask is used.
  int mask = argc >= 2 ? ArgInt(1) : 1;
  if (Hooks().click_guard) Hooks().click_guard(mask);
  ReturnInt(0);
}

// The scheme is always put in front, so scripts pass the address without it.
void call_open_url(int argc) {
  PrepareForDialog();
  // The address goes to the desktop's handler as one argument; no shell sees it.
  std::string url = std::string("http://") + ArgText(0);
  if (Hooks().open_url) Hooks().open_url(url.c_str());
  else platform::Current().OpenWithDesktop(url);
  ReturnInt(0);
}

// The text-entry dialog ENTER_STRING: the prompt over an edit box that starts with the default
// text; only OK closes it, and the edit's text is the answer.
std::string EnterStringDialog(const char* prompt, const char* default_text) {
  platform::Dialog d;
  d.caption = SettingText("TITLEBAR", Utf8ToCp932("ＶＥＬＫＡＮ　スクリプトエンジン").c_str());
  platform::DialogControl text;
  text.id = 1049;
  text.kind = platform::ControlKind::Text;
  text.text = prompt;
  platform::DialogControl edit;
  edit.id = 1011;
  edit.kind = platform::ControlKind::Edit;
  edit.max_bytes = 511;
  edit.text = default_text;
  // Holds the default to the same limit as typed text, cutting it before the edit box shows it.
  CutText(&edit.text, 511);
  edit.width = 360;
  platform::DialogControl ok;
  ok.id = platform::kDialogOk;
  ok.kind = platform::ControlKind::Button;
  ok.text = "OK";
  d.controls = {text, edit, ok};
  d.on_event = [](platform::Dialog&, platform::DialogEvent& e) {
    // Escape and the window's close button do not end it.
    if (e.type == platform::DialogEventType::Click && e.id == platform::kDialogCancel) e.keep_open = true;
  };
  platform::RunDialog(d);
  // The dialog works on its own copies of the controls, so the answer has to be looked up by id in
  // d; the local edit still holds the default.
  std::string answer = d.Find(1011) ? d.Find(1011)->text : std::string();
  CutText(&answer, 511);
  return answer;
}

void call_enter_string(int argc) {
  const char* prompt = ArgText(0);
  const char* def = argc >= 2 ? ArgText(1) : "";
  char buf[512];
  // A hook that returns false hands the request on to the built-in dialog.
  if (Hooks().enter_string && Hooks().enter_string(prompt, def, buf, sizeof buf)) ReturnText(buf);
  else ReturnText(EnterStringDialog(prompt, def));
}

// ---- script control (self-settling) ----
// Takes the top slot's text and removes the slot.
std::string PopText() {
  ScriptValue& v = Top();
  // Copied before Pop, because the view refers to the slot that is about to go. A slot of another
  // type gives an empty text.
  std::string s(v.type == kTypeString ? StringView(v.s) : std::string_view());
  Pop();
  return s;
}

int32_t PopInt() {
  int32_t v = Top().i;
  Pop();
  return v;
}

// The call sequence with the remaining n arguments handed to a new frame.
bool EnterNewFrame(int n, int keep) {
  ScriptThread* t = CurrentThread();
  if (n < 0) n = 0;
  // Kept in the caller's frame, since the call finishes long after this function has returned.
  t->frames[t->frame_index].call_kind = keep;
  PushInt(n);
  int before = t->frame_index;
  PushFrame();
  // An unchanged index is how a refused frame shows; the thread is then aborted and the caller
  // must stop.
  if (t->frame_index == before) {
    AbortThread("関数呼び出しのネストが深すぎます");
    return false;
  }
  // Takes the arguments and their count off the caller's stack in advance: with n = 2 its sp drops
  // by 3.
  t->frames[t->frame_index - 1].sp -= n + 1;
  return true;
}

void call_file_call(int argc, int keep) {
  if (argc < 1) {
    if (keep == 0) PushInt(0);
    return;
  }
  std::string file = PopText();
  if (!EnterNewFrame(argc - 1, keep)) return;
  ScriptModule* m = LoadModule(file.c_str());
  CallFrame& f = CurrentFrame();
  // The new frame is already in place at this point, so a bad entry cannot simply be skipped; null
  // code lets the frame return in the ordinary way.
  if (m->entry < 0 || m->entry >= m->code_size) {
    VmError("[%s]実行関数が設定されていません。", file.c_str());
    f.code = nullptr;  // returns at once
    return;
  }
  f.code = m->code_block + m->entry;
}

void FileCallFunction(int argc, int keep, bool by_name) {
  if (argc < 2) {
    // Too few arguments still have to leave the stack, and a result is pushed just when keep is 0,
    // so that the stack stays balanced.
    for (int k = 0; k < argc; ++k) Pop();
    if (keep == 0) PushInt(0);
    return;
  }
  std::string file = PopText();
  // The file name was on top and the function lies next; only one branch runs, so exactly one slot
  // is popped.
  uint32_t hash = by_name ? NameHash(PopText()) : uint32_t(PopInt());
  if (!EnterNewFrame(argc - 2, keep)) return;
  LoadModule(file.c_str());
  CallFrame& f = CurrentFrame();
  f.code = ResolveFunction(hash);  // null (sandbox): the frame returns at once
}
void call_file_call_hash(int argc, int keep) { FileCallFunction(argc, keep, false); }
void call_file_call_name(int argc, int keep) { FileCallFunction(argc, keep, true); }

// Restarts the current thread with the kept arguments at the bottom of its stack.
void Jump(int argc, const std::string* file, uint32_t hash) {
  ScriptThread* t = CurrentThread();
  // argc still counts the file or function argument that the caller has popped, hence the minus
  // one.
  int n = std::max(argc - 1, 0);
  CallFrame& f = t->frames[t->frame_index];
  if (n > f.sp) n = f.sp;
  // The arguments are copied out and sp is lowered past them before the thread is reset, because
  // the reset and the new start reuse the stack.
  std::vector<ScriptValue> kept(t->stack + f.sp - n, t->stack + f.sp);
  f.sp -= n;
  CodeAddress target = nullptr;
  if (file) {
    StartModule(file->c_str());
  } else {
    // The target is resolved before the reset and stored after it, when frame 0 is the one that
    // will run.
    target = ResolveFunction(hash);
    ResetThread(t);
    t->frames[0].code = target;
  }
  // Pushed back in their old order with the count on top, the same layout EnterNewFrame gives a
  // called function.
  for (const ScriptValue& v : kept) Push(v);
  PushInt(n);
  CallFrame& f0 = t->frames[t->frame_index];
  f0.base = f0.sp;
  // Asks the machine to leave the current run, as the code that made this call has been replaced.
  SetRunResult(kRunYield);
}

void call_file_jump(int argc, int keep) {
  if (argc < 1) {
    if (keep == 0) PushInt(0);
    return;
  }
  std::string file = PopText();
  Jump(argc, &file, 0);
}

void call_function_jump(int argc, int keep) {
  if (argc < 1) {
    if (keep == 0) PushInt(0);
    return;
  }
  uint32_t hash = uint32_t(PopInt());
  Jump(argc, nullptr, hash);
}

void call_system_end(int argc) {
  // The call is settled before the process is asked to end, so the stack is in order should
  // control come back.
  ReturnInt(0);
  EndProcess(0);
}

using P = platform::BoxButtons;
using I = platform::BoxIcon;
}  // namespace

// Scripts reach a handler through its id alone, so changing an id cuts off the compiled scripts
// that use it. Some handlers are bound to two ids.
void RegisterGeneralCalls() {
  RegisterSystemCall(0xF3679C34, call_debug_print);
  RegisterSystemCall(0x4D2D4277, call_msgbox<P::Ok, I::None>);
  RegisterSystemCall(0x0D141855, call_msgbox<P::OkCancel, I::None>);
  RegisterSystemCall(0x693D9729, call_msgbox<P::YesNo, I::None>);
  RegisterSystemCall(0xE218BA5F, call_msgbox<P::RetryCancel, I::None>);
  RegisterSystemCall(0xD0F4B51A, call_msgbox<P::Ok, I::Warning>);
  RegisterSystemCall(0xEDFD552C, call_msgbox<P::OkCancel, I::Warning>);
  RegisterSystemCall(0x8DC0D2CD, call_msgbox<P::YesNo, I::Warning>);
  RegisterSystemCall(0x67444F84, call_msgbox<P::Ok, I::Question>);
  RegisterSystemCall(0x1576CCEC, call_msgbox<P::OkCancel, I::Question>);
  RegisterSystemCall(0x5F7FFD3B, call_msgbox<P::YesNo, I::Question>);
  RegisterSystemCall(0x253982F4, call_msgbox<P::RetryCancel, I::Question>);
  RegisterSystemCall(0x6E7F7FB7, call_msgbox<P::RetryCancel, I::Question>);
  RegisterSystemCall(0xDF644F85, call_msgbox_error<P::Ok>);
  RegisterSystemCall(0xB5551FDF, call_msgbox_error<P::OkCancel>);
  RegisterSystemCall(0x65D3B77C, call_msgbox_error<P::YesNo>);
  RegisterSystemCall(0x4020C370, call_msgbox_error<P::RetryCancel>);
  RegisterSystemCall(0xC6282F19, call_rand);
  RegisterSystemCall(0x46B18379, call_rand_float);
  RegisterSystemCall(0x6CFC884A, call_max);
  RegisterSystemCall(0x3D053317, call_min);
  RegisterSystemCall(0x959B0A16, call_abs);
  RegisterSystemCall(0xEE2B6D92, call_sin);
  RegisterSystemCall(0x12877048, call_cos);
  RegisterSystemCall(0xBDAA8E96, call_tan);
  RegisterSystemCall(0x96B07AEE, call_array_create<0>);
  RegisterSystemCall(0xA6AC6CCC, call_array_create<1>);
  RegisterSystemCall(0x1F57B724, call_array_create<2>);
  RegisterSystemCall(0x3A49E325, call_array_default<0>);
  RegisterSystemCall(0xAAB68E6D, call_array_default<1>);
  RegisterSystemCall(0x134D5585, call_array_default<2>);
  RegisterSystemCall(0x7FCF3C82, call_array_copy<0>);
  RegisterSystemCall(0xE2413EF9, call_array_copy<1>);
  RegisterSystemCall(0x5BBAE511, call_array_copy<2>);
  RegisterSystemCall(0x8AEF9167, call_string_mid);
  RegisterSystemCall(0x06906970, call_string_left);
  RegisterSystemCall(0x25401A1F, call_string_right);
  RegisterSystemCall(0x5C823701, call_string_cmp);
  RegisterSystemCall(0x45815F6D, call_string_icmp);
  RegisterSystemCall(0xB0C8F550, call_string_len);
  RegisterSystemCall(0x6F769889, call_int_to_str);
  RegisterSystemCall(0x109CA5DB, call_string_to_int);
  RegisterSystemCall(0xAD74D9AC, call_string_lower);
  RegisterSystemCall(0x266A3C79, call_string_upper);
  RegisterSystemCall(0x69DB4512, call_string_find);
  RegisterSystemCall(0x00D696CC, call_csv_count);
  RegisterSystemCall(0x3FE05B39, call_csv_field);
  RegisterSystemCall(0x4694366A, call_name_hash);
  RegisterSystemCall(0xE4E3B40D, call_textfile_open);
  RegisterSystemCall(0xD6333B3C, call_textfile_close);
  RegisterSystemCall(0x2539D212, call_textfile_read_int);
  RegisterSystemCall(0x55232561, call_textfile_read_str);
  RegisterSystemCall(0x6008BEBB, call_textfile_read_line);
  RegisterSystemCall(0x9A1ACECA, call_reg_write_int);
  RegisterSystemCall(0xEDB64309, call_reg_write_str);
  RegisterSystemCall(0x80177286, call_reg_read_int);
  RegisterSystemCall(0xA2E45C9C, call_reg_read_str);
  RegisterSystemCall(0x6E83677A, call_get_variable);
  RegisterSystemCall(0xF9A3B675, call_peek_variable);
  RegisterSystemCall(0xCD290AEF, call_set_variable);
  RegisterSystemCall(0x6E6C641A, call_is_development);
  RegisterSystemCall(0xE06200C4, call_client_width);
  RegisterSystemCall(0x8C283F7F, call_client_height);
  RegisterSystemCall(0xF63ED9AE, call_fullscreen_width_get);
  RegisterSystemCall(0x2159EBE0, call_fullscreen_height_get);
  RegisterSystemCall(0x067B44A4, call_user_setting<kReprotNoVoice>);
  RegisterSystemCall(0x619DE833, call_user_setting<kReprotNoPic>);
  RegisterSystemCall(0x3D4B9052, call_user_setting<kLogNoVoice>);
  RegisterSystemCall(0x4B5AC64B, call_user_setting<kLogNoPic>);
  RegisterSystemCall(0xB7E3E81C, call_click_guard);
  RegisterSystemCall(0xDACA10AF, call_open_url);
  RegisterSystemCall(0x7F01F772, call_enter_string);
  // These handlers also take keep and look after the stack themselves, so they need this
  // registration and not the ordinary one.
  RegisterSelfSettlingCall(0xCD00D280, call_file_call);
  RegisterSelfSettlingCall(0x10DB0A43, call_file_call);
  RegisterSelfSettlingCall(0x9627DDC3, call_file_call_hash);
  RegisterSelfSettlingCall(0xEDEFB0B0, call_file_call_name);
  RegisterSelfSettlingCall(0x718EF651, call_file_jump);
  RegisterSelfSettlingCall(0x1E24E1B6, call_function_jump);
  RegisterSystemCall(0x8D8FB32E, call_system_end);
}

void RegisterCoreCalls() {
  RegisterGeneralCalls();
  RegisterThreadCalls();
}

}  // namespace vk
