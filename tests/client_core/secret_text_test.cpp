// The conversions for secrets give exactly what the general ones give, for every kind of text a
// password can be: a password stored by one must read back, and reach the service, as the other
// would have made it.
#include "client/core/secret_text.h"

#include <gtest/gtest.h>

#include "common/codepage.h"
#include "tests/support/table_rows.h"

namespace quenlow::client {
namespace {

using ::quenlow::testing::PrintTo;
using ::quenlow::testing::RowName;

struct TextCase {
  const char* name;
  std::string text;
};

class SecretTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(SecretTextTest, Utf8ToCp932AsTheGeneralConversion) {
  const std::string& utf8 = GetParam().text;
  const SecretString cp932 = SecretUtf8ToCp932(utf8);
  EXPECT_EQ(cp932.view(), codepage::Utf8ToCp932(utf8));
  if (!cp932.empty()) {
    EXPECT_TRUE(ExcludedFromCoreDumps(cp932.data()));
  }
}

TEST_P(SecretTextTest, Cp932ToUtf8AsTheGeneralConversion) {
  // The same bytes read as CP932: valid, invalid and cut double-byte characters alike.
  const std::string& cp932 = GetParam().text;
  EXPECT_EQ(SecretCp932ToUtf8(cp932).view(), codepage::Cp932ToUtf8(cp932));
  const std::string japanese = codepage::Utf8ToCp932(cp932);
  EXPECT_EQ(SecretCp932ToUtf8(japanese).view(), codepage::Cp932ToUtf8(japanese));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SecretTextTest,
    ::testing::Values(TextCase{"Empty", ""}, TextCase{"Ascii", "pa$$ w0rd;\\\"'"},
                      TextCase{"Japanese", "パスワード本社"}, TextCase{"HalfWidthKana", "ｻｰﾊﾞｰ"},
                      TextCase{"CharactersCp932Lacks", "€ü😀x"},
                      TextCase{"Surrogate", "a\xED\xA0\x80z"}, TextCase{"NotUtf8", "a\xFF\x80z"},
                      TextCase{"CutAtTheEnd", "ok\xE6\x8E"}, TextCase{"Overlong", "\xC0\xAF"},
                      TextCase{"ControlCharacters", "\x01\x1b[2J\x7f"},
                      TextCase{"Cp932LeadByteAlone", "\x82"},
                      TextCase{"Long", std::string(1024, 'p')}),
    RowName<TextCase>);

}  // namespace
}  // namespace quenlow::client
