/*
 * Drives DialProgress through made-up sequences of NetworkManager events and checks the RAS states
 * and errors that come out. Each event returns a DialStep with the states newly reached, an error
 * and a connected flag. Device, active connection, VPN and secrets events all advance one shared
 * ladder of states. The success tests gather the steps in Reported and compare the whole ladder,
 * and the failure table sets up how far a dial got before ending it. Once an outcome is reached,
 * later events must yield nothing.
 */
#include "platform/networkmanager/dial_progress.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/networkmanager/nm_dbus_names.h"
#include "platform/ras/ras_api.h"
#include "tests/support/table_rows.h"

namespace quenlow::networkmanager {
namespace {

// Rows are named by their `name` in test listings.
using ::quenlow::testing::PrintTo;

using States = std::vector<std::uint32_t>;
namespace nm = networkmanager::nm;

// Everything a sequence of steps reported, flattened.
struct Reported {
  States states;
  std::uint32_t error = 0;
  bool connected = false;

  void Add(const DialStep& step) {
    states.insert(states.end(), step.states.begin(), step.states.end());
    // A later step without an error does not clear an earlier one, and `connected` likewise stays
    // set once seen.
    if (step.error != 0) error = step.error;
    connected = connected || step.connected;
  }
};

// Both calls come before any NetworkManager event in these tests. Their states are part of the
// expected ladder, so tests that compare the full list must keep the returned value.
Reported Start(DialProgress& progress) {
  Reported reported;
  reported.Add(progress.Accepted());
  reported.Add(progress.ActivationStarted());
  return reported;
}

TEST(DialProgressTest, PppSuccessWalksTheLadderInOrder) {
  DialProgress progress;
  Reported reported = Start(progress);
  reported.Add(progress.OnDeviceState(nm::kDevicePrepare, 0));
  reported.Add(progress.OnActiveState(nm::kActiveActivating, 0));
  reported.Add(progress.OnDeviceState(nm::kDeviceConfig, 0));
  reported.Add(progress.OnSecretsRequested());
  reported.Add(progress.OnSecretsSent());
  for (auto state :
       {nm::kDeviceIpConfig, nm::kDeviceIpCheck, nm::kDeviceSecondaries, nm::kDeviceActivated}) {
    reported.Add(progress.OnDeviceState(state, 0));
  }
  reported.Add(progress.OnActiveState(nm::kActiveActivated, 0));
  // The ladder is ordered by progress and not by number: 14 comes before 10. Whether a state has
  // been passed therefore cannot be decided by comparing the values. The activating event between
  // the device states must not add a duplicate.
  EXPECT_EQ(reported.states, (States{0, 1, 2, 3, 4, 5, 6, 14, 10, 18, ras::kStateConnected}));
  EXPECT_TRUE(reported.connected);
  EXPECT_TRUE(progress.finished());
}

TEST(DialProgressTest, WithoutSecretsTheAuthenticationStatesAreNotClaimed) {
  DialProgress progress;
  Reported reported = Start(progress);
  reported.Add(progress.OnDeviceState(nm::kDevicePrepare, 0));
  reported.Add(progress.OnDeviceState(nm::kDeviceIpConfig, 0));
  reported.Add(progress.OnActiveState(nm::kActiveActivated, 0));
  // Config, ip-check and secondaries are never fed in here, yet 4, 10 and 18 are still expected,
  // so skipped events must not leave gaps. Only 5 and 6 are missing, because no secrets were
  // requested or sent.
  EXPECT_EQ(reported.states, (States{0, 1, 2, 3, 4, 14, 10, 18, ras::kStateConnected}));
}

TEST(DialProgressTest, AStateAlreadyPassedAddsNothing) {
  DialProgress progress;
  Start(progress);
  progress.OnDeviceState(nm::kDeviceNeedAuth, 0);
  // After the secrets NetworkManager goes back to "prepare" and "config".
  EXPECT_TRUE(progress.OnDeviceState(nm::kDevicePrepare, 0).states.empty());
  EXPECT_TRUE(progress.OnDeviceState(nm::kDeviceConfig, 0).states.empty());
  // The repeated prepare and config must not move the dial backwards either.
  EXPECT_EQ(progress.current_state(), ras::kStateAuthenticate);
}

TEST(DialProgressTest, NothingIsReportedAfterTheOutcome) {
  DialProgress progress;
  Start(progress);
  EXPECT_EQ(progress.OnDeviceState(nm::kDeviceFailed, nm::kDeviceReasonModemBusy).error,
            ras::kErrorLineBusy);
  // The device failure above already gave the outcome, so the end of the active connection must
  // not replace line busy with a second error.
  const DialStep late = progress.OnActiveState(nm::kActiveDeactivated, 0);
  EXPECT_TRUE(late.states.empty());
  EXPECT_EQ(late.error, 0u);
  EXPECT_EQ(progress.OnWatchdogExpired().error, 0u);
}

TEST(DialProgressTest, VpnStatesMapOntoTheSameLadder) {
  DialProgress progress;
  Reported reported = Start(progress);
  reported.Add(progress.OnVpnState(nm::kVpnPrepare, 0));
  reported.Add(progress.OnVpnState(nm::kVpnNeedAuth, 0));
  reported.Add(progress.OnSecretsRequested());
  reported.Add(progress.OnSecretsSent());
  reported.Add(progress.OnVpnState(nm::kVpnConnect, 0));
  reported.Add(progress.OnVpnState(nm::kVpnIpConfigGet, 0));
  reported.Add(progress.OnVpnState(nm::kVpnActivated, 0));
  // The VPN's activated state and the active connection's both mean success, but kStateConnected
  // is expected only once.
  reported.Add(progress.OnActiveState(nm::kActiveActivated, 0));
  EXPECT_EQ(reported.states, (States{0, 1, 2, 3, 4, 5, 6, 14, 10, 18, ras::kStateConnected}));
}

// How a failure reported by NetworkManager maps to a RAS error, given how far the dial got.
struct FailureCase {
  // Also the suffix of the generated test name, so it must be unique in the table and use only
  // characters that googletest accepts there.
  const char* name;
  bool secrets_asked = false;      // the agent was asked before the failure
  bool reached_ip_config = false;  // the device got to ip-config before the failure
  bool secrets_rejected = false;   // NetworkManager asked again for new secrets
  bool vpn = false;
  // Zero means "not a device failure" and selects the active connection path, so a row cannot test
  // device reason 0. VPN rows take their reason from active_reason.
  std::uint32_t device_reason = 0;  // the device failed with this reason ...
  std::uint32_t active_reason = 0;  // ... or, without one, the active connection ended so
  std::uint32_t expected_error = 0;
};

class DialFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(DialFailureTest, MapsToTheRasError) {
  const FailureCase& row = GetParam();
  DialProgress progress;
  Start(progress);
  progress.OnDeviceState(nm::kDevicePrepare, 0);
  progress.OnDeviceState(nm::kDeviceConfig, 0);
  if (row.secrets_asked) {
    progress.OnSecretsRequested();
    progress.OnSecretsSent();
  }
  // Sent after the secrets and before ip-config, the order in which a real dial would meet them.
  // The steps up to the failure are discarded, since only the final one is checked.
  if (row.secrets_rejected) progress.OnSecretsRejected();
  if (row.reached_ip_config) progress.OnDeviceState(nm::kDeviceIpConfig, 0);
  DialStep step;
  if (row.vpn) {
    step = progress.OnVpnState(nm::kVpnFailed, row.active_reason);
  } else if (row.device_reason != 0) {
    step = progress.OnDeviceState(nm::kDeviceFailed, row.device_reason);
  } else {
    step = progress.OnActiveState(nm::kActiveDeactivated, row.active_reason);
  }
  EXPECT_EQ(step.error, row.expected_error);
  // A failure adds no new state. The error goes with the state the dial had already reached.
  EXPECT_TRUE(step.states.empty());
  EXPECT_TRUE(progress.finished());
}

// Device reason 14 shows why progress matters: it gives 691 only after secrets were sent and
// before ip-config, and 630 earlier or later. Secrets alone do not make a failure 691, as
// SupplicantFailed still gives 651, but rejected secrets do, even with reason 4. Device and active
// reasons are separate numberings: 10 gives 651 from the device and 691 from the active
// connection, and 7 gives 691 and 638. A reason without a mapping, such as 9999, falls back to
// 651.
INSTANTIATE_TEST_SUITE_P(
    Reasons, DialFailureTest,
    ::testing::Values(
        FailureCase{.name = "NoSecrets", .device_reason = 7, .expected_error = 691},
        FailureCase{.name = "PppFailedDuringAuthentication",
                    .secrets_asked = true,
                    .device_reason = 14,
                    .expected_error = 691},
        FailureCase{
            .name = "PppFailedBeforeAuthentication", .device_reason = 14, .expected_error = 630},
        FailureCase{.name = "PppFailedAfterAuthentication",
                    .secrets_asked = true,
                    .reached_ip_config = true,
                    .device_reason = 14,
                    .expected_error = 630},
        FailureCase{.name = "PppStartFailed", .device_reason = 12, .expected_error = 630},
        FailureCase{
            .name = "PppDisconnectWhileDialing", .device_reason = 13, .expected_error = 628},
        FailureCase{.name = "ModemBusy", .device_reason = 23, .expected_error = 676},
        FailureCase{.name = "ModemNoDialTone", .device_reason = 24, .expected_error = 680},
        FailureCase{.name = "ModemNoCarrier", .device_reason = 25, .expected_error = 679},
        FailureCase{.name = "ModemDialTimeout", .device_reason = 26, .expected_error = 678},
        FailureCase{.name = "ModemDialFailed", .device_reason = 27, .expected_error = 651},
        FailureCase{.name = "GsmSimWrong", .device_reason = 48, .expected_error = 651},
        FailureCase{.name = "IpConfigUnavailable", .device_reason = 5, .expected_error = 720},
        FailureCase{.name = "DeviceRemoved", .device_reason = 36, .expected_error = 608},
        FailureCase{.name = "ModemNotFound", .device_reason = 43, .expected_error = 608},
        FailureCase{.name = "UserRequested", .device_reason = 39, .expected_error = 631},
        FailureCase{.name = "SupplicantFailed",
                    .secrets_asked = true,
                    .device_reason = 10,
                    .expected_error = 651},
        FailureCase{.name = "UnknownDeviceReason", .device_reason = 9999, .expected_error = 651},
        FailureCase{.name = "AnyReasonAfterRejectedSecrets",
                    .secrets_asked = true,
                    .secrets_rejected = true,
                    .device_reason = 4,
                    .expected_error = 691},
        FailureCase{.name = "ActiveLoginFailed", .active_reason = 10, .expected_error = 691},
        FailureCase{.name = "ActiveNoSecrets", .active_reason = 9, .expected_error = 691},
        FailureCase{.name = "ActiveIpConfigInvalid", .active_reason = 5, .expected_error = 720},
        FailureCase{.name = "ActiveConnectTimeout", .active_reason = 6, .expected_error = 638},
        FailureCase{.name = "ActiveServiceStartTimeout", .active_reason = 7, .expected_error = 638},
        FailureCase{.name = "ActiveUserDisconnected", .active_reason = 2, .expected_error = 631},
        FailureCase{.name = "ActiveDeviceDisconnected", .active_reason = 3, .expected_error = 628},
        FailureCase{.name = "ActiveDeviceRemoved", .active_reason = 14, .expected_error = 608},
        FailureCase{.name = "ActiveConnectionRemoved", .active_reason = 11, .expected_error = 623},
        FailureCase{
            .name = "VpnLoginFailed", .vpn = true, .active_reason = 10, .expected_error = 691},
        FailureCase{
            .name = "VpnServiceStopped", .vpn = true, .active_reason = 4, .expected_error = 651}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(DialProgressTest, ManagerVanishingAndWatchdogEndTheDial) {
  DialProgress vanished;
  Start(vanished);
  EXPECT_EQ(vanished.OnManagerVanished().error, ras::kErrorPortDisconnected);

  // A second object is needed because the first has its outcome and would report nothing more.
  DialProgress silent;
  Start(silent);
  silent.OnDeviceState(nm::kDeviceConfig, 0);
  const DialStep step = silent.OnWatchdogExpired();
  EXPECT_EQ(step.error, ras::kErrorNoResponses);
  EXPECT_EQ(silent.current_state(), 4u);  // the error is reported with the last state
}

}  // namespace
}  // namespace quenlow::networkmanager
