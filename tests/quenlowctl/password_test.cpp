// How quenlowctl comes by the password and what it sends before it has one: standard input is
// read as one bounded line, the stored password only when it is used, and nothing is sent when
// either cannot be had (or QUENLOW_PORT names no port). Once sent, the password is nowhere in the
// memory a core dump of quenlowctl would hold.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <random>

#include "common/codepage.h"
#include "common/protocol_texts.h"
#include "tests/client_core/process_memory.h"
#include "tests/quenlowctl/ctl_process.h"
#include "tests/quenlowctl/scripted_server.h"
#include "tests/support/service_process.h"

namespace quenlow::ctl {
namespace {

using namespace std::chrono_literals;
using quenlow::testing::WaitUntil;
using testing::CtlRunner;
using testing::ProgramRun;
using testing::ScriptedConnection;
using testing::ScriptedServer;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Records each request and answers a dial with "接続完了".
void ConnectEveryDial(ScriptedServer& server, ScriptedConnection& connection) {
  if (!connection.Send("G")) return;
  const std::optional<std::string> request = connection.ReadFrame();
  if (!request) return;
  server.Record(*request);
  std::string reply(protocol::kReplyConnected.cp932);
  reply.push_back('\0');
  connection.SendFrame(reply);
}

class PasswordTest : public ::testing::Test {
 protected:
  PasswordTest()
      : server_([this](ScriptedConnection& connection) { ConnectEveryDial(server_, connection); }) {
    ctl_.set_port(server_.port());
    testing::StoreClientSettings(ctl_.home(), {.server = "127.0.0.1",
                                               .default_entry = "Office",
                                               .entry = "Office",
                                               .user = "stored-user",
                                               .password = "stored-pass"});
  }

  std::filesystem::path KeyFile() const { return ctl_.data_home() / "quenlow" / "user.key"; }

  ScriptedServer server_;
  CtlRunner ctl_;
};

TEST_F(PasswordTest, StoredPasswordIsSentWhenNothingIsTyped) {
  const ProgramRun r = ctl_.Run({"dial"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(
      server_.requests(),
      std::vector<std::string>{std::string("DialEntry\tOffice\tstored-user\tstored-pass") + '\0'});
}

// With the key file gone the stored password cannot be opened: a dial that needs it fails before
// it connects and says how to go on; given the password on standard input, the stored one is
// never opened and the dial goes ahead.
TEST_F(PasswordTest, UnreadableStoredPasswordStopsTheDialBeforeAnythingIsSent) {
  std::filesystem::remove(KeyFile());
  const ProgramRun refused = ctl_.Run({"dial"});
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_TRUE(Contains(refused.err, "保存されているパスワードを使えないため")) << refused.err;
  EXPECT_TRUE(Contains(refused.err, "--password-stdin")) << refused.err;
  EXPECT_EQ(server_.connections(), 0);

  const ProgramRun typed = ctl_.Run({"dial", "--password-stdin"}, "typed\n");
  EXPECT_EQ(typed.exit_status, 0) << typed.err;
  EXPECT_EQ(server_.requests(),
            std::vector<std::string>{std::string("DialEntry\tOffice\tstored-user\ttyped") + '\0'});
}

// Standard input that never ends its line (a file of zeros) is refused after the longest line,
// not read until memory runs out; nothing is sent.
TEST_F(PasswordTest, EndlessStandardInputIsRefused) {
  const ProgramRun r = ctl_.StartReading({"dial", "--password-stdin"}, "/dev/zero").Finish(60s);
  EXPECT_EQ(r.exit_status, 2) << r.err;
  EXPECT_TRUE(Contains(r.err, "1024 バイト")) << r.err;
  EXPECT_EQ(server_.connections(), 0);
}

// QUENLOW_PORT that names no port is said before anything else happens: exit status 2, nothing
// on standard output, standard input not read.
TEST_F(PasswordTest, PortVariableThatNamesNoPortIsAUsageError) {
  for (const char* value : {"abc", "0", "65536", "-1", " 4932"}) {
    SCOPED_TRACE(value);
    ctl_.SetEnv("QUENLOW_PORT", value);
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"probe"},
          std::vector<std::string>{"dial", "--password-stdin"}}) {
      const ProgramRun r = ctl_.Run(arguments);  // empty standard input would be an error too
      EXPECT_EQ(r.exit_status, 2) << r.err;
      EXPECT_EQ(r.out, "");
      EXPECT_TRUE(Contains(r.err, "QUENLOW_PORT の値「" + std::string(value) + "」")) << r.err;
      EXPECT_FALSE(Contains(r.err, "標準入力")) << r.err;
    }
  }
  EXPECT_EQ(server_.connections(), 0);
}

// While its dial is under way, quenlowctl's memory that a core dump would hold has no copy of the
// password it read from standard input and sent.
TEST(PasswordMemoryTest, PasswordFromStandardInputIsNotInDumpableMemoryAfterItWasSent) {
  ScriptedServer server([&](ScriptedConnection& connection) {
    if (connection.Send("G") && connection.ReadFrame()) {
      // One progress message, then a dial that takes its time.
      if (connection.SendFrame(std::string("port open") + '\0')) connection.StaySilent();
    }
  });
  std::string password(24, ' ');
  std::random_device random;
  for (char& c : password) c = static_cast<char>('a' + random() % 26);

  CtlRunner ctl;
  ctl.set_port(server.port());
  testing::CtlProcess dial =
      ctl.Start({"-s", "127.0.0.1", "dial", "Office", "--password-stdin"}, password + "\n");
  // Printed: the request went out and the dial's start has returned.
  ASSERT_TRUE(WaitUntil([&] { return dial.OutputSoFar() == "port open\n"; }, 30s))
      << dial.ErrorSoFar();
  const std::vector<client::testing::MemoryFinding> found =
      client::testing::FindInDumpableMemory(dial.pid(), password);
  std::string where;
  for (const auto& finding : found) {
    where += finding.mapping + "\n";
    const int mem = ::open(("/proc/" + std::to_string(dial.pid()) + "/mem").c_str(), O_RDONLY);
    char around[160];
    const ssize_t got =
        ::pread(mem, around, sizeof around, static_cast<off_t>(finding.address - 64));
    ::close(mem);
    for (ssize_t i = 0; i < got; ++i) {
      char h[8];
      snprintf(h, sizeof h, "%02x", static_cast<unsigned char>(around[i]));
      where += h;
    }
    where += "\n";
  }
  EXPECT_TRUE(found.empty()) << "the password is in quenlowctl's dumpable memory:\n" << where;
}

}  // namespace
}  // namespace quenlow::ctl
