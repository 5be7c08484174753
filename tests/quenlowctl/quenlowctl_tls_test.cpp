// quenlowctl over the secure channel, against the real QuenlowS on loopback with --tls: the
// server's identity met for the first time, pinned, and changed; whole exchanges inside TLS; and
// the client's own identity.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/tls/identity.h"
#include "tests/quenlowctl/ctl_process.h"
#include "tests/support/child_process.h"
#include "tests/support/service_process.h"
#include "tests/support/text_file.h"

namespace quenlow::ctl {
namespace {

using quenlow::testing::ProgramRun;
using quenlow::testing::ServiceProcess;
using testing::CtlRunner;
using JsonValue = nlohmann::ordered_json;

// Two entries in the order the listing tests expect them back. Only the first carries credentials,
// and the dial tests must send the same yamada / himitsu pair.
constexpr char kPhonebook[] =
    "[本社 ISP]\nUser=yamada\nPassword=himitsu\nStepMs=0\n[Office]\nStepMs=0\n";

// An empty `part` is found in any text, so callers first make sure that a fingerprint they look
// for isn't empty.
bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// With exceptions turned off, malformed output parses to a discarded value. That is not an object,
// so the check below fails and prints the raw output.
JsonValue ParseObject(const std::string& out) {
  JsonValue value = JsonValue::parse(out, nullptr, false);
  EXPECT_TRUE(value.is_object()) << out;
  return value;
}

class QuenlowctlTlsTest : public ::testing::Test {
 protected:
  void SetUp() override { StartService(); }

  // Also called in mid-test to bring the service back after Stop(). The port is read after each
  // Start() and handed on, so the runner follows the instance that is now running.
  void StartService() {
    service_.Start();
    ctl_.set_port(service_.port());
  }

  // Reads the certificate from the service's own directory, so the expected value doesn't depend
  // on anything quenlowctl prints. On failure the test is marked failed and an empty string comes
  // back.
  std::string ServerFingerprint() const {
    const Result<std::string> fingerprint = tls::CertificateFileFingerprint(
        service_.root() / "var" / "lib" / "quenlow" / "server-cert.pem");
    EXPECT_TRUE(fingerprint.ok());
    return fingerprint.ok() ? *fingerprint : std::string();
  }

  // quenlowctl -s 127.0.0.1 --tls ARGUMENTS.
  ProgramRun Tls(std::vector<std::string> arguments, const std::string& input = {}) {
    arguments.insert(arguments.begin(), {"-s", "127.0.0.1", "--tls"});
    return ctl_.Run(arguments, input);
  }

  ServiceProcess service_{kPhonebook};
  // One runner serves the whole test, so a pin saved by one run is found by the next. Each test
  // gets a fresh fixture and starts with nothing pinned.
  CtlRunner ctl_;
};

TEST_F(QuenlowctlTlsTest, AnUnknownServerIsRefusedWithItsFingerprintUntilAcceptedThenPinned) {
  const std::string fingerprint = ServerFingerprint();
  // rfind from position 0 can match only at the start, which makes this a prefix test. It also
  // stops the test on an empty fingerprint, which the Contains checks below would accept.
  ASSERT_EQ(fingerprint.rfind("SHA256:", 0), 0u);

  const ProgramRun first = Tls({"entries"});
  EXPECT_EQ(first.exit_status, 1);
  EXPECT_EQ(first.out, "");
  EXPECT_TRUE(Contains(first.err, fingerprint)) << first.err;
  EXPECT_TRUE(Contains(first.err, "--accept-new")) << first.err;

  // Refused a second time, which also shows that the first refusal pinned nothing.
  const JsonValue refused = ParseObject(Tls({"entries", "--json"}).out);
  // The fallback is the opposite of the expected value, so a missing "ok" fails instead of passing
  // by default.
  EXPECT_EQ(refused.value("ok", true), false);
  EXPECT_EQ(refused.value("fingerprint", ""), fingerprint);

  const ProgramRun accepted = Tls({"entries", "--accept-new"});
  EXPECT_EQ(accepted.exit_status, 0) << accepted.err;
  EXPECT_EQ(accepted.out, "  本社 ISP\n  Office\n");

  // No --accept-new here: success means the run before saved the pin and this one matched it.
  const JsonValue pinned = ParseObject(Tls({"entries", "--json"}).out);
  EXPECT_EQ(pinned.value("ok", false), true);
  EXPECT_EQ(pinned.value("fingerprint", ""), fingerprint);
}

TEST_F(QuenlowctlTlsTest, AWholeDialStatusAndHangUpWorkInsideTls) {
  // Pins the server for the whole test, as none of the later runs passes --accept-new.
  ASSERT_EQ(Tls({"probe", "--accept-new"}).exit_status, 0);
  const ProgramRun dial =
      Tls({"dial", "本社 ISP", "-u", "yamada", "--password-stdin"}, "himitsu\n");
  EXPECT_EQ(dial.exit_status, 0) << dial.err;
  EXPECT_TRUE(Contains(dial.out, "通信ポートがオープンされようとしています\n")) << dial.out;
  // The port message may stand anywhere among the progress lines, but these two must close the
  // output.
  EXPECT_TRUE(dial.out.ends_with("正常に接続しました\n接続完了\n")) << dial.out;

  // Each call is a run of its own, so the connected state reported here is held by the service and
  // not by the client that dialled.
  EXPECT_EQ(Tls({"status", "本社 ISP"}).out, "接続しています\n");
  const ProgramRun hangup = Tls({"hangup"});
  EXPECT_EQ(hangup.exit_status, 0) << hangup.err;
  EXPECT_EQ(hangup.out, "切断しました\n");
  EXPECT_EQ(Tls({"status", "本社 ISP"}).out, "切断しています\n");
}

TEST_F(QuenlowctlTlsTest, AChangedIdentityIsRefusedEvenWithAcceptNewAndNothingIsSent) {
  const std::string old_fingerprint = ServerFingerprint();
  ASSERT_EQ(Tls({"probe", "--accept-new"}).exit_status, 0);

  // The same server name now answers with another key.
  service_.Stop();
  ASSERT_FALSE(service_.Running());
  // Removed only once the service has stopped, so that the next start has to make a new key.
  std::filesystem::remove(service_.root() / "var" / "lib" / "quenlow" / "server-key.pem");
  quenlow::testing::WriteTextFile(service_.event_log_path(), "");  // to wait for the new start
  StartService();
  const std::string new_fingerprint = ServerFingerprint();
  // Were the fingerprint unchanged, the pin would still match and the loop below would test no
  // refusal at all.
  ASSERT_NE(new_fingerprint, old_fingerprint);

  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"dial", "本社 ISP", "-u", "yamada", "--password-stdin"},
        std::vector<std::string>{"dial", "本社 ISP", "-u", "yamada", "--password-stdin",
                                 "--accept-new"}}) {
    // --accept-new covers only a server with no pin, so both rounds must end alike. The empty
    // output shows that not even the first dial progress line was reached.
    const ProgramRun r = Tls(arguments, "himitsu\n");
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(Contains(r.err, "身元が、記録してある指紋と違います")) << r.err;
    EXPECT_TRUE(Contains(r.err, new_fingerprint)) << r.err;
  }
  // The dial request never reached the service: plain loopback sees the link still down.
  EXPECT_EQ(ctl_.Run({"-s", "127.0.0.1", "status", "本社 ISP"}).out, "切断しています\n");

  // Once the user checked the new fingerprint: the old pin is forgotten, the new one pinned.
  const ProgramRun forgotten = ctl_.Run({"forget-server", "-s", "127.0.0.1"});
  EXPECT_EQ(forgotten.exit_status, 0) << forgotten.err;
  EXPECT_TRUE(Contains(forgotten.out, "「127.0.0.1」の記録した身元を消しました")) << forgotten.out;
  // With the pin gone the server counts as unknown, not changed, so the message differs from the
  // one in the loop and --accept-new works again.
  const ProgramRun unknown = Tls({"probe"});
  EXPECT_EQ(unknown.exit_status, 1);
  EXPECT_TRUE(Contains(unknown.err, "まだ確認されていません")) << unknown.err;
  EXPECT_EQ(Tls({"probe", "--accept-new"}).exit_status, 0);
  EXPECT_EQ(Tls({"probe"}).exit_status, 0);
}

// The pins live in the user's settings file: when it cannot be read (damaged) or the new pin
// cannot be saved (here its lock cannot be made), that file is named as the fault, never the
// server or the network, and nothing is sent.
TEST_F(QuenlowctlTlsTest, APinThatCannotBeReadOrSavedIsSaidAsTheSettingsFilesFault) {
  const std::filesystem::path hive = ctl_.config_home() / "quenlow" / "user.reg";
  struct Case {
    const char* name;
    std::function<void()> spoil;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"damaged", [&] { quenlow::testing::WriteTextFile(hive, "not a hive\n"); }, "1 行目"},
      {"not saved", [&] { std::filesystem::create_directories(hive.string() + ".lock"); },
       "user.reg.lock"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case left. Otherwise the damaged file would still be there and "not
    // saved" would fail for the wrong reason.
    std::filesystem::remove_all(ctl_.config_home());
    std::filesystem::create_directories(hive.parent_path());
    c.spoil();
    // --accept-new is needed to get as far as saving: without it an unknown server is refused
    // before any pin is written.
    const ProgramRun r = Tls({"probe", "--accept-new"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_TRUE(Contains(r.err, "このコンピューターの設定ファイルの問題です")) << r.err;
    EXPECT_TRUE(Contains(r.err, c.says)) << r.err;
    EXPECT_FALSE(Contains(r.err, "通信できません")) << r.err;
  }
}

TEST_F(QuenlowctlTlsTest, ForgetServerConnectsToNothingAndForgettingNothingIsFine) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    int exit_status;
  };
  // Status 0 covers a server that has no pin, so forgetting can be repeated. Status 2 marks a
  // misused command line, as opposed to the 1 of a refused connection.
  const Case cases[] = {
      {"nothing pinned", {"forget-server", "-s", "gateway"}, 0},
      {"as JSON", {"forget-server", "-s", "gateway", "--json"}, 0},
      {"no server named or stored", {"forget-server"}, 2},
      {"with --tls", {"forget-server", "-s", "gateway", "--tls"}, 2},
      {"with --accept-new", {"forget-server", "-s", "gateway", "--accept-new"}, 2},
      {"with an operand", {"forget-server", "gateway"}, 2},
  };
  for (const Case& c : cases) {
    // Run directly, because Tls() would add the --tls that this command rejects.
    const ProgramRun r = ctl_.Run(c.arguments);
    EXPECT_EQ(r.exit_status, c.exit_status) << c.name << ": " << r.err;
  }
  const JsonValue json = ParseObject(ctl_.Run({"forget-server", "-s", "gateway", "--json"}).out);
  EXPECT_EQ(json.value("command", ""), "forget-server");
  // The name comes back in upper case, whatever the case it was typed in.
  EXPECT_EQ(json.value("server", ""), "GATEWAY");
  EXPECT_TRUE(json.value("ok", false));
}

TEST_F(QuenlowctlTlsTest, TheClientsOwnFingerprintIsMadeOnceAndKeptPrivate) {
  // Plain loopback exchanges make no key pair.
  ASSERT_EQ(ctl_.Run({"-s", "127.0.0.1", "entries"}).exit_status, 0);
  const std::filesystem::path key = ctl_.data_home() / "quenlow" / "client-key.pem";
  // Has to be checked before the first `fingerprint` run, which creates the key.
  EXPECT_FALSE(std::filesystem::exists(key));

  const ProgramRun first = ctl_.Run({"fingerprint"});
  EXPECT_EQ(first.exit_status, 0) << first.err;
  ASSERT_EQ(first.out.rfind("SHA256:", 0), 0u) << first.out;
  // The same text again means the stored identity was read back, not made anew.
  EXPECT_EQ(ctl_.Run({"fingerprint"}).out, first.out);
  const JsonValue json = ParseObject(ctl_.Run({"fingerprint", "--json"}).out);
  EXPECT_EQ(json.value("fingerprint", "") + "\n", first.out);
  struct stat facts {};
  ASSERT_EQ(::stat(key.c_str(), &facts), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for group or others.
  EXPECT_EQ(facts.st_mode & 0777, 0600u);
  const Result<std::string> from_file =
      tls::CertificateFileFingerprint(ctl_.data_home() / "quenlow" / "client-cert.pem");
  ASSERT_TRUE(from_file.ok());
  EXPECT_EQ(*from_file + "\n", first.out);

  const ProgramRun misuse = ctl_.Run({"fingerprint", "-s", "127.0.0.1"});
  EXPECT_EQ(misuse.exit_status, 2);
}

// `clients = approved`: an unapproved client is refused with its fingerprint to hand over, and
// its attempt listed; approved, it is served; revoked, refused again, all without a restart.
// (A session resumed after the revocation is refused too: tests/tls.)
TEST(QuenlowctlApprovedClientsTest, ApprovedServedUnapprovedAndRevokedRefusedWithoutRestart) {
  // Built without the fixture, whose SetUp() starts the service at once: here the configuration
  // must be written before Start().
  ServiceProcess service(kPhonebook);
  quenlow::testing::WriteTextFile(service.root() / "etc" / "quenlow" / "quenlow.conf",
                                  "# test\nclients = approved\n");
  service.Start();
  CtlRunner ctl;
  ctl.set_port(service.port());
  // Runs the admin program on the same root as the running service, so its approvals and
  // revocations reach that instance.
  const auto admin = [&](const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{QUENLOW_ADMIN_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return quenlow::testing::RunProgram(argv, {{"QUENLOW_ROOT", service.root().string()}});
  };
  // Cut to 50 characters to leave off the newline that ends the output, since `own` is both
  // searched for and passed as an argument.
  const std::string own = ctl.Run({"fingerprint"}).out.substr(0, 50);
  ASSERT_EQ(own.rfind("SHA256:", 0), 0u);

  // Refused by the server, yet this run still pins the server's identity: the served run below
  // succeeds without --accept-new.
  const ProgramRun refused = ctl.Run({"-s", "127.0.0.1", "--tls", "--accept-new", "entries"});
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_TRUE(Contains(refused.err, "承認")) << refused.err;
  EXPECT_TRUE(Contains(refused.err, own)) << refused.err;
  const ProgramRun listed = admin({"clients"});
  EXPECT_EQ(listed.exit_status, 0) << listed.err;
  EXPECT_TRUE(Contains(listed.out, own + "  127.0.0.1")) << listed.out;

  ASSERT_EQ(admin({"clients", "approve", own}).exit_status, 0);
  const ProgramRun served = ctl.Run({"-s", "127.0.0.1", "--tls", "entries"});
  EXPECT_EQ(served.exit_status, 0) << served.err;
  EXPECT_EQ(served.out, "  本社 ISP\n  Office\n");

  ASSERT_EQ(admin({"clients", "revoke", own}).exit_status, 0);
  // The same command that was just served, so the revocation alone accounts for the failure.
  EXPECT_EQ(ctl.Run({"-s", "127.0.0.1", "--tls", "entries"}).exit_status, 1);
  // Plain loopback stays as it always was.
  EXPECT_EQ(ctl.Run({"-s", "127.0.0.1", "entries"}).exit_status, 0);

  // Right prefix but a malformed fingerprint: turned down as misuse with 2.
  const ProgramRun bad = admin({"clients", "approve", "SHA256:short"});
  EXPECT_EQ(bad.exit_status, 2);
}

}  // namespace
}  // namespace quenlow::ctl
