// The script assembler and disassembler over the opcode table.
#include "core/assembler.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "core/syscall.h"
#include "core/text.h"
#include "core/value.h"

namespace vk {
namespace {

// The position is the type code, so the order must match the codes in the variable flags and type
// lists. TypeCode searches it and Disassemble indexes it.
const char* const kTypeNames[] = {"int", "float", "str", "iarr", "farr", "sarr"};

// A token with neither flag is a bare word. Quoted text may be empty or contain separators, which
// is why label detection looks at the flags as well as the text.
struct Token {
  std::string text;
  bool quoted = false;  // "..." (bytes already decoded)
  bool hex_bytes = false;  // x"..."
};

// Carries no line number: Assemble adds the number of the line it is reading when it catches this.
struct LineError {
  std::string what;
};

[[noreturn]] void Fail(const std::string& what) { throw LineError{what}; }

// Converts the collected UTF-8 run in one go, so a multi-byte character is not split, and empties
// it for the next run. Characters without a CP932 form stop the assembly.
void AppendUtf8(std::string& bytes, std::string& pending) {
  if (pending.empty()) return;
  bool ok = true;
  bytes += Utf8ToCp932(pending, &ok);
  if (!ok) Fail("text cannot be written in the script code page");
  pending.clear();
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Splits a line into tokens; ';' outside quotes starts a comment.
std::vector<Token> Tokenize(std::string_view line) {
  std::vector<Token> out;
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    // Commas count as blanks, so "a, b" and "a b" give the same tokens and a doubled comma adds no
    // empty operand.
    if (c == ' ' || c == '\t' || c == '\r' || c == ',') {
      ++i;
      continue;
    }
    if (c == ';') break;
    Token t;
    // The x must stand directly before the quote; otherwise the word goes to the bare-word path
    // below.
    if (c == '"' || ((c == 'x' || c == 'X') && i + 1 < line.size() && line[i + 1] == '"')) {
      bool hex = c != '"';
      i += hex ? 2 : 1;
      std::string pending;
      std::string bytes;
      bool closed = false;
      while (i < line.size()) {
        char d = line[i];
        if (d == '"') {
          closed = true;
          ++i;
          break;
        }
        if (hex) {
          // Blanks may stand between bytes but not inside one: x"41 42" is two bytes, while x"4 1"
          // fails.
          if (d == ' ') {
            ++i;
            continue;
          }
          if (i + 1 >= line.size() || HexDigit(d) < 0 || HexDigit(line[i + 1]) < 0) Fail("bad hex byte text");
          bytes += char(HexDigit(d) * 16 + HexDigit(line[i + 1]));
          i += 2;
          continue;
        }
        // Both characters are consumed together, so an escaped quote does not close the string. A
        // backslash that ends the line is taken as plain text, and the missing quote is then
        // reported.
        if (d == '\\' && i + 1 < line.size()) {
          char e = line[i + 1];
          i += 2;
          switch (e) {
            case 'n': pending += '\n'; break;
            case 't': pending += '\t'; break;
            case 'r': pending += '\r'; break;
            case '\\': pending += '\\'; break;
            case '"': pending += '"'; break;
            case 'x': {
              if (i + 1 >= line.size() || HexDigit(line[i]) < 0 || HexDigit(line[i + 1]) < 0) Fail("bad \\x escape");
              // The text before the escape is converted first to keep the byte order; the escaped
              // byte itself skips the conversion. "A\x82\xA0" becomes 41 82 A0.
              AppendUtf8(bytes, pending);
              bytes += char(HexDigit(line[i]) * 16 + HexDigit(line[i + 1]));
              i += 2;
              break;
            }
            default: Fail(std::string("unknown escape \\") + e);
          }
          continue;
        }
        pending += d;
        ++i;
      }
      if (!closed) Fail("unterminated string");
      AppendUtf8(bytes, pending);
      t.text = bytes;
      t.quoted = !hex;
      t.hex_bytes = hex;
      out.push_back(t);
      continue;
    }
    // A bare word runs to the next blank, comma or semicolon; a quote inside it has no special
    // meaning.
    size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r' && line[j] != ',' &&
           line[j] != ';')
      ++j;
    t.text = std::string(line.substr(i, j - i));
    out.push_back(t);
    i = j;
  }
  return out;
}

// Accepts the string only when all of it is a number, with an optional sign and 0x prefix. A false
// result is how callers tell names from numbers, and *out is then left unset.
bool ParseNumber(std::string_view s, int64_t* out) {
  if (s.empty()) return false;
  bool neg = false;
  size_t i = 0;
  if (s[0] == '-' || s[0] == '+') {
    neg = s[0] == '-';
    i = 1;
  }
  if (i >= s.size()) return false;
  int64_t v = 0;
  if (s.size() - i > 2 && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    for (size_t k = i + 2; k < s.size(); ++k) {
      int d = HexDigit(s[k]);
      // Tested before the multiplication, so the value stays far below the 64-bit limit while each
      // 32-bit number still passes. Results may exceed 32 bits; the range check is left to Number.
      if (d < 0 || v > 0xFFFFFFFFFLL) return false;
      v = v * 16 + d;
    }
  } else {
    for (size_t k = i; k < s.size(); ++k) {
      if (s[k] < '0' || s[k] > '9' || v > 0xFFFFFFFFFLL) return false;
      v = v * 10 + (s[k] - '0');
    }
  }
  *out = neg ? -v : v;
  return true;
}

// Both bounds are inclusive. Many callers pass a signed minimum with an unsigned maximum so that
// -1 and 0xFFFFFFFF can both be written for the same bits.
int64_t Number(const std::string& s, int64_t lo, int64_t hi, const char* what) {
  int64_t v;
  if (!ParseNumber(s, &v)) Fail(std::string("expected a number for ") + what + ", got '" + s + "'");
  if (v < lo || v > hi) Fail(std::string(what) + " out of range: " + s);
  return v;
}

bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// State of one assembly. Lines append to the writer in source order, while function rows and the
// entry wait as Targets until all labels have had their chance to be bound.
struct Assembler {
  CodeWriter w;
  // Ids come from the writer; a name gets one at its first mention, whether that is a use or the
  // definition.
  std::map<std::string, int> labels;
  std::map<int, int> first_line;  // label id -> the line that named it first
  int line = 0;                   // the line being assembled
  // Applies to names hashed after the directive that sets it, so moving a .group line changes the
  // hashes of the names below it.
  std::string group = "GLOBAL";
  ObjectFile obj;
  // Function rows and the entry, resolved at the end: (hash, label or -1, offset).
  struct Target {
    // A label of 0 or more takes precedence over the offset; -1 means that the offset holds the
    // answer.
    int label = -1;
    int64_t offset = -1;
    int line = 0;
  };
  std::vector<std::pair<uint32_t, Target>> functions;
  Target entry;
  bool has_entry = false;

  // Finds or creates the id, which is what lets a jump name a label that is defined further down.
  // The line of the first mention is kept for the error about a label without a definition.
  int Label(const std::string& name) {
    auto it = labels.find(name);
    if (it != labels.end()) return it->second;
    int id = w.NewLabel();
    labels[name] = id;
    first_line[id] = line;
    return id;
  }

  std::string WithGroup(const std::string& name) {
    // The search starts at 1 because an '@' in front is the global scope mark, not a group. In
    // group GLOBAL "@score" becomes "@score@GLOBAL", while "@score@MAIN" stays as it is.
    if (name.find('@', 1) == std::string::npos) return name + "@" + group;
    return name;
  }

  // "[0xHASH]" or a name (group appended when missing).
  uint32_t NameOrHash(const std::string& s, char prefix) {
    // With a scope character the bracket is the second character, as in "@[0x1234]"; without one
    // it is the first. A plain name is hashed with its scope character included.
    size_t at = prefix ? 1 : 0;
    if (s.size() > at + 2 && s[at] == '[' && s.back() == ']')
      return uint32_t(Number(s.substr(at + 1, s.size() - at - 2), 0, 0xFFFFFFFFLL, "hash"));
    return NameHash(WithGroup(s));
  }

  // A number is an absolute code offset, anything else a label. The line is stored because Resolve
  // runs after the last line has been read.
  Target ParseTarget(const std::string& s, int line) {
    Target t;
    t.line = line;
    int64_t v;
    if (ParseNumber(s, &v)) t.offset = v;
    else t.label = Label(s);
    return t;
  }

  void Rel(const std::string& s) {
    if (StartsWith(s, "rel=")) {
      // The displacement is written as given, signed or as its unsigned bits: rel=0xFFFFFFFC is
      // -4.
      w.RelRaw(int32_t(Number(s.substr(4), INT32_MIN, UINT32_MAX, "displacement")));
      return;
    }
    int64_t v;
    // Without this test a bare number would silently become a label of that name.
    if (ParseNumber(s, &v)) Fail("jump targets are labels or rel=N");
    w.Rel(Label(s));
  }

  // Returns -1 for other words and leaves the error to the caller, as a type list also accepts
  // plain numbers. The t=N form reaches codes 6 and 7, which have no name.
  static int TypeCode(const std::string& s) {
    for (int k = 0; k < 6; ++k)
      if (s == kTypeNames[k]) return k;
    if (StartsWith(s, "t=")) return int(Number(s.substr(2), 0, 7, "type"));
    return -1;
  }

  // Writes eight bytes whichever form is used: flags (16 bits), name hash (32) and hint (16).
  void Var(const std::vector<Token>& t, size_t i) {
    // The raw form takes its fields in any order and leaves missing ones zero. Disassemble uses it
    // for operands that the readable form cannot express.
    if (i < t.size() && t[i].text == "raw") {
      uint32_t fl = 0, hash = 0;
      int64_t hint = 0;
      for (size_t k = i + 1; k < t.size(); ++k) {
        const std::string& m = t[k].text;
        if (StartsWith(m, "flags=")) fl = uint32_t(Number(m.substr(6), 0, 0xFFFF, "flags"));
        else if (StartsWith(m, "hash=")) hash = uint32_t(Number(m.substr(5), 0, 0xFFFFFFFFLL, "hash"));
        else if (StartsWith(m, "hint=")) hint = Number(m.substr(5), -32768, 65535, "hint");
        else Fail("unknown raw variable field '" + m + "'");
      }
      w.U16(uint16_t(fl));
      w.U32(hash);
      w.U16(uint16_t(hint));
      return;
    }
    if (i + 1 >= t.size()) Fail("a variable operand is TYPE NAME [modifiers]");
    int type = TypeCode(t[i].text);
    if (type < 0) Fail("unknown type '" + t[i].text + "'");
    const std::string& name = t[i + 1].text;
    int scope;
    switch (name[0]) {
      case '#': scope = kScopeEternal; break;
      case '@': scope = kScopeGlobal; break;
      case '%': scope = kScopeThread; break;
      case '_': scope = kScopeLocal; break;
      default: Fail("a variable name starts with # @ % or _");
    }
    uint32_t hash = 0;
    int64_t hint = 0;
    // A local is addressed by number through the hint field and keeps hash 0: "_3" gives hint 3.
    // The other scopes are found by the hash of their name.
    if (scope == kScopeLocal) hint = Number(name.substr(1), -32768, 32767, "local index");
    else hash = NameOrHash(name, name[0]);
    int incr = 0, unary = 0, indices = 0;
    // Modifiers are applied left to right and a later one of the same kind replaces the earlier:
    // "postinc preinc" leaves preinc. An explicit hash= or hint= also overrides what the name
    // gave.
    for (size_t k = i + 2; k < t.size(); ++k) {
      const std::string& m = t[k].text;
      if (m == "preinc") incr = 1;
      else if (m == "predec") incr = 2;
      else if (m == "postinc") incr = 3;
      else if (m == "postdec") incr = 4;
      else if (m == "neg") unary = 1;
      else if (m == "lnot") unary = 2;
      else if (m == "bnot") unary = 3;
      else if (StartsWith(m, "idx=")) indices = int(Number(m.substr(4), 0, 3, "index count"));
      else if (StartsWith(m, "hint=")) hint = Number(m.substr(5), -32768, 65535, "hint");
      else if (StartsWith(m, "hash=")) hash = uint32_t(Number(m.substr(5), 0, 0xFFFFFFFFLL, "hash"));
      else Fail("unknown variable modifier '" + m + "'");
    }
    w.U16(flags::Make(scope, type, incr, unary, indices));
    w.U32(hash);
    w.U16(uint16_t(hint));
  }

  void Bytes(const std::vector<Token>& t, size_t i) {
    if (i >= t.size() || !(t[i].quoted || t[i].hex_bytes)) Fail("expected \"text\" or x\"hex bytes\"");
    std::string b = t[i].text;
    // Quoted text gets a closing NUL that counts in the length, hex bytes are taken exactly: "AB"
    // is stored as length 3, x"41 42" as length 2.
    if (t[i].quoted) b += '\0';
    if (b.size() > 32767) Fail("text too long");
    w.U16(uint16_t(b.size()));
    w.Bytes(b);
  }

  // Checks the smallest operand count for the signature before any operand is read, then writes
  // the opcode followed by its fields. The order of the writes is the layout of the instruction,
  // so it must agree with what DecodeInstruction reads.
  void Instruction(const OpcodeInfo* info, const std::vector<Token>& t) {
    size_t need = 0;
    switch (info->sig) {
      case Sig::NONE: need = 0; break;
      case Sig::INT:
      case Sig::FLOAT:
      case Sig::REL:
      case Sig::LINE:
      case Sig::BYTES: need = 1; break;
      case Sig::SYS: need = 2; break;
      case Sig::CALL: need = 2; break;
      case Sig::VAR: need = 1; break;
      case Sig::TABLE:
      case Sig::TYPES: need = 0; break;
    }
    // t[0] is the mnemonic, so the operands number one less than the tokens.
    if (t.size() - 1 < need) Fail(std::string(info->mnemonic) + ": missing operands");
    w.Op(info->code);
    switch (info->sig) {
      case Sig::NONE:
        if (t.size() > 1) Fail(std::string(info->mnemonic) + " takes no operands");
        break;
      case Sig::INT:
        // A function name stands for its hash (for thread_create, event_add, ...).
        if (t[1].text[0] == '$') w.U32(NameOrHash(t[1].text, 0));
        else w.U32(uint32_t(int32_t(Number(t[1].text, INT32_MIN, UINT32_MAX, "integer"))));
        break;
      case Sig::FLOAT: {
        const std::string& s = t[1].text;
        int64_t v;
        // Three spellings: 0x gives the bit pattern, a whole number is converted, the rest goes
        // through strtof. "0x1" stores the bits 0x00000001, "1" stores 0x3F800000 and "1.5" stores
        // 0x3FC00000.
        if (StartsWith(s, "0x") || StartsWith(s, "0X")) {
          w.U32(uint32_t(Number(s, 0, 0xFFFFFFFFLL, "float bits")));
        } else if (ParseNumber(s, &v)) {
          float f = float(v);
          uint32_t b;
          std::memcpy(&b, &f, 4);
          w.U32(b);
        } else {
          char* end = nullptr;
          float f = std::strtof(s.c_str(), &end);
          // strtof stops at the first character it cannot use, so anything left over, as in
          // "1.5x", is an error.
          if (!end || *end) Fail("expected a float, got '" + s + "'");
          uint32_t b;
          std::memcpy(&b, &f, 4);
          w.U32(b);
        }
        break;
      }
      case Sig::LINE: w.U16(uint16_t(Number(t[1].text, -32768, 65535, "line"))); break;
      case Sig::REL: Rel(t[1].text); break;
      case Sig::BYTES: Bytes(t, 1); break;
      case Sig::VAR: Var(t, 1); break;
      case Sig::CALL: {
        const std::string& f = t[1].text;
        uint32_t hash;
        int64_t v;
        // A number is used as the hash itself, without a group or hashing.
        if (ParseNumber(f, &v)) hash = uint32_t(v);
        else hash = NameOrHash(f, 0);
        // The cache field comes last in the text but is written before the argument count; when
        // absent it is zero.
        int64_t cache = 0;
        if (t.size() > 3) {
          if (!StartsWith(t[3].text, "cache=")) Fail("unexpected '" + t[3].text + "'");
          cache = Number(t[3].text.substr(6), 0, 0xFFFFFFFFLL, "cache");
        }
        w.U32(hash);
        w.U32(uint32_t(cache));
        w.U16(uint16_t(Number(t[2].text, -32768, 32767, "argument count")));
        break;
      }
      case Sig::SYS: {
        const std::string& n = t[1].text;
        uint32_t hash;
        int64_t v;
        // A number stands for the hash, the form Disassemble falls back to when no name leads to
        // the same call.
        if (ParseNumber(n, &v)) hash = uint32_t(v);
        else if (const SystemCallInfo* c = FindSystemCallByName(n)) hash = c->hash;
        else Fail("unknown system call '" + n + "'");
        w.U32(hash);
        w.U16(uint16_t(Number(t[2].text, -32768, 32767, "argument count")));
        break;
      }
      case Sig::TYPES: {
        std::string b;
        for (size_t k = 1; k < t.size(); ++k) {
          // One byte per operand, as a type name, t=N or a plain number: "int str 9" gives length
          // 3 and the bytes 00 02 09. An empty list is allowed.
          int c = TypeCode(t[k].text);
          if (c < 0) c = int(Number(t[k].text, 0, 255, "type byte"));
          b += char(c);
        }
        w.U16(uint16_t(b.size()));
        w.Bytes(b);
        break;
      }
      case Sig::TABLE: {
        if (t.size() < 2) Fail("jtab needs at least one target");
        // The entry count comes first, then one displacement for each target in the order written.
        w.U16(uint16_t(t.size() - 1));
        for (size_t k = 1; k < t.size(); ++k) Rel(t[k].text);
        break;
      }
    }
  }

  void Directive(const std::vector<Token>& t, int line) {
    const std::string& d = t[0].text;
    if (d == ".lines") {
      if (t.size() != 2) Fail(".lines N");
      obj.line_count = uint32_t(Number(t[1].text, 0, 0xFFFFFFFFLL, "line count"));
    } else if (d == ".entry") {
      if (t.size() != 2) Fail(".entry LABEL");
      if (t[1].text == "none") {
        // Cancels an earlier .entry line as well. 0xFFFFFFFF is the mark for no entry, and
        // Disassemble prints no .entry line for it.
        has_entry = false;
        obj.entry = 0xFFFFFFFFu;
      } else {
        has_entry = true;
        entry = ParseTarget(t[1].text, line);
      }
    } else if (d == ".scramble") {
      obj.scrambled = true;
    } else if (d == ".group") {
      if (t.size() != 2) Fail(".group NAME");
      group = t[1].text;
    } else if (d == ".function") {
      if (t.size() < 2 || t.size() > 3) Fail(".function NAME [LABEL]");
      uint32_t hash;
      int64_t v;
      if (ParseNumber(t[1].text, &v)) hash = uint32_t(v);
      else hash = NameOrHash(t[1].text, 0);
      Target target;
      if (t.size() == 3) {
        target = ParseTarget(t[2].text, line);
      } else {
        // Without a label the function starts at the current position, so the directive has to
        // stand directly before its first instruction.
        target.offset = w.Offset();
        target.line = line;
      }
      functions.push_back({hash, target});
    } else if (d == ".word") {
      // Puts words straight into the code at the current position; Disassemble relies on this for
      // opcodes it has no mnemonic for.
      for (size_t k = 1; k < t.size(); ++k) w.U16(uint16_t(Number(t[k].text, -32768, 0xFFFF, "word")));
    } else if (d == ".byte") {
      for (size_t k = 1; k < t.size(); ++k) {
        std::string b(1, char(Number(t[k].text, -128, 255, "byte")));
        w.Bytes(b);
      }
    } else {
      Fail("unknown directive " + d);
    }
  }

  uint32_t Resolve(const Target& t) {
    if (t.label >= 0) {
      // Throws its own line number instead of calling Fail, because by now the line counter stands
      // at the end of the source.
      if (!w.IsBound(t.label)) throw std::pair<int, std::string>(t.line, "label used but not defined");
      return uint32_t(w.LabelOffset(t.label));
    }
    return uint32_t(t.offset);
  }
};

std::string Hex32(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08X", v);
  return b;
}

std::string QuoteBytes(const std::string& b) {
  // Text that ends with one NUL and reads as CP932 is shown as a string.
  bool text = !b.empty() && b.back() == '\0' && b.find('\0') == b.size() - 1;
  std::string utf8;
  if (text) {
    // The NUL is removed because Bytes adds it again when the quoted form is assembled.
    std::string body = b.substr(0, b.size() - 1);
    bool ok = true;
    utf8 = Cp932ToUtf8(body, &ok);
    bool back_ok = true;
    // CP932 has several codes for some characters, so text is shown only if converting it back
    // gives the very same bytes; otherwise the hex form keeps them exact.
    if (!ok || Utf8ToCp932(utf8, &back_ok) != body || !back_ok) text = false;
  }
  std::string out;
  if (text) {
    out = "\"";
    // Bytes of 0x80 and above are parts of UTF-8 characters and pass unchanged; control characters
    // without a short escape become \x and two digits, the length Tokenize expects.
    for (unsigned char c : utf8) {
      if (c == '\\') out += "\\\\";
      else if (c == '"') out += "\\\"";
      else if (c == '\n') out += "\\n";
      else if (c == '\t') out += "\\t";
      else if (c == '\r') out += "\\r";
      else if (c < 0x20 || c == 0x7F) {
        char e[8];
        std::snprintf(e, sizeof e, "\\x%02X", c);
        out += e;
      } else out += char(c);
    }
    return out + "\"";
  }
  // Also used for an empty byte string: x"" assembles to length 0, while "" would add a NUL.
  out = "x\"";
  for (size_t k = 0; k < b.size(); ++k) {
    char e[4];
    std::snprintf(e, sizeof e, "%02X", (unsigned char)b[k]);
    if (k) out += ' ';
    out += e;
  }
  return out + "\"";
}

}  // namespace

// Reads the source once, line by line, then settles labels, function rows and the entry. The first
// error ends the work; *out is written only on success, and error may be null.
bool Assemble(std::string_view source, ObjectFile* out, std::string* error) {
  Assembler a;
  int line_no = 0;
  size_t pos = 0;
  try {
    // The "<=" gives a last line without a newline its turn, and an empty source one empty line.
    // At the end pos becomes size + 1, which stops the loop.
    while (pos <= source.size()) {
      size_t nl = source.find('\n', pos);
      if (nl == std::string_view::npos) nl = source.size();
      std::string_view line = source.substr(pos, nl - pos);
      pos = nl + 1;
      ++line_no;
      a.line = line_no;
      std::vector<Token> t = Tokenize(line);
      // Labels: "name:" at the start, possibly followed by an instruction.
      while (!t.empty() && !t[0].quoted && !t[0].hex_bytes && t[0].text.size() > 1 && t[0].text.back() == ':') {
        std::string name = t[0].text.substr(0, t[0].text.size() - 1);
        // Gets the id made by an earlier forward jump or a new one, then binds it to the current
        // offset. Several labels may share a line, as each is erased before the next is tested.
        int id = a.Label(name);
        if (a.w.IsBound(id)) Fail("label defined twice: " + name);
        a.w.Bind(id);
        t.erase(t.begin());
      }
      if (t.empty()) continue;
      if (t[0].text[0] == '.') {
        a.Directive(t, line_no);
        continue;
      }
      const OpcodeInfo* info = FindOpcodeByMnemonic(t[0].text);
      if (!info) Fail("unknown instruction '" + t[0].text + "'");
      a.Instruction(info, t);
    }
    int unbound = -1;
    if (!a.w.Finish(&unbound)) {
      // The writer knows ids and not names, so the map is searched backwards for the name, and the
      // error points at the line that first mentioned it.
      for (auto& [name, id] : a.labels)
        if (id == unbound) throw std::pair<int, std::string>(a.first_line[id], "label used but not defined: " + name);
    }
    // Resolved after all lines, so a .function or .entry line may name a label that is defined
    // below it.
    for (auto& [hash, target] : a.functions) a.obj.functions.push_back({hash, a.Resolve(target)});
    if (a.has_entry) a.obj.entry = a.Resolve(a.entry);
  } catch (const LineError& e) {
    // Errors from Fail belong to the line being read; the other kind, caught below, brings its own
    // line number.
    if (error) *error = "line " + std::to_string(line_no) + ": " + e.what;
    return false;
  } catch (const std::pair<int, std::string>& e) {
    if (error) *error = (e.first ? "line " + std::to_string(e.first) + ": " : std::string()) + e.second;
    return false;
  }
  a.obj.code = a.w.Code();
  *out = std::move(a.obj);
  return true;
}

// Leaves *image untouched when the assembly fails.
bool AssembleImage(std::string_view source, std::vector<uint8_t>* image, std::string* error) {
  ObjectFile obj;
  if (!Assemble(source, &obj, error)) return false;
  *image = WriteObjectFile(obj);
  return true;
}

// Works in two passes: the first decodes the instructions and collects the offsets that need a
// label, the second prints text in the syntax of Assemble. Labels must be known beforehand because
// a backward jump names a line printed earlier.
std::string Disassemble(const ObjectFile& obj) {
  const uint8_t* code = obj.code.data();
  uint32_t size = uint32_t(obj.code.size());
  std::vector<Instruction> list;
  std::set<uint32_t> boundaries;
  uint32_t at = 0;
  // Where decoding stopped: the code size if everything was read, else the offset of the first
  // undecodable instruction. The bytes from there on are printed as numbers.
  uint32_t tail = size;
  while (at < size) {
    Instruction ins;
    if (!DecodeInstruction(code, size, at, ins)) {
      tail = at;
      break;
    }
    boundaries.insert(at);
    list.push_back(std::move(ins));
    // The size is read from the list because ins has just been moved from.
    at += list.back().size;
  }
  boundaries.insert(tail);  // a label may sit at the end of the decoded code
  std::set<uint32_t> labels;
  // A label can be printed only where an instruction starts or the decoded code ends. A target in
  // the middle of an instruction gets none and is written as a number instead.
  auto is_label = [&](int64_t off) { return off >= 0 && off <= tail && boundaries.count(uint32_t(off)); };
  for (const Instruction& ins : list)
    for (int64_t t : ins.targets)
      if (is_label(t)) labels.insert(uint32_t(t));
  for (auto& [h, off] : obj.functions)
    if (is_label(off)) labels.insert(off);
  if (obj.entry != 0xFFFFFFFFu && is_label(obj.entry)) labels.insert(obj.entry);
  auto label = [](uint32_t off) {
    char b[16];
    std::snprintf(b, sizeof b, "L%06X", off);
    return std::string(b);
  };
  // The plain decimal offset is a form ParseTarget accepts, so targets without a label can still
  // be written.
  auto target_text = [&](uint32_t off) { return labels.count(off) ? label(off) : std::to_string(off); };

  std::string out = "; script object disassembled by vkasm\n";
  out += ".lines " + std::to_string(obj.line_count) + "\n";
  if (obj.scrambled) out += ".scramble\n";
  if (obj.entry != 0xFFFFFFFFu) out += ".entry " + target_text(obj.entry) + "\n";
  // The bracketed hash is read back as it stands, so no group line is needed.
  for (auto& [h, off] : obj.functions) out += ".function [" + Hex32(h) + "] " + target_text(off) + "\n";
  out += "\n";

  for (const Instruction& ins : list) {
    if (labels.count(ins.offset)) out += label(ins.offset) + ":\n";
    std::string line = "  ";
    if (!ins.info) {
      char b[32];
      std::snprintf(b, sizeof b, ".word 0x%04X", ins.code);
      out += line + b + "\n";
      continue;
    }
    if (ins.info->sig == Sig::TABLE && ins.count == 0) {
      // A table without entries has no jtab form (the assembler wants a target): its two words as they are.
      char b[48];
      std::snprintf(b, sizeof b, ".word 0x%04X\n  .word 0x0000", ins.code);
      out += line + b + "\n";
      continue;
    }
    line += ins.info->mnemonic;
    // Displacements count from the end of their own four-byte field, which the caller passes as
    // end. A jump at offset 10 has its end at 16, so an unlabelled target 3 is written as rel=-13.
    auto rel = [&](int64_t target, int64_t end) {
      if (is_label(target)) return label(uint32_t(target));
      return "rel=" + std::to_string(int32_t(target - end));
    };
    switch (ins.info->sig) {
      case Sig::NONE: break;
      case Sig::INT: line += " " + std::to_string(ins.value); break;
      case Sig::FLOAT: {
        float f;
        std::memcpy(&f, &ins.value, 4);
        char b[64];
        // The bit pattern is the operand, so no rounding can change the value; the decimal after
        // the semicolon is a comment for the reader.
        std::snprintf(b, sizeof b, " 0x%08X  ; %g", uint32_t(ins.value), double(f));
        line += b;
        break;
      }
      case Sig::LINE: line += " " + std::to_string(ins.value); break;
      case Sig::REL: line += " " + rel(ins.targets[0], int64_t(ins.offset) + 6); break;
      case Sig::TABLE:
        // The opcode and the count take four bytes, then each entry four. In a table at offset 100
        // entry 0 ends at 108 and entry 1 at 112, and each displacement counts from its own end.
        for (int k = 0; k < ins.count; ++k) line += " " + rel(ins.targets[size_t(k)], int64_t(ins.offset) + 4 + 4 * (k + 1));
        break;
      case Sig::BYTES: line += " " + QuoteBytes(ins.bytes); break;
      case Sig::TYPES:
        for (unsigned char c : ins.bytes) line += std::string(" ") + (c < 6 ? kTypeNames[c] : std::to_string(c).c_str());
        break;
      case Sig::CALL:
        line += " [" + Hex32(ins.hash) + "] " + std::to_string(ins.count);
        // A zero cache is left out because the assembler fills in zero when the field is missing.
        if (ins.value) line += " cache=" + std::to_string(uint32_t(ins.value));
        break;
      case Sig::SYS: {
        const SystemCallInfo* c = FindSystemCallByHash(ins.hash);
        // The name is printed only if looking it up leads back to the same hash; otherwise
        // assembling the text could select another call.
        const SystemCallInfo* back = c ? FindSystemCallByName(c->name) : nullptr;
        line += " " + (back && back->hash == ins.hash ? std::string(c->name) : Hex32(ins.hash));
        line += " " + std::to_string(ins.count);
        break;
      }
      case Sig::VAR: {
        uint16_t fl = ins.flags;
        int scope = flags::Scope(fl), type = flags::Type(fl), incr = flags::IncrMode(fl);
        // The readable form has no place for the top three flag bits, for unnamed codes, or for a
        // hash on a local variable. Such operands are printed raw so that nothing is lost.
        bool canonical = (fl >> 13) == 0 && scope <= 3 && incr <= 4 && type <= 5 &&
                         (scope != kScopeLocal || ins.hash == 0);
        if (!canonical) {
          char b[96];
          std::snprintf(b, sizeof b, " raw flags=0x%04X hash=0x%08X hint=%d", fl, ins.hash, int(int16_t(ins.value)));
          line += b;
          break;
        }
        line += std::string(" ") + kTypeNames[type] + " ";
        if (scope == kScopeLocal) {
          // The hint is read as signed here, so 0xFFFF prints as "_-1", which Var accepts.
          line += "_" + std::to_string(int16_t(ins.value));
        } else {
          // Picks the character by scope code, which needs eternal, global and thread to be 0, 1
          // and 2 in that order.
          line += "#@%"[scope];
          line += "[" + Hex32(ins.hash) + "]";
          if (ins.value) line += " hint=" + std::to_string(uint16_t(ins.value));
        }
        // Positions match the numbers that Var assigns to the modifiers; entry 0 prints nothing.
        static const char* const kIncr[] = {"", " preinc", " predec", " postinc", " postdec"};
        static const char* const kUnary[] = {"", " neg", " lnot", " bnot"};
        line += kIncr[incr];
        line += kUnary[flags::Unary(fl)];
        if (flags::IndexCount(fl)) line += " idx=" + std::to_string(flags::IndexCount(fl));
        break;
      }
    }
    out += line + "\n";
  }
  if (labels.count(tail) && (list.empty() || tail != list.back().offset || true)) {
    bool printed = false;
    for (const Instruction& ins : list)
      if (ins.offset == tail) printed = true;
    // Jumps may lead to the end of the decoded code, where no instruction prints the label, so it
    // is written here, ahead of any leftover bytes.
    if (!printed) out += label(tail) + ":\n";
  }
  if (tail < size) {
    out += "  .byte";
    for (uint32_t k = tail; k < size; ++k) out += " " + std::to_string(code[k]);
    out += "\n";
  }
  return out;
}

}  // namespace vk
