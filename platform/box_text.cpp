// Line breaking of a message box's text with the usual Japanese rules for line starts and ends.
#include "platform/box_text.h"

#include <cstdint>
#include <vector>

namespace vk::platform {
namespace {

// Marks that may not begin a line, and those that may not end one.
const char32_t kNoStart[] = U"、。，．・：；？！ー）」』】〕］｝〉》’”ぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮヵヶ々ゝゞヽヾ゛゜…‥"
                            U"),.:;?!]}";
const char32_t kNoEnd[] = U"（「『【〔［｛〈《‘“([{";

bool In(const char32_t* list, char32_t c) {
  for (; *list; ++list)
    if (*list == c) return true;
  return false;
}

size_t LengthAt(const std::string& s, size_t i) {
  unsigned char c = s[i];
  size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
  return i + n <= s.size() ? n : 1;
}

char32_t CodeAt(const std::string& s, size_t i, size_t n) {
  unsigned char c = s[i];
  if (n == 1) return c;
  char32_t code = c & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) code = code << 6 | (uint8_t(s[i + k]) & 0x3F);
  return code;
}

char32_t FirstCode(const std::string& s) { return s.empty() ? 0 : CodeAt(s, 0, LengthAt(s, 0)); }

char32_t LastCode(const std::string& s) {
  size_t i = s.size();
  while (i > 0 && (uint8_t(s[i - 1]) & 0xC0) == 0x80) --i;
  return i == 0 ? 0 : CodeAt(s, i - 1, LengthAt(s, i - 1));
}

// The pieces a line may break between: a blank, a run of ASCII letters, or one other character;
// a mark that may not start a line joins the piece before it, one that may not end a line the next.
std::vector<std::string> Pieces(const std::string& line) {
  std::vector<std::string> raw;
  for (size_t i = 0; i < line.size();) {
    size_t n = LengthAt(line, i);
    char c = line[i];
    if (c == ' ') {
      raw.emplace_back(" ");
    } else if (n == 1 && uint8_t(c) < 0x80 && !In(kNoStart, char32_t(c)) && !In(kNoEnd, char32_t(c)) &&
               !raw.empty() && raw.back() != " " && uint8_t(raw.back().back()) < 0x80 &&
               !In(kNoEnd, char32_t(raw.back().back()))) {
      raw.back() += c;  // the word goes on
    } else {
      raw.push_back(line.substr(i, n));
    }
    i += n;
  }
  std::vector<std::string> out;
  for (std::string& p : raw) {
    if (!out.empty() && p != " " && out.back() != " " && (In(kNoStart, FirstCode(p)) || In(kNoEnd, LastCode(out.back()))))
      out.back() += p;
    else
      out.push_back(std::move(p));
  }
  return out;
}

void TrimRight(std::string* s) {
  while (!s->empty() && s->back() == ' ') s->pop_back();
}

}  // namespace

std::string BreakBoxText(const std::string& text, float width, const std::function<float(const std::string&)>& width_of) {
  std::string out;
  size_t start = 0;
  for (;;) {
    size_t nl = text.find('\n', start);
    std::string para = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    std::string line;
    auto emit = [&] {
      TrimRight(&line);
      out += line;
      out += '\n';
      line.clear();
    };
    for (const std::string& piece : Pieces(para)) {
      if (line.empty() || width_of(line + piece) <= width) {
        line += piece;
      } else {
        emit();
        if (piece != " ") line = piece;  // a blank where the line breaks goes
      }
      // A piece wider than a whole line breaks by character.
      if (width_of(line) > width && line.size() > LengthAt(line, 0)) {
        std::string rest = line;
        line.clear();
        for (size_t i = 0; i < rest.size();) {
          size_t n = LengthAt(rest, i);
          std::string ch = rest.substr(i, n);
          if (!line.empty() && width_of(line + ch) > width) emit();
          line += ch;
          i += n;
        }
      }
    }
    out += line;
    if (nl == std::string::npos) break;
    out += '\n';
    start = nl + 1;
  }
  return out;
}

}  // namespace vk::platform
