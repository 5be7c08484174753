// quenlow-admin run as an administrator would, on a machine hive in a root of its own.
#include <gtest/gtest.h>
#include <pwd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/codepage.h"
#include "platform/eventlog/event_log.h"
#include "platform/registry/registry.h"
#include "platform/tls/identity.h"
#include "service/core/approved_clients.h"
#include "service/core/service_events.h"
#include "service/core/shared_connection.h"
#include "service/core/shared_connection_value.h"
#include "tests/support/child_process.h"
#include "tests/support/raw_client.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/service_process.h"
#include "tests/support/temp_dir.h"

namespace quenlow::service {
namespace {

using quenlow::testing::ProgramRun;
namespace events = service::events;
using quenlow::testing::ReadTextFile;
using quenlow::testing::WriteTextFile;

// Each test gets a fixture object of its own, so it starts from an empty root_. Its runs of the
// tool are separate processes that hand state on to each other only through files in that root,
// which the tests then read or prepare directly.
class AdminToolTest : public ::testing::Test {
 protected:
  // The changes are taken by value because the root is added to them. emplace leaves a key that is
  // already there alone: a caller that put its own QUENLOW_ROOT in, as the status test does with
  // the service's root, keeps it, and others get root_.
  ProgramRun Admin(const std::vector<std::string>& arguments,
                   quenlow::testing::EnvironmentChanges environment = {}) {
    std::vector<std::string> argv{QUENLOW_ADMIN_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    environment.emplace("QUENLOW_ROOT", root_.path().string());
    return quenlow::testing::RunProgram(argv, environment);
  }

  // Only computes the path and creates nothing, so a test can use it to check that no hive came
  // into being.
  std::filesystem::path Hive() const { return root_.path() / "var/lib/quenlow/machine.reg"; }

  // Being in the base class, it is destroyed after the members of a derived fixture, so the folder
  // outlives a service started there.
  quenlow::testing::TempDir root_;
};

TEST_F(AdminToolTest, SetsShowsAndClearsWhatTheServiceReads) {
  const ProgramRun set = Admin({"share", "set", "会社の ISP"});
  EXPECT_EQ(set.exit_status, 0) << set.err;
  EXPECT_EQ(set.out, "共有する接続を「会社の ISP」に設定しました。\n");

  // The binary value in the machine hive, read the way the service reads it.
  registry::RegistryKey key;
  // The set above must have created the hive by now: the false in this call stands where
  // ShowReportsAValueOfTheWrongType passes true to open a hive that does not exist yet.
  ASSERT_TRUE(registry::RegistryKey::OpenFile(Hive(), registry::Root::kLocalMachine,
                                              kSharedAccessKey, false, key)
                  .ok());
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(key.ReadBinary(kSharedConnectionValueName, bytes).ok());
  // The expected bytes come from the encoder itself. This shows that the tool stored what the
  // encoder makes of the name, not what the format looks like.
  EXPECT_EQ(bytes, *EncodeSharedConnection(u"会社の ISP"));
  {
    // GetSharedConnectionName runs inside the test process and takes no path, so the root must be
    // in this process's own environment. The block takes it out again before the next run of the
    // tool.
    const quenlow::testing::ScopedEnvironment root("QUENLOW_ROOT", root_.path().string());
    EXPECT_EQ(GetSharedConnectionName(), u"会社の ISP");
  }

  const ProgramRun show = Admin({"share", "show"});
  EXPECT_EQ(show.exit_status, 0);
  EXPECT_EQ(show.out, "会社の ISP\n");

  const ProgramRun clear = Admin({"share", "clear"});
  EXPECT_EQ(clear.exit_status, 0);
  EXPECT_EQ(clear.out, "共有する接続の設定を削除しました。\n");
  // Starts as true so that the check fails if the call leaves it untouched. The key was opened
  // before the clear, so this also shows that a change made by another process is seen through it.
  bool exists = true;
  ASSERT_TRUE(key.ValueExists(kSharedConnectionValueName, exists).ok());
  EXPECT_FALSE(exists);
  EXPECT_EQ(Admin({"share", "show"}).out, "共有する接続は設定されていません。\n");
  // With nothing left to clear, the tool succeeds but gives the message that "share show" gives
  // for no setting, not the one about a deletion.
  const ProgramRun clear_again = Admin({"share", "clear"});
  EXPECT_EQ(clear_again.exit_status, 0) << "clearing twice is fine";
  EXPECT_EQ(clear_again.out, "共有する接続は設定されていません。\n");
}

// "--" ends the options before a name, as the Cockpit page passes it: whatever follows is the
// name, also one that starts with "-" or is "--" itself.
TEST_F(AdminToolTest, SetTakesTheNameAfterDoubleDashAsItIs) {
  // Each name replaces the one before without a clear in between. In the third case the arguments
  // end in "-- --": the first ends the options and the second is the name. The last name stays
  // stored for the check after the loop.
  for (const std::string name : {"-x", "--help", "--", "本社 ISP"}) {
    const ProgramRun set = Admin({"share", "set", "--", name});
    EXPECT_EQ(set.exit_status, 0) << name << ": " << set.err;
    EXPECT_EQ(Admin({"share", "show"}).out, name + "\n");
  }
  const ProgramRun nothing_after = Admin({"share", "set", "--"});
  EXPECT_EQ(nothing_after.exit_status, 2) << "a lone -- leaves no name";
  // The refused set must leave the stored value alone, so the last name of the loop is still
  // shown.
  EXPECT_EQ(Admin({"share", "show"}).out, "本社 ISP\n");
}

TEST_F(AdminToolTest, HelpAndVersionGoToStandardOutput) {
  for (const char* help : {"--help", "-h"}) {
    const ProgramRun run = Admin({help});
    EXPECT_EQ(run.exit_status, 0) << help;
    EXPECT_TRUE(run.err.empty()) << help;
    // Each piece is matched on its own, so the layout and wording around the commands can change
    // freely. "share set <" reaches into the placeholder to show that set takes an operand.
    for (const char* subcommand : {"quenlow-admin share show", "quenlow-admin share set <",
                                   "quenlow-admin share clear", "quenlow-admin --version"}) {
      EXPECT_NE(run.out.find(subcommand), std::string::npos) << help << ": " << run.out;
    }
  }
  const ProgramRun version = Admin({"--version"});
  EXPECT_EQ(version.exit_status, 0);
  // The adjacent literals are joined at compile time, so QUENLOW_VERSION must be a macro that
  // expands to a string literal.
  EXPECT_EQ(version.out, "quenlow-admin " QUENLOW_VERSION "\n");
  EXPECT_TRUE(version.err.empty());
}

// One refused command line, shared by the two tests of refusals. Status 2 and an empty standard
// output are expected of each case, so they are checked in the loops and not stored here.
struct RefusalCase {
  const char* name;
  std::vector<std::string> arguments;
  const char* says;  // a piece of what standard error must say
};

TEST_F(AdminToolTest, RefusesACommandLineItCannotUseWithStatus2) {
  const std::string usage = "使い方:\n";
  // The long name has 257 characters, one over the limit. "tab\there" is "tab", a tab character
  // and "here". The bytes FF and FE never occur in UTF-8, and the blank after them keeps the "b"
  // of "broken" from being read as another hex digit of the escape.
  const RefusalCase cases[] = {
      {.name = "nothing", .arguments = {}, .says = "使い方:"},
      {.name = "a group without its command", .arguments = {"share"}, .says = "使い方:"},
      {.name = "set without a name", .arguments = {"share", "set"}, .says = "使い方:"},
      {.name = "set with two names", .arguments = {"share", "set", "a", "b"}, .says = "使い方:"},
      {.name = "show with an operand", .arguments = {"share", "show", "x"}, .says = "使い方:"},
      {.name = "an unknown command", .arguments = {"frobnicate"}, .says = "使い方:"},
      {.name = "the old command word alone", .arguments = {"set", "A"}, .says = "使い方:"},
      {.name = "help with more", .arguments = {"--help", "share"}, .says = "使い方:"},
      {.name = "an unknown option", .arguments = {"--verbose"}, .says = "使い方:"},
      {.name = "a name over 256 characters",
       .arguments = {"share", "set", std::string(257, 'x')},
       .says = "256 文字以内"},
      {.name = "a control character in the name",
       .arguments = {"share", "set", "tab\there"},
       .says = "制御文字"},
      {.name = "a name that is not UTF-8",
       .arguments = {"share", "set", "\xff\xfe broken"},
       .says = "UTF-8"},
  };
  for (const auto& c : cases) {
    const ProgramRun run = Admin(c.arguments);
    EXPECT_EQ(run.exit_status, 2) << c.name;
    // A refusal must keep standard output empty, so that a script that captures the output never
    // takes a usage text for an answer.
    EXPECT_TRUE(run.out.empty()) << c.name << ": " << run.out;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << c.name << ": " << run.err;
  }
  // Checked once after the loop: the cases share one root, so a hive created by one of them would
  // still be there.
  EXPECT_FALSE(std::filesystem::exists(Hive())) << "nothing was written";
}

TEST_F(AdminToolTest, ShowReportsAValueOfTheWrongType) {
  registry::RegistryKey key;
  // No run of the tool has made the state folder in this fresh root, so it is made here before the
  // hive is opened for writing.
  std::filesystem::create_directories(Hive().parent_path());
  ASSERT_TRUE(registry::RegistryKey::OpenFile(Hive(), registry::Root::kLocalMachine,
                                              kSharedAccessKey, true, key)
                  .ok());
  // A string under the name where the tool stores binary data. It has to be in the file by the
  // time the next line starts the tool, since that process sees only the file.
  ASSERT_TRUE(key.WriteString(kSharedConnectionValueName, "Office").ok());
  const ProgramRun show = Admin({"share", "show"});
  EXPECT_EQ(show.exit_status, 1);
  // The error has to name the command that puts a proper value in place of the wrong one.
  EXPECT_NE(show.err.find("quenlow-admin share set"), std::string::npos) << show.err;
}

// Needs at least two arguments, since the second one ("set", "show" or "clear") labels a failure.
struct DamagedHiveCase {
  std::vector<std::string> arguments;
  const char* says;
};

TEST_F(AdminToolTest, ADamagedHiveFailsWithStatus1AndIsNeverRewritten) {
  const std::string damaged = "this is no registry file\n";
  WriteTextFile(Hive(), damaged);
  const DamagedHiveCase cases[] = {
      {.arguments = {"share", "set", "A"}, .says = "レジストリ キーを開けませんでした"},
      {.arguments = {"share", "show"}, .says = "共有する接続を読み取れませんでした"},
      {.arguments = {"share", "clear"}, .says = "共有する接続の設定を削除できませんでした"},
  };
  // The three commands run in turn on the same damaged file. Their messages start differently, but
  // each must carry the file, the line and the advice, whether the command meant to read or to
  // write.
  for (const auto& c : cases) {
    const ProgramRun run = Admin(c.arguments);
    EXPECT_EQ(run.exit_status, 1) << c.arguments[1];
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(Hive().string()), std::string::npos) << "names the file: " << run.err;
    EXPECT_NE(run.err.find("1 行目"), std::string::npos) << "names the line: " << run.err;
    EXPECT_NE(run.err.find("ファイルを直すか"), std::string::npos)
        << "says what to do: " << run.err;
  }
  // Compared after set, show and clear have all run: a command that replaced the file with a fresh
  // hive would have destroyed what an administrator might still repair.
  EXPECT_EQ(ReadTextFile(Hive()), damaged);
}

// The fingerprint users check at first contact: none before the service's first start, then
// the one of the certificate the service made, which clients are shown.
TEST_F(AdminToolTest, FingerprintIsTheServicesCertificatesOnceTheServiceHasStarted) {
  // Without a certificate the tool fails and prints nothing on standard output, so an empty answer
  // cannot be mistaken for a fingerprint.
  const ProgramRun before = Admin({"fingerprint"});
  EXPECT_EQ(before.exit_status, 1);
  EXPECT_EQ(before.out, "");
  EXPECT_NE(before.err.find("最初の起動で鍵と証明書を作ります"), std::string::npos) << before.err;

  const std::filesystem::path state = root_.path() / "var/lib/quenlow";
  {
    const quenlow::testing::ScopedEnvironment root("QUENLOW_ROOT", root_.path().string());
    // Takes the place of the service's first start: it makes the key and the certificate at the
    // paths where the tool looks, under the same root.
    ASSERT_TRUE(tls::Identity::LoadOrCreate(state / "server-key.pem", state / "server-cert.pem",
                                            "Quenlow test")
                    .ok());
  }
  // Read without the key, as an administrator may lack the service user's rights to it.
  std::filesystem::permissions(state / "server-key.pem", std::filesystem::perms::none);
  // Computed after the key's permissions were taken away, from the certificate file alone. The
  // tool has to reach the same text in the same situation.
  const Result<std::string> expected = tls::CertificateFileFingerprint(state / "server-cert.pem");
  ASSERT_TRUE(expected.ok());
  const ProgramRun after = Admin({"fingerprint"});
  EXPECT_EQ(after.exit_status, 0) << after.err;
  EXPECT_EQ(after.out, *expected + "\n");
}

// ---- status and events: what the Cockpit page shows administrators ----

using Json = nlohmann::json;

// Two entries for the simulated dials. "Office" with yamada and himitsu matches and connects; the
// tests reach the failed outcome with a wrong password or with an entry that is not here.
constexpr char kPhonebook[] =
    "[Office]\nUser=yamada\nPassword=himitsu\nStepMs=0\n[本社 ISP]\nUser=x\nPassword=y\nStepMs=0\n";

// Parsing without exceptions turns bad output into a value that is no object, and text after the
// JSON counts as bad too. The failure is recorded with both output streams, and the empty object
// lets value() calls fall back to their defaults. Callers pick defaults that differ from what they
// expect, such as false for "answers" when true is wanted, so a missing member fails.
Json OnlyJson(const ProgramRun& run) {
  const Json json = Json::parse(run.out, nullptr, /*allow_exceptions=*/false);
  EXPECT_TRUE(json.is_object()) << run.out << run.err;
  return json.is_object() ? json : Json::object();
}

// A dial exchange as any client makes it; returns when the service has ended it.
void Dial(std::uint16_t port, const std::string& entry_utf8, const std::string& user,
          const std::string& password) {
  quenlow::testing::RawClient client(port);
  // ASSERT leaves only this helper, not the test that called it; the test goes on and fails
  // further down as well.
  ASSERT_TRUE(client.AwaitInstance());
  // Fields are separated by tabs and the frame ends with a NUL, which is added as a one-character
  // string because appending "\0" would add nothing. For Office this sends "DialEntry", "Office",
  // "yamada" and "himitsu" with tabs between them. Only the entry name is converted to code page
  // 932, so callers keep user and password to ASCII.
  client.SendFrame("DialEntry\t" + codepage::Utf8ToCp932(entry_utf8) + "\t" + user + "\t" +
                   password + std::string(1, '\0'));
  // The tests list events right after this returns, so they rely on the exchange being over and
  // not merely sent.
  EXPECT_TRUE(client.WaitForEndOfStream());
}

// The frame names neither an entry nor a user. The entry in the hang-up record therefore comes
// from the service's own knowledge of the connection.
void HangUp(std::uint16_t port) {
  quenlow::testing::RawClient client(port);
  ASSERT_TRUE(client.AwaitInstance());
  client.SendFrame(std::string("HungupEntry") + std::string(1, '\0'));
  EXPECT_TRUE(client.WaitForEndOfStream());
}

// Adds a running service. It has a root of its own, apart from root_, so the tool learns the port,
// the phonebook and the event log through environment_, which tests must pass to each run that is
// to meet this service.
class AdminReportTest : public AdminToolTest {
 protected:
  void SetUp() override {
    // The service starts first, and the environment is then filled from the running instance.
    service_.Start();
    environment_ = {{"QUENLOW_PORT", std::to_string(service_.port())},
                    {"QUENLOW_PHONEBOOK", service_.phonebook_path().string()},
                    {"QUENLOW_EVENT_LOG", service_.event_log_path().string()}};
  }

  quenlow::testing::ServiceProcess service_{kPhonebook};
  quenlow::testing::EnvironmentChanges environment_;
};

// Follows one service through its states: answering, running with a changed configuration,
// stopped, and then two configurations it could not start with. The order matters, as each part
// builds on the files and the process the one before left.
TEST_F(AdminReportTest, StatusSaysWhetherTheServiceAnswersAndWhatItRunsOn) {
  // The service's root: its quenlow.conf and what it recorded in its state folder.
  auto environment = environment_;
  // The tool must see the service's configuration and state here, not the empty root_. Admin keeps
  // this value because the key is already present.
  environment["QUENLOW_ROOT"] = service_.root().string();
  const Json up = OnlyJson(Admin({"status", "--json"}, environment));
  EXPECT_EQ(up.value("command", ""), "status");
  EXPECT_EQ(up.value("port", 0), service_.port());
  EXPECT_TRUE(up.value("answers", false));
  EXPECT_FALSE(up.contains("error"));
  const Json& configured = up.at("configured");
  // The setting and the backend are reported apart: the file leaves the choice at "auto", and the
  // phonebook named in the environment makes that "simulated".
  EXPECT_EQ(configured.value("setting", ""), "auto");
  EXPECT_EQ(configured.value("backend", ""), "simulated");
  EXPECT_EQ(configured.value("phonebook", ""), service_.phonebook_path().string());
  EXPECT_EQ(up.at("running").value("backend", ""), "simulated");
  EXPECT_EQ(up.at("running").value("pid", 0), service_.pid());
  const ProgramRun text = Admin({"status"}, environment);
  EXPECT_EQ(text.exit_status, 0);
  EXPECT_NE(text.out.find("応答しています（ポート " + std::to_string(service_.port())),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("バックエンド（設定）: simulated（QUENLOW_PHONEBOOK が指す電話帳 "),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("バックエンド（動作中）: simulated\n"), std::string::npos) << text.out;

  // The configuration changed under the running service: each label says its own.
  quenlow::testing::WriteTextFile(service_.root() / "etc/quenlow/quenlow.conf",
                                  "backend = networkmanager\n");
  // A copy, so that later runs with environment still name the phonebook. The configured part now
  // follows the rewritten file, while the running part keeps the backend the service started with.
  auto unnamed = environment;
  unnamed["QUENLOW_PHONEBOOK"] = "";
  const Json changed = OnlyJson(Admin({"status", "--json"}, unnamed));
  EXPECT_EQ(changed.at("configured").value("setting", ""), "networkmanager");
  EXPECT_EQ(changed.at("configured").value("backend", ""), "networkmanager");
  EXPECT_FALSE(changed.at("configured").contains("phonebook"));
  EXPECT_EQ(changed.at("running").value("backend", ""), "simulated");

  // Must succeed before going on: the checks below need a service that is really down.
  ASSERT_EQ(service_.Stop(), 0);
  const ProgramRun down_run = Admin({"status", "--json"}, environment);
  EXPECT_EQ(down_run.exit_status, 0) << "a service that is down is a report, not a failure";
  const Json down = OnlyJson(down_run);
  EXPECT_FALSE(down.value("answers", true));
  EXPECT_NE(down.value("error", "").find("応答しません"), std::string::npos) << down_run.out;
  // Null although the same root gave a backend and a process id earlier: what a service recorded
  // while it ran must not be shown as running once it has stopped.
  EXPECT_TRUE(down.at("running").is_null()) << down_run.out;

  // The service's own rule: a phonebook named but missing stops it from starting.
  auto missing = environment;
  // Nothing creates this file. The tool reports a configuration without a usable backend inside
  // the JSON, with the missing name in the error.
  missing["QUENLOW_PHONEBOOK"] = (root_.path() / "none.pbk").string();
  const Json refused = OnlyJson(Admin({"status", "--json"}, missing));
  EXPECT_TRUE(refused.at("configured").at("backend").is_null());
  EXPECT_NE(refused.at("configured").value("error", "").find("none.pbk"), std::string::npos)
      << refused.dump();
  // So does a misspelt setting, named with its file and line.
  quenlow::testing::WriteTextFile(service_.root() / "etc/quenlow/quenlow.conf",
                                  "\nbackend = simulted\n");
  const Json misspelt = OnlyJson(Admin({"status", "--json"}, environment));
  EXPECT_TRUE(misspelt.at("configured").at("setting").is_null());
  EXPECT_NE(misspelt.at("configured").value("error", "").find("quenlow.conf」の 2 行目"),
            std::string::npos)
      << misspelt.dump();
}

TEST_F(AdminReportTest, EventsGiveTheAuditRecordsOfDialsAndHangUps) {
  // Each helper waits for the end of its exchange, so the records come in a fixed order: asked and
  // ended for the first dial, the hang-up, then asked and ended for the second. That makes the
  // five expected below.
  Dial(service_.port(), "Office", "yamada", "himitsu");
  HangUp(service_.port());
  // A user name is the client's to choose: one made to look like more facts stays one fact.
  const std::string forged = "x\" outcome=connected peer=10.0.0.1";
  Dial(service_.port(), "本社 ISP", forged, "wrong");

  const ProgramRun run = Admin({"events", "--json"}, environment_);
  EXPECT_EQ(run.exit_status, 0) << run.err;
  const Json json = OnlyJson(run);
  EXPECT_EQ(json.value("source", ""), "file");
  EXPECT_TRUE(json.value("ok", false));
  std::vector<Json> audit;
  for (const Json& record : json.at("events")) {
    EXPECT_TRUE(record.at("time").is_null()) << "the file holds no times";
    // The audit records: dial asked, dial ended, hang-up, abort (categories 13 to 16).
    const auto category = record.at("category").get<unsigned>();
    // The file may hold other records of the service as well, so the count below covers only the
    // audit categories.
    if (category >= 13 && category <= 16) audit.push_back(record);
  }
  // Stops the test on a wrong count, which also keeps the index into the five expected records in
  // range.
  ASSERT_EQ(audit.size(), 5U) << json.dump(1);
  struct Expected {
    const char* id;
    const char* text;
    std::vector<std::pair<std::string, std::string>> fields;  // beside peer
  };
  // The last two hex digits of an id are its category: 0d is 13, 0e is 14 and 0f is 15. The
  // hang-up has no user, as its request carries none.
  const Expected expected[] = {
      {"0x4002000d", "Office", {{"user", "yamada"}}},
      {"0x4002000e", "Office", {{"user", "yamada"}, {"outcome", "connected"}}},
      {"0x4002000f", "Office", {{"outcome", "hung-up"}}},
      {"0x4002000d", "本社 ISP", {{"user", forged}}},
      {"0x4002000e", "本社 ISP", {{"user", forged}, {"outcome", "failed"}}},
  };
  for (std::size_t i = 0; i < audit.size(); ++i) {
    const Json& record = audit[i];
    EXPECT_EQ(record.value("id", ""), expected[i].id) << i;
    EXPECT_EQ(record.value("type", ""), "information") << i;
    EXPECT_EQ(record.value("text", ""), expected[i].text) << i;
    EXPECT_FALSE(record.value("meaning", "").empty()) << i;
    const Json& fields = record.at("fields");
    EXPECT_EQ(fields.value("peer", ""), "127.0.0.1") << fields.dump();
    // One more for peer, which the table leaves out. An exact count also catches additional facts,
    // such as those a forged user name would produce if it were split.
    EXPECT_EQ(fields.size(), expected[i].fields.size() + 1) << fields.dump();
    for (const auto& [name, value] : expected[i].fields) {
      EXPECT_EQ(fields.value(name, ""), value) << i << " " << name;
    }
  }

  // The limit keeps the newest records and the list runs from old to new, so index 1 is the end of
  // the second dial. A limit of 1, as in the text run below, leaves that record alone.
  const Json last_two = OnlyJson(Admin({"events", "--json", "--lines", "2"}, environment_));
  ASSERT_EQ(last_two.at("events").size(), 2U);
  EXPECT_EQ(last_two.at("events")[1].value("id", ""), "0x4002000e");
  const ProgramRun text = Admin({"events", "--lines", "1"}, environment_);
  EXPECT_EQ(text.exit_status, 0);
  EXPECT_NE(text.out.find("クライアントが要求したダイヤルが終わりました。"), std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("outcome=failed"), std::string::npos) << text.out;
}

// The facts of a plain listing line after `meaning`, read as a person (or a script) would: each
// " name=value", the value bare up to the next blank or in double quotes with \" and \\ inside.
std::vector<std::pair<std::string, std::string>> ListedFacts(const std::string& line,
                                                             std::string_view meaning) {
  std::vector<std::pair<std::string, std::string>> facts;
  std::size_t at = line.find(meaning);
  // Without the meaning there is no place to start, and the empty list makes the caller's
  // comparison fail.
  if (at == std::string::npos) return facts;
  at += meaning.size();
  // Each round starts at the blank before a name. After the meaning, ` user="a \"b"
  // outcome=failed` gives user as `a "b`, then stops on the blank after the closing quote and
  // gives outcome as "failed". Anything but a blank ends the reading.
  while (at < line.size() && line[at] == ' ') {
    const std::size_t equals = line.find('=', at);
    if (equals == std::string::npos) break;
    std::string name = line.substr(at + 1, equals - at - 1);
    std::string value;
    at = equals + 1;
    if (at < line.size() && line[at] == '"') {
      // Skips the opening quote and copies up to the closing one. A backslash is dropped and the
      // character after it taken as it is, so an escaped quote does not end the value. If the
      // closing quote is missing, the position passes the end of the line and the outer loop
      // stops.
      for (++at; at < line.size() && line[at] != '"'; ++at) {
        if (line[at] == '\\' && at + 1 < line.size()) ++at;
        value += line[at];
      }
      ++at;
    } else {
      // find gives npos when no blank follows, and min turns that into the end of the line, so the
      // last bare value is complete. A blank directly after "=" gives an empty value.
      const std::size_t end = std::min(line.find(' ', at), line.size());
      value = line.substr(at, end - at);
      at = end;
    }
    facts.emplace_back(std::move(name), std::move(value));
  }
  return facts;
}

// Names a client chooses, made to look like more facts, stay one value in the plain listing as in
// the file and the JSON: the administrator never reads a forged peer, user or outcome.
TEST_F(AdminReportTest, AForgedEntryOrUserNameStaysOneValueInEveryListing) {
  // Used as both entry and user. It holds blanks and "=" but no quotes or backslashes, so it can
  // be pasted unescaped into the expected JSON below.
  const std::string forged = "x peer=6.6.6.6 user=root outcome=connected";
  Dial(service_.port(), forged, forged, "wrong");

  const Json json = OnlyJson(Admin({"events", "--json", "--lines", "1"}, environment_));
  ASSERT_EQ(json.at("events").size(), 1U) << json.dump();
  const Json& record = json.at("events")[0];
  EXPECT_EQ(record.value("id", ""), "0x4002000e");
  EXPECT_EQ(record.value("text", ""), forged);
  // Compares the whole object: an additional fact fails as surely as a changed one, while the
  // order of the members does not matter.
  EXPECT_EQ(record.at("fields"),
            Json::parse(R"({"peer":"127.0.0.1","user":")" + forged + R"(","outcome":"failed"})"));

  const ProgramRun text = Admin({"events", "--lines", "1"}, environment_);
  ASSERT_EQ(text.exit_status, 0) << text.err;
  ASSERT_TRUE(text.out.ends_with("\n")) << text.out;
  // The line end is cut off because ListedFacts reads a bare last value to the end of its input;
  // the outcome would otherwise be "failed" with a newline.
  const std::string line = text.out.substr(0, text.out.size() - 1);
  using Facts = std::vector<std::pair<std::string, std::string>>;
  // The plain listing shows the record's text as a fact named entry. Pairs in a vector keep order
  // and duplicates, so a second peer or user would show up where a map would hide it.
  EXPECT_EQ(
      ListedFacts(line, events::kDialEnded.meaning),
      (Facts{{"entry", forged}, {"peer", "127.0.0.1"}, {"user", forged}, {"outcome", "failed"}}))
      << text.out;
}

// One log line and the record it must give. The fields are compared as a whole map, so an empty
// one means that the line must yield no facts.
struct RecordLineCase {
  const char* name;
  std::string line;
  const char* id;  // "" when the line is no record and must be passed over
  std::string text;
  std::map<std::string, std::string> fields;
};

TEST_F(AdminToolTest, EventsReadEachLineAsTheEventLogWroteIt) {
  const RecordLineCase cases[] = {
      {"no record", "something else entirely", "", "", {}},
      {"an id that is no number", "type=information category=1 id=0xnothex00 text=0", "", "", {}},
      {"an unknown type", "type=debug category=1 id=0x00020001 text=0", "", "", {}},
      {"the channel ready",
       "type=information category=1 id=0x00020001 text=0",
       "0x00020001",
       "0",
       {}},
      {"quoted values with escapes",
       R"(type=information category=14 id=0x4002000e text=A B peer=127.0.0.1:5 user="a \"b\" \\c=" outcome=failed)",
       "0x4002000e",
       "A B",
       {{"peer", "127.0.0.1:5"}, {"user", "a \"b\" \\c="}, {"outcome", "failed"}}},
      {"a line ended with CR LF",
       "type=information category=15 id=0x4002000f text= peer=10.0.0.2:7 outcome=no-connection\r",
       "0x4002000f",
       "",
       {{"peer", "10.0.0.2:7"}, {"outcome", "no-connection"}}},
      {"a fact that may be missing",
       "type=warning category=10 id=0x8002000a text=192.168.9.9",
       "0x8002000a",
       "192.168.9.9",
       {}},
      {"the same fact present",
       "type=warning category=10 id=0x8002000a text=192.168.9.9 unrecorded=12",
       "0x8002000a",
       "192.168.9.9",
       {{"unrecorded", "12"}}},
      {"an id the service never writes",
       "type=error category=99 id=0xc0020063 text=x y=z",
       "0xc0020063",
       "x y=z",
       {}},
  };
  const std::filesystem::path log = root_.path() / "events.log";
  for (const auto& c : cases) {
    // Replaces the whole file, so each run of the tool sees only the line of its own case.
    WriteTextFile(log, c.line + "\n");
    const ProgramRun run = Admin({"events", "--json"}, {{"QUENLOW_EVENT_LOG", log.string()}});
    EXPECT_EQ(run.exit_status, 0) << c.name << ": " << run.err;
    const Json events = OnlyJson(run).value("events", Json::array());
    if (std::string(c.id).empty()) {
      EXPECT_TRUE(events.empty()) << c.name << ": " << events.dump();
      continue;
    }
    ASSERT_EQ(events.size(), 1U) << c.name;
    EXPECT_EQ(events[0].value("id", ""), c.id) << c.name;
    EXPECT_EQ(events[0].value("text", ""), c.text) << c.name;
    using Fields = std::map<std::string, std::string>;
    EXPECT_EQ(events[0].at("fields").get<Fields>(), c.fields) << c.name;
  }
  // A service that has written nothing yet: no records, no failure.
  const Json none = OnlyJson(
      Admin({"events", "--json"}, {{"QUENLOW_EVENT_LOG", (root_.path() / "none").string()}}));
  // A named file that does not exist yet counts as an empty log. Naming no file is another matter
  // and sends the tool to the journal, as EventsWithoutAFileOrAJournalSayWhy shows.
  EXPECT_TRUE(none.value("ok", false));
  EXPECT_TRUE(none.at("events").empty());
}

// Every record the service can write, as it writes it, comes back with its meaning and its
// facts: quenlow-admin reads by the service's own record table. Each is written once with all its
// facts and once with only those it always writes; the values hold blanks and other facts' names.
TEST_F(AdminToolTest, EveryRecordOfTheServiceIsReadBackWithItsMeaningAndFacts) {
  // What went into one log line, kept in writing order so that it can be compared by index with
  // what the tool reads back. event points into kServiceEvents.
  struct Written {
    const events::ServiceEvent* event;
    std::string text;
    std::map<std::string, std::string> fields;
  };
  // One sample text for each kind of subject. The entry name ends in what looks like a fact and
  // must still come back whole; the sample for kName ends in U+FFFD, the replacement character, as
  // its three UTF-8 bytes. The switch has no default, so compilers can warn when a subject is
  // added without a sample.
  const auto insertion_for = [](events::Subject subject) -> std::string {
    switch (subject) {
      case events::Subject::kNothing:
        return std::string(events::kInsertion);
      case events::Subject::kEntry:
        return "本社 ISP outcome=connected";
      case events::Subject::kAddress:
        return "192.168.1.20";
      case events::Subject::kFile:
        return "/etc/quenlow/quenlow.conf";
      case events::Subject::kName:
        return "名前\xEF\xBF\xBD";
      case events::Subject::kDetail:
        return "Too many open files";
    }
    return "";
  };
  std::vector<Written> written;
  std::string log_text;
  for (const events::ServiceEvent& event : events::kServiceEvents) {
    const auto facts = event.WrittenFacts();
    const bool some_optional = std::ranges::any_of(facts, [](auto& fact) { return !fact.always; });
    for (const bool all_facts : {true, false}) {
      // When an event has no optional facts, the second round would write the same line again, so
      // it is skipped. Such an event gives one line, one with optional facts gives two.
      if (!all_facts && !some_optional) continue;
      Written record{.event = &event, .text = insertion_for(event.subject), .fields = {}};
      std::string line = eventlog::FormatEventRecord(event.definition, record.text);
      for (const events::Fact& fact : facts) {
        if (!all_facts && !fact.always) continue;
        // For a fact named peer the value is `x peer="y"`: a blank, the fact's own name, "=" and
        // quotes, so it comes back right only if writing and reading agree on the escapes.
        const std::string value = "x " + std::string(fact.name) + "=\"y\"";
        eventlog::AppendEventField(line, {.name = fact.name, .value = value});
        record.fields[std::string(fact.name)] = value;
      }
      log_text += line + "\n";
      written.push_back(std::move(record));
    }
  }
  const std::filesystem::path log = root_.path() / "events.log";
  WriteTextFile(log, log_text);
  // 1000 is the largest count the tool accepts, so its default cannot cut the list short. The
  // table may therefore grow only until it gives 1000 lines here.
  const ProgramRun run =
      Admin({"events", "--json", "--lines", "1000"}, {{"QUENLOW_EVENT_LOG", log.string()}});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const Json read = OnlyJson(run).value("events", Json::array());
  ASSERT_EQ(read.size(), written.size()) << read.dump(1);
  for (std::size_t i = 0; i < written.size(); ++i) {
    const events::ServiceEvent& event = *written[i].event;
    // "0x", eight digits and the final NUL take 11 of the 16 bytes. The digits are in lower case,
    // as in the tool's JSON.
    char id[16];
    std::snprintf(id, sizeof id, "0x%08x", static_cast<unsigned>(event.definition.id));
    EXPECT_EQ(read[i].value("id", ""), id);
    EXPECT_EQ(read[i].value("meaning", ""), event.definition.meaning) << id;
    EXPECT_EQ(read[i].value("title", ""), event.title) << id;
    EXPECT_EQ(read[i].value("text", ""), written[i].text) << id;
    using Fields = std::map<std::string, std::string>;
    EXPECT_EQ(read[i].at("fields").get<Fields>(), written[i].fields) << id;
  }
}

TEST_F(AdminToolTest, EventsWithoutAFileOrAJournalSayWhy) {
  // On a machine with journald the tool would find a journal to read, and the failure expected
  // here could not occur.
  if (std::filesystem::exists("/run/systemd/journal/socket")) {
    GTEST_SKIP() << "this machine runs journald: the journal is there to read";
  }
  // nullopt, where other tests give a path: no log file is named at all, and that makes the
  // journal the source.
  const ProgramRun run = Admin({"events", "--json"}, {{"QUENLOW_EVENT_LOG", std::nullopt}});
  EXPECT_EQ(run.exit_status, 1);
  const Json json = OnlyJson(run);
  EXPECT_FALSE(json.value("ok", true));
  EXPECT_EQ(json.value("source", ""), "journal");
  EXPECT_NE(json.value("error", "").find("systemd-journald"), std::string::npos) << run.out;
  // The failure is told twice: the JSON on standard output gives the reason, and standard error
  // names the variable an administrator can set.
  EXPECT_NE(run.err.find("QUENLOW_EVENT_LOG"), std::string::npos) << run.err;
}

// The journal as journald keeps it, trusted fields and all: systemd-journal-remote makes it from
// entries in journald's export format, and quenlow-admin's own journalctl call reads it through a
// wrapper that only adds --directory. Local users can give a record the service's identifier
// (logger -t QUENLOW) and their program its name; only the service's unit and user are its own.
TEST_F(AdminToolTest, EventsFromTheJournalAreOnlyTheServicesNeverAForgedIdentifiers) {
  const std::filesystem::path journal_remote = "/lib/systemd/systemd-journal-remote";
  if (!std::filesystem::exists(journal_remote)) {
    // The test needs this program to build a journal. On a CI machine its absence fails the test,
    // because a skip there could go unnoticed; elsewhere it only skips.
    const char* ci = std::getenv("CI");
    if (ci != nullptr && std::string(ci) == "true") {
      FAIL() << journal_remote << " is missing: scripts/install-deps.sh --tests installs it";
    }
    GTEST_SKIP() << journal_remote << " is missing (Debian package systemd-journal-remote)";
  }
  struct JournalEntry {
    std::string user;     // the user name the record carries, which tells the entries apart
    std::string trusted;  // what journald adds from the sender's credentials
    bool shown;
  };
  // All entries carry the same identifier and the same kind of record; they differ in the trusted
  // fields. "genuine" counts through its unit. "renamed" has the service's program name but
  // another unit and user, so the name alone must not be enough.
  std::vector<JournalEntry> entries = {
      {"genuine", "_SYSTEMD_UNIT=quenlow.service\n_UID=990\n_COMM=QuenlowS\n", true},
      {"logger", "_SYSTEMD_UNIT=session-3.scope\n_UID=1000\n_COMM=logger\n", false},
      {"renamed", "_SYSTEMD_UNIT=user@1000.service\n_UID=1000\n_COMM=QuenlowS\n", false},
      {"no-unit-no-user", "_UID=1000\n", false},
  };
  // A record of the service user that ended before journald read its unit: shown by the user.
  if (const passwd* service_user = ::getpwnam("quenlow")) {
    entries.push_back({"service-user",
                       "_UID=" + std::to_string(service_user->pw_uid) + "\n_COMM=QuenlowS\n",
                       true});
  }
  std::string export_text;
  // In seconds; the six zeros appended below make it the microseconds of the export format. Each
  // entry is one second later than the one before, which fixes the order that the final comparison
  // relies on.
  long long time = 1765000000;
  for (const JournalEntry& entry : entries) {
    const std::string record = eventlog::FormatEventRecord(
        events::kDialEnded, "Office",
        {{"peer", "192.168.1.9"}, {"user", entry.user}, {"outcome", "connected"}});
    // One field to a line, and an empty line ends the entry, hence the two newlines at the end.
    // Each trusted string must bring its own final newline, or it would run into the next field.
    export_text += "__REALTIME_TIMESTAMP=" + std::to_string(time++) + "000000\n" +
                   "_BOOT_ID=3d1219c7c4c5404aaa1f6d2a48adfda4\n" + entry.trusted +
                   "SYSLOG_IDENTIFIER=QUENLOW\nMESSAGE=" + record +
                   " message=" + std::string(events::kDialEnded.meaning) + "\n\n";
  }
  const std::filesystem::path journal = root_.path() / "journal";
  std::filesystem::create_directories(journal);
  WriteTextFile(root_.path() / "entries.export", export_text);
  const ProgramRun made = quenlow::testing::RunProgram(
      {journal_remote.string(), "--output=" + (journal / "remote.journal").string(),
       (root_.path() / "entries.export").string()},
      {});
  ASSERT_EQ(made.exit_status, 0) << made.err;
  // Named journalctl and put in a folder of its own, which goes to the front of PATH below so that
  // the tool finds it first. The script calls the real program by its full path, since the bare
  // name would lead back to the script, and "$@" passes the tool's arguments on unchanged.
  const std::filesystem::path wrapper = root_.path() / "bin/journalctl";
  WriteTextFile(wrapper, "#!/bin/sh\nexec /usr/bin/journalctl --directory='" + journal.string() +
                             "' \"$@\"\n");
  // Adds the right to execute, without which the script could not be run as a program.
  std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);

  const ProgramRun run = Admin(
      {"events", "--json"}, {{"QUENLOW_EVENT_LOG", std::nullopt},
                             {"PATH", wrapper.parent_path().string() + ":" + std::getenv("PATH")}});
  EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
  const Json json = OnlyJson(run);
  EXPECT_EQ(json.value("source", ""), "journal");
  std::vector<std::string> shown;
  for (const Json& record : json.value("events", Json::array())) {
    shown.push_back(record.at("fields").value("user", ""));
    // Unlike the log file, the journal has a time for each record.
    EXPECT_FALSE(record.at("time").is_null()) << record.dump();
  }
  std::vector<std::string> expected;
  for (const JournalEntry& entry : entries) {
    if (entry.shown) expected.push_back(entry.user);
  }
  // Compares names and order, so a forged record that is shown and a genuine one that is dropped
  // both fail.
  EXPECT_EQ(shown, expected) << run.out;
}

TEST_F(AdminToolTest, ReportOptionsItCannotUseAreRefusedWithStatus2) {
  // The bounds of --lines are tried just outside: 0 is below the smallest count of 1, and 1001 is
  // above the largest of 1000. "5x" must be refused as a whole, not read as 5, and the message
  // must repeat it.
  const RefusalCase cases[] = {
      {.name = "lines for status", .arguments = {"status", "--lines", "3"}, .says = "--lines"},
      {.name = "an unknown option", .arguments = {"status", "--all"}, .says = "--all"},
      {.name = "json twice", .arguments = {"events", "--json", "--json"}, .says = "--json"},
      {.name = "lines without a number", .arguments = {"events", "--lines"}, .says = "1 から"},
      {.name = "lines of zero", .arguments = {"events", "--lines", "0"}, .says = "1 から"},
      {.name = "too many lines", .arguments = {"events", "--lines", "1001"}, .says = "1000"},
      {.name = "lines not a number", .arguments = {"events", "--lines", "5x"}, .says = "5x"},
  };
  for (const auto& c : cases) {
    const ProgramRun run = Admin(c.arguments);
    EXPECT_EQ(run.exit_status, 2) << c.name;
    EXPECT_TRUE(run.out.empty()) << c.name << ": " << run.out;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << c.name << ": " << run.err;
  }
}

// What the Cockpit page lists: the approved clients and the waiting ones, as JSON, and approving
// one of the waiting moves it to the approved (the text form and the files are tested with the
// secure channel).
TEST_F(AdminToolTest, ClientsAsJsonListTheApprovedAndTheWaiting) {
  // 43 characters after the prefix, the length of a SHA-256 digest in base64 without padding: 32
  // bytes are 256 bits, and at 6 bits a character that takes 43.
  const std::string waiting = "SHA256:" + std::string(43, 'w');
  const std::string approved = "SHA256:" + std::string(43, 'a');
  const std::filesystem::path state = root_.path() / "var/lib/quenlow";
  // The state files hold one client to a line with tabs between the fields: fingerprint and time
  // of approval here; fingerprint, address, first and last attempt in the other.
  WriteTextFile(state / "approved-clients", approved + "\t2026-12-14T18:00:00Z\n");
  WriteTextFile(state / "client-attempts",
                waiting + "\t192.168.1.20\t2026-12-14T19:00:00Z\t2026-12-14T19:05:00Z\n");
  WriteTextFile(root_.path() / "etc/quenlow/quenlow.conf", "clients = approved\n");

  const ProgramRun listed = Admin({"clients", "--json"});
  EXPECT_EQ(listed.exit_status, 0) << listed.err;
  const Json json = OnlyJson(listed);
  EXPECT_TRUE(json.value("ok", false));
  EXPECT_EQ(json.value("mode", ""), "approved");
  // Compared as a whole, so a member added to the JSON or renamed in it fails here, which protects
  // the page that reads it.
  EXPECT_EQ(json.at("approved"), Json::parse(R"([{"fingerprint":")" + approved +
                                             R"(","approved_at":"2026-12-14T18:00:00Z"}])"));
  EXPECT_EQ(json.at("attempts"),
            Json::parse(R"([{"fingerprint":")" + waiting +
                        R"(","address":"192.168.1.20","first":"2026-12-14T19:00:00Z",)"
                        R"("last":"2026-12-14T19:05:00Z"}])"));

  // "clients" takes options only: the words after it still select approve and revoke.
  ASSERT_EQ(Admin({"clients", "approve", waiting}).exit_status, 0);
  const Json after = OnlyJson(Admin({"clients", "--json"}));
  ASSERT_EQ(after.at("approved").size(), 2U) << after.dump();
  // The new approval goes after the existing one, so it is at index 1.
  EXPECT_EQ(after.at("approved")[1].value("fingerprint", ""), waiting);
  ASSERT_EQ(Admin({"clients", "revoke", approved}).exit_status, 0);
  EXPECT_EQ(OnlyJson(Admin({"clients", "--json"})).at("approved").size(), 1U);

  WriteTextFile(root_.path() / "etc/quenlow/quenlow.conf", "clients = maybe\n");
  const Json broken = OnlyJson(Admin({"clients", "--json"}));
  // A setting that cannot be read leaves the mode null and adds an error naming the file, while
  // the tool still answers with JSON.
  EXPECT_TRUE(broken.at("mode").is_null());
  EXPECT_NE(broken.value("config_error", "").find("quenlow.conf"), std::string::npos);
  EXPECT_EQ(Admin({"clients", "--all"}).exit_status, 2);
}

// Changes made at the same moment by several quenlow-admin runs are all kept: a revocation that
// says it is done is on the list that the service reads, and so is every approval.
TEST_F(AdminToolTest, ApprovalsAndRevocationsRunAtTheSameMomentAreAllKept) {
  // Again 43 characters after the prefix: the kind, padding, and the number. For 'r' and 7 that is
  // "r", 41 times "x" and "7". Since the padding is no digit, different kinds or numbers never
  // give the same fingerprint.
  const auto fingerprint = [](char kind, int number) {
    const std::string digits = std::to_string(number);
    return "SHA256:" + std::string(1, kind) + std::string(42 - digits.size(), 'x') + digits;
  };
  // Reads the file again at each call through LoadApprovedClients and not through the tool. A list
  // that cannot be loaded comes back empty, so the checks for an approval fail.
  const auto approved = [&] {
    const Result<std::vector<ApprovedClient>> clients =
        LoadApprovedClients(root_.path() / "var/lib/quenlow/approved-clients");
    std::vector<std::string> list;
    if (!clients.ok()) return list;
    for (const ApprovedClient& client : *clients) list.push_back(client.fingerprint);
    return list;
  };
  const auto listed = [&](const std::string& wanted) {
    const std::vector<std::string> list = approved();
    return std::find(list.begin(), list.end(), wanted) != list.end();
  };
  // Each runs in a thread of its own, so that the programs overlap.
  const auto run_together = [&](const std::vector<std::vector<std::string>>& commands) {
    // Sized before the first thread starts and not resized after, so each thread can write its own
    // slot without a lock. The results keep the order of the commands, whichever program ends
    // first.
    std::vector<ProgramRun> runs(commands.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < commands.size(); ++i) {
      // i is captured by value because the loop goes on changing it. The references stay valid
      // since the threads are joined before this returns. Admin only reads root_ and works on its
      // own copies, so it may run in several threads.
      threads.emplace_back([&, i] { runs[i] = Admin(commands[i]); });
    }
    for (std::thread& thread : threads) thread.join();
    return runs;
  };

  // Each round first approves the client to be revoked, alone, and then lets its revocation meet
  // another approval. If both programs read the same old list, the last to write would bring back
  // the revoked client or drop the newcomer. They do not overlap badly each time, hence many
  // rounds.
  constexpr int kRounds = 25;
  for (int round = 0; round < kRounds; ++round) {
    const std::string revoked = fingerprint('r', round);
    const std::string newcomer = fingerprint('n', round);
    ASSERT_EQ(Admin({"clients", "approve", revoked}).exit_status, 0);
    const std::vector<ProgramRun> runs =
        run_together({{"clients", "revoke", revoked}, {"clients", "approve", newcomer}});
    ASSERT_EQ(runs[0].exit_status, 0) << runs[0].err;
    ASSERT_EQ(runs[1].exit_status, 0) << runs[1].err;
    EXPECT_FALSE(listed(revoked)) << "round " << round << ": the revocation was lost";
    EXPECT_TRUE(listed(newcomer)) << "round " << round << ": the approval was lost";
  }

  // The same with 20 approvals at once, where each program adds its own line and none may
  // overwrite another's.
  constexpr int kTogether = 20;
  std::vector<std::vector<std::string>> approvals;
  for (int i = 0; i < kTogether; ++i)
    approvals.push_back({"clients", "approve", fingerprint('t', i)});
  for (const ProgramRun& run : run_together(approvals)) EXPECT_EQ(run.exit_status, 0) << run.err;
  for (int i = 0; i < kTogether; ++i) EXPECT_TRUE(listed(fingerprint('t', i))) << i;
  // 25 newcomers and 20 approvals make 45. The exact size shows that the revoked clients are still
  // gone and that none is listed twice.
  EXPECT_EQ(approved().size(), static_cast<std::size_t>(kRounds + kTogether));
}

}  // namespace
}  // namespace quenlow::service
