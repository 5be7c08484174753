#include "common/codepage.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <random>
#include <thread>
#include <vector>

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

// A password is converted without iconv (whose buffers nobody wipes); the result must be what
// the ordinary conversion gives, for every byte and byte pair CP932 has or lacks.
TEST(Codepage, SecretConversionFromCp932GivesWhatTheOrdinaryOneGives) {
  std::vector<std::string> inputs;
  for (int first = 0; first < 256; ++first) {
    inputs.emplace_back(1, static_cast<char>(first));
    for (int second = 0; second < 256; ++second) {
      inputs.push_back({static_cast<char>(first), static_cast<char>(second)});
    }
  }
  // Longer runs mix whole characters, cut ones and bad trail bytes.
  std::mt19937 random(20251214);
  for (int i = 0; i < 2000; ++i) {
    std::string text;
    for (std::size_t k = random() % 24; k > 0; --k) text.push_back(static_cast<char>(random()));
    inputs.push_back(text);
  }
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const std::string& input = inputs[i];
    const SecretU16String secret = Cp932ToUtf16Secret(input);
    ASSERT_EQ(secret.view(), Cp932ToUtf16(input)) << "input of " << input.size() << " bytes";
    // Every result comes from one allocation path; reading the process's mappings for each of
    // the 68 000 results would take minutes under the sanitizers, so a spread of them is read.
    if (!secret.empty() && i % 97 == 0) {
      ASSERT_TRUE(ExcludedFromCoreDumps(secret.data())) << "input of " << input.size() << " bytes";
    }
  }
}

struct SecretUtf8Case {
  const char* name;
  std::u16string text;
};

TEST(Codepage, SecretConversionToUtf8GivesWhatTheOrdinaryOneGives) {
  const SecretUtf8Case cases[] = {
      {.name = "ASCII", .text = u"pass word"},
      {.name = "two and three bytes", .text = u"é秘密"},
      {.name = "a surrogate pair", .text = u"a\U0001F600b"},
      {.name = "a lone high surrogate", .text = std::u16string(u"a") + char16_t{0xD800} + u"b"},
      {.name = "a lone low surrogate", .text = std::u16string(u"a") + char16_t{0xDC00} + u"b"},
      {.name = "a high surrogate at the end", .text = std::u16string(u"a") + char16_t{0xDBFF}},
      {.name = "empty", .text = u""},
  };
  for (const auto& c : cases) {
    const SecretString secret = Utf16ToUtf8Secret(c.text);
    EXPECT_EQ(secret.view(), Utf16ToUtf8(c.text)) << c.name;
    if (!secret.empty()) {
      EXPECT_TRUE(ExcludedFromCoreDumps(secret.data())) << c.name;
    }
  }
}

// Opening a converter loads a module, which takes a descriptor: a service that has run out of
// descriptors must still convert, with the converters it already has.
TEST(Codepage, ConversionsNeedNoDescriptorOnceEachKindWasUsed) {
  const std::u16string wide = u"接続 Office";
  const std::string cp932 = Utf16ToCp932(wide);
  ASSERT_EQ(Cp932ToUtf16(cp932), wide);
  ASSERT_EQ(Utf16ToUtf8(Utf8ToUtf16(Cp932ToUtf8(cp932))), "接続 Office");

  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
  std::vector<int> taken;
  for (;;) {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) break;
    taken.push_back(fd);
    if (taken.size() == 256) {  // a generous limit: lower it to what is open now
      rlimit lowered = before;
      lowered.rlim_cur = static_cast<rlim_t>(fd) + 1;
      ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    }
  }
  ASSERT_EQ(errno, EMFILE);
  const std::u16string converted = Cp932ToUtf16(cp932);
  const std::string back = Utf16ToCp932(wide);
  const std::string utf8 = Cp932ToUtf8(cp932);
  for (const int fd : taken) ::close(fd);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
  EXPECT_EQ(converted, wide);
  EXPECT_EQ(back, cp932);
  EXPECT_EQ(utf8, "接続 Office");
}

// Converters are shared between threads, one user at a time each.
TEST(Codepage, ThreadsConvertAtTheSameTime) {
  const std::u16string wide = u"本社 ISP ﾊﾞｰｼﾞｮﾝ";
  const std::string cp932 = Utf16ToCp932(wide);
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (std::size_t t = 0; t < wrong.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        if (Cp932ToUtf16(cp932) != wide || Utf16ToCp932(wide) != cp932) ++wrong[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace quenlow::codepage
