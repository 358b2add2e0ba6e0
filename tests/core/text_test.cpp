// Tests of the CP932 helpers and the name hash.
#include "core/text.h"

#include <gtest/gtest.h>

namespace vk {
namespace {

TEST(NameHash, KnownValues) {
  // Standard CRC-32 check value and an engine name.
  EXPECT_EQ(NameHash("123456789"), 0xCBF43926u);
  EXPECT_EQ(NameHash(""), 0u);
  EXPECT_EQ(Crc32Update(NameHash("1234"), "56789", 5), 0xCBF43926u);
}

TEST(Cp932, CharactersAndCase) {
  // "あいう" in CP932 is three double-byte characters; 0x5C and 0x61 appear as trail bytes.
  const std::string kana = "\x82\xA0\x82\xA2\x82\xA4";
  EXPECT_EQ(CharCount(kana), 3u);
  EXPECT_EQ(CharOffset(kana, 2), 4u);
  EXPECT_EQ(CharOffset(kana, 9), 6u);
  const std::string tricky = "a\x95\x5C" "b\x83\x61";  // 表 (trail 0x5C), ソ-like trail 0x61
  EXPECT_EQ(UpperCase(tricky), "A\x95\x5C" "B\x83\x61");
  EXPECT_EQ(LowerCase("ABC\x83\x41"), "abc\x83\x41");
  EXPECT_EQ(CharCount("ab\x82"), 3u);  // a lead byte at the end counts as one byte
}

TEST(Cp932, Compare) {
  struct Case { const char* a; const char* b; int cmp; int icmp; } cases[] = {
      {"abc", "abc", 0, 0}, {"abc", "ABC", 1, 0}, {"ab", "abc", -1, -1},
      {"\x82\xA0", "\x82\xA2", -1, -1}, {"\x83\x61", "\x83\x41", 1, 1},  // trail bytes never fold
  };
  for (auto& c : cases) {
    EXPECT_EQ(CompareText(c.a, c.b), c.cmp) << c.a << " vs " << c.b;
    EXPECT_EQ(CompareTextNoCase(c.a, c.b), c.icmp) << c.a << " vs " << c.b;
  }
}

TEST(Cp932, Utf8RoundTrip) {
  bool ok = false;
  EXPECT_EQ(Cp932ToUtf8("\x82\xA0\x95\x5C", &ok), "あ表");
  EXPECT_TRUE(ok);
  EXPECT_EQ(Utf8ToCp932("既に起動中です", &ok), Utf8ToCp932(Cp932ToUtf8(Utf8ToCp932("既に起動中です"))));
  EXPECT_TRUE(ok);
  Cp932ToUtf8("\x82", &ok);
  EXPECT_FALSE(ok);
}

}  // namespace
}  // namespace vk
