// The one account of a request's shape: what a field may hold, whether the names fit, and that
// the bytes sent are the ones counted.
#include "client/core/request_shape.h"

#include <gtest/gtest.h>

#include "common/request.h"
#include "tests/support/request_room_cases.h"
#include "tests/support/table_rows.h"

namespace quenlow::client {
namespace {

using ::quenlow::testing::PrintTo;
using ::quenlow::testing::RequestRoomCase;

// Takes its rows from a shared table, each with the three fields of a request and the verdicts
// expected for them.
class RequestShapeTest : public ::testing::TestWithParam<RequestRoomCase> {};

// Checks each row from two sides, the size worked out in advance and the message really built, so
// that the room check cannot drift away from the bytes sent.
TEST_P(RequestShapeTest, TheVerdictsMatchTheBytesSent) {
  const RequestRoomCase& row = GetParam();
  // A null faulty_field means that no field is at fault. The three checks then demand a fault in
  // the named field and in no other.
  const std::string faulty = row.faulty_field != nullptr ? row.faulty_field : "";
  EXPECT_EQ(CheckRequestField(row.entry_cp932) != FieldFault::kNone, faulty == "entry");
  EXPECT_EQ(CheckRequestField(row.user_cp932) != FieldFault::kNone, faulty == "user");
  EXPECT_EQ(CheckRequestField(row.password_cp932) != FieldFault::kNone, faulty == "password");

  const RequestRoom status = StatusRequestRoom(row.entry_cp932);
  EXPECT_EQ(status.fits(), row.status_fits);
  const std::string status_message = StatusRequestMessage(row.entry_cp932);
  EXPECT_EQ(status_message.size(), status.request_bytes());
  EXPECT_EQ(status.fits(), status_message.size() <= protocol::kMaxRequestBytes);
  // The service reads back the entry named, whole.
  EXPECT_EQ(ParseRequest(status_message).argument(1), row.entry_cp932.substr(0, 255));

  const RequestRoom dial = DialRequestRoom(row.entry_cp932, row.user_cp932, row.password_cp932);
  EXPECT_EQ(dial.fits(), row.dial_fits);
  EXPECT_EQ(dial.names_bytes, row.names_bytes);
  // "DialEntry" takes 9 bytes, three TABs and the NUL 4 more, and 256 - 13 leaves 243.
  EXPECT_EQ(dial.names_room, 243U);
  const std::string dial_message =
      DialRequestMessage(row.entry_cp932, row.user_cp932, row.password_cp932);
  EXPECT_EQ(dial_message.size(), dial.request_bytes());
  EXPECT_EQ(dial.fits(), dial_message.size() <= protocol::kMaxRequestBytes);
  // Fields are read back only for a sound request: a TAB inside one would shift the arguments
  // after it.
  if (faulty.empty() && dial.fits()) {
    const RequestFields fields = ParseRequest(dial_message);
    EXPECT_EQ(fields.command(), "DialEntry");
    EXPECT_EQ(fields.argument(1), row.entry_cp932);
    EXPECT_EQ(fields.argument(2), row.user_cp932);
    EXPECT_EQ(fields.argument(3), row.password_cp932);
  }
}

INSTANTIATE_TEST_SUITE_P(Fields, RequestShapeTest,
                         ::testing::ValuesIn(::quenlow::testing::kRequestRoomCases),
                         ::quenlow::testing::RowName<RequestRoomCase>);

TEST(RequestFieldTest, EachFaultIsNamed) {
  struct Case {
    const char* name;
    std::string cp932;
    FieldFault fault;
  };
  // The limit lies between 255 x's, which pass, and 256, which are too long. The row with a NUL
  // gives its length of 3, as the literal alone would end at "a" and show no fault.
  const Case cases[] = {
      {"empty", "", FieldFault::kNone},
      {"longest", std::string(255, 'x'), FieldFault::kNone},
      {"one byte too long", std::string(256, 'x'), FieldFault::kTooLong},
      {"tab", "a\tb", FieldFault::kHoldsTab},
      {"nul", std::string("a\0b", 3), FieldFault::kHoldsNul},
      // A TAB is found before the length, as the user reads the first reason first.
      {"long with a tab", std::string(300, 'x') + "\t", FieldFault::kHoldsTab},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CheckRequestField(c.cp932), c.fault);
  }
}

}  // namespace
}  // namespace quenlow::client
