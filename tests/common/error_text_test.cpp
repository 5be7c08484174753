// The facts of an error in words: every kind has its own sentence, names what it concerns, and
// never shows raw bytes a terminal or a box could misread.
#include "common/error_text.h"

#include <gtest/gtest.h>

#include <string>

#include "common/text.h"

namespace quenlow {
namespace {

// Walks the hive codes by number, so every value between the two ends must be a hive damage code;
// one added between them is covered without a change here.
TEST(DescribeError, EveryHiveDamageNamesTheFileAndTheLineInItsOwnWords) {
  // Each text is compared with the one just before it. Starting empty makes the first comparison
  // demand a text that is not empty.
  std::string previous;
  for (auto code = static_cast<int>(ErrorCode::kHiveHeaderMissing);
       code <= static_cast<int>(ErrorCode::kHiveBadHexByte); ++code) {
    const Error error =
        Error(static_cast<ErrorCode>(code)).InFile("/home/a/.config/quenlow/user.reg").AtLine(12);
    const std::string text = DescribeError(error);
    EXPECT_NE(text.find("「/home/a/.config/quenlow/user.reg」の 12 行目"), std::string::npos)
        << text;
    // This phrase means "cannot be interpreted", a general wording that gives no particular
    // reason.
    EXPECT_EQ(text.find("解釈できません"), std::string::npos) << "a reason of its own: " << code;
    EXPECT_NE(text, previous);
    EXPECT_EQ(AdviceFor(error), ErrorAdvice::kFixOrMoveFile);
    previous = text;
  }
}

struct DescribeCase {
  const char* name;
  Error error;
  // Searched for anywhere in the text, so a row may hold a whole sentence or only its telling
  // part.
  const char* says;
  ErrorAdvice advice;
};

// What About carries lands in a different role per code: a value name, the port text, a message
// count or a number of seconds. Rows with an errno expect the system's English message in
// full-width parentheses, so EACCES must read "Permission denied".
TEST(DescribeError, FileAndValueFactsReadAsSentences) {
  const DescribeCase cases[] = {
      {"open", Error(ErrorCode::kFileOpen).InFile("/x/a.reg").WithErrno(EACCES),
       "ファイル「/x/a.reg」を開けません（Permission denied）。",
       ErrorAdvice::kCheckPermissionsAndSpace},
      {"lock held", Error(ErrorCode::kFileLockTimeout).InFile("/x/a.reg.lock"),
       "ほかのプログラムがファイル「/x/a.reg.lock」をロックしたまま", ErrorAdvice::kWaitAndRetry},
      {"not a string", Error(ErrorCode::kValueNotString).InFile("/x/a.reg").About("ServerName"),
       "値「ServerName」は文字列ではありません。", ErrorAdvice::kFixOrMoveFile},
      {"password", Error(ErrorCode::kStoredPasswordUnreadable).InFile("/x/a.reg"),
       "保存されているパスワードを読めません", ErrorAdvice::kEnterPasswordAgain},
      {"port", Error(ErrorCode::kInvalidPort).About("http"), "QUENLOW_PORT の値「http」",
       ErrorAdvice::kNone},
      {"dial cut off", Error(ErrorCode::kDialConnectionLost).WithErrno(ECONNRESET),
       "ダイヤルの途中でサーバーとの通信が切れました（Connection reset by peer）。",
       ErrorAdvice::kNone},
      {"dial without end", Error(ErrorCode::kDialTooManyMessages).About("10000"),
       "ダイヤルの経過を 10000 件を超えて送ってきたため、やり取りを打ち切りました",
       ErrorAdvice::kNone},
      {"dial gone silent", Error(ErrorCode::kDialServerSilent).About("120"),
       "サーバーから 120 秒間ダイヤルの経過が届かないため、やり取りを打ち切りました。",
       ErrorAdvice::kNone},
  };
  for (const auto& c : cases) {
    const std::string text = DescribeError(c.error);
    EXPECT_NE(text.find(c.says), std::string::npos) << c.name << ": " << text;
    EXPECT_EQ(AdviceFor(c.error), c.advice) << c.name;
  }
}

TEST(DescribeError, NamesThatAreNotTextAreShownReplacedNeverRaw) {
  // The eight bytes are "a", a terminal sequence that sets the window title (ESC ]0;x BEL), and
  // 0xFF, which can never occur in valid UTF-8.
  const Error error = Error(ErrorCode::kInvalidName).About(std::string("a\x1b]0;x\x07\xff", 8));
  const std::string text = DescribeError(error);
  EXPECT_TRUE(text::IsValidUtf8(text));
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
  EXPECT_EQ(text.find('\x07'), std::string::npos) << text;
  // EF BF BD is U+FFFD in UTF-8: the ESC becomes one replacement character while the printable
  // "]0;x" behind it stays.
  EXPECT_NE(text.find("a\xEF\xBF\xBD]0;x"), std::string::npos) << text;
}

}  // namespace
}  // namespace quenlow
