// The backend against a real NetworkManager that the test starts in mount and network
// namespaces of its own (real_networkmanager_namespace.sh), on a private bus. Skipped where
// namespaces or NetworkManager are not available.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bus_probe.h"
#include "dial_recorder.h"
#include "platform/networkmanager/networkmanager_ras.h"
#include "platform/ras/ras_api.h"
#include "tests/support/child_process.h"
#include "tests/support/private_bus.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_file.h"

namespace quenlow::networkmanager {
namespace {

using ::quenlow::testing::ChildProcess;
using ::quenlow::testing::PrivateBus;
using ::quenlow::testing::ReadTextFile;
using ::quenlow::testing::TempDir;
using ::quenlow::testing::WriteTextFile;
using testing::BusProbe;
using testing::DialRecorder;
using States = std::vector<std::uint32_t>;
namespace fs = std::filesystem;

// This limit is applied separately to NetworkManager's appearance on the bus and to each of the
// three devices, so a slow SetUp can take several times 30 seconds before it gives up.
constexpr auto kStartLimit = std::chrono::seconds(30);
constexpr auto kOutcomeLimit = std::chrono::seconds(60);
// A password that must never show up in a file NetworkManager writes or in its log.
constexpr const char16_t* kPassword = u"Quenlow-Secret-7391";
// This is the same text as kPassword, in the bytes a file would hold. The two must change
// together: otherwise ExpectPasswordNowhere searches for a text that was never dialled and passes
// without checking anything.
constexpr const char* kPasswordUtf8 = "Quenlow-Secret-7391";

// Keyfiles of the profiles the tests dial. Addresses come from the documentation ranges and
// live only on veth links inside the test's own network namespace.
const std::map<std::string, std::string> kProfiles = {
    {"static.nmconnection",
     "[connection]\nid=Static LAN\nuuid=6d1c3a1e-7a52-4e57-9d55-000000000001\ntype=ethernet\n"
     "interface-name=nmq0\nautoconnect=false\n\n[ipv4]\nmethod=manual\naddress1=192.0.2.1/24\n\n"
     "[ipv6]\nmethod=disabled\n"},
    {"pppoe.nmconnection",
     "[connection]\nid=Office PPPoE\nuuid=6d1c3a1e-7a52-4e57-9d55-000000000002\ntype=pppoe\n"
     "interface-name=nmq1\nautoconnect=false\n\n[pppoe]\nusername=alice\npassword-flags=1\n\n"
     "[ipv4]\nmethod=auto\n\n[ipv6]\nmethod=disabled\n"},
    {"dot1x.nmconnection",
     "[connection]\nid=Wired 802.1X\nuuid=6d1c3a1e-7a52-4e57-9d55-000000000003\ntype=ethernet\n"
     "interface-name=nmq2\nautoconnect=false\n\n[802-1x]\neap=md5;\nidentity=alice\n"
     "password-flags=1\n\n[ipv4]\nmethod=manual\naddress1=198.51.100.1/24\n\n"
     "[ipv6]\nmethod=disabled\n"},
};

// Every dial carries kPassword, even for a profile that needs none, so that the file searches have
// one known text to look for.
ras::DialParams Params(std::u16string entry, std::u16string user) {
  ras::DialParams params;
  params.entry_name = std::move(entry);
  params.user_name = std::move(user);
  params.password.Assign(kPassword);
  return params;
}

// Keeps the end of a log, where the reason for a failure usually stands: of 5000 bytes, those from
// offset 3000 on. The cut counts bytes, not characters.
std::string Tail(const std::string& text, std::size_t bytes = 2000) {
  return text.size() <= bytes ? text : text.substr(text.size() - bytes);
}

// Each test gets a scratch directory, a bus and a NetworkManager process of its own, so no profile
// or active connection carries over from one test to the next.
class RealNetworkManagerTest : public ::testing::Test {
 protected:
  // Missing prerequisites skip the test, while a bus that does not start, or a device that never
  // becomes ready once NetworkManager is up, fails it. The profiles are written before the process
  // starts, so that they are there when it first loads its connections.
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "creating namespaces for NetworkManager needs root";
    for (const char* tool : {"/usr/sbin/NetworkManager", "/usr/bin/unshare", "/usr/bin/ip"}) {
      // A tool that is not at its listed path is also looked for under /sbin by its file name, for
      // example /sbin/ip for /usr/bin/ip.
      if (!fs::exists(tool) && !fs::exists(fs::path("/sbin") / fs::path(tool).filename())) {
        GTEST_SKIP() << tool << " is not installed (Debian packages network-manager, "
                     << "util-linux, iproute2)";
      }
    }
    if (!fs::is_directory("/var/lib/NetworkManager")) {
      GTEST_SKIP() << "/var/lib/NetworkManager is missing: NetworkManager is not installed";
    }
    fs::create_directories(Profiles());
    for (const auto& [name, text] : kProfiles) {
      WriteTextFile(Profiles() / name, text);
      // NetworkManager ignores keyfiles that other users can read, so without mode 0600 the
      // profiles would not be listed at all.
      fs::permissions(Profiles() / name, fs::perms::owner_read | fs::perms::owner_write);
    }
    ASSERT_TRUE(bus_.Start()) << ReadTextFile(bus_.log());

    // Private propagation keeps mounts made inside the new namespace from reaching the host. The
    // environment variable points NetworkManager at the private bus instead of the system's, which
    // is why the bus has to be running by now.
    nm_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/unshare", "--mount", "--net", "--propagation", "private",
                                 "/bin/bash", QUENLOW_NM_NAMESPACE_SCRIPT,
                                 scratch_.path().string()},
        ::quenlow::testing::EnvironmentChanges{{"DBUS_SYSTEM_BUS_ADDRESS", bus_.address()}},
        ::quenlow::testing::ChildStreams{.output = Log(), .append = true});
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    bool up = false;
    // Waiting in slices of 200 ms lets the loop notice that the child has exited, so a host that
    // refuses namespaces leads to a skip quickly instead of after the full 30 seconds.
    while (!up && nm_->Running() && std::chrono::steady_clock::now() < deadline) {
      up = probe_.WaitForName("org.freedesktop.NetworkManager", std::chrono::milliseconds(200));
    }
    if (!up) {
      GTEST_SKIP() << "NetworkManager did not start in its namespaces here:\n"
                   << Tail(ReadTextFile(Log()));
    }
    for (const char* device : {"nmq0", "nmq1", "nmq2"}) {
      ASSERT_TRUE(WaitForDeviceReady(device)) << device << "\n" << Tail(ReadTextFile(Log()));
    }
  }

  // This also runs after a skip in SetUp, when nm_ may still be null. The backend is released
  // first, while NetworkManager and the bus are still there to talk to.
  void TearDown() override {
    ras_.reset();
    if (nm_) nm_->Stop(SIGTERM, std::chrono::seconds(10));
  }

  fs::path Profiles() const { return scratch_.path() / "profiles"; }
  fs::path Log() const { return scratch_.path() / "NetworkManager.log"; }

  // NetworkManager manages the device and it is free ("disconnected"), so it can be activated.
  bool WaitForDeviceReady(const std::string& interface) {
    // Each call has its own deadline, and a device that is missing or in another state is simply
    // asked about again 100 ms later.
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (std::chrono::steady_clock::now() < deadline) {
      try {
        auto manager = sdbus::createProxy(probe_.connection(), "org.freedesktop.NetworkManager",
                                          "/org/freedesktop/NetworkManager");
        sdbus::ObjectPath device;
        // While no device has this interface name the call throws, and the catch below turns that
        // into another attempt. The proxies are built anew each time because the object path is
        // known only after this call succeeds.
        manager->callMethod("GetDeviceByIpIface")
            .onInterface("org.freedesktop.NetworkManager")
            .withArguments(interface)
            .storeResultsTo(device);
        auto proxy =
            sdbus::createProxy(probe_.connection(), "org.freedesktop.NetworkManager", device);
        const auto state = proxy->getProperty("State")
                               .onInterface("org.freedesktop.NetworkManager.Device")
                               .get<std::uint32_t>();
        if (state == 30) return true;
      } catch (const sdbus::Error&) {
        // Not there yet.
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  // Creates a new backend on the private bus and stores it in place of the last one. A reference
  // from an earlier call dangles after the next, so a test that keeps the result must call this
  // only once.
  ras::RasApi& Ras(bool include_ethernet = true) {
    NetworkManagerOptions options;
    options.bus_address = bus_.address();
    options.include_ethernet = include_ethernet;
    ras_ = CreateNetworkManagerRas(options);
    return *ras_;
  }

  // Maps file names to contents, so that comparing two snapshots shows an added, a removed and a
  // changed profile alike.
  std::map<std::string, std::string> ProfileFiles() {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(Profiles())) {
      files[entry.path().filename().string()] = ReadTextFile(entry.path());
    }
    return files;
  }

  // Every file NetworkManager could have written: its profiles, its state, its log.
  void ExpectPasswordNowhere() {
    // The walk starts at the scratch root rather than at the profiles, so the log and whatever
    // else was left there are searched too. The bus socket is passed over because it cannot be
    // read as a file.
    for (const auto& entry : fs::recursive_directory_iterator(scratch_.path())) {
      if (!entry.is_regular_file() || entry.path().filename() == "bus.sock") continue;
      EXPECT_EQ(ReadTextFile(entry.path()).find(kPasswordUtf8), std::string::npos)
          << "the password is in " << entry.path();
    }
  }

  // The order of these members matters: bus_ needs the path of scratch_, and probe_ the address of
  // bus_. Destruction runs backwards, so the directory outlives everything that uses it. probe_ is
  // built before SetUp starts the bus and so gets an address, not a running bus.
  TempDir scratch_{"/tmp"};  // short: the bus socket lies in it
  PrivateBus bus_{scratch_.path()};
  BusProbe probe_{bus_.address()};
  std::unique_ptr<ChildProcess> nm_;
  std::unique_ptr<ras::RasApi> ras_;
};

// Both comparisons depend on order: the entries are expected sorted by their ids, not by file
// name, which would put dot1x.nmconnection first. Reusing the vector also shows that a second
// listing replaces the first instead of adding to it.
TEST_F(RealNetworkManagerTest, ListsTheDialUpProfilesAndEthernetOnlyWhenAsked) {
  std::vector<std::u16string> names;
  EXPECT_EQ(Ras(false).EnumEntries(ras::kEntryCapacity, names), 0u);
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Office PPPoE"}));
  EXPECT_EQ(Ras(true).EnumEntries(ras::kEntryCapacity, names), 0u);
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Office PPPoE", u"Static LAN", u"Wired 802.1X"}));
}

TEST_F(RealNetworkManagerTest, StaticEthernetConnectsShowsInStatusAndHangsUp) {
  ras::RasApi& ras = Ras();
  DialRecorder recorder;
  ras::ConnectionHandle handle = ras::kNoConnection;
  // A result of 0 means only that the dial has begun. Its outcome arrives later through the
  // notifier, hence the wait on the recorder.
  ASSERT_EQ(ras.Dial(Params(u"Static LAN", u""), recorder.Notifier(), handle), 0u);
  ASSERT_TRUE(recorder.WaitForOutcome(kOutcomeLimit)) << Tail(ReadTextFile(Log()));
  EXPECT_EQ(recorder.error(), 0u) << Tail(ReadTextFile(Log()));
  // The whole sequence is compared, so an extra, missing or reordered state fails. It has no 6,
  // the AuthNotify that the 802.1X test looks for, because this profile calls for no password.
  EXPECT_EQ(recorder.states(), (States{0, 1, 2, 3, 4, 14, 10, 18, ras::kStateConnected}));

  std::uint32_t state = 0;
  EXPECT_EQ(ras.GetConnectStatus(handle, state), 0u);
  EXPECT_EQ(state, ras::kStateConnected);
  std::vector<ras::ActiveConnection> connections;
  EXPECT_EQ(ras.EnumConnections(ras::kConnectionCapacity, connections), 0u);
  ASSERT_EQ(connections.size(), 1u);
  EXPECT_EQ(connections[0].handle, handle);
  EXPECT_EQ(connections[0].entry_name, u"Static LAN");

  // The hang-up must take full effect before it returns: the next calls already expect an invalid
  // handle and an empty list, without any wait.
  EXPECT_EQ(ras.HangUp(handle), 0u);
  EXPECT_EQ(ras.GetConnectStatus(handle, state), ras::kErrorInvalidHandle);
  EXPECT_EQ(ras.EnumConnections(ras::kConnectionCapacity, connections), 0u);
  EXPECT_TRUE(connections.empty());
}

TEST_F(RealNetworkManagerTest, PppoeFailureIsMappedAndACopyLeavesTheProfileAlone) {
  // The child's mount namespace starts as a copy of this one, so looking for the device here tells
  // what pppd will find.
  const bool kernel_ppp = fs::exists("/dev/ppp");
  const auto files_before = ProfileFiles();
  ras::RasApi& ras = Ras();
  // The profile names alice, so the first dial uses it as it stands, and bob differs from it,
  // which calls for the copy. Both dials go through the same backend.
  for (const char16_t* user : {u"alice", u"bob"}) {
    DialRecorder recorder;
    ras::ConnectionHandle handle = ras::kNoConnection;
    ASSERT_EQ(ras.Dial(Params(u"Office PPPoE", user), recorder.Notifier(), handle), 0u);
    ASSERT_TRUE(recorder.WaitForOutcome(kOutcomeLimit)) << Tail(ReadTextFile(Log()));
    if (kernel_ppp) {
      // With kernel PPP, pppd gets as far as looking for a PPPoE server that is not there.
      EXPECT_NE(recorder.error(), 0u);
    } else {
      // Without /dev/ppp, pppd cannot run at all: a hardware failure before authentication.
      EXPECT_EQ(recorder.error(), ras::kErrorHardwareFailure) << Tail(ReadTextFile(Log()));
      EXPECT_EQ(recorder.states(), (States{0, 1, 2, 3, 4}));
    }
    // A failed dial keeps its handle until it is hung up. Doing so here frees nmq1 for the next
    // user and ends the dial before its recorder goes out of scope.
    EXPECT_EQ(ras.HangUp(handle), 0u);
  }
  // The dial as bob went through an in-memory copy: no profile was written or changed.
  EXPECT_EQ(ProfileFiles(), files_before);
  // An in-memory copy left behind would not show in the files, but it would appear here as a
  // further entry.
  std::vector<std::u16string> names;
  EXPECT_EQ(ras.EnumEntries(ras::kEntryCapacity, names), 0u);
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Office PPPoE", u"Static LAN", u"Wired 802.1X"}));
  ExpectPasswordNowhere();
}

// The keyfile sets password-flags=1, which marks the password as held by an agent. NetworkManager
// therefore has none stored and must ask for it, which is the path this test follows.
TEST_F(RealNetworkManagerTest, Dot1xAsksTheAgentAndThePasswordStaysOutOfFilesAndLogs) {
  ras::RasApi& ras = Ras();
  DialRecorder recorder;
  ras::ConnectionHandle handle = ras::kNoConnection;
  ASSERT_EQ(ras.Dial(Params(u"Wired 802.1X", u"alice"), recorder.Notifier(), handle), 0u);
  ASSERT_TRUE(recorder.WaitForOutcome(kOutcomeLimit)) << Tail(ReadTextFile(Log()));
  // NetworkManager asked our agent (Authenticate, then AuthNotify once answered); without a
  // wpa_supplicant here the 802.1X exchange itself then fails.
  const States states = recorder.states();
  // Only the presence of the two states is checked, not the whole sequence, since what follows
  // them depends on how the exchange fails.
  EXPECT_NE(std::find(states.begin(), states.end(), ras::kStateAuthenticate), states.end());
  EXPECT_NE(std::find(states.begin(), states.end(), 6u), states.end());
  EXPECT_NE(recorder.error(), 0u);
  EXPECT_EQ(ras.HangUp(handle), 0u);
  ExpectPasswordNowhere();
}

}  // namespace
}  // namespace quenlow::networkmanager
