// QuenlowS under systemd, as an administrator meets it: what it tells the notify socket, how it
// ends when it cannot serve, the command line, socket activation, quenlow.conf and its reload,
// the peers it refuses, the audit records, and the units it ships.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <regex>
#include <thread>

#include "common/codepage.h"
#include "platform/pipe/message_pipe.h"
#include "platform/tls/identity.h"
#include "platform/tls/tls_context.h"
#include "tests/support/child_process.h"
#include "tests/support/network_namespace.h"
#include "tests/support/raw_client.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/service_process.h"

namespace quenlow {
namespace {

using namespace std::chrono_literals;
using quenlow::testing::NotifySocket;
using quenlow::testing::RawClient;
using quenlow::testing::ReadTextFile;
using quenlow::testing::ServiceProcess;
using quenlow::testing::WaitUntil;
using quenlow::testing::WriteTextFile;

constexpr char kReadyRecord[] = "type=information category=1 id=0x00020001 text=0";

bool AnyContains(const std::vector<std::string>& lines, const std::string& part) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

// ---- the notify socket and how the service ends ------------------------------------------

TEST(ServiceUnderSystemd, TellsReadyWithItsStatusOnceItServesAndStoppingWhenAskedToStop) {
  ServiceProcess service("[A]\n");
  NotifySocket notify(service.root() / "notify");
  service.SetEnv("NOTIFY_SOCKET", notify.path().string());
  service.Start();
  ASSERT_TRUE(WaitUntil([&] { return !notify.Messages().empty(); }, 10s));
  const std::string ready = notify.Messages().front();
  EXPECT_EQ(ready.rfind("READY=1\nSTATUS=", 0), 0u) << ready;
  EXPECT_NE(ready.find("ポート " + std::to_string(service.port())), std::string::npos) << ready;
  EXPECT_NE(ready.find("（バックエンド simulated: QUENLOW_PHONEBOOK が指す電話帳 "),
            std::string::npos)
      << "names the backend: " << ready;
  // It serves by then: a client is granted the instance.
  RawClient client(service.port());
  EXPECT_TRUE(client.AwaitInstance());
  client.Close();

  EXPECT_EQ(service.Stop(), 0);
  EXPECT_EQ(notify.Messages().back(), "STOPPING=1");
}

TEST(ServiceUnderSystemd, APortAlreadyTakenEndsTheStartWithAFailureAndNoReady) {
  ServiceProcess service("[A]\n");
  NotifySocket notify(service.root() / "notify");
  service.SetEnv("NOTIFY_SOCKET", notify.path().string());
  service.SetPort(quenlow::testing::FreeLoopbackPort());
  // Held on all addresses, as another program would.
  const int holder = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int off = 0;
  setsockopt(holder, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_any;
  address.sin6_port = htons(service.port());
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(holder, 1), 0);

  std::string output;
  EXPECT_EQ(service.RunToEnd({}, &output), 1) << "systemd's Restart=on-failure must see it";
  EXPECT_EQ(service.EventRecords(),
            std::vector<std::string>{"type=error category=4 id=0xc0020004 text=0"});
  EXPECT_NE(output.find("ポート " + std::to_string(service.port()) + " で制御チャネルを開けない"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("QUENLOW_PORT"), std::string::npos) << "says what to do: " << output;
  EXPECT_TRUE(notify.Messages().empty()) << Joined(notify.Messages());
  close(holder);
}

struct CommandLineCase {
  const char* name;
  std::vector<std::string> arguments;
  int exit_status;
  bool usage_on_stdout;     // --help
  std::string stdout_text;  // exact, when not the usage
};

TEST(ServiceUnderSystemd, CommandLinesThatStartNothing) {
  const CommandLineCase cases[] = {
      {.name = "unknown switch",
       .arguments = {"--bogus"},
       .exit_status = 2,
       .usage_on_stdout = false,
       .stdout_text = ""},
      {.name = "a word",
       .arguments = {"start"},
       .exit_status = 2,
       .usage_on_stdout = false,
       .stdout_text = ""},
      {.name = "help with more",
       .arguments = {"--help", "extra"},
       .exit_status = 2,
       .usage_on_stdout = false,
       .stdout_text = ""},
      {.name = "single dash version",
       .arguments = {"-version"},
       .exit_status = 2,
       .usage_on_stdout = false,
       .stdout_text = ""},
      {.name = "help",
       .arguments = {"--help"},
       .exit_status = 0,
       .usage_on_stdout = true,
       .stdout_text = ""},
      {.name = "short help",
       .arguments = {"-h"},
       .exit_status = 0,
       .usage_on_stdout = true,
       .stdout_text = ""},
      {.name = "version",
       .arguments = {"--version"},
       .exit_status = 0,
       .usage_on_stdout = false,
       .stdout_text = "QuenlowS " QUENLOW_VERSION "\n"},
  };
  for (const auto& c : cases) {
    ServiceProcess service("[A]\n");
    std::vector<std::string> argv = {QUENLOWS_PATH};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    const auto run =
        quenlow::testing::RunProgram(argv,
                                     {{"QUENLOW_ROOT", service.root().string()},
                                      {"QUENLOW_PHONEBOOK", service.phonebook_path().string()},
                                      {"QUENLOW_EVENT_LOG", service.event_log_path().string()},
                                      {"QUENLOW_PORT", "0"}},
                                     10s);
    ASSERT_TRUE(run.exit_status.has_value()) << c.name << ": it started and had to be killed";
    EXPECT_EQ(*run.exit_status, c.exit_status) << c.name;
    if (c.exit_status == 2) {
      EXPECT_TRUE(run.out.empty()) << c.name;
      EXPECT_NE(run.err.find("は使えないため、何もせずに終了します"), std::string::npos)
          << c.name << ": " << run.err;
      EXPECT_NE(run.err.find("使い方: QuenlowS"), std::string::npos) << c.name;
    } else if (c.usage_on_stdout) {
      EXPECT_EQ(run.out.rfind("使い方: QuenlowS", 0), 0u) << c.name << ": " << run.out;
      EXPECT_NE(run.out.find("--version"), std::string::npos) << c.name;
      EXPECT_TRUE(run.err.empty()) << c.name;
    } else {
      EXPECT_EQ(run.out, c.stdout_text) << c.name;
      EXPECT_TRUE(run.err.empty()) << c.name;
    }
    EXPECT_FALSE(std::filesystem::exists(service.event_log_path())) << c.name << ": it started";
  }
}

// ---- socket activation -------------------------------------------------------------------

// systemd-socket-activate passes a listening socket as systemd does (LISTEN_FDS, LISTEN_PID) and
// then becomes the service; only the variables named with -E reach it.
std::vector<std::string> SocketActivation(std::uint16_t port) {
  std::vector<std::string> launcher = {"/usr/bin/systemd-socket-activate", "--listen",
                                       "127.0.0.1:" + std::to_string(port)};
  for (const char* name : {"QUENLOW_ROOT", "QUENLOW_PHONEBOOK", "QUENLOW_EVENT_LOG", "QUENLOW_PORT",
                           "NOTIFY_SOCKET"}) {
    launcher.insert(launcher.end(), {"-E", name});
  }
  return launcher;
}

class SocketActivationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists("/usr/bin/systemd-socket-activate")) {
      GTEST_SKIP() << "systemd-socket-activate is missing (Debian package systemd)";
    }
  }
  // systemd-socket-activate says when its socket listens; it starts the service only when the
  // first client knocks.
  static void AwaitSocket(const ServiceProcess& service) {
    ASSERT_TRUE(WaitUntil(
        [&] { return service.StandardError().find("Listening on") != std::string::npos; }, 10s))
        << service.StandardError();
  }
};

TEST_F(SocketActivationTest, ServesOnThePassedSocketAndSaysSo) {
  ServiceProcess service("[A]\nStepMs=1\n");
  NotifySocket notify(service.root() / "notify");
  service.SetEnv("NOTIFY_SOCKET", notify.path().string());
  const std::uint16_t port = quenlow::testing::FreeLoopbackPort();
  // QUENLOW_PORT names another port: the passed socket wins.
  service.SetPort(quenlow::testing::FreeLoopbackPort());
  service.SetLauncher(SocketActivation(port));
  service.Start({}, /*wait_ready=*/false);
  AwaitSocket(service);
  RawClient client(port);
  ASSERT_TRUE(WaitUntil([&] { return !notify.Messages().empty(); }, 10s));
  EXPECT_NE(notify.Messages().front().find("systemd から渡されたソケット（ポート " +
                                           std::to_string(port) + "）"),
            std::string::npos)
      << notify.Messages().front();
  EXPECT_EQ(service.EventRecords(), std::vector<std::string>{kReadyRecord});

  ASSERT_TRUE(client.AwaitInstance());
  client.SendFrame(codepage::Utf8ToCp932("QueryEntry") + '\0');
  const auto reply = client.ReadFrame();
  ASSERT_TRUE(reply.has_value());
  EXPECT_NE(reply->find("A"), std::string::npos);
  client.Close();
  EXPECT_EQ(service.Stop(), 0);
  EXPECT_EQ(notify.Messages().back(), "STOPPING=1");
}

// The queue and the 5-second limit of a granted client's request belong to the service, not to
// who opened the socket: a client holding the instance with its request begun and left is
// dropped at that limit and the one queued behind it is served.
TEST_F(SocketActivationTest, TheRequestLimitAndTheQueueHold) {
  ServiceProcess service("[A]\n");
  const std::uint16_t port = quenlow::testing::FreeLoopbackPort();
  service.SetLauncher(SocketActivation(port));
  service.Start({}, /*wait_ready=*/false);
  AwaitSocket(service);
  RawClient silent(port);  // starts the service
  ASSERT_EQ(silent.ReadGrant(), 'G');
  silent.Send(std::string(1, '\0'));  // a frame's first byte, and no more
  RawClient queued(port);
  ASSERT_EQ(queued.ReadGrant(), 'W');
  const auto before = std::chrono::steady_clock::now();
  ASSERT_EQ(queued.ReadGrant(15s), 'G');
  const auto waited = std::chrono::steady_clock::now() - before;
  EXPECT_GE(waited, 4s);
  EXPECT_TRUE(silent.WaitForEndOfStream());
  queued.Close();  // granted now: its own first-byte wait need not hold up the stop
  EXPECT_EQ(service.Stop(), 0);
}

TEST_F(SocketActivationTest, APassedSocketThatIsNoTcpListenerEndsTheStartWithAFailure) {
  ServiceProcess service("[A]\n");
  // A datagram socket where a stream listener belongs (a socket unit with ListenDatagram=).
  const std::uint16_t port = quenlow::testing::FreeLoopbackPort();
  std::vector<std::string> launcher = {"/usr/bin/systemd-socket-activate", "--datagram", "--listen",
                                       "127.0.0.1:" + std::to_string(port)};
  for (const char* name : {"QUENLOW_ROOT", "QUENLOW_PHONEBOOK", "QUENLOW_EVENT_LOG"}) {
    launcher.insert(launcher.end(), {"-E", name});
  }
  service.SetLauncher(launcher);
  service.Start({}, /*wait_ready=*/false);
  AwaitSocket(service);
  // A datagram wakes systemd-socket-activate, which then becomes the service.
  const int sender = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  target.sin_port = htons(port);
  ASSERT_EQ(sendto(sender, "x", 1, 0, reinterpret_cast<sockaddr*>(&target), sizeof target), 1);
  close(sender);
  ASSERT_TRUE(WaitUntil(
      [&] { return service.StandardError().find("ListenStream=") != std::string::npos; }, 10s))
      << service.StandardError();
  EXPECT_EQ(service.Stop(), 1);
  const std::string output = service.StandardError();
  EXPECT_NE(output.find("systemd から渡されたソケットで制御チャネルを開けない"), std::string::npos)
      << output;
  EXPECT_NE(output.find("ListenStream="), std::string::npos) << output;
}

// LISTEN_FDS counting more descriptors than were passed (a launcher that miscounts): the numbers
// past the real socket belong to whatever the service opens later, so none is taken, nothing is
// closed, and the service says which descriptor is wrong and ends by itself with a failure.
TEST_F(SocketActivationTest, ACountLargerThanThePassedSocketsEndsTheStartWithAFailure) {
  ServiceProcess service("[A]\n");
  const std::uint16_t port = quenlow::testing::FreeLoopbackPort();
  std::vector<std::string> launcher = SocketActivation(port);
  // Becomes QuenlowS with the count changed, keeping its pid (LISTEN_PID stays right).
  launcher.insert(launcher.end(), {"/bin/sh", "-c", "LISTEN_FDS=3 exec \"$0\" \"$@\""});
  service.SetLauncher(launcher);
  // The first client starts the service, which must then end by itself: no stop is sent, as a
  // signal could overtake its own end.
  std::thread knocker([&] {
    if (!WaitUntil(
            [&] { return service.StandardError().find("Listening on") != std::string::npos; },
            10s)) {
      return;
    }
    RawClient knock(port);
  });
  const int status = service.RunToEnd({});
  knocker.join();
  EXPECT_EQ(status, 1);
  const std::string output = service.StandardError();
  EXPECT_NE(output.find("LISTEN_FDS（値「3」）が数えるファイル記述子のうち 4 番"),
            std::string::npos)
      << output;
  EXPECT_EQ(output.find("制御チャネルを開けない"), std::string::npos) << output;
}

// ---- quenlow.conf ------------------------------------------------------------------------

// A certificate lost while the key stays is made again as the same certificate: clients that
// pinned the fingerprint go on trusting the service, and the start leaves a warning record and one
// line with the fingerprint to compare.
TEST(ServiceUnderSystemd, ALostCertificateIsMadeAgainWithTheSameFingerprint) {
  ServiceProcess first("[A]\n");
  first.Start();
  EXPECT_EQ(first.Stop(), 0);
  const std::filesystem::path kept = first.root() / "var/lib/quenlow";
  const Result<std::string> pinned = tls::CertificateFileFingerprint(kept / "server-cert.pem");
  ASSERT_TRUE(pinned.ok());

  // Another start with the key alone.
  ServiceProcess again("[A]\n");
  const std::filesystem::path state = again.root() / "var/lib/quenlow";
  std::filesystem::create_directories(state);
  std::filesystem::copy_file(kept / "server-key.pem", state / "server-key.pem");
  again.Start();
  const Result<std::string> remade = tls::CertificateFileFingerprint(state / "server-cert.pem");
  ASSERT_TRUE(remade.ok());
  EXPECT_EQ(*remade, *pinned);
  EXPECT_TRUE(AnyContains(again.EventRecords(), "id=0x80020024")) << Joined(again.EventRecords());
  EXPECT_TRUE(AnyContains(again.EventRecords(), "fingerprint=" + *pinned));
  EXPECT_NE(again.StandardError().find("鍵から作り直しました（指紋 " + *pinned + "）"),
            std::string::npos)
      << again.StandardError();
  EXPECT_EQ(again.Stop(), 0);
}

// Without its key pair the channel could not be protected: no start, a record, one line that says
// where to look, a failure status for systemd, and never READY=1.
TEST(ServiceUnderSystemd, AKeyPairThatCannotBeMadeEndsTheStartWithAFailureAndNoReady) {
  ServiceProcess service("[A]\n");
  NotifySocket notify(service.root() / "notify");
  service.SetEnv("NOTIFY_SOCKET", notify.path().string());
  // The state folder's place is taken by a file: no key can be made there.
  std::filesystem::create_directories(service.root() / "var/lib");
  WriteTextFile(service.root() / "var/lib/quenlow", "not a folder\n");

  std::string output;
  EXPECT_EQ(service.RunToEnd({}, &output), 78) << "a restart cannot make the key: the unit fails";
  const auto records = service.EventRecords();
  ASSERT_EQ(records.size(), 1u) << Joined(records);
  EXPECT_EQ(records[0].rfind("type=error category=35 id=0xc0020023 text=", 0), 0u) << records[0];
  EXPECT_NE(output.find("鍵と証明書を用意できないため、終了します"), std::string::npos) << output;
  EXPECT_NE(output.find("/var/lib/quenlow"), std::string::npos) << "says where: " << output;
  EXPECT_TRUE(notify.Messages().empty()) << Joined(notify.Messages());
}

struct ConfigCase {
  const char* name;
  std::string text;
  std::size_t line;
  std::string said;  // part of the sentence on standard error
};

TEST(ServiceUnderSystemd, ADamagedConfigurationStopsTheStartNamingTheFileAndLine) {
  const ConfigCase cases[] = {
      {.name = "no equals",
       .text = "# ok\nallow 10.0.0.0/8\n",
       .line = 2,
       .said = "を読み取れないため"},
      {.name = "unknown name", .text = "alow = lan\n", .line = 1, .said = "「alow」は知らない名前"},
      {.name = "bad range",
       .text = "\nallow = 10.0.0.0/33\n",
       .line = 2,
       .said = "「10.0.0.0/33」はアドレスとして読めない"},
      {.name = "listen range",
       .text = "listen = 192.168.1.0/24\n",
       .line = 1,
       .said = "「192.168.1.0/24」はアドレスとして読めない"},
      {.name = "share zero",
       .text = "waiting_per_source = 0\n",
       .line = 1,
       .said = "waiting_per_source の値が 1～64 の数ではない"},
      {.name = "share twice",
       .text = "waiting_per_source = 2\nwaiting_per_source = 3\n",
       .line = 2,
       .said = "前の行で既に設定されている"},
      {.name = "clients misspelt",
       .text = "clients = aproved\n",
       .line = 1,
       .said = "clients の値が open、approved のどれでもない"},
      // Not auto: a misspelt name must not drive the real links.
      {.name = "backend misspelt",
       .text = "# dial\nbackend = network-manager\n",
       .line = 2,
       .said = "backend の値が auto、simulated、networkmanager のどれでもない"},
  };
  for (const auto& c : cases) {
    ServiceProcess service("[A]\n");
    const auto config = service.root() / "etc/quenlow/quenlow.conf";
    WriteTextFile(config, c.text);
    std::string output;
    EXPECT_EQ(service.RunToEnd({}, &output), 78) << c.name << ": a restart would not mend it";
    EXPECT_NE(
        output.find("設定ファイル " + config.string() + " の " + std::to_string(c.line) + " 行目"),
        std::string::npos)
        << c.name << ": " << output;
    EXPECT_NE(output.find(c.said), std::string::npos) << c.name << ": " << output;
    EXPECT_NE(output.find("サービスを開始しませんでした"), std::string::npos) << c.name;
    const auto records = service.EventRecords();
    ASSERT_EQ(records.size(), 1u) << c.name << ": " << Joined(records);
    EXPECT_EQ(records[0].rfind("type=error category=12 id=0xc002000c text=" + config.string() +
                                   " line=" + std::to_string(c.line) + " problem=\"",
                               0),
              0u)
        << records[0];

    // --check-config, which the unit runs before a reload, finds the same line and starts
    // nothing.
    std::string checked;
    EXPECT_EQ(service.RunToEnd({"--check-config"}, &checked), 78) << c.name;
    EXPECT_NE(checked.find(" の " + std::to_string(c.line) + " 行目"), std::string::npos)
        << c.name << ": " << checked;
    EXPECT_NE(checked.find("QuenlowS --check-config"), std::string::npos) << checked;
    EXPECT_EQ(service.EventRecords().size(), 1u) << c.name << ": the check wrote a record";
  }
}

// --check-config on what the service would start with: a good file, none at all, and the
// variables the start checks too. It prints the verdict, writes no record and opens no port.
TEST(ServiceUnderSystemd, CheckConfigSaysWhatTheStartWouldSay) {
  struct CheckCase {
    const char* name;
    std::optional<std::string> config;
    std::vector<std::pair<std::string, std::string>> environment;
    int exit_status;
    std::string said;
  };
  const CheckCase cases[] = {
      {"a good file", "allow = lan\nclients = open\n", {}, 0, "に問題はありません"},
      {"no file", std::nullopt, {}, 0, "はないため、既定の設定で動作します"},
      {"a port that is none", std::nullopt, {{"QUENLOW_PORT", "70000"}}, 78, "70000"},
      {"a phonebook that is not there",
       std::nullopt,
       {{"QUENLOW_PHONEBOOK", "/nonexistent/phonebook.pbk"}},
       78,
       "/nonexistent/phonebook.pbk"},
  };
  for (const auto& c : cases) {
    ServiceProcess service("[A]\n");
    if (c.config) WriteTextFile(service.root() / "etc/quenlow/quenlow.conf", *c.config);
    for (const auto& [name, value] : c.environment) service.SetEnv(name, value);
    std::string output;
    EXPECT_EQ(service.RunToEnd({"--check-config"}, &output), c.exit_status) << c.name;
    EXPECT_NE(output.find(c.said), std::string::npos) << c.name << ": " << output;
    EXPECT_TRUE(service.EventRecords().empty()) << c.name;
  }
}

// Under systemd standard error is the journal's stream: each line carries its priority, so that
// `journalctl -p warning` shows why the service stopped. Anywhere else the lines stay plain.
TEST(ServiceUnderSystemd, LinesToTheJournalCarryTheirPriority) {
  ServiceProcess service("[A]\n");
  WriteTextFile(service.root() / "etc/quenlow/quenlow.conf", "alow = lan\n");
  // systemd names the journal's stream by device and inode in JOURNAL_STREAM; the shell names
  // the pipe the test reads the same way. A JOURNAL_STREAM that is another stream's is ignored.
  const std::string named_as_journal =
      "JOURNAL_STREAM=$(stat -L -c %d:%i /proc/self/fd/2) exec \"$0\"";
  const std::string named_as_other = "JOURNAL_STREAM=1:1 exec \"$0\"";
  for (const bool journal : {true, false}) {
    const auto run = quenlow::testing::RunProgram(
        {"/bin/sh", "-c", journal ? named_as_journal : named_as_other, QUENLOWS_PATH},
        {{"QUENLOW_ROOT", service.root().string()},
         {"QUENLOW_PHONEBOOK", service.phonebook_path().string()},
         {"QUENLOW_EVENT_LOG", service.event_log_path().string()},
         {"QUENLOW_PORT", "0"}},
        10s);
    ASSERT_TRUE(run.exit_status.has_value());
    EXPECT_EQ(*run.exit_status, 78);
    EXPECT_EQ(run.err.rfind(journal ? "<3>QuenlowS: " : "QuenlowS: ", 0), 0u) << run.err;
  }
}

TEST(ServiceUnderSystemd, AConfigurationThatIsNoRegularFileStopsTheStart) {
  ServiceProcess service("[A]\n");
  std::filesystem::create_directories(service.root() / "etc/quenlow/quenlow.conf");
  std::string output;
  EXPECT_EQ(service.RunToEnd({}, &output), 78);
  EXPECT_NE(output.find("は通常のファイルではない"), std::string::npos) << output;
}

// The allow lines change on reload; a damaged file on reload changes nothing and says so.
TEST(ServiceUnderSystemd, ReloadAppliesTheAllowLinesAndKeepsThemWhenTheFileIsDamaged) {
  ServiceProcess service("[A]\n");
  const auto config = service.root() / "etc/quenlow/quenlow.conf";
  WriteTextFile(config, "allow = 127.0.0.1\n");
  service.Start();
  {
    RawClient client(service.port());
    EXPECT_TRUE(client.AwaitInstance());
  }
  const auto reload_and_wait = [&](const std::string& record_part) {
    ASSERT_EQ(kill(service.pid(), SIGHUP), 0);
    ASSERT_TRUE(WaitUntil([&] { return AnyContains(service.EventRecords(), record_part); }, 10s))
        << Joined(service.EventRecords());
  };

  WriteTextFile(config, "allow = 10.0.0.0/8\n");
  reload_and_wait("id=0x40020006");
  {
    RawClient refused(service.port());
    EXPECT_EQ(refused.ReadGrant(), std::nullopt) << "closed before any grant byte";
  }
  EXPECT_TRUE(WaitUntil(
      [&] {
        return AnyContains(service.EventRecords(),
                           "type=warning category=10 id=0x8002000a text=127.0.0.1");
      },
      10s))
      << Joined(service.EventRecords());

  WriteTextFile(config, "allow = lan\nallow = nonsense\n");
  reload_and_wait("id=0xc002000c");
  EXPECT_TRUE(AnyContains(service.EventRecords(), "text=" + config.string() + " line=2"))
      << Joined(service.EventRecords());
  RawClient still_refused(service.port());
  EXPECT_EQ(still_refused.ReadGrant(), std::nullopt) << "the old settings stay";
  EXPECT_TRUE(service.Running());
  EXPECT_EQ(service.Stop(), 0);
}

// ---- the peer filter, from a network namespace with a public address ---------------------

// This thread's own network namespace, with a veth pair carrying a private and a public test
// address (192.168.77.2 and 203.0.113.2, TEST-NET-3).
std::vector<std::string> PrivateAndPublicAddresses() {
  return {"ip link add qs0 type veth peer name qs1", "ip addr add 192.168.77.2/24 dev qs0",
          "ip addr add 203.0.113.2/24 dev qs1", "ip link set qs0 up", "ip link set qs1 up"};
}

TEST(ServiceUnderSystemd, APeerWithAPublicAddressIsClosedAtOnceAndRecordedOnce) {
  if (geteuid() != 0) GTEST_SKIP() << "making a network namespace needs root";
  quenlow::testing::ThreadNetworkNamespace namespace_here(PrivateAndPublicAddresses());
  if (!namespace_here.reason().empty()) GTEST_SKIP() << namespace_here.reason();
  ServiceProcess service("[A]\n");
  service.Start();

  // Served: the private address, also while a refused peer knocks again and again. The LAN
  // client holds the instance meanwhile, and leaves before its first byte (an exchange that never
  // began, which leaves no record); its request then travels inside TLS, as every request from
  // off this machine must.
  {
    RawClient lan(service.port(), "192.168.77.2");
    ASSERT_TRUE(lan.AwaitInstance());
    for (int i = 0; i < 3; ++i) {
      RawClient internet(service.port(), "203.0.113.2");
      EXPECT_EQ(internet.ReadGrant(), std::nullopt) << "no grant byte, not even 'W' or 'B'";
    }
  }
  auto client_context = tls::ClientContext::Create(nullptr);
  ASSERT_TRUE(client_context.ok());
  pipe::ClientSecurity security;
  security.context = [&] { return client_context->get(); };
  pipe::ClientCallContext call;
  call.security = &security;
  std::string reply;
  {
    const quenlow::testing::ScopedEnvironment port("QUENLOW_PORT", std::to_string(service.port()));
    EXPECT_EQ(pipe::CallNamedPipe("\\\\192.168.77.2\\pipe\\Quenlow",
                                  codepage::Utf8ToCp932("QueryEntry") + '\0', 4096,
                                  pipe::WaitRule::Default(), reply, call),
              0);
  }
  EXPECT_NE(reply.find('A'), std::string::npos);
  ASSERT_TRUE(WaitUntil(
      [&] {
        const auto records = service.EventRecords();
        return std::count_if(records.begin(), records.end(), [](const std::string& record) {
                 return record == "type=warning category=10 id=0x8002000a text=203.0.113.2";
               }) == 3;
      },
      10s))
      << Joined(service.EventRecords());
  EXPECT_FALSE(AnyContains(service.EventRecords(), "text=192.168.77.2"));
  EXPECT_EQ(service.Stop(), 0);
}

// ---- audit records -----------------------------------------------------------------------

std::vector<std::string> DialThrough(std::uint16_t port, const std::string& request_utf8) {
  RawClient client(port);
  std::vector<std::string> messages;
  if (!client.AwaitInstance()) return messages;
  client.SendFrame(codepage::Utf8ToCp932(request_utf8) + '\0');
  while (const auto message = client.ReadFrame()) {
    messages.push_back(codepage::Cp932ToUtf8(message->substr(0, message->find('\0'))));
  }
  return messages;
}

TEST(ServiceUnderSystemd, DialsHangUpsAndAbortsLeaveAuditRecordsWithoutThePassword) {
  ServiceProcess service("[プロバイダー]\nUser=taro\nPassword=himitsu-1\nStepMs=1\n");
  std::filesystem::permissions(service.phonebook_path(), std::filesystem::perms::owner_read |
                                                             std::filesystem::perms::owner_write);
  service.Start();
  const std::string port_text = std::to_string(service.port());
  DialThrough(service.port(), "DialEntry\tプロバイダー\ttaro\thimitsu-1");
  DialThrough(service.port(), "HungupEntry");
  // A wrong password fails; the user name carries a control character (a BEL) from the wire.
  DialThrough(service.port(), "DialEntry\tプロバイダー\tta\x07ro\twrong-2");
  DialThrough(service.port(), "AbortEntry");

  const std::string entry = "text=プロバイダー peer=127.0.0.1";
  const std::string shown_user = "user=ta\xEF\xBF\xBDro";  // the BEL as U+FFFD
  const std::vector<std::string> expected = {
      kReadyRecord,
      "type=information category=13 id=0x4002000d " + entry + " user=taro",
      "type=information category=14 id=0x4002000e " + entry + " user=taro outcome=connected",
      "type=information category=15 id=0x4002000f " + entry + " outcome=hung-up",
      "type=information category=13 id=0x4002000d " + entry + " " + shown_user,
      "type=information category=14 id=0x4002000e " + entry + " " + shown_user + " outcome=failed",
      "type=information category=16 id=0x40020010 text= peer=127.0.0.1 outcome=no-connection",
  };
  EXPECT_TRUE(WaitUntil([&] { return service.EventRecords().size() >= expected.size(); }, 10s));
  EXPECT_EQ(service.EventRecords(), expected);
  const std::string log = ReadTextFile(service.event_log_path());
  EXPECT_EQ(log.find("himitsu"), std::string::npos);
  EXPECT_EQ(log.find("wrong-2"), std::string::npos);
  EXPECT_EQ(service.Stop(), 0);
}

// ---- the machine hive --------------------------------------------------------------------

// A machine hive the service cannot read shares nothing: one warning record says why (not one per
// poll), a hive that reads well again forgets it, and the same fault coming back is said again.
TEST(ServiceUnderSystemd, AnUnreadableMachineHiveIsRecordedOnceUntilItReadsAgain) {
  ServiceProcess service("[A]\n");
  const auto hive = service.root() / "var/lib/quenlow/machine.reg";
  const std::string damaged = "this is no registry file\n";
  WriteTextFile(hive, damaged);
  service.Start();
  const auto entries = [&] {
    RawClient client(service.port());
    if (!client.AwaitInstance()) return std::string();
    client.SendFrame(std::string("QueryEntry") + '\0');
    const auto reply = client.ReadFrame();
    return reply ? codepage::Cp932ToUtf8(reply->substr(0, reply->find('\0'))) : std::string();
  };
  const auto hive_records = [&] {
    std::vector<std::string> found;
    for (const auto& record : service.EventRecords()) {
      if (record.find("id=0x80020012") != std::string::npos) found.push_back(record);
    }
    return found;
  };
  EXPECT_EQ(entries(), "\r\n1\r\nA\r\n");
  EXPECT_EQ(entries(), "\r\n1\r\nA\r\n");
  ASSERT_TRUE(WaitUntil([&] { return !hive_records().empty(); }, 10s));
  EXPECT_EQ(hive_records().size(), 1u) << Joined(service.EventRecords());
  EXPECT_EQ(hive_records()[0].rfind(
                "type=warning category=18 id=0x80020012 text=" + hive.string() + " problem=", 0),
            0u)
      << hive_records()[0];

  WriteTextFile(hive, quenlow::testing::MachineHiveSharing(u"A"));
  EXPECT_EQ(entries(), "A\r\n1\r\nA\r\n");
  WriteTextFile(hive, damaged);
  EXPECT_EQ(entries(), "\r\n1\r\nA\r\n");
  EXPECT_TRUE(WaitUntil([&] { return hive_records().size() == 2; }, 10s))
      << Joined(service.EventRecords());
  EXPECT_EQ(service.Stop(), 0);
}

// ---- secrets on disk ---------------------------------------------------------------------

struct PhonebookModeCase {
  const char* name;
  std::string phonebook;
  std::filesystem::perms mode;
  bool warned;
};

TEST(ServiceUnderSystemd, APhonebookWithPasswordsThatOthersMayReadIsWarnedAboutAtStart) {
  using std::filesystem::perms;
  const PhonebookModeCase cases[] = {
      {.name = "password, world-readable",
       .phonebook = "[A]\nPassword=x\n",
       .mode = perms::owner_read | perms::owner_write | perms::group_read | perms::others_read,
       .warned = true},
      {.name = "password, owner only",
       .phonebook = "[A]\nPassword=x\n",
       .mode = perms::owner_read | perms::owner_write,
       .warned = false},
      {.name = "no password, world-readable",
       .phonebook = "[A]\nUser=x\n",
       .mode = perms::owner_read | perms::owner_write | perms::group_read | perms::others_read,
       .warned = false},
  };
  for (const auto& c : cases) {
    ServiceProcess service(c.phonebook);
    std::filesystem::permissions(service.phonebook_path(), c.mode);
    service.Start();
    const auto records = service.EventRecords();
    const std::string warning =
        "type=warning category=17 id=0x80020011 text=" + service.phonebook_path().string() +
        " mode=0644 set=0640";
    EXPECT_EQ(AnyContains(records, warning), c.warned) << c.name << "\n" << Joined(records);
    EXPECT_EQ(AnyContains(records, "id=0x80020011"), c.warned) << c.name;
    EXPECT_EQ(service.Stop(), 0);
  }
}

// ---- the units ---------------------------------------------------------------------------

// systemd-analyze reads the units offline: there is no running systemd here.
testing::ProgramRun Analyze(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {"/usr/bin/systemd-analyze"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return quenlow::testing::RunProgram(argv, {{"SYSTEMD_LOG_COLOR", "0"}, {"NO_COLOR", "1"}}, 60s);
}

class ShippedUnitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists("/usr/bin/systemd-analyze")) {
      GTEST_SKIP() << "systemd-analyze is missing (Debian package systemd)";
    }
    // The unit /INSTALL writes for the program built here, and the socket unit beside it.
    ASSERT_EQ(service_.RunToEnd({"/INSTALL"}), 0) << service_.StandardError();
    std::filesystem::copy_file(QUENLOW_SOCKET_UNIT, Units() / "quenlow.socket");
  }
  std::filesystem::path Units() const { return service_.root() / "etc/systemd/system"; }

  ServiceProcess service_{"[A]\n"};
};

TEST_F(ShippedUnitsTest, VerifyFindsNothingToSay) {
  const auto run = Analyze({"verify", "--man=no", (Units() / "quenlow.service").string(),
                            (Units() / "quenlow.socket").string()});
  ASSERT_TRUE(run.exit_status.has_value());
  EXPECT_EQ(*run.exit_status, 0) << run.out << run.err;
  EXPECT_TRUE(run.err.empty()) << run.err;
}

TEST_F(ShippedUnitsTest, TheServiceIsHardenedToAnExposureOfTwoOrLess) {
  const auto run = Analyze(
      {"security", "--offline=yes", "--threshold=20", (Units() / "quenlow.service").string()});
  ASSERT_TRUE(run.exit_status.has_value());
  const std::regex overall("Overall exposure level for quenlow\\.service: ([0-9]+\\.[0-9])");
  std::smatch match;
  ASSERT_TRUE(std::regex_search(run.out, match, overall)) << run.out << run.err;
  EXPECT_LE(std::stod(match[1].str()), 2.0) << run.out;
  EXPECT_EQ(*run.exit_status, 0) << run.out;
}

TEST_F(ShippedUnitsTest, TheInstalledUnitRunsTheProgramBuiltHereAsQuenlow) {
  const std::string text = ReadTextFile(Units() / "quenlow.service");
  for (const std::string& line :
       {"ExecStart=\"" + std::string(QUENLOWS_PATH) + "\"\n", std::string("Type=notify\n"),
        std::string("User=quenlow\n"), std::string("Restart=on-failure\n"),
        std::string("WantedBy=multi-user.target\n"), std::string("Description=Quenlow\n")}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "in:\n" << text;
  }
  EXPECT_EQ(text.find("@QUENLOW_"), std::string::npos) << "a placeholder left:\n" << text;
}

TEST_F(ShippedUnitsTest, UninstallRemovesTheLinksAnEnableMade) {
  const auto wants = Units() / "multi-user.target.wants";
  const auto sockets = Units() / "sockets.target.wants";
  std::filesystem::create_directories(wants);
  std::filesystem::create_directories(sockets);
  std::filesystem::create_symlink(Units() / "quenlow.service", wants / "quenlow.service");
  // A link left by an enable of a socket unit that is gone now leads nowhere: it goes too.
  std::filesystem::remove(Units() / "quenlow.socket");
  std::filesystem::create_symlink(Units() / "quenlow.socket", sockets / "quenlow.socket");
  // Someone else's link stays.
  std::filesystem::create_symlink("/lib/systemd/system/other.service", wants / "other.service");

  ASSERT_EQ(service_.RunToEnd({"/UNINSTALL"}), 0) << service_.StandardError();
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(wants / "quenlow.service")));
  EXPECT_FALSE(
      std::filesystem::exists(std::filesystem::symlink_status(sockets / "quenlow.socket")));
  EXPECT_TRUE(std::filesystem::is_symlink(wants / "other.service"));
  EXPECT_FALSE(std::filesystem::exists(Units() / "quenlow.service"));
}

// Where a package installed the service, /INSTALL and /UNINSTALL change nothing of it: its units,
// the socket the package enabled, and an administrator's own full copy of the unit in /etc stay,
// and both say why. A unit /INSTALL wrote before the package came is still its own to remove.
TEST(ServiceUnderSystemd, InstallAndUninstallLeaveAPackagesUnitsAlone) {
  ServiceProcess service("[A]\n");
  const auto vendor = service.root() / "lib/systemd/system";
  const auto units = service.root() / "etc/systemd/system";
  const auto socket_link = units / "sockets.target.wants/quenlow.socket";
  const auto own_unit = units / "quenlow.service";
  // The package's units, and the link its enable of the socket made.
  const auto prepare_package = [&] {
    std::filesystem::remove_all(service.root() / "lib");
    std::filesystem::create_directories(vendor);
    std::filesystem::create_directories(socket_link.parent_path());
    std::filesystem::copy_file(QUENLOW_SOCKET_UNIT, vendor / "quenlow.socket");
    WriteTextFile(vendor / "quenlow.service", "[Service]\nExecStart=/usr/sbin/QuenlowS\n");
    std::filesystem::remove(socket_link);
    std::filesystem::create_symlink(vendor / "quenlow.socket", socket_link);
  };

  prepare_package();
  std::string output;
  EXPECT_EQ(service.RunToEnd({"/UNINSTALL"}, &output), 1);
  EXPECT_NE(output.find("パッケージで導入されているため"), std::string::npos) << output;
  EXPECT_NE(output.find("apt remove quenlow-server"), std::string::npos) << output;
  EXPECT_TRUE(std::filesystem::is_symlink(socket_link)) << "the package's socket stays enabled";

  EXPECT_EQ(service.RunToEnd({"/INSTALL"}, &output), 1);
  EXPECT_NE(output.find("パッケージで導入されているため"), std::string::npos) << output;
  EXPECT_FALSE(std::filesystem::exists(own_unit)) << "a unit in /etc would hide the package's";

  // An administrator's `systemctl edit --full` copy is not /INSTALL's to remove.
  WriteTextFile(own_unit, "[Service]\nExecStart=/usr/sbin/QuenlowS\n# edited\n");
  EXPECT_EQ(service.RunToEnd({"/UNINSTALL"}, &output), 1);
  EXPECT_TRUE(std::filesystem::exists(own_unit));

  // One /INSTALL wrote before the package came goes; the package's socket link stays.
  std::filesystem::remove_all(service.root() / "lib");
  ASSERT_EQ(service.RunToEnd({"/UNINSTALL"}, &output), 0) << output;  // the copy, no package
  ASSERT_EQ(service.RunToEnd({"/INSTALL"}, &output), 0) << output;
  prepare_package();
  ASSERT_EQ(service.RunToEnd({"/UNINSTALL"}, &output), 0) << output;
  EXPECT_FALSE(std::filesystem::exists(own_unit));
  EXPECT_TRUE(std::filesystem::is_symlink(socket_link));
}

}  // namespace
}  // namespace quenlow
