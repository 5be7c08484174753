// The backend against our NetworkManager stand-in on a private bus: listing, the dial stream,
// credentials through the agent, failures, hang-up, and a NetworkManager that is absent,
// vanishes or stops answering.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dial_recorder.h"
#include "mock_network_manager.h"
#include "platform/networkmanager/networkmanager_ras.h"
#include "platform/pipe/message_pipe.h"
#include "platform/ras/ras_api.h"
#include "tests/support/private_bus.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/service_process.h"
#include "tests/support/table_rows.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_file.h"

namespace quenlow::networkmanager {
namespace {

// Rows are named by their `name` in test listings.
using ::quenlow::testing::PrintTo;
using ::quenlow::testing::ReadTextFile;
using ::quenlow::testing::TempDir;

using ::quenlow::testing::PrivateBus;
using testing::DialRecorder;
using testing::MockNetworkManager;
using States = std::vector<std::uint32_t>;

// An upper bound only: the recorder's waits return as soon as their condition holds, so a passing
// test does not spend it.
constexpr auto kOutcomeLimit = std::chrono::seconds(20);
constexpr std::uint32_t kConnected = ras::kStateConnected;

// The full ladder of a dial that authenticates and connects.
const States kAuthenticatedDial{0, 1, 2, 3, 4, 5, 6, 14, 10, 18, kConnected};

// Builds the template's JSON parameters. `profiles` is the inside of the array: objects already
// separated by commas, with no comma at the end. One object {...} gives {"step_ms": 10,
// "profiles": [{...}]}. Nothing is escaped, so the pieces must be valid JSON as they stand.
std::string Profiles(const std::string& profiles, int step_ms = 10) {
  return R"({"step_ms": )" + std::to_string(step_ms) + R"(, "profiles": [)" + profiles + "]}";
}

const std::string kOffice =
    R"({"id": "Office PPPoE", "type": "pppoe", "user": "alice", "password": "secret"})";

ras::DialParams Params(std::u16string entry, std::u16string user, std::u16string_view password) {
  ras::DialParams params;
  params.entry_name = std::move(entry);
  params.user_name = std::move(user);
  params.password.Assign(password);
  return params;
}

// Gives each test its own bus, mock and backend. The mock takes the bus address when the fixture
// is constructed, before SetUp starts the bus, so that address has to be known without a running
// bus. Tests start the mock themselves, because the profiles differ and one test begins with no
// bus at all.
class MockNetworkManagerTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so the tests may take the bus for
  // granted.
  void SetUp() override { ASSERT_TRUE(bus_.Start()) << ReadTextFile(bus_.log()); }

  // May be called again after Kill to bring up a second mock on the same bus. ASSERT_TRUE leaves
  // only this helper when it fails, and the mock's own output is added to the message.
  void StartMock(const std::string& parameters) {
    ASSERT_TRUE(mock_.Start(parameters)) << ReadTextFile(scratch_.path() / "mock.log");
  }

  // Shorter than the service's defaults, so that failures show quickly.
  static NetworkManagerOptions TestOptions() {
    return {.call_timeout = std::chrono::milliseconds(1000),
            .operation_timeout = std::chrono::milliseconds(4000)};
  }

  // Each call builds a new backend and then destroys the one before it, so a reference from an
  // earlier call is dead afterwards. Tests that follow one backend through several steps keep the
  // reference and call this once. The bus address is filled in here, whatever the options held.
  ras::RasApi& Ras(NetworkManagerOptions options = TestOptions()) {
    options.bus_address = bus_.address();
    ras_ = CreateNetworkManagerRas(options);
    return *ras_;
  }

  // For listings that must succeed; tests that expect an error call EnumEntries themselves to see
  // its code.
  std::vector<std::u16string> Entries(ras::RasApi& ras) {
    std::vector<std::u16string> names;
    EXPECT_EQ(ras.EnumEntries(ras::kEntryCapacity, names), 0u);
    return names;
  }

  std::vector<ras::ActiveConnection> Connections(ras::RasApi& ras) {
    std::vector<ras::ActiveConnection> connections;
    EXPECT_EQ(ras.EnumConnections(ras::kConnectionCapacity, connections), 0u);
    return connections;
  }

  // Dials and waits for the outcome; the new handle.
  ras::ConnectionHandle DialToOutcome(ras::RasApi& ras, const ras::DialParams& params,
                                      DialRecorder& recorder) {
    // Starting from kNoConnection lets the check below prove that Dial stored a handle. An outcome
    // may be a failure: the return value of Dial covers only the start, and what happens later
    // reaches the recorder. The wrong-password test therefore gets a usable handle back from a
    // dial that failed.
    ras::ConnectionHandle handle = ras::kNoConnection;
    EXPECT_EQ(ras.Dial(params, recorder.Notifier(), handle), 0u);
    EXPECT_NE(handle, ras::kNoConnection);
    EXPECT_TRUE(recorder.WaitForOutcome(kOutcomeLimit));
    return handle;
  }

  TempDir scratch_{"/tmp"};  // short: the bus socket lies in it
  PrivateBus bus_{scratch_.path()};
  MockNetworkManager mock_{bus_.address(), scratch_.path() / "mock.log"};
  std::unique_ptr<ras::RasApi> ras_;  // last: stopped before the mock and the bus
};

// The profiles go in unsorted and are expected back ordered by name. Wi-Fi must stay out in both
// listings, while the LAN profile appears only once include_ethernet is set.
TEST_F(MockNetworkManagerTest, ListsTheDialUpKindsByName) {
  StartMock(Profiles(kOffice + R"(,
      {"id": "Mobile", "type": "gsm"},
      {"id": "LAN", "type": "802-3-ethernet"},
      {"id": "Home Wi-Fi", "type": "802-11-wireless"},
      {"id": "Branch VPN", "type": "vpn"})"));
  EXPECT_EQ(Entries(Ras()),
            (std::vector<std::u16string>{u"Branch VPN", u"Mobile", u"Office PPPoE"}));
  NetworkManagerOptions with_ethernet = TestOptions();
  with_ethernet.include_ethernet = true;
  EXPECT_EQ(Entries(Ras(with_ethernet)),
            (std::vector<std::u16string>{u"Branch VPN", u"LAN", u"Mobile", u"Office PPPoE"}));

  // Three entries qualify without ethernet, so a capacity of 2 is one short. The stale name tells
  // a list that was cleared from one that was left alone: on this error the caller must get no
  // partial result.
  std::vector<std::u16string> names{u"stale"};
  EXPECT_EQ(Ras().EnumEntries(2, names), ras::kErrorBufferTooSmall);
  EXPECT_TRUE(names.empty());
}

// Follows one successful dial through its whole life: the reported states, the status and listing
// while it is up, then the hang-up and the handle's end.
TEST_F(MockNetworkManagerTest, DialReportsEveryStateThenStatusListingAndHangUpFollow) {
  StartMock(Profiles(kOffice));
  ras::RasApi& ras = Ras();
  DialRecorder recorder;
  const auto handle = DialToOutcome(ras, Params(u"Office PPPoE", u"alice", u"secret"), recorder);
  EXPECT_EQ(recorder.states(), kAuthenticatedDial);
  EXPECT_EQ(recorder.error(), 0u);
  EXPECT_TRUE(mock_.Logged("register quenlow.ras"));
  // Logged matches substrings, and "deactivate Office PPPoE" contains this text too, so the check
  // has to come before the hang-up to mean anything.
  EXPECT_TRUE(mock_.Logged("activate Office PPPoE"));
  EXPECT_TRUE(mock_.Logged("secrets pppoe flags=1 user=alice -> ok"));

  std::uint32_t state = 0;
  EXPECT_EQ(ras.GetConnectStatus(handle, state), 0u);
  EXPECT_EQ(state, kConnected);
  const auto connections = Connections(ras);
  ASSERT_EQ(connections.size(), 1u);
  EXPECT_EQ(connections[0].handle, handle);
  EXPECT_EQ(connections[0].entry_name, u"Office PPPoE");

  EXPECT_EQ(ras.HangUp(handle), 0u);
  // The log is read once, without waiting, so HangUp must have reached the manager before it
  // returned.
  EXPECT_TRUE(mock_.Logged("deactivate Office PPPoE"));
  // Hanging up gives the handle back: a status query and a second hang-up now get the same error
  // as kNoConnection does.
  EXPECT_EQ(ras.GetConnectStatus(handle, state), ras::kErrorInvalidHandle);
  EXPECT_EQ(ras.HangUp(handle), ras::kErrorInvalidHandle);
  EXPECT_EQ(ras.HangUp(ras::kNoConnection), ras::kErrorInvalidHandle);
  EXPECT_TRUE(Connections(ras).empty());
}

// A wrong password, whichever way NetworkManager reports it, is an authentication failure that
// follows the Authenticate state.
struct WrongPasswordCase {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores and must
  // be unique within the suite.
  const char* name;
  const char* wrong_password = "";
};

class WrongPasswordTest : public MockNetworkManagerTest,
                          public ::testing::WithParamInterface<WrongPasswordCase> {};

// The profile stores "secret" and the dial offers "guess". Each row has the mock report the
// refusal in a different way, yet the caller must see the same states and the same error.
TEST_P(WrongPasswordTest, FailsWith691AfterAuthenticate) {
  StartMock(Profiles(R"({"id": "Office PPPoE", "type": "pppoe", "user": "alice",
                         "password": "secret", "wrong_password": ")" +
                     std::string(GetParam().wrong_password) + R"("})"));
  ras::RasApi& ras = Ras();
  DialRecorder recorder;
  const auto handle = DialToOutcome(ras, Params(u"Office PPPoE", u"alice", u"guess"), recorder);
  // states() leaves out notifications that carry an error, so the failure itself is not in this
  // list. The successful ladder goes on from 6 to 14; here nothing may follow 6 but the error.
  EXPECT_EQ(recorder.states(), (States{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(recorder.error(), ras::kErrorAuthenticationFailure);
  std::uint32_t state = 0;
  // A failed dial keeps its handle: the status call succeeds and reports Disconnected until HangUp
  // releases it. This differs from a handle that was hung up, which is invalid at once.
  EXPECT_EQ(ras.GetConnectStatus(handle, state), 0u);
  EXPECT_EQ(state, ras::kStateDisconnected);
  EXPECT_EQ(ras.HangUp(handle), 0u);
}

INSTANTIATE_TEST_SUITE_P(Reports, WrongPasswordTest,
                         ::testing::Values(WrongPasswordCase{.name = "PppFails",
                                                             .wrong_password = "ppp-failed"},
                                           WrongPasswordCase{.name = "AsksForNewSecrets",
                                                             .wrong_password = "request-new"}),
                         [](const auto& row) { return std::string(row.param.name); });

// The profile belongs to alice and the caller dials as bob, so the stored profile cannot be
// activated as it is. The dial has to run on a copy carrying bob's name, without leaving a trace
// in the stored profile or in the listings.
TEST_F(MockNetworkManagerTest, AnotherUserDialsAVolatileCopyAndTheProfileStaysAsItWas) {
  StartMock(Profiles(R"({"id": "Office PPPoE", "type": "pppoe", "user": "alice",
                         "accept_user": "bob", "password": "bobs secret"})"));
  ras::RasApi& ras = Ras();
  DialRecorder recorder;
  const auto handle = DialToOutcome(ras, Params(u"Office PPPoE", u"bob", u"bobs secret"), recorder);
  EXPECT_EQ(recorder.states(), kAuthenticatedDial);
  EXPECT_TRUE(
      mock_.Logged("add-activate Office PPPoE user=bob persist=volatile password-in-settings=no"));
  // The copy's settings hold no password, so it has to come from the agent when the manager asks
  // for it, under the copied user name.
  EXPECT_TRUE(mock_.Logged("secrets pppoe flags=1 user=bob -> ok"));

  const std::string stored = mock_.ProfileSettings("Office PPPoE");
  EXPECT_NE(stored.find("pppoe.username=alice"), std::string::npos) << stored;
  EXPECT_EQ(stored.find("bob"), std::string::npos) << stored;
  // The copy is no entry of its own, and the link is listed under the entry's name.
  EXPECT_EQ(Entries(ras), (std::vector<std::u16string>{u"Office PPPoE"}));
  const auto connections = Connections(ras);
  ASSERT_EQ(connections.size(), 1u);
  EXPECT_EQ(connections[0].entry_name, u"Office PPPoE");

  EXPECT_EQ(ras.HangUp(handle), 0u);
  EXPECT_TRUE(mock_.Logged("delete Office PPPoE"));  // NetworkManager drops the volatile copy
}

// The PPPoE copy above goes in through a single add-activate request. For a VPN the log must show
// two requests instead, add-connection2 and update2, and the password must again stay out of the
// settings and come from the agent.
TEST_F(MockNetworkManagerTest, AVpnCopyIsAddedInMemoryThenMadeVolatile) {
  StartMock(Profiles(R"({"id": "Branch VPN", "type": "vpn", "user": "alice",
                         "accept_user": "bob", "password": "pw"})"));
  ras::RasApi& ras = Ras();
  DialRecorder recorder;
  DialToOutcome(ras, Params(u"Branch VPN", u"bob", u"pw"), recorder);
  EXPECT_EQ(recorder.states(), kAuthenticatedDial);
  EXPECT_TRUE(mock_.Logged("add-connection2 Branch VPN user=bob flags=34 password-in-settings=no"));
  EXPECT_TRUE(mock_.Logged("update2 Branch VPN flags=18"));
  EXPECT_TRUE(mock_.Logged("secrets vpn flags=1 user=bob -> ok"));
}

// Failures NetworkManager reports for the device, and the RAS error each becomes.
struct DeviceFailureCase {
  // Used as the test's name, under the same limits as in WrongPasswordCase.
  const char* name;
  // Handed to the mock as the reason for the device's failure; the backend must turn it into
  // expected_error. In the first row, for example, reason 23 has to reach the caller as 676.
  int fail_reason = 0;
  std::uint32_t expected_error = 0;
};

class DeviceFailureTest : public MockNetworkManagerTest,
                          public ::testing::WithParamInterface<DeviceFailureCase> {};

// The dial fails after state 4, before the ladder reaches Authenticate. The row
// PppWithoutAuthentication depends on that: a PPP failure at this point must give 630, not the
// authentication failure that the wrong-password tests expect after state 6.
TEST_P(DeviceFailureTest, EndsTheDialWithTheMappedError) {
  StartMock(Profiles(R"({"id": "Office PPPoE", "type": "pppoe", "fail_at": 50,
                         "fail_reason": )" +
                     std::to_string(GetParam().fail_reason) + "}"));
  ras::RasApi& ras = Ras();
  DialRecorder recorder;
  DialToOutcome(ras, Params(u"Office PPPoE", u"", u""), recorder);
  EXPECT_EQ(recorder.states(), (States{0, 1, 2, 3, 4}));
  EXPECT_EQ(recorder.error(), GetParam().expected_error);
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, DeviceFailureTest,
    ::testing::Values(
        DeviceFailureCase{.name = "LineBusy", .fail_reason = 23, .expected_error = 676},
        DeviceFailureCase{.name = "NoCarrier", .fail_reason = 25, .expected_error = 679},
        DeviceFailureCase{
            .name = "PppWithoutAuthentication", .fail_reason = 14, .expected_error = 630},
        DeviceFailureCase{.name = "DeviceRemoved", .fail_reason = 36, .expected_error = 608}),
    [](const auto& row) { return std::string(row.param.name); });

// An entry that does not exist is reported by Dial's return value alone: no handle is given out
// and the notifier is not called.
TEST_F(MockNetworkManagerTest, AnUnknownEntryFailsAtOnce) {
  StartMock(Profiles(kOffice));
  ras::RasApi& ras = Ras();
  DialRecorder recorder;
  ras::ConnectionHandle handle = ras::kNoConnection;
  EXPECT_EQ(ras.Dial(Params(u"Nowhere", u"alice", u"secret"), recorder.Notifier(), handle),
            ras::kErrorCannotFindPhonebookEntry);
  EXPECT_EQ(handle, ras::kNoConnection);
  // A later dial's notifications come through the same queue: none were left from this one.
  DialRecorder next;
  DialToOutcome(ras, Params(u"Office PPPoE", u"alice", u"secret"), next);
  EXPECT_TRUE(recorder.notifications().empty());
}

// Covers two entries that are not idle when dialled: one that was up before the backend existed,
// and one that this backend is still bringing up.
TEST_F(MockNetworkManagerTest, AnEntryAlreadyUpIsAdoptedAndOneComingUpIsBusy) {
  StartMock(Profiles(kOffice + R"(,
      {"id": "Up Already", "type": "pppoe", "active": true},
      {"id": "Slow", "type": "gsm", "stall_at": 40})"));
  ras::RasApi& ras = Ras();
  DialRecorder adopted;
  DialToOutcome(ras, Params(u"Up Already", u"alice", u"secret"), adopted);
  // Only the last state is checked, since a link that is already up need not pass through the
  // whole ladder.
  EXPECT_EQ(adopted.states().back(), kConnected);
  // As a substring search this rules out "add-activate Up Already" as well, so neither the profile
  // nor a copy of it was activated.
  EXPECT_FALSE(mock_.Logged("activate Up Already"));

  // This dial is still pending when the test ends. The notifier shares ownership of the recorder's
  // data, so the backend, which outlives these local recorders, can still call it without touching
  // freed memory.
  DialRecorder first;
  ras::ConnectionHandle handle = ras::kNoConnection;
  ASSERT_EQ(ras.Dial(Params(u"Slow", u"", u""), first.Notifier(), handle), 0u);
  // Makes sure that the first dial is under way before the second one is tried; "Slow" then stalls
  // and cannot finish in between.
  ASSERT_TRUE(first.WaitForState(2, kOutcomeLimit));
  DialRecorder second;
  ras::ConnectionHandle second_handle = ras::kNoConnection;
  EXPECT_EQ(ras.Dial(Params(u"Slow", u"", u""), second.Notifier(), second_handle),
            ras::kErrorPortNotAvailable);
}

// The profile stalls partway, so the hang-up is certain to meet a dial that has no outcome yet.
TEST_F(MockNetworkManagerTest, HangUpDuringADialEndsItWithoutAnotherNotification) {
  StartMock(Profiles(R"({"id": "Stuck", "type": "pppoe", "stall_at": 50},)" + kOffice));
  ras::RasApi& ras = Ras();
  DialRecorder stuck;
  ras::ConnectionHandle handle = ras::kNoConnection;
  ASSERT_EQ(ras.Dial(Params(u"Stuck", u"", u""), stuck.Notifier(), handle), 0u);
  ASSERT_TRUE(stuck.WaitForState(4, kOutcomeLimit));
  EXPECT_EQ(ras.HangUp(handle), 0u);
  // Counted after HangUp has returned. Whatever was reported up to then is allowed; a larger count
  // at the end of the test would mean that a dial already hung up still notified its caller.
  const auto seen = stuck.notifications().size();
  EXPECT_TRUE(mock_.Logged("deactivate Stuck"));

  // NetworkManager's reports of the teardown would come before this dial's notifications.
  DialRecorder next;
  DialToOutcome(ras, Params(u"Office PPPoE", u"alice", u"secret"), next);
  EXPECT_EQ(stuck.notifications().size(), seen);
}

// Kills the manager under a running dial, then starts another on the same bus. The same backend
// object is used throughout, so it has to notice the loss, fail the dial and find the new manager
// by itself.
TEST_F(MockNetworkManagerTest, ManagerVanishingMidDialFailsTheDialAndTheBackendRecovers) {
  const std::string parameters =
      Profiles(R"({"id": "Stuck", "type": "pppoe", "stall_at": 50},)" + kOffice);
  StartMock(parameters);
  ras::RasApi& ras = Ras();
  DialRecorder recorder;
  ras::ConnectionHandle handle = ras::kNoConnection;
  ASSERT_EQ(ras.Dial(Params(u"Stuck", u"", u""), recorder.Notifier(), handle), 0u);
  ASSERT_TRUE(recorder.WaitForState(4, kOutcomeLimit));

  mock_.Kill();
  ASSERT_TRUE(recorder.WaitForOutcome(kOutcomeLimit));
  // A manager that has gone ends the dial as a lost port. One that is still on the bus but silent
  // gives kErrorNoResponses instead, as the next test shows.
  EXPECT_EQ(recorder.error(), ras::kErrorPortDisconnected);
  std::vector<std::u16string> names;
  EXPECT_EQ(ras.EnumEntries(ras::kEntryCapacity, names), kErrorManagerUnavailable);
  std::uint32_t state = 0;
  // The dial has failed but was not hung up, so its handle is still known and reads as
  // Disconnected.
  EXPECT_EQ(ras.GetConnectStatus(handle, state), 0u);
  EXPECT_EQ(state, ras::kStateDisconnected);

  StartMock(parameters);
  // "Stuck" comes first in the parameters, so this also checks the order by name with the new
  // manager.
  EXPECT_EQ(Entries(ras), (std::vector<std::u16string>{u"Office PPPoE", u"Stuck"}));
  DialRecorder again;
  DialToOutcome(ras, Params(u"Office PPPoE", u"alice", u"secret"), again);
  EXPECT_EQ(again.states(), kAuthenticatedDial);
  EXPECT_TRUE(mock_.Logged("register quenlow.ras"));  // the agent registered with the new one
}

// A stopped process keeps its bus connection and its name, so the backend gets no sign that the
// manager is gone. Only time limits can end the dial and the calls, and they are set to a second
// or less here, far below the 20 seconds the test is willing to wait.
TEST_F(MockNetworkManagerTest, ASilentManagerTripsTheWatchdogAndCallsTimeOut) {
  StartMock(Profiles(R"({"id": "Stuck", "type": "pppoe", "stall_at": 50})"));
  NetworkManagerOptions options = TestOptions();
  options.call_timeout = std::chrono::milliseconds(300);
  options.operation_timeout = std::chrono::milliseconds(1000);
  options.dial_watchdog = std::chrono::milliseconds(1000);
  ras::RasApi& ras = Ras(options);
  DialRecorder recorder;
  ras::ConnectionHandle handle = ras::kNoConnection;
  ASSERT_EQ(ras.Dial(Params(u"Stuck", u"", u""), recorder.Notifier(), handle), 0u);
  ASSERT_TRUE(recorder.WaitForState(4, kOutcomeLimit));
  mock_.Pause();
  ASSERT_TRUE(recorder.WaitForOutcome(kOutcomeLimit));
  EXPECT_EQ(recorder.error(), ras::kErrorNoResponses);

  std::vector<std::u16string> names;
  // An ordinary call has to give up too, with the no-response error and not
  // kErrorManagerUnavailable, because the name still has an owner.
  EXPECT_EQ(ras.EnumEntries(ras::kEntryCapacity, names), ras::kErrorNoResponses);
  // After the manager wakes, the same backend must work again: a call that timed out may not leave
  // it unusable.
  mock_.Resume();
  EXPECT_EQ(Entries(ras), (std::vector<std::u16string>{u"Stuck"}));
}

// Goes from no bus, to a bus without a manager, to a complete set-up, with one backend created
// while there was nothing to connect to. The first two stages must look the same to the caller.
TEST_F(MockNetworkManagerTest, WithoutABusEveryOperationFailsCleanlyUntilItComes) {
  bus_.Stop();
  ras::RasApi& ras = Ras();
  std::vector<std::u16string> names;
  EXPECT_EQ(ras.EnumEntries(ras::kEntryCapacity, names), kErrorManagerUnavailable);
  std::vector<ras::ActiveConnection> connections;
  EXPECT_EQ(ras.EnumConnections(ras::kConnectionCapacity, connections), kErrorManagerUnavailable);
  DialRecorder recorder;
  ras::ConnectionHandle handle = ras::kNoConnection;
  EXPECT_EQ(ras.Dial(Params(u"Office PPPoE", u"alice", u"secret"), recorder.Notifier(), handle),
            kErrorManagerUnavailable);
  EXPECT_EQ(handle, ras::kNoConnection);
  std::uint32_t state = 0;
  // No dial has succeeded, so 42 was never given out. An unknown handle is reported as such even
  // without a bus, not as an unavailable manager.
  EXPECT_EQ(ras.GetConnectStatus(42, state), ras::kErrorInvalidHandle);

  ASSERT_TRUE(bus_.Start());
  EXPECT_EQ(ras.EnumEntries(ras::kEntryCapacity, names), kErrorManagerUnavailable);
  StartMock(Profiles(kOffice));
  EXPECT_EQ(Entries(ras), (std::vector<std::u16string>{u"Office PPPoE"}));
  // This is the recorder that was handed to the failed dial above, so finding exactly one full
  // ladder in it also shows that the failed dial reported no states.
  DialToOutcome(ras, Params(u"Office PPPoE", u"alice", u"secret"), recorder);
  EXPECT_EQ(recorder.states(), kAuthenticatedDial);
}

// The stalled dial keeps the backend alive with a password in hand while the test, an ordinary
// client on the bus, asks its agent for that password.
TEST_F(MockNetworkManagerTest, OnlyNetworkManagerMayAskTheAgentForSecrets) {
  StartMock(Profiles(R"({"id": "Stuck", "type": "pppoe", "stall_at": 50})"));
  ras::RasApi& ras = Ras();
  DialRecorder recorder;
  ras::ConnectionHandle handle = ras::kNoConnection;
  ASSERT_EQ(ras.Dial(Params(u"Stuck", u"alice", u"do not tell"), recorder.Notifier(), handle), 0u);
  ASSERT_TRUE(recorder.WaitForState(4, kOutcomeLimit));

  // The backend is the one client on the bus besides the mock and this test.
  auto& probe = mock_.probe();
  const std::string manager = probe.NameOwner("org.freedesktop.NetworkManager").value_or("");
  std::string backend;
  // Unique names start with a colon, so well-known names drop out. With the mock and the probe
  // excluded as well, the name left over is the backend's.
  for (const std::string& name : probe.ListNames()) {
    if (name.starts_with(':') && name != manager && name != probe.unique_name()) backend = name;
  }
  ASSERT_FALSE(backend.empty());
  auto agent = sdbus::createProxy(probe.connection(), backend,
                                  "/org/freedesktop/NetworkManager/SecretAgent");
  using Settings = std::map<std::string, std::map<std::string, sdbus::Variant>>;
  // The request is shaped like one from the manager: the pppoe setting and flags 1, as in the log
  // of the successful dial. sdbus throws when the reply is an error, so going past the call means
  // that the agent handed over an answer.
  try {
    Settings secrets;
    agent->callMethod("GetSecrets")
        .onInterface("org.freedesktop.NetworkManager.SecretAgent")
        .withArguments(Settings{}, sdbus::ObjectPath("/org/freedesktop/NetworkManager/Settings/1"),
                       std::string("pppoe"), std::vector<std::string>{}, std::uint32_t{1})
        .storeResultsTo(secrets);
    ADD_FAILURE() << "the agent answered a stranger";
  } catch (const sdbus::Error& error) {
    EXPECT_EQ(error.getName(), "org.freedesktop.NetworkManager.SecretAgent.PermissionDenied");
  }
}

// The real service chosen onto NetworkManager by quenlow.conf, beside a phonebook that auto
// would have taken: it says its backend and lists the profiles on the bus.
TEST_F(MockNetworkManagerTest, TheServiceConfiguredForNetworkManagerListsItsProfiles) {
  StartMock(Profiles(kOffice));
  ::quenlow::testing::ServiceProcess service("[Simulated]\n");
  ::quenlow::testing::WriteTextFile(service.root() / "etc/quenlow/phonebook.pbk", "[Simulated]\n");
  ::quenlow::testing::WriteTextFile(service.root() / "etc/quenlow/quenlow.conf",
                                    "backend = networkmanager\n");
  service.SetEnv("QUENLOW_PHONEBOOK", "");
  service.SetEnv("DBUS_SYSTEM_BUS_ADDRESS", bus_.address());
  service.Start();
  // rfind from position 0 can only match at the very start, so a result of 0 means that standard
  // error begins with this message.
  EXPECT_EQ(service.StandardError().rfind(
                "QuenlowS: バックエンド networkmanager（quenlow.conf の backend = networkmanager）"
                "で動作します",
                0),
            0u)
      << service.StandardError();

  // The pipe client runs in the test's own process, so the port goes into this environment and not
  // into the service's.
  const ::quenlow::testing::ScopedEnvironment port("QUENLOW_PORT", std::to_string(service.port()));
  std::string reply;
  // The request includes its terminating zero, which is why it is appended to the string by hand.
  ASSERT_EQ(pipe::CallNamedPipe(service.PipeName(), std::string("QueryEntry") + '\0', 12850,
                                pipe::WaitRule::Forever(), reply),
            0);
  EXPECT_NE(reply.find("Office PPPoE"), std::string::npos) << reply;
  EXPECT_EQ(reply.find("Simulated"), std::string::npos) << reply;
  EXPECT_EQ(service.Stop(), 0);
}

TEST(NetworkManagerRasTest, ErrorTextsComeFromTheSharedTable) {
  // No bus is needed for texts; the backend connects only when an operation asks it to.
  auto ras = CreateNetworkManagerRas({.bus_address = "unix:path=/nonexistent/bus.sock"});
  const auto text = ras->GetErrorString(ras::kErrorAuthenticationFailure, 512);
  ASSERT_TRUE(text.has_value());
  EXPECT_NE(text->find(u"パスワード"), std::u16string::npos);
  // The capacity counts the terminating zero: a text of 10 characters is refused at 10 and
  // returned at 11. Like an unknown code, a capacity that is too small yields no value, not a
  // shortened text.
  EXPECT_FALSE(ras->GetErrorString(ras::kErrorAuthenticationFailure, text->size()).has_value());
  EXPECT_TRUE(ras->GetErrorString(ras::kErrorAuthenticationFailure, text->size() + 1).has_value());
  EXPECT_FALSE(ras->GetErrorString(4242, 512).has_value());
}

}  // namespace
}  // namespace quenlow::networkmanager
