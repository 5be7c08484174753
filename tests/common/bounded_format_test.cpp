#include "common/bounded_format.h"

#include <gtest/gtest.h>

#include "common/codepage.h"

namespace quenlow {
namespace {

TEST(BoundedFormat, FormatsBytesWideTextNumbersAndPercent) {
  EXPECT_EQ(Format("No supported command:%s\r\n", {"Quenlow"}), "No supported command:Quenlow\r\n");
  // %S takes UTF-16 and writes CP932 bytes.
  EXPECT_EQ(Format("%S\r\n%d\r\n", {std::u16string_view(u"接続"), 3}),
            codepage::Utf8ToCp932("接続") + "\r\n3\r\n");
  EXPECT_EQ(Format("Error:RasEnumEntry\r\n%d\r\n", {603}), "Error:RasEnumEntry\r\n603\r\n");
  EXPECT_EQ(Format("100%% %d", {-5}), "100% -5");
  EXPECT_EQ(Format("%s|%s", {"a"}), "a|");  // a missing argument formats as nothing
}

TEST(BoundedFormat, OutputIsLimitedTo1023BytesOfText) {
  const std::string long_text(2000, 'x');
  const BoundedText result = FormatBounded("%s", {long_text});
  EXPECT_TRUE(result.truncated);
  EXPECT_EQ(result.text.size(), kFormatOutputLimit - 1);

  // Exactly 1023 bytes fit whole, so the flag marks lost text and not merely a full buffer.
  const BoundedText exact = FormatBounded("%s", {std::string(1023, 'y')});
  EXPECT_FALSE(exact.truncated);
  EXPECT_EQ(exact.text.size(), 1023u);
}

TEST(BoundedFormat, CutNeverSplitsADoubleByteCharacter) {
  // 1022 ASCII bytes then a two-byte character: the character does not fit whole.
  const std::string text = std::string(1022, 'a') + codepage::Utf8ToCp932("接");
  // 1022 + 2 = 1024 bytes, one too many. Byte 1023 would be a lone lead byte, so the cut falls
  // back to 1022.
  const BoundedText result = FormatBounded("%s", {text});
  EXPECT_TRUE(result.truncated);
  EXPECT_EQ(result.text, std::string(1022, 'a'));
}

}  // namespace
}  // namespace quenlow
