/*
 * Checks how a D-Bus error name is turned into two separate answers: a failure class from
 * ClassifyCallError and a RAS error number from RasErrorForCallError. Each table row feeds one
 * name to both functions, so a change to either mapping shows up under that row's name. The two
 * answers are not interchangeable, since different classes can share a number and one class can
 * carry several.
 */
#include "platform/networkmanager/dbus_call_error.h"

#include <gtest/gtest.h>

#include <ostream>

namespace quenlow::networkmanager {
namespace {

// The error names sd-bus and NetworkManager were seen to produce, and what each must become.
struct CallErrorCase {
  const char* error_name;
  // Rows that leave this out expect kRefused, meaning NetworkManager answered and said no. The
  // last four rows rely on that default, with the numbers 623, 608, 633 and 651.
  CallFailure failure = CallFailure::kRefused;
  std::uint32_t ras_error = 0;
};

// Names the row by its error in test listings.
void PrintTo(const CallErrorCase& row, std::ostream* out) { *out << row.error_name; }

class CallErrorTest : public ::testing::TestWithParam<CallErrorCase> {};

TEST_P(CallErrorTest, ClassifiesAndMaps) {
  const CallErrorCase& row = GetParam();
  EXPECT_EQ(ClassifyCallError(row.error_name), row.failure);
  // Checked apart from the class because neither value determines the other: kBusLost and
  // kManagerAbsent both give 711, while 651 belongs to kObjectGone for UnknownObject and to
  // kRefused for NetworkManager's Failed.
  EXPECT_EQ(RasErrorForCallError(row.error_name), row.ras_error);
}

INSTANTIATE_TEST_SUITE_P(
    Names, CallErrorTest,
    ::testing::Values(
        // No bus socket, NetworkManager not on the bus.
        CallErrorCase{.error_name = "org.freedesktop.DBus.Error.FileNotFound",
                      .failure = CallFailure::kBusLost,
                      .ras_error = 711},
        CallErrorCase{.error_name = "org.freedesktop.DBus.Error.ServiceUnknown",
                      .failure = CallFailure::kManagerAbsent,
                      .ras_error = 711},
        CallErrorCase{.error_name = "org.freedesktop.DBus.Error.NameHasNoOwner",
                      .failure = CallFailure::kManagerAbsent,
                      .ras_error = 711},
        // A peer that does not answer; a bus daemon that went away.
        CallErrorCase{.error_name = "org.freedesktop.DBus.Error.Timeout",
                      .failure = CallFailure::kTimedOut,
                      .ras_error = 638},
        CallErrorCase{.error_name = "org.freedesktop.DBus.Error.NoReply",
                      .failure = CallFailure::kTimedOut,
                      .ras_error = 638},
        CallErrorCase{.error_name = "org.freedesktop.DBus.Error.Disconnected",
                      .failure = CallFailure::kBusLost,
                      .ras_error = 711},
        CallErrorCase{.error_name = "System.Error.ENOTCONN",
                      .failure = CallFailure::kBusLost,
                      .ras_error = 711},
        // NetworkManager's own answers.
        CallErrorCase{.error_name = "org.freedesktop.DBus.Error.UnknownObject",
                      .failure = CallFailure::kObjectGone,
                      .ras_error = 651},
        CallErrorCase{.error_name = "org.freedesktop.NetworkManager.UnknownConnection",
                      .ras_error = 623},
        CallErrorCase{.error_name = "org.freedesktop.NetworkManager.ConnectionNotAvailable",
                      .ras_error = 608},
        CallErrorCase{.error_name = "org.freedesktop.NetworkManager.PermissionDenied",
                      .ras_error = 633},
        CallErrorCase{.error_name = "org.freedesktop.NetworkManager.Failed", .ras_error = 651}));

}  // namespace
}  // namespace quenlow::networkmanager
