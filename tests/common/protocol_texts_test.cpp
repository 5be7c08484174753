// Every CP932 byte string of the protocol must be exactly the conversion of its readable text.
#include "common/protocol_texts.h"

#include <gtest/gtest.h>

#include "common/codepage.h"

namespace quenlow::protocol {
namespace {

TEST(ProtocolTexts, EveryFixedTextIsTheCp932FormOfItsReadableText) {
  const ProtocolText texts[] = {
      kReplyConnected,
      kReplyFailed,
      kReplyHungUp,
      kReplyAborted,
      kStatusConnected,
      kStatusFailing,
      kStatusDialing,
      kStatusDisconnected,
      kStatusConnectedNotShared,
      kStatusOtherEntryConnected,
      kConnectedMarker,
      kOtherMarker,
      kErrorCodeFormat,
      kUnknownDialState,
  };
  for (const ProtocolText& text : texts) {
    EXPECT_EQ(codepage::Utf8ToCp932(text.readable), text.cp932) << text.readable;
    EXPECT_EQ(codepage::Cp932ToUtf8(text.cp932), text.readable);
  }
}

TEST(ProtocolTexts, EveryDialStateTextIsTheCp932FormOfItsReadableText) {
  for (const DialStateRow& row : kDialStateTexts) {
    EXPECT_EQ(codepage::Utf8ToCp932(row.text.readable), row.text.cp932) << row.state;
  }
}

TEST(ProtocolTexts, DialStateTableCoversTheKnownStatesOnce) {
  std::vector<std::uint32_t> states;
  for (const DialStateRow& row : kDialStateTexts) states.push_back(row.state);
  std::vector<std::uint32_t> expected;
  for (std::uint32_t s = 0; s <= 18; ++s) expected.push_back(s);
  for (std::uint32_t s : {0x1000u, 0x1001u, 0x1002u, 0x1003u, 0x2000u, 0x2001u}) {
    expected.push_back(s);
  }
  EXPECT_EQ(states, expected);
}

TEST(ProtocolTexts, HalfWidthIdeographicCommaIsOneByte) {
  // U+FF64 is the single byte 0xA4 in CP932; a full-width comma would be two bytes.
  const std::string_view auth_retry = kDialStateTexts[7].text.cp932;
  EXPECT_NE(auth_retry.find("\xA4 "), std::string_view::npos);
}

}  // namespace
}  // namespace quenlow::protocol
