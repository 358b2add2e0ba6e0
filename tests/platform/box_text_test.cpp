// Line breaking of message box texts: Japanese lines break anywhere but before a closing mark or
// after an opening one, ASCII words break at blanks, the text's own line ends stay.
#include <gtest/gtest.h>

#include "platform/box_text.h"

namespace vk::platform {
namespace {

// A full-width character is 2 wide, an ASCII one 1.
float Cells(const std::string& s) {
  float w = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) w += c < 0x80 ? 1 : 2;
  return w;
}

TEST(BoxText, ClosingMarksNeverStartALineNorOpeningMarksEndOne) {
  struct Case {
    const char* text;
    float width;
    const char* want;
  } cases[] = {
      {"あいうえお", 20, "あいうえお"},
      {"あいうえお", 6, "あいう\nえお"},
      // "。" would open the second line: the character before it goes down with it.
      {"考えられます。", 12, "考えられま\nす。"},
      {"はい。いいえ。", 6, "はい。\nいい\nえ。"},
      {"す。", 3, "す\n。"},  // a piece wider than a whole line still breaks
      {"ミケ「ようこそ」", 6, "ミケ\n「よう\nこそ」"},
      {"ＨＤＤ、（推奨）", 8, "ＨＤＤ、\n（推奨）"},
      {"the quick brown fox", 10, "the quick\nbrown fox"},
      {"a verylongwordhere b", 8, "a\nverylong\nwordhere\nb"},
      {"Velkanエンジン", 10, "Velkanエン\nジン"},
      {"一行目。\n二行目です。", 8, "一行目。\n二行目で\nす。"},
      {"行。\n\n次", 40, "行。\n\n次"},
      {"", 10, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(BreakBoxText(c.text, c.width, Cells), c.want) << c.text << " / " << c.width;
}

}  // namespace
}  // namespace vk::platform
