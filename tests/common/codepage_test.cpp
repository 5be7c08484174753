#include "common/codepage.h"

#include <gtest/gtest.h>

namespace quenlow::codepage {
namespace {

TEST(Codepage, RoundTripsJapaneseAndAsciiText) {
  const std::u16string wide = u"接続 Office ISP ﾊﾞｰｼﾞｮﾝ";
  const std::string cp932 = Utf16ToCp932(wide);
  EXPECT_EQ(Cp932ToUtf16(cp932), wide);
  EXPECT_EQ(Cp932ToUtf8(cp932), "接続 Office ISP ﾊﾞｰｼﾞｮﾝ");
  EXPECT_EQ(Utf8ToCp932("接続 Office ISP ﾊﾞｰｼﾞｮﾝ"), cp932);
  EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16("ä接続")), "ä接続");
}

struct BadInputCase {
  const char* name;
  std::string cp932;
  std::u16string expected;
};

TEST(Codepage, InvalidCp932BytesBecomeReplacementCharacters) {
  const BadInputCase cases[] = {
      {.name = "lone lead byte at end", .cp932 = "ab\x82", .expected = u"ab\uFFFD"},
      {.name = "lead byte then invalid trail", .cp932 = "\x82\x01z", .expected = u"\uFFFD\x01z"},
      {.name = "undefined single byte", .cp932 = "x\xA0y", .expected = u"x\uFFFDy"},
      {.name = "control characters pass",
       .cp932 = std::string("\x01\x1f\x7f", 3),
       .expected = u"\x01\x1f\x7f"},
      {.name = "empty", .cp932 = "", .expected = u""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Cp932ToUtf16(c.cp932), c.expected) << c.name;
  }
}

TEST(Codepage, CharactersOutsideCp932BecomeQuestionMarks) {
  EXPECT_EQ(Utf16ToCp932(u"a\u00e4\U0001F600b"), "a??b");
  EXPECT_EQ(Utf8ToCp932("a\xff"
                        "b"),
            "a?b");
}

struct PrefixCase {
  const char* name;
  std::string text;
  std::size_t max_bytes;
  std::size_t expected;
};

TEST(Codepage, PrefixNeverEndsInsideADoubleByteCharacter) {
  const std::string kanji = Utf8ToCp932("接続");  // 4 bytes
  const PrefixCase cases[] = {
      {.name = "fits", .text = kanji, .max_bytes = 4, .expected = 4},
      {.name = "cut between characters", .text = kanji, .max_bytes = 2, .expected = 2},
      {.name = "cut inside a character", .text = kanji, .max_bytes = 3, .expected = 2},
      {.name = "ascii", .text = "abcdef", .max_bytes = 3, .expected = 3},
      {.name = "half-width katakana is one byte",
       .text = "\xB1\xB2",
       .max_bytes = 1,
       .expected = 1},
      {.name = "dangling lead byte is dropped", .text = "a\x82", .max_bytes = 10, .expected = 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Cp932PrefixLength(c.text, c.max_bytes), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace quenlow::codepage
