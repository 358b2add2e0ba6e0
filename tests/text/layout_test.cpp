// Line breaking of the message layout: the two character lists, the three rule sets, move-backs and indentation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text.h"
#include "shell/settings.h"
#include "text/layout.h"

namespace vk {
namespace {

// Test literals are UTF-8 while the layout works on CP932 bytes, so input goes through Cp and
// results come back through U8 for readable failures.
std::string Cp(const std::string& utf8) { return Utf8ToCp932(utf8); }
std::string U8(const std::string& cp932) { return Cp932ToUtf8(cp932); }
// Full-width characters 20 pixels, single-byte ones 10.
int FakeAdvance(uint32_t code) { return code < 0x100 ? 10 : 20; }

// Settings and the two character lists are global, so each test starts from the defaults and puts
// them back afterwards. The reload must follow the clearing, because it takes the lists from the
// settings as they stand at that moment.
class LayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearSettings();
    ReloadKinsokuLists();
  }
  void TearDown() override {
    ClearSettings();
    ReloadKinsokuLists();
  }
};

// Gives the code of the first character only. The lead byte is the low byte, so あ (82 A0) becomes
// 0xA082, and a double-byte code is always above 0xFF, which is what FakeAdvance tells widths by.
uint32_t Code(const char* utf8) {
  std::string s = Utf8ToCp932(utf8);
  return CharCodeAt(s, 0, nullptr);
}

TEST_F(LayoutTest, DefaultListsHoldTheClosingAndOpeningMarks) {
  for (const char* c : {"。", "、", "」", "ー", "っ", "ャ", "…", "？", "！", "》"}) EXPECT_TRUE(InLineStartList(Code(c))) << c;
  for (const char* c : {"「", "『", "（", "【", "“", "《"}) EXPECT_TRUE(InLineEndList(Code(c))) << c;
  for (const char* c : {"あ", "漢", "「"}) EXPECT_FALSE(InLineStartList(Code(c))) << c;
  EXPECT_FALSE(InLineEndList(Code("」")));
  // Single-byte characters are never in a list, even when the list holds their bytes.
  EXPECT_FALSE(InLineStartList('.'));
  EXPECT_FALSE(InLineStartList(')'));
}

TEST_F(LayoutTest, ListsComeFromTheSettingsFile) {
  // A list in the settings replaces the default one instead of adding to it, so 。 and 「 drop out.
  // The '.' after い is there to show that a single-byte character does not match even when listed.
  ParseSettingsText(Cp("GYOUTOUKINSOKU あ\nGYOUMATUKINSOKU い.\n"));
  ReloadKinsokuLists();
  EXPECT_TRUE(InLineStartList(Code("あ")));
  EXPECT_FALSE(InLineStartList(Code("。")));
  EXPECT_TRUE(InLineEndList(Code("い")));
  EXPECT_FALSE(InLineEndList('.'));
  EXPECT_FALSE(InLineEndList(Code("「")));
}

struct BreakCase {
  const char* name;
  int kinsoku_type;
  int avail;
  const char* text;
  const char* line;  // what the line takes
  const char* rest;  // what stays pending
};

TEST_F(LayoutTest, BreakTable) {
  // Under type 0, あいう。 in 60 pixels would leave 。 to open the next line, so う moves with it and
  // the line keeps 40 pixels. 「あ。 in 40 stays split before 。, since moving あ as well would strand
  // 「 at the line's end. Under type 2 the line あいうえお in 100 stops at 60, but a closing mark or the
  // character after an opening bracket still joins it, reaching 80.
  const BreakCase cases[] = {
      {"fits exactly", 0, 60, "あいう", "あいう", ""},
      {"overflow without a rule", 0, 60, "あいうえ", "あいう", "え"},
      {"full stop may not begin a line", 0, 60, "あいう。", "あい", "う。"},
      {"comma may not begin a line", 0, 60, "あいう、え", "あい", "う、え"},
      {"small kana may not begin a line", 0, 60, "あいうっ", "あい", "うっ"},
      {"opening bracket before: nothing moves", 0, 40, "「あ。", "「あ", "。"},
      {"opening bracket at the end moves on", 0, 60, "あい「", "あい", "「"},
      {"opening bracket at the end of a full line", 0, 60, "あい「う", "あい", "「う"},
      {"one character: no move-back", 0, 20, "あ。", "あ", "。"},
      {"wider than the room", 0, 10, "あい", "", "あい"},
      {"single-byte text breaks anywhere", 0, 30, "abcd", "abc", "d"},
      {"single-byte stop is no full stop", 0, 30, "abc.", "abc", "."},
      {"single-byte bracket is no bracket", 0, 30, "ab(c", "ab(", "c"},
      {"mixed widths", 0, 50, "aあいb", "aあい", "b"},
      {"type 1 keeps room at the edge", 1, 80, "あいうえ", "あいう", "え"},
      {"type 1 lets a closing mark hang", 1, 80, "あいう。", "あいう。", ""},
      {"type 1 with room to spare", 1, 100, "あいう", "あいう", ""},
      {"type 1 moves the bracket pair", 1, 80, "あい「う", "あい", "「う"},
      {"type 2 breaks early", 2, 100, "あいうえお", "あいう", "えお"},
      {"type 2 lets a closing mark through", 2, 100, "あいう。えお", "あいう。", "えお"},
      {"type 2 keeps an opening bracket's successor", 2, 100, "あい「うえお", "あい「う", "えお"},
  };
  for (const BreakCase& c : cases) {
    // BreakLine takes the characters from the front of pending and puts them in line, so both are
    // inputs and results; in each row the line and the rest together give the text again.
    std::string pending = Cp(c.text), line;
    int32_t indent = 0;
    LineRules rules;
    rules.avail = c.avail;
    // Equal to FakeAdvance's single-byte width, so a full-width character counts as two of these.
    rules.width = 10;
    rules.kinsoku_type = c.kinsoku_type;
    std::vector<int32_t> advances;
    int w = BreakLine(pending, line, indent, rules, FakeAdvance, &advances);
    EXPECT_EQ(U8(line), c.line) << c.name;
    EXPECT_EQ(U8(pending), c.rest) << c.name;
    // Characters moved back must also leave the advance list. For あいう。 in 60 pixels the list has
    // to be 20, 20 with a width of 40; a leftover entry for う would make the sum 60.
    int sum = 0;
    for (int a : advances) sum += a;
    EXPECT_EQ(w, sum) << c.name;
    EXPECT_LE(w, c.avail) << c.name;
  }
}

TEST_F(LayoutTest, TypeOneMovesBackAtTheEndOfTheText) {
  // With type 1 a line ending close to the edge gives up its last character even when
  // nothing follows, so that it does not stand at the very edge.
  std::string pending = Cp("あいう"), line;
  int32_t indent = 0;
  LineRules rules;
  // The three characters take 60 and leave only 10 pixels, less than one full-width character. The
  // same text in 100 pixels stays whole in the table above.
  rules.avail = 70;
  rules.width = 10;
  rules.kinsoku_type = 1;
  BreakLine(pending, line, indent, rules, FakeAdvance, nullptr);
  EXPECT_EQ(U8(line), "あい");
  EXPECT_EQ(U8(pending), "う");
}

struct IndentCase {
  const char* name;
  const char* text;
  bool space_indent;
  int offset;
  int q;
  int avail;
  int expected;
};

TEST_F(LayoutTest, IndentationFollowsBrackets) {
  // The indent is the width up to and including the opening bracket plus the offset: あ「 gives 20 +
  // 20 = 40, and 「 with offset 5 gives 25. Closing the bracket sets it back to 0.
  const IndentCase cases[] = {
      {"opening bracket", "「あい", true, 0, 0, 200, 20},
      {"offset added", "「あい", true, 5, 0, 200, 25},
      {"after a name width", "あ「い", true, 0, 0, 200, 40},
      {"closed again", "「あ」い", true, 0, 0, 200, 0},
      {"space indent off", "「あい", false, 3, 0, 200, 0},
      {"round brackets ignored", "（あい", true, 0, 0, 200, -1},
      {"round brackets with the marker flag", "（あい", true, 0, kParenIndent, 200, 20},
      {"round bracket closes with the flag", "（あ）", true, 0, kParenIndent, 200, 0},
  };
  for (const IndentCase& c : cases) {
    std::string pending = Cp(c.text), line;
    // Starting at -1 separates an indent that was set to 0 from one never touched: ignored round
    // brackets leave -1, while a 「 with space_indent off writes 0 and disregards the offset.
    int32_t indent = -1;
    LineRules rules;
    rules.avail = c.avail;
    rules.width = 10;
    rules.space_indent = c.space_indent;
    rules.indent_offset = c.offset;
    rules.q = c.q;
    BreakLine(pending, line, indent, rules, FakeAdvance, nullptr);
    EXPECT_EQ(indent, c.expected) << c.name;
  }
}

TEST_F(LayoutTest, CharacterCodesAndDamagedBytes) {
  size_t len = 0;
  std::string s = Cp("あ");
  // The casts through uint8_t matter where char is signed: 0x82 would otherwise widen to
  // 0xFFFFFF82 and spoil the combined code.
  EXPECT_EQ(CharCodeAt(s, 0, &len), uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8);
  EXPECT_EQ(len, 2u);
  // A lead byte at the very end is a character by itself.
  std::string damaged = "a\x82";
  EXPECT_EQ(CharCodeAt(damaged, 1, &len), 0x82u);
  EXPECT_EQ(len, 1u);
  // The bytes are 61 82 61 82. The first 82 takes the following 61 as its trail byte, and only the
  // last 82 stands alone. All four must come out unchanged, with nothing left pending.
  std::string pending = damaged + damaged, line;
  int32_t indent = 0;
  LineRules rules;
  rules.avail = 1000;
  BreakLine(pending, line, indent, rules, FakeAdvance, nullptr);
  EXPECT_EQ(line, damaged + damaged);
  EXPECT_TRUE(pending.empty());
}

TEST_F(LayoutTest, PendingMessageNeverPassesItsLimit) {
  // The pending message is global, so it is emptied before the first append and again between the
  // parts of the test.
  FreePendingMessage();
  std::string big(3000, 'a');
  big += '\0';
  MessageTextAppend(big.data(), int(big.size()));
  EXPECT_EQ(PendingMessage().size(), size_t(kMaxMessageBytes));
  // The length 3 includes the literal's own NUL. The message is already full, so nothing is added.
  MessageTextAppend("bc", 3);
  EXPECT_EQ(PendingMessage().size(), size_t(kMaxMessageBytes));
  FreePendingMessage();
  // Appending stops at the piece's NUL and never cuts a double-byte character in two.
  std::string wide;
  for (int k = 0; k < 600; ++k) wide += Cp("あ");
  MessageTextAppend("x", 1);
  MessageTextAppend(wide.data(), int(wide.size()));
  // One byte for x and 511 characters of two bytes make 1023. Another whole character would need
  // 1025 and is left out.
  EXPECT_EQ(PendingMessage().size(), 1u + 1022u);
  EXPECT_EQ(CharCount(PendingMessage()), 1u + 511u);
  FreePendingMessage();
  // The length covers all five bytes, so it is the NUL in the middle that ends the copy, not the
  // count.
  MessageTextAppend("ab\0cd", 5);
  EXPECT_EQ(PendingMessage(), "ab");
  FreePendingMessage();
}

}  // namespace
}  // namespace vk
