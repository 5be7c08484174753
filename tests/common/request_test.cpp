/*
 * Checks how a request is cut into fields and how status and dial stream texts are told apart.
 * ParseRequest takes the raw message and yields four fields, the command first, with an empty
 * string for whatever the message lacks. IsConnectedStatus and ClassifyDialStreamMessage are given
 * the CP932 form of the protocol texts, because they decide by bytes and not by the readable form.
 */
#include "common/request.h"

#include <gtest/gtest.h>

#include "common/protocol_texts.h"

namespace quenlow {
namespace {

struct ParseCase {
  const char* name;
  // A std::string because some messages contain NUL bytes; those rows pass an explicit length, as
  // a bare literal would be cut at its first NUL.
  std::string message;
  std::array<std::string, 4> expected;
};

// The NUL is applied before the tabs: "Hungup\0Entry\tx" yields only "Hungup", although a tab
// follows. Empty fields keep their place, so in "DialEntry\tE\t\tP" the P is field 3 and field 2
// is empty.
TEST(ParseRequest, SplitsFieldsAtTabs) {
  const ParseCase cases[] = {
      {.name = "command only",
       .message = std::string("QueryEntry\0", 11),
       .expected = {"QueryEntry", "", "", ""}},
      {.name = "status without argument",
       .message = "StatusEntry",
       .expected = {"StatusEntry", "", "", ""}},
      {.name = "status with entry",
       .message = "StatusEntry\tOffice",
       .expected = {"StatusEntry", "Office", "", ""}},
      {.name = "dial with all fields",
       .message = "DialEntry\tE\tU\tP",
       .expected = {"DialEntry", "E", "U", "P"}},
      {.name = "trailing tab after user gives empty password",
       .message = "DialEntry\tE\tU\t",
       .expected = {"DialEntry", "E", "U", ""}},
      {.name = "two tabs after entry give empty user",
       .message = "DialEntry\tE\t\tP",
       .expected = {"DialEntry", "E", "", "P"}},
      {.name = "text after a fourth tab is ignored",
       .message = "DialEntry\tE\tU\tP\textra\tmore",
       .expected = {"DialEntry", "E", "U", "P"}},
      {.name = "text ends at the first NUL",
       .message = std::string("Hungup\0Entry\tx", 14),
       .expected = {"Hungup", "", "", ""}},
      {.name = "no NUL at all",
       .message = "StatusEntry\tA",
       .expected = {"StatusEntry", "A", "", ""}},
      {.name = "empty message", .message = "", .expected = {"", "", "", ""}},
      {.name = "bytes that are not CP932 are kept as they are",
       .message = "StatusEntry\t\x82\xff\x01\r\n",
       .expected = {"StatusEntry", "\x82\xff\x01\r\n", "", ""}},
      {.name = "probe",
       .message = std::string("Quenlow") + std::string(73, '\0'),
       .expected = {"Quenlow", "", "", ""}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseRequest(c.message).field, c.expected) << c.name;
  }
}

TEST(ParseRequest, AFieldNeverGrowsPast255Bytes) {
  // The excess is cut off and the parse still succeeds: of the 600 bytes after the tab,
  // kMaxFieldChars remain in field 1.
  const RequestFields fields = ParseRequest("StatusEntry\t" + std::string(600, 'n'));
  EXPECT_EQ(fields.argument(1).size(), protocol::kMaxFieldChars);
}

struct StatusCase {
  std::string_view text;
  bool connected;
};

// True does not mean that a dial has finished: the dialing and failing texts count as connected
// too, while the text for another entry being connected does not.
TEST(IsConnectedStatus, FollowsTheByteRule) {
  using namespace protocol;
  const StatusCase cases[] = {
      {.text = kStatusConnected.cp932, .connected = true},
      {.text = kStatusFailing.cp932, .connected = true},
      {.text = kStatusDialing.cp932, .connected = true},
      {.text = kStatusConnectedNotShared.cp932, .connected = true},
      {.text = kStatusDisconnected.cp932, .connected = false},
      {.text = kStatusOtherEntryConnected.cp932, .connected = false},
      {.text = "", .connected = false},
      {.text = "Error", .connected = false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsConnectedStatus(c.text), c.connected) << c.text;
  }
}

// A final text must match as a whole, so one trailing space turns kReplyConnected into a
// notification. kStatusConnected is a notification as well, although IsConnectedStatus accepts it;
// the two functions cannot stand in for each other.
TEST(ClassifyDialStreamMessage, OnlyExactFinalTextsEndTheStream) {
  using protocol::kReplyConnected;
  using protocol::kReplyFailed;
  EXPECT_EQ(ClassifyDialStreamMessage(kReplyConnected.cp932), DialStreamMessage::kFinalConnected);
  EXPECT_EQ(ClassifyDialStreamMessage(kReplyFailed.cp932), DialStreamMessage::kFinalFailed);
  EXPECT_EQ(ClassifyDialStreamMessage(std::string(kReplyConnected.cp932) + " "),
            DialStreamMessage::kNotification);
  EXPECT_EQ(ClassifyDialStreamMessage(protocol::kStatusConnected.cp932),
            DialStreamMessage::kNotification);
}

}  // namespace
}  // namespace quenlow
