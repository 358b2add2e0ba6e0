// Source files, messages with a caret line, and the lexer of script sources (UTF-8 in, CP932 literals out).
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/text.h"
#include "tools/vkc/vkc.h"

namespace vk::vkc {

// Turns script text into tokens, one for each call of Lexer::Next, and formats the messages about
// it. IndexLines must run once the text is set, because LineOf, ColumnOf and LineText, and through
// them Diagnostics, look byte offsets up in line_starts. Next skips blanks and comments, chooses
// the token kind from the first characters and moves pos_ past the token. Errors are reported and
// lexing goes on, so the caller gets a token each time and Tok::End once the text runs out. String
// literals become CP932, while other token text stays as it is in the source.
const char* TypeName(Ty t) {
  switch (t) {
    case Ty::Int:
      return "int";
    case Ty::Float:
      return "float";
    case Ty::Str:
      return "string";
    case Ty::IntArr:
      return "int[]";
    case Ty::FloatArr:
      return "float[]";
    case Ty::StrArr:
      return "string[]";
    case Ty::Void:
      return "void";
    default:
      return "<error>";
  }
}

void SourceFile::IndexLines() {
  line_starts.clear();
  line_starts.push_back(0);
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n') line_starts.push_back(i + 1);
}

int SourceFile::LineOf(size_t offset) const {
  size_t lo = 0, hi = line_starts.size();
  while (hi - lo > 1) {
    size_t mid = (lo + hi) / 2;
    if (line_starts[mid] <= offset)
      lo = mid;
    else
      hi = mid;
  }
  return int(lo) + 1;
}

// The column is 1-based and counts characters, not bytes: after one two-byte character at the
// start of a line, offset 2 is column 2.
int SourceFile::ColumnOf(size_t offset) const {
  size_t start = line_starts[LineOf(offset) - 1];
  int col = 1;
  for (size_t i = start; i < offset && i < text.size(); ++i)
    if ((uint8_t(text[i]) & 0xC0) != 0x80) ++col;  // count UTF-8 lead bytes only
  return col;
}

std::string SourceFile::LineText(int line) const {
  // A line number outside the index gives an empty string, so callers may pass one taken from
  // elsewhere without checking it.
  if (line < 1 || size_t(line) > line_starts.size()) return {};
  size_t s = line_starts[line - 1];
  size_t e = text.find('\n', s);
  if (e == std::string::npos) e = text.size();
  if (e > s && text[e - 1] == '\r') --e;
  return text.substr(s, e - s);
}

namespace {
// Display width of the UTF-8 character starting at p: 2 for East Asian wide characters.
int CharWidth(const std::string& s, size_t p, size_t* len) {
  uint8_t c = uint8_t(s[p]);
  uint32_t cp = c;
  size_t n = 1;
  if (c >= 0xF0)
    n = 4, cp = c & 7;
  else if (c >= 0xE0)
    n = 3, cp = c & 15;
  else if (c >= 0xC0)
    n = 2, cp = c & 31;
  // Each continuation byte adds six bits: E3 81 82 goes from 3 to 0xC1 to 0x3042, which lies in a
  // wide range below. The loop stops at the end of a cut-off sequence, but the length reported is
  // still the full one, so callers must compare their position with the size again.
  for (size_t i = 1; i < n && p + i < s.size(); ++i) cp = (cp << 6) | (uint8_t(s[p + i]) & 63);
  *len = n;
  if (cp >= 0x1100 && (cp <= 0x115F || (cp >= 0x2E80 && cp <= 0xA4CF) || (cp >= 0xAC00 && cp <= 0xD7A3) ||
                       (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFE30 && cp <= 0xFE4F) ||
                       (cp >= 0xFF00 && cp <= 0xFF60) || (cp >= 0xFFE0 && cp <= 0xFFE6)))
    return 2;
  return 1;
}
}  // namespace

void Diagnostics::Add(Pos pos, const char* kind, const std::string& message) {
  std::string m;
  if (pos.file) {
    int line = pos.file->LineOf(pos.offset);
    int col = pos.file->ColumnOf(pos.offset);
    m = pos.file->path + ":" + std::to_string(line) + ":" + std::to_string(col) + ": " + kind + ": " + message + "\n";
    std::string src = pos.file->LineText(line);
    std::string caret;
    size_t start = pos.file->line_starts[line - 1];
    // The padding repeats tabs as tabs and gives wide characters two spaces, so that the caret
    // lands under the right character whatever the tab width.
    for (size_t i = 0; i < src.size() && start + i < pos.offset;) {
      size_t len;
      int w = CharWidth(src, i, &len);
      caret += src[i] == '\t' ? "\t" : std::string(w, ' ');
      i += len;
    }
    m += "  " + src + "\n  " + caret + "^\n";
  } else {
    m = std::string(kind) + ": " + message + "\n";
  }
  out_ += m;
  if (to_stderr) fputs(m.c_str(), stderr);
}

void Diagnostics::Error(Pos pos, const std::string& message) {
  // Counting goes on past the limit although printing stops. With max_errors at 2, the second
  // error is followed by the note and the third is only counted.
  ++errors_;
  if (errors_ > max_errors) return;
  Add(pos, "error", message);
  if (errors_ == max_errors) Add(Pos{}, "note", "too many errors; the rest are not shown");
}

void Diagnostics::Warning(Pos pos, const std::string& message) { Add(pos, "warning", message); }
void Diagnostics::Note(const std::string& message) { Add(Pos{}, "note", message); }

std::string Token::FullName() const {
  // A variable with the _ prefix has no group in its full name, even though Next fills one in.
  // Other variables and functions always carry it, so "$init" without a group becomes
  // "$init@GLOBAL".
  if (kind == Tok::Var && prefix == '_') return "_" + text;
  if (kind == Tok::Var) return std::string(1, prefix) + text + "@" + group;
  if (kind == Tok::Func) return "$" + text + "@" + group;
  return text;
}

std::string ToCp932(const std::string& utf8, Pos pos, Diagnostics* diag) {
  bool ok = true;
  std::string out = Utf8ToCp932(utf8, &ok);
  // The converted text is returned even after a failure; with a null diag the failure passes
  // without a message.
  if (!ok && diag) diag->Error(pos, "text has a character that Shift-JIS (code page 932) cannot represent");
  return out;
}

namespace {
bool IsIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Next takes the first entry that matches, so a longer operator must stand before its own prefix:
// "<<=" before "<<", and "..." before "..".
const char* const kPuncts[] = {"<<=", ">>=", "...", "..", "++", "--", "+=", "-=", "*=", "/=", "%=", "&=",
                               "|=",  "^=",  "<<",  ">>", "<=", ">=", "==", "!=", "&&", "||", "->"};
}  // namespace

// Walks back over blanks only, so a comment earlier on the same line makes the answer false.
bool Lexer::AtLineStart(size_t offset) const {
  const std::string& t = file_->text;
  while (offset > 0) {
    char c = t[offset - 1];
    if (c == '\n') return true;
    if (c != ' ' && c != '\t' && c != '\r') return false;
    --offset;
  }
  return true;
}

void Lexer::SkipBlanks() {
  const std::string& t = file_->text;
  // Each thing skipped restarts the loop, since blanks and comments can follow one another in any
  // order.
  for (;;) {
    while (pos_ < t.size() && (t[pos_] == ' ' || t[pos_] == '\t' || t[pos_] == '\r' || t[pos_] == '\n')) ++pos_;
    if (pos_ + 1 < t.size() && t[pos_] == '/' && t[pos_ + 1] == '/') {
      while (pos_ < t.size() && t[pos_] != '\n') ++pos_;
      continue;
    }
    if (pos_ + 1 < t.size() && t[pos_] == '/' && t[pos_ + 1] == '*') {
      size_t start = pos_;
      size_t e = t.find("*/", pos_ + 2);
      if (e == std::string::npos) {
        diag_->Error(Pos{file_, start}, "comment is not closed (missing */)");
        // Nothing after an unclosed comment can be told from its contents, so the rest of the file
        // is skipped and the next token is Tok::End.
        pos_ = t.size();
      } else {
        pos_ = e + 2;
      }
      continue;
    }
    // A UTF-8 byte order mark at the start of the file.
    if (pos_ == 0 && t.compare(0, 3, "\xEF\xBB\xBF") == 0) {
      pos_ = 3;
      continue;
    }
    break;
  }
}

Token Lexer::LexNumber(size_t start) {
  const std::string& t = file_->text;
  Token tok;
  tok.start = start;
  tok.pos = Pos{file_, start};
  size_t p = start;
  if (t[p] == '0' && p + 1 < t.size() && (t[p + 1] == 'x' || t[p + 1] == 'X')) {
    p += 2;
    size_t ds = p;
    uint64_t v = 0;
    while (p < t.size() && isxdigit(uint8_t(t[p]))) {
      v = v * 16 + uint64_t(isdigit(uint8_t(t[p])) ? t[p] - '0' : (tolower(t[p]) - 'a' + 10));
      // Holding the value just above the limit keeps a long run of digits from wrapping round 64
      // bits and looking valid again.
      if (v > 0xFFFFFFFFull) v = 0x100000000ull;
      ++p;
    }
    if (p == ds) diag_->Error(tok.pos, "hexadecimal number without digits");
    if (v > 0xFFFFFFFFull) diag_->Error(tok.pos, "number does not fit in 32 bits");
    tok.kind = Tok::Int;
    tok.ival = int64_t(v);
  } else {
    while (p < t.size() && IsDigit(t[p])) ++p;
    bool is_float = false;
    // "1..5" is a range, not the float "1."
    if (p < t.size() && t[p] == '.' && !(p + 1 < t.size() && t[p + 1] == '.')) {
      is_float = true;
      ++p;
      while (p < t.size() && IsDigit(t[p])) ++p;
    }
    if (p < t.size() && (t[p] == 'e' || t[p] == 'E')) {
      // The exponent is taken only when a digit follows the optional sign. "2e+5" is a float,
      // while "2e" leaves p at the letter, which is reported below.
      size_t q = p + 1;
      if (q < t.size() && (t[q] == '+' || t[q] == '-')) ++q;
      if (q < t.size() && IsDigit(t[q])) {
        is_float = true;
        p = q;
        while (p < t.size() && IsDigit(t[p])) ++p;
      }
    }
    std::string s = t.substr(start, p - start);
    if (is_float) {
      tok.kind = Tok::Float;
      tok.fval = strtod(s.c_str(), nullptr);
      if (p < t.size() && (t[p] == 'f' || t[p] == 'F')) ++p;
    } else {
      tok.kind = Tok::Int;
      uint64_t v = 0;
      // Decimal whatever the leading zeros: "010" is 10. Values up to 0xFFFFFFFF are accepted, and
      // ival keeps them positive.
      for (char c : s) {
        v = v * 10 + uint64_t(c - '0');
        if (v > 0xFFFFFFFFull) v = 0x100000000ull;
      }
      if (v > 0xFFFFFFFFull) diag_->Error(tok.pos, "number does not fit in 32 bits");
      tok.ival = int64_t(v);
    }
  }
  // Letters stuck to a number are reported once and swallowed, so "12ab" does not also yield an
  // identifier "ab".
  if (p < t.size() && IsIdentChar(t[p])) diag_->Error(Pos{file_, p}, "unexpected letter after a number");
  while (p < t.size() && IsIdentChar(t[p])) ++p;
  tok.end = p;
  pos_ = p;
  return tok;
}

Token Lexer::LexString(size_t start) {
  const std::string& t = file_->text;
  Token tok;
  tok.kind = Tok::String;
  tok.start = start;
  tok.pos = Pos{file_, start};
  size_t p = start + 1;
  std::string run;  // UTF-8 text waiting for conversion
  // Plain text is gathered and converted in whole runs, because converting byte by byte would
  // split UTF-8 sequences.
  auto flush = [&] {
    if (!run.empty()) tok.text += ToCp932(run, tok.pos, diag_);
    run.clear();
  };
  bool closed = false;
  while (p < t.size()) {
    char c = t[p];
    if (c == '"') {
      closed = true;
      ++p;
      break;
    }
    // The newline is left unread, so a missing quote spoils only its own line.
    if (c == '\n') break;
    if (c == '\\' && p + 1 < t.size()) {
      char e = t[p + 1];
      p += 2;
      switch (e) {
        case 'n':
          run += '\n';
          break;
        case 't':
          run += '\t';
          break;
        case 'r':
          run += '\r';
          break;
        case '\\':
          run += '\\';
          break;
        case '"':
          run += '"';
          break;
        case '\'':
          run += '\'';
          break;
        case 'x': {
          int v = 0, n = 0;
          // Takes at most two digits: "\x414" is the byte 0x41 followed by the character 4.
          while (n < 2 && p < t.size() && isxdigit(uint8_t(t[p]))) {
            v = v * 16 + (isdigit(uint8_t(t[p])) ? t[p] - '0' : tolower(t[p]) - 'a' + 10);
            ++p, ++n;
          }
          if (n == 0) diag_->Error(Pos{file_, p - 2}, "\\x needs hexadecimal digits");
          if (v == 0) diag_->Error(Pos{file_, p - 2}, "a string cannot hold a NUL byte");
          // The waiting text must go out first, or the raw byte would land ahead of characters
          // written before it. The byte itself bypasses the conversion.
          flush();
          tok.text += char(v);  // a raw CP932 byte
          break;
        }
        default:
          diag_->Error(Pos{file_, p - 2}, std::string("unknown escape \\") + e);
      }
      continue;
    }
    // Bytes of a multi-byte UTF-8 character are all 0x80 or above, so none is mistaken for a quote
    // or backslash. CP932 second bytes can be 0x5C, which is why conversion waits until after this
    // scan.
    run += c;
    ++p;
  }
  flush();
  if (!closed) diag_->Error(tok.pos, "string is not closed (missing \")");
  tok.end = p;
  pos_ = p;
  return tok;
}

Token Lexer::Next() {
  SkipBlanks();
  const std::string& t = file_->text;
  Token tok;
  tok.start = pos_;
  tok.pos = Pos{file_, pos_};
  if (pos_ >= t.size()) {
    tok.kind = Tok::End;
    tok.end = pos_;
    return tok;
  }
  char c = t[pos_];
  size_t start = pos_;
  // Tested before the operators, so that ".5" is a number and not a dot followed by 5.
  if (IsDigit(c) || (c == '.' && pos_ + 1 < t.size() && IsDigit(t[pos_ + 1]))) return LexNumber(start);
  if (c == '"') return LexString(start);
  // Variables: a scope prefix directly followed by a name; "%" followed by anything else is the operator.
  bool var = false;
  // A digit may follow this prefix, unlike the others. A lone "_" falls through and becomes an
  // identifier.
  if (c == '_' && pos_ + 1 < t.size() && IsIdentChar(t[pos_ + 1])) var = true;
  // The character before the prefix is not looked at, so "a%b" reads as a and the variable %b; the
  // operator needs a blank, as in "a % b".
  if ((c == '@' || c == '#' || c == '%') && pos_ + 1 < t.size() && IsIdentStart(t[pos_ + 1])) var = true;
  if (var || (c == '$' && pos_ + 1 < t.size() && IsIdentStart(t[pos_ + 1]))) {
    size_t p = pos_ + 1;
    while (p < t.size() && IsIdentChar(t[p])) ++p;
    if (c != '$')
      while (p < t.size() && t[p] == '#') ++p;  // array mark, part of the name
    tok.kind = c == '$' ? Tok::Func : Tok::Var;
    tok.prefix = c;
    tok.text = t.substr(pos_ + 1, p - pos_ - 1);
    tok.group = "GLOBAL";
    // "#hp@Enemy" gives the text "hp" and the group "Enemy". An @ with no name after it is left
    // for the next token, and group_given tells a written group from the default.
    if (p + 1 < t.size() && t[p] == '@' && IsIdentStart(t[p + 1])) {
      size_t g = p + 1;
      p = g;
      while (p < t.size() && IsIdentChar(t[p])) ++p;
      tok.group = t.substr(g, p - g);
      tok.group_given = true;
    }
    tok.end = p;
    pos_ = p;
    return tok;
  }
  if (IsIdentStart(c)) {
    size_t p = pos_;
    while (p < t.size() && IsIdentChar(t[p])) ++p;
    tok.kind = Tok::Ident;
    tok.text = t.substr(pos_, p - pos_);
    tok.end = p;
    pos_ = p;
    return tok;
  }
  for (const char* p : kPuncts) {
    size_t n = strlen(p);
    if (t.compare(pos_, n, p) == 0) {
      tok.kind = Tok::Punct;
      tok.text = p;
      pos_ += n;
      tok.end = pos_;
      return tok;
    }
  }
  if (strchr("+-*/%&|^~!<>=?:;,.(){}[]\\", c)) {
    tok.kind = Tok::Punct;
    tok.text = std::string(1, c);
    ++pos_;
    tok.end = pos_;
    return tok;
  }
  // Anything else (story text, stray characters): one UTF-8 character.
  size_t n = 1;
  // The lead byte alone sets the length, so a whole character becomes one token.
  uint8_t u = uint8_t(c);
  if (u >= 0xF0)
    n = 4;
  else if (u >= 0xE0)
    n = 3;
  else if (u >= 0xC0)
    n = 2;
  tok.kind = Tok::Other;
  tok.text = t.substr(pos_, n);
  // At least one byte is consumed, so the lexer keeps moving on any input; the minimum stops a
  // cut-off character at the end from carrying pos_ past the text.
  pos_ = std::min(t.size(), pos_ + n);
  tok.end = pos_;
  return tok;
}

}  // namespace vk::vkc
