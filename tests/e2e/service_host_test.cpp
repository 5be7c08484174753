// QuenlowS as a process: its event records, the start gate, stopping, installing.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/pipe/message_pipe.h"
#include "platform/registry/registry.h"
#include "tests/support/service_process.h"

namespace quenlow {
namespace {

using namespace std::chrono_literals;
using quenlow::testing::ReadTextFile;
using quenlow::testing::ServiceProcess;

constexpr char kReadyRecord[] = "type=information category=1 id=0x00020001 text=0";

TEST(ServiceHost, WritesTheReadyRecordAndStopsAtOnceOnSigterm) {
  ServiceProcess service("[A]\n");
  service.Start();
  EXPECT_EQ(service.EventRecords(), std::vector<std::string>{kReadyRecord});
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(service.Stop(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
}

TEST(ServiceHost, PortInUseIsLoggedAndTheServiceKeepsRunningWithoutAChannel) {
  ServiceProcess service("[A]\n");
  // Hold the port on all addresses, as another program would.
  const int holder = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int off = 0;
  setsockopt(holder, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_any;
  address.sin6_port = htons(service.port());
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(holder, 1), 0);

  service.Start({}, /*wait_ready=*/false);
  ASSERT_TRUE(quenlow::testing::WaitUntil([&] { return !service.EventRecords().empty(); }, 20s));
  EXPECT_EQ(service.EventRecords(),
            std::vector<std::string>{"type=error category=4 id=0xc0020004 text=0"});
  EXPECT_TRUE(service.Running());
  EXPECT_EQ(service.Stop(), 0);
  close(holder);
}

struct BuildGateCase {
  const char* build;
  bool starts;
};

TEST(ServiceHost, StartGateOnTheOperatingSystemBuild) {
  const BuildGateCase cases[] = {{.build = "2072", .starts = true},
                                 {.build = "2073", .starts = false},
                                 {.build = "4294967295", .starts = false}};
  for (const auto& c : cases) {
    ServiceProcess service("[A]\n");
    service.SetEnv("QUENLOW_OS_BUILD", c.build);
    if (c.starts) {
      service.Start();
      EXPECT_EQ(service.Stop(), 0);
      continue;
    }
    std::string output;
    EXPECT_EQ(service.RunToEnd({}, &output), 0) << "a refused start is no error exit";
    EXPECT_EQ(service.EventRecords(),
              std::vector<std::string>{"type=error category=5 id=0xc0020005 text=0"});
  }
}

struct SwitchCase {
  std::vector<std::string> arguments;
};

TEST(ServiceHost, InstallAndUninstallWriteAndRemoveTheUnitAndTheEventSource) {
  const SwitchCase cases[] = {
      {.arguments = {"/install"}},
      {.arguments = {"-INSTALL"}},
      {.arguments = {"/Uninstall", "-install"}},  // INSTALL is looked for first
  };
  for (const auto& c : cases) {
    ServiceProcess service("[A]\n");
    const auto unit = service.root() / "etc/systemd/system/quenlow.service";
    const auto hive = service.root() / "var/lib/quenlow/machine.reg";

    std::string output;
    ASSERT_EQ(service.RunToEnd(c.arguments, &output), 0) << output;
    const std::string text = ReadTextFile(unit);
    EXPECT_NE(text.find("Description=Quenlow\n"), std::string::npos) << text;
    EXPECT_NE(text.find("ExecStart=\"" + std::string(QUENLOWS_PATH) + "\"\n"), std::string::npos)
        << text;
    const std::string hive_text = ReadTextFile(hive);
    EXPECT_NE(hive_text.find("[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\EventLog\\"
                             "Application\\QUENLOW]"),
              std::string::npos)
        << hive_text;
    EXPECT_NE(hive_text.find("\"TypesSupported\"=dword:00000007"), std::string::npos);
    EXPECT_NE(hive_text.find("\"EventMessageFile\"=hex(2):"), std::string::npos);

    EXPECT_NE(service.RunToEnd({"/install"}, &output), 0) << "already installed";

    ASSERT_EQ(service.RunToEnd({"-uninstall"}, &output), 0) << output;
    EXPECT_FALSE(std::filesystem::exists(unit));
    EXPECT_EQ(ReadTextFile(hive).find("Application\\QUENLOW]"), std::string::npos);
    EXPECT_NE(service.RunToEnd({"/UNINSTALL"}, &output), 0) << "nothing left to uninstall";
  }
}

TEST(ServiceHost, UninstallSucceedsWhenTheEventSourceKeyIsAlreadyGone) {
  ServiceProcess service("[A]\n");
  ASSERT_EQ(service.RunToEnd({"/install"}), 0);
  std::filesystem::remove(service.root() / "var/lib/quenlow/machine.reg");
  EXPECT_EQ(service.RunToEnd({"/uninstall"}), 0);
}

}  // namespace
}  // namespace quenlow

namespace quenlow {
namespace {

TEST(ServiceHost, WithoutAPhonebookItDrivesNetworkManagerAndSurvivesItsAbsence) {
  ServiceProcess service("");
  service.SetEnv("QUENLOW_PHONEBOOK", (service.root() / "no-such.pbk").string());
  service.SetEnv("DBUS_SYSTEM_BUS_ADDRESS",
                 "unix:path=" + (service.root() / "no-bus.sock").string());
  service.Start();
  EXPECT_NE(service.StandardError().find("NetworkManager"), std::string::npos)
      << service.StandardError();

  setenv("QUENLOW_PORT", std::to_string(service.port()).c_str(), 1);
  std::string reply;
  ASSERT_EQ(pipe::CallNamedPipe(service.PipeName(), std::string("QueryEntry") + '\0', 12850,
                                pipe::WaitRule::Forever(), reply),
            0);
  EXPECT_EQ(reply.rfind("Error:RasEnumEntry\r\n", 0), 0u) << reply;
  EXPECT_TRUE(service.Running());
  unsetenv("QUENLOW_PORT");
}

}  // namespace
}  // namespace quenlow
