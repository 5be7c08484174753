/*
 * Pins the exact wording of error texts: for system codes, for codes the system has no text for,
 * and for server names that were not found. The texts come back in CP932, so Japanese ones are
 * converted to UTF-8 before they are compared, while length limits are counted in CP932 bytes. The
 * fixture fixes the locale first, because the system's part of the wording depends on it.
 */
#include "client/core/win32_error_text.h"

#include <gtest/gtest.h>
#include <netdb.h>

#include <cerrno>

#include "client/core/pipe_client.h"
#include "common/codepage.h"
#include "platform/pipe/message_pipe.h"
#include "tests/support/scoped_environment.h"

namespace quenlow::client {
namespace {

class Win32ErrorTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // LC_ALL overrides LANG and the other LC_ variables, so the locale of the machine cannot
    // change the wording expected below.
    environment_.Set("LC_ALL", "C.UTF-8");
    environment_.Set("LANGUAGE", "");
  }
  ::quenlow::testing::ScopedEnvironment environment_;
};

TEST_F(Win32ErrorTextTest, ShowsTheCodeAndTheSystemText) {
  // 111 and 90 are the Linux numbers of these errno names; the expected strings hold only where
  // the numbers are the same.
  EXPECT_EQ(FormatWin32Error(ECONNREFUSED), "Win32 Error (111) : Connection refused");
  EXPECT_EQ(FormatWin32Error(EMSGSIZE), "Win32 Error (90) : Message too long");
}

TEST_F(Win32ErrorTextTest, CodeWithoutSystemTextGetsTheFallbackText) {
  EXPECT_EQ(FormatWin32Error(54321),
            "Win32 Error (54321) : Format message failed.  Error: 54321\n");
  EXPECT_EQ(FormatWin32Error(-7), "Win32 Error (-7) : Format message failed.  Error: -7\n");
}

struct CutCase {
  const char* name;
  std::string message;
  std::size_t expected_bytes;
};

TEST_F(Win32ErrorTextTest, LongTextsAreCutTo255BytesAtACharacterBoundary) {
  // "Win32 Error (5) : " is 18 bytes, leaving 237 for the message.
  const std::string kanji = codepage::Utf8ToCp932("接");  // 2 bytes
  // 18 + 236 = 254 bytes are taken before the first kanji. One byte is left and the kanji needs
  // two, so it is dropped whole and the text ends at 254.
  std::string odd_then_kanji(236, 'x');                   // the kanji would span bytes 255 and 256
  for (int i = 0; i < 10; ++i) odd_then_kanji += kanji;
  const CutCase cases[] = {
      {.name = "fits exactly", .message = std::string(237, 'm'), .expected_bytes = 255},
      {.name = "one byte over", .message = std::string(238, 'm'), .expected_bytes = 255},
      {.name = "kanji across the limit", .message = odd_then_kanji, .expected_bytes = 254},
  };
  for (const auto& c : cases) {
    const std::string text = ComposeWin32ErrorText(5, c.message);
    EXPECT_EQ(text.size(), c.expected_bytes) << c.name;
    EXPECT_EQ(text.substr(0, 18), "Win32 Error (5) : ") << c.name;
    // The longest prefix of whole characters equals the text only if the cut left no lone lead
    // byte at the end.
    EXPECT_EQ(codepage::Cp932PrefixLength(text, text.size()), text.size()) << c.name;
  }
}

// An unknown server name has its own code and says so, with the name and the resolver's reason,
// in the format of the other pipe errors.
TEST_F(Win32ErrorTextTest, UnknownServerNameSaysTheNameWasNotFound) {
  // Shown in full, this name would push the sentence past the limit, so the name is shortened to
  // 120 characters and an ellipsis while the reason stays whole.
  const std::string long_name(255, 'a');
  struct Case {
    const char* name;
    std::string server;
    // With 0 there is no reason to quote, and the bracketed part is left out.
    int resolver_error;
    std::string text;  // UTF-8
  };
  const Case cases[] = {
      {"no such name", "GATEWAY", EAI_NONAME,
       "Win32 Error (11001) : サーバー名「GATEWAY」が見つかりません（Name or service not known）"},
      {"no name server", "GATEWAY", EAI_AGAIN,
       "Win32 Error (11001) : サーバー名「GATEWAY」が見つかりません（Temporary failure in name "
       "resolution）"},
      {"no reason known", "本社", 0, "Win32 Error (11001) : サーバー名「本社」が見つかりません"},
      {"longest name, cut to keep the sentence", long_name, EAI_NONAME,
       "Win32 Error (11001) : サーバー名「" + std::string(120, 'a') +
           "…」が見つかりません（Name or service not known）"},
  };
  for (const Case& c : cases) {
    const std::string text =
        FormatHostNotFoundError(codepage::Utf8ToCp932(c.server), c.resolver_error);
    EXPECT_EQ(codepage::Cp932ToUtf8(text), c.text) << c.name;
    EXPECT_LE(text.size(), kMaxErrorTextBytes) << c.name;
  }
  // Where only the code is known (the probe's code in QuenlowC's box).
  EXPECT_EQ(codepage::Cp932ToUtf8(FormatWin32Error(pipe::kErrorHostNotFound)),
            "Win32 Error (11001) : サーバー名が見つかりません");
}

TEST_F(Win32ErrorTextTest, UnknownLocaleFallsBackToTheCLocaleText) {
  environment_.Set("LC_ALL", "xx_NOWHERE.UTF-8");
  EXPECT_EQ(FormatWin32Error(ECONNREFUSED), "Win32 Error (111) : Connection refused");
}

}  // namespace
}  // namespace quenlow::client
