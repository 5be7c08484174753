#include "platform/ras/ras_error_texts.h"

#include <gtest/gtest.h>

#include <set>

#include "common/codepage.h"
#include "common/protocol_texts.h"
#include "common/request.h"
#include "platform/ras/ras_api.h"

namespace quenlow::ras {
namespace {

// A dial-stream message carries at most 255 bytes of CP932 text; ours stay well below that.
constexpr std::size_t kMaxTextBytes = 200;

TEST(RasErrorText, EveryCodeTheBackendsUseHasAShortCp932SafeText) {
  const std::uint32_t codes[] = {
      kErrorInvalidHandle,
      kErrorPortAlreadyOpen,
      kErrorBufferTooSmall,
      kErrorDeviceDoesNotExist,
      kErrorCannotOpenPhonebook,
      kErrorCannotLoadPhonebook,
      kErrorCannotFindPhonebookEntry,
      kErrorPortDisconnected,
      kErrorRemoteDisconnection,
      kErrorHardwareFailure,
      kErrorUserDisconnection,
      kErrorPortNotAvailable,
      kErrorNoResponses,
      kErrorFromDevice,
      kErrorLineBusy,
      kErrorNoAnswer,
      kErrorNoCarrier,
      kErrorNoDialtone,
      kErrorAuthenticationFailure,
      kErrorRasManagerUnavailable,
      kErrorPppNoProtocolsConfigured,
  };
  std::set<std::u16string> seen;
  for (const std::uint32_t code : codes) {
    const std::optional<std::u16string> text = RasErrorText(code);
    ASSERT_TRUE(text.has_value()) << code;
    const std::string cp932 = codepage::Utf16ToCp932(*text);
    EXPECT_EQ(codepage::Cp932ToUtf16(cp932), *text) << code << ": a character CP932 cannot hold";
    EXPECT_LE(cp932.size(), kMaxTextBytes) << code;
    EXPECT_TRUE(seen.insert(*text).second) << code << ": the same text as another code";
  }
}

// A status reply carries an error text when the connections cannot be listed; the clients count
// a status holding 接続 and not 他 as connected, so no error text may read that way.
TEST(RasErrorText, NoTextReadsAsConnected) {
  const std::vector<std::uint32_t> codes = RasErrorTextCodes();
  ASSERT_FALSE(codes.empty());
  for (const std::uint32_t code : codes) {
    const std::optional<std::u16string> text = RasErrorText(code);
    ASSERT_TRUE(text.has_value()) << code;
    const std::string cp932 = codepage::Utf16ToCp932(*text);
    EXPECT_FALSE(IsConnectedStatus(cp932)) << code << ": " << codepage::Utf16ToUtf8(*text);
  }
  // A code without a text is shown as its number.
  EXPECT_FALSE(IsConnectedStatus(protocol::kErrorCodeFormat.cp932));
}

TEST(RasErrorText, CodesOutsideTheTableHaveNoText) {
  for (const std::uint32_t code : {0U, 1U, 604U, 692U, 0xFFFFFFFFU}) {
    EXPECT_FALSE(RasErrorText(code).has_value()) << code;
  }
}

TEST(RasErrorTextWithin, GivesTheTextOnlyWhenItFitsWithItsTerminator) {
  const std::u16string text = *RasErrorText(kErrorAuthenticationFailure);
  EXPECT_EQ(RasErrorTextWithin(kErrorAuthenticationFailure, text.size() + 1), text);
  EXPECT_FALSE(RasErrorTextWithin(kErrorAuthenticationFailure, text.size()).has_value());
  EXPECT_FALSE(RasErrorTextWithin(kErrorAuthenticationFailure, 0).has_value());
  EXPECT_FALSE(RasErrorTextWithin(9999, 512).has_value());
}

}  // namespace
}  // namespace quenlow::ras
