// quenlowctl as a script runs it, against the real QuenlowS on loopback: output, exit status and
// standard error of every subcommand, with and without --json.
#include <gtest/gtest.h>
#include <signal.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "common/codepage.h"
#include "platform/pipe/message_pipe.h"
#include "platform/ras/ras_api.h"
#include "platform/ras/ras_error_texts.h"
#include "tests/quenlowctl/ctl_process.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/service_process.h"
#include "tests/support/table_rows.h"
#include "tests/support/text_file.h"

namespace quenlow::ctl {
namespace {

// Rows are named by their `name` in test listings.
using ::quenlow::testing::PrintTo;

using namespace std::chrono_literals;
using quenlow::testing::ServiceProcess;
using quenlow::testing::WaitUntil;
using testing::CtlRunner;
using testing::ProgramRun;
using JsonValue = nlohmann::ordered_json;

// Passed to -s and also expected back as the "server" member; having no letters, it is unchanged
// by the upper-casing of typed names.
constexpr char kServer[] = "127.0.0.1";

// "Paced" takes long enough between its first and last message for a reader to see the first
// before the end; "Hold" keeps the service's single instance for a dozen seconds.
constexpr char kPhonebook[] =
    "[本社 ISP]\nUser=yamada\nPassword=himitsu\nStepMs=0\n"
    "[Office]\nStepMs=0\n"
    "[Paced]\nStepMs=400\nStates=0,1,2,3,4,8192\n"
    "[Hold]\nStepMs=1000\n";

// The first progress line of a dial. Tests that must act in the middle of a dial wait for this
// text.
constexpr char kFirstDialState[] = "通信ポートがオープンされようとしています";

// A final newline adds no empty last line: "a\nb\n" gives two lines. Blank lines in between are
// kept, and empty text gives no lines at all.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Each line of `text` parsed on its own; nothing when any line is not one JSON value or the last
// one does not end its line.
std::optional<std::vector<JsonValue>> ParseJsonLines(const std::string& text) {
  std::vector<JsonValue> values;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) return std::nullopt;
    JsonValue value =
        JsonValue::parse(text.substr(start, end - start), nullptr, /*allow_exceptions=*/false);
    // With exceptions turned off, a malformed line comes back as a discarded value and has to be
    // asked for.
    if (value.is_discarded()) return std::nullopt;
    values.push_back(std::move(value));
    start = end + 1;
  }
  return values;
}

// The member names of `object`, in the order written.
std::vector<std::string> Keys(const JsonValue& object) {
  std::vector<std::string> keys;
  // JsonValue is ordered_json, which keeps members as they stood in the text. Plain nlohmann::json
  // would sort them, and the tests that compare key order would then prove nothing.
  for (const auto& member : object.items()) keys.push_back(member.key());
  return keys;
}

// The only JSON object of `out`; fails the test when there is not exactly one.
JsonValue OnlyObject(const std::string& out) {
  const auto values = ParseJsonLines(out);
  EXPECT_TRUE(values.has_value()) << out;
  if (!values || values->size() != 1 || !values->front().is_object()) {
    ADD_FAILURE() << "not one JSON object: " << out;
    // The failure is already recorded; an empty object lets the caller carry on, and its member
    // lookups report what they miss instead of crashing.
    return JsonValue::object();
  }
  return values->front();
}

// A missing member or one of another type fails the test and reads as empty text, so the caller
// can go on to its remaining checks.
std::string StringMember(const JsonValue& object, const std::string& key) {
  const auto member = object.find(key);
  if (member == object.end() || !member->is_string()) {
    ADD_FAILURE() << "no string member " << key;
    return {};
  }
  return member->get<std::string>();
}

// Returns false when the member is missing, but the recorded failure means that an EXPECT_FALSE
// around the call cannot hide the absence.
bool BoolMember(const JsonValue& object, const std::string& key) {
  const auto member = object.find(key);
  if (member == object.end() || !member->is_boolean()) {
    ADD_FAILURE() << "no boolean member " << key;
    return false;
  }
  return member->get<bool>();
}

// Gives each test its own service with kPhonebook and its own client surroundings, so a connection
// made in one test is not seen in the next. Ctl puts the server in front of the arguments; tests
// that type another server or none call ctl_.Run directly.
class QuenlowctlServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Makes 本社 ISP the shared entry, which the listing marks with a star and the JSON output names
    // as "shared_entry". It is set before the service starts.
    service_.SetMachineHive(quenlow::testing::MachineHiveSharing(u"本社 ISP"));
    service_.Start();
    // Without this the runner would keep its own free port, where no service listens.
    ctl_.set_port(service_.port());
  }

  // quenlowctl with -s 127.0.0.1 in front of `arguments`.
  ProgramRun Ctl(std::vector<std::string> arguments, const std::string& input = {}) {
    // The server goes before the subcommand, while tests place --json on either side of it, so
    // both positions are exercised.
    arguments.insert(arguments.begin(), {"-s", kServer});
    return ctl_.Run(arguments, input);
  }

  ServiceProcess service_{kPhonebook};
  CtlRunner ctl_;
};

TEST_F(QuenlowctlServiceTest, ProbeFindsTheService) {
  // The plain run checks exit status and standard error; a second run with --json checks what is
  // reported.
  const ProgramRun r = Ctl({"probe"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const JsonValue json = OnlyObject(Ctl({"probe", "--json"}).out);
  EXPECT_TRUE(BoolMember(json, "ok"));
  EXPECT_EQ(StringMember(json, "command"), "probe");
}

TEST_F(QuenlowctlServiceTest, TypedServerNameIsUpperCasedLikeTheWindowsDo) {
  // Calls the runner directly because Ctl would add a server of its own. The name typed in lower
  // case must come back as LOCALHOST.
  const ProgramRun r = ctl_.Run({"--server", "localhost", "probe", "--json"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(StringMember(OnlyObject(r.out), "server"), "LOCALHOST");
}

TEST_F(QuenlowctlServiceTest, EntriesOnePerLineWithTheSharedOneMarked) {
  const ProgramRun r = Ctl({"entries"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  // Two columns come before each name, a star and a space or two spaces, and the order is that of
  // the phonebook.
  EXPECT_EQ(r.out, "* 本社 ISP\n  Office\n  Paced\n  Hold\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(QuenlowctlServiceTest, EntriesAsJson) {
  const ProgramRun r = Ctl({"entries", "--json"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  const JsonValue json = OnlyObject(r.out);
  EXPECT_TRUE(BoolMember(json, "ok"));
  EXPECT_EQ(StringMember(json, "shared_entry"), "本社 ISP");
  // Looked up with find because operator[] on a const object has undefined behaviour for a missing
  // key. The two assertions stop the test before the loop dereferences the iterator.
  const auto entries = json.find("entries");
  ASSERT_NE(entries, json.end());
  ASSERT_TRUE(entries->is_array());
  // Collecting names with their marks lets one comparison check the order, the number of entries
  // and that just one is shared.
  std::vector<std::pair<std::string, bool>> listed;
  for (const JsonValue& entry : *entries) {
    listed.emplace_back(StringMember(entry, "name"), BoolMember(entry, "shared"));
  }
  const std::vector<std::pair<std::string, bool>> expected{
      {"本社 ISP", true}, {"Office", false}, {"Paced", false}, {"Hold", false}};
  EXPECT_EQ(listed, expected);
}

// Four runs against one service, where each step relies on the one before: dial, see the
// connection, hang up, see it gone.
TEST_F(QuenlowctlServiceTest, PasswordOnStandardInputReachesTheService) {
  // The phonebook gives this entry the user yamada and the password himitsu, so a successful dial
  // shows that the typed line arrived without its newline.
  const ProgramRun dial =
      Ctl({"dial", "本社 ISP", "-u", "yamada", "--password-stdin"}, "himitsu\n");
  EXPECT_EQ(dial.exit_status, 0) << dial.err;
  EXPECT_EQ(dial.err, "");
  const std::vector<std::string> lines = Lines(dial.out);
  // Must stop the test when there are fewer than two lines, since size() - 2 is unsigned and would
  // wrap round to a huge index.
  ASSERT_GE(lines.size(), 2U) << dial.out;
  EXPECT_EQ(lines.front(), kFirstDialState);
  EXPECT_EQ(lines[lines.size() - 2], "正常に接続しました");
  EXPECT_EQ(lines.back(), "接続完了");

  const ProgramRun status = Ctl({"status", "本社 ISP"});
  EXPECT_EQ(status.exit_status, 0) << status.err;
  EXPECT_EQ(status.out, "接続しています\n");

  const ProgramRun hangup = Ctl({"hangup"});
  EXPECT_EQ(hangup.exit_status, 0) << hangup.err;
  EXPECT_EQ(hangup.out, "切断しました\n");

  const ProgramRun after = Ctl({"status", "本社 ISP"});
  // Status uses its exit code as the answer: 0 for connected, 1 for not connected. A script can
  // test it without reading the text.
  EXPECT_EQ(after.exit_status, 1);
  EXPECT_EQ(after.out, "切断しています\n");
  EXPECT_EQ(after.err, "") << "not being connected is no failure to report";
}

TEST_F(QuenlowctlServiceTest, WrongPasswordOnStandardInputFailsTheDial) {
  const ProgramRun r = Ctl({"dial", "本社 ISP", "-u", "yamada", "--password-stdin"}, "wrong\n");
  EXPECT_EQ(r.exit_status, 1);
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "接続失敗");
  // Takes the expected sentence from the table of RAS error texts instead of repeating it, and
  // converts it to UTF-8 to match the program's output.
  const std::string refused =
      codepage::Utf16ToUtf8(*ras::RasErrorText(ras::kErrorAuthenticationFailure));
  EXPECT_TRUE(Contains(r.out, refused)) << r.out;
  EXPECT_TRUE(Contains(r.err, "接続できませんでした")) << r.err;
  // A refused dial must leave no connection behind, which a separate status request confirms.
  EXPECT_EQ(Ctl({"status", "本社 ISP"}).out, "切断しています\n");
}

TEST_F(QuenlowctlServiceTest, PasswordOnTheCommandLineIsRefusedAndNothingIsDialed) {
  // Covers the long and short option, each with the password as a separate argument and joined to
  // it. All four must be refused as usage errors that point to --password-stdin.
  for (const std::vector<std::string>& form : std::vector<std::vector<std::string>>{
           {"--password", "himitsu"}, {"--password=himitsu"}, {"-p", "himitsu"}, {"-phimitsu"}}) {
    std::vector<std::string> arguments{"dial", "本社 ISP", "-u", "yamada"};
    arguments.insert(arguments.end(), form.begin(), form.end());
    const ProgramRun r = Ctl(arguments);
    EXPECT_EQ(r.exit_status, 2) << form.front();
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(Contains(r.err, "--password-stdin")) << r.err;
    // The message may name the option but must not repeat its value. With -phimitsu the two are
    // one argument, so echoing the argument whole would show the password.
    EXPECT_FALSE(Contains(r.err, "himitsu")) << r.err;
  }
  // These credentials would have connected, so a disconnected entry shows that none of the four
  // forms led to a dial.
  EXPECT_EQ(Ctl({"status", "本社 ISP"}).out, "切断しています\n");
}

TEST_F(QuenlowctlServiceTest, DialAsJsonIsOneLinePerMessageThenTheResult) {
  const ProgramRun r =
      Ctl({"--json", "dial", "本社 ISP", "-u", "yamada", "--password-stdin"}, "himitsu\n");
  EXPECT_EQ(r.exit_status, 0) << r.err;
  const auto values = ParseJsonLines(r.out);
  ASSERT_TRUE(values.has_value()) << r.out;
  ASSERT_GE(values->size(), 2U);
  // Visits everything but the last object, which is the result. Writing i + 1 on the left avoids
  // the unsigned wrap that size() - 1 has for an empty list.
  for (std::size_t i = 0; i + 1 < values->size(); ++i) {
    const JsonValue& progress = (*values)[i];
    // The key lists are compared whole, so a progress object that gained a "server" or "entry"
    // member would fail here.
    EXPECT_EQ(Keys(progress), (std::vector<std::string>{"command", "event", "text"}));
    EXPECT_EQ(StringMember(progress, "event"), "progress");
  }
  EXPECT_EQ(StringMember(values->front(), "text"), kFirstDialState);
  const JsonValue& result = values->back();
  EXPECT_EQ(StringMember(result, "command"), "dial");
  EXPECT_EQ(StringMember(result, "event"), "result");
  EXPECT_EQ(StringMember(result, "server"), kServer);
  EXPECT_EQ(StringMember(result, "entry"), "本社 ISP");
  EXPECT_TRUE(BoolMember(result, "ok"));
  EXPECT_TRUE(BoolMember(result, "connected"));
  EXPECT_EQ(StringMember(result, "result"), "接続完了");

  // Continues with the connection just dialed: status has to find it before hangup ends it.
  const JsonValue status = OnlyObject(Ctl({"status", "本社 ISP", "--json"}).out);
  EXPECT_EQ(StringMember(status, "status"), "接続しています");
  EXPECT_TRUE(BoolMember(status, "connected"));
  const JsonValue hangup = OnlyObject(Ctl({"hangup", "--json"}).out);
  EXPECT_EQ(StringMember(hangup, "reply"), "切断しました");
}

// Server, entry, user and password all come from the stored settings, so the runs below name
// nothing but the subcommand. The dial succeeds because the stored credentials match those in the
// phonebook.
TEST_F(QuenlowctlServiceTest, StoredSettingsAndProtectedPasswordAreUsedWhenNothingIsTyped) {
  testing::StoreClientSettings(ctl_.home(), {.server = kServer,
                                             .default_entry = "本社 ISP",
                                             .entry = "本社 ISP",
                                             .user = "yamada",
                                             .password = "himitsu"});
  const ProgramRun dial = ctl_.Run({"dial"});
  EXPECT_EQ(dial.exit_status, 0) << dial.err;
  EXPECT_EQ(Lines(dial.out).back(), "接続完了");
  const ProgramRun status = ctl_.Run({"status"});
  EXPECT_EQ(status.exit_status, 0) << status.err;
  EXPECT_EQ(status.out, "接続しています\n");
}

TEST_F(QuenlowctlServiceTest, DialPrintsEachProgressLineAsItArrives) {
  // Start leaves the program running, so its output can be looked at before it ends. Run would
  // return only the finished output and could not show when a line arrived.
  testing::CtlProcess dial = ctl_.Start({"-s", kServer, "dial", "Paced"});
  ASSERT_TRUE(WaitUntil([&] { return Contains(dial.OutputSoFar(), kFirstDialState); }, 30s));
  // The service still has four paced states to send: the line was not held back to the end.
  EXPECT_FALSE(Contains(dial.OutputSoFar(), "接続完了"));
  // The output collected at the end includes the lines already seen while waiting.
  const ProgramRun r = dial.Finish(60s);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(Lines(r.out).back(), "接続完了");
}

TEST_F(QuenlowctlServiceTest, DialWhileAnotherExchangeHoldsTheServiceIsBusy) {
  quenlow::testing::ScopedEnvironment port;
  // The pipe below is opened by the test process itself, which therefore needs the port in its own
  // environment; set_port on the runner concerns quenlowctl.
  port.Set("QUENLOW_PORT", std::to_string(service_.port()));
  std::unique_ptr<pipe::ClientPipe> holder;
  ASSERT_EQ(pipe::OpenPipeNoWait(service_.PipeName(), holder), 0);
  // A dial request written by hand: the entry, user and password follow the command, separated by
  // tabs, and a null ends it. User and password are empty here. It keeps the service occupied
  // while both runs below are made.
  ASSERT_EQ(holder->WriteMessage(std::string("DialEntry\tHold\t\t") + '\0'), 0);

  const ProgramRun r = Ctl({"dial", "Office"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(Contains(r.err, "やり取り")) << r.err;
  EXPECT_TRUE(Contains(r.err, "Win32 Error (16)")) << r.err;

  const ProgramRun json = Ctl({"dial", "Office", "--json"});
  EXPECT_EQ(json.exit_status, 1);
  const JsonValue result = OnlyObject(json.out);
  // A dial refused at the start writes a single object, the result, with no progress objects
  // before it.
  EXPECT_EQ(StringMember(result, "event"), "result");
  EXPECT_FALSE(BoolMember(result, "ok"));
  EXPECT_FALSE(BoolMember(result, "connected"));
  EXPECT_TRUE(Contains(StringMember(result, "error"), "Win32 Error (16)"));
  // Kept open until both runs are over, so that the second one meets the same busy service as the
  // first.
  holder->Close();
}

TEST_F(QuenlowctlServiceTest, ServiceGoneInTheMiddleOfADialIsAFailure) {
  testing::CtlProcess dial = ctl_.Start({"-s", kServer, "dial", "Hold"});
  // Waiting for the first state makes sure that the exchange is under way; killed earlier, the
  // service would give the different error of a failed connection.
  ASSERT_TRUE(WaitUntil([&] { return Contains(dial.OutputSoFar(), kFirstDialState); }, 30s));
  // SIGKILL cannot be caught, so the service has no chance to send a closing message.
  kill(service_.pid(), SIGKILL);
  const ProgramRun r = dial.Finish(60s);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_TRUE(Contains(r.err, "通信が切れました")) << r.err;
  // How the dial would have ended is unknown, so neither of the two final texts may appear.
  EXPECT_FALSE(Contains(r.out, "接続完了"));
  EXPECT_FALSE(Contains(r.out, "接続失敗"));
}

// The status text of each situation, and whether it counts as connected.
struct StatusCase {
  const char* name;
  // A section with Active=1 is connected from the start, which sets up a situation without
  // dialing.
  const char* phonebook;
  const char* entry;
  const char* status;
  // 0 where the situation counts as connected, otherwise 1. The expected "connected" member is
  // derived from it, so the two cannot disagree within a row.
  int exit_status;
};

class StatusTest : public ::testing::TestWithParam<StatusCase> {};

// A fresh service for each query: the service remembers the connection a status request found,
// and answers the next one from that handle with another text.
ProgramRun StatusFromAFreshService(const StatusCase& c, bool json) {
  ServiceProcess service(c.phonebook);
  // A is the shared entry in every row, so a connection on B is one that is not shared.
  service.SetMachineHive(quenlow::testing::MachineHiveSharing(u"A"));
  service.Start();
  CtlRunner ctl;
  ctl.set_port(service.port());
  std::vector<std::string> arguments{"-s", kServer, "status", c.entry};
  if (json) arguments.push_back("--json");
  return ctl.Run(arguments);
}

TEST_P(StatusTest, TextAndExitStatusFollowTheClassification) {
  // Each row is asked twice, plain and as JSON, and both answers must agree in text and exit
  // status.
  const StatusCase& c = GetParam();
  const ProgramRun plain = StatusFromAFreshService(c, /*json=*/false);
  EXPECT_EQ(plain.out, std::string(c.status) + "\n");
  EXPECT_EQ(plain.exit_status, c.exit_status);
  EXPECT_EQ(plain.err, "");

  const ProgramRun json = StatusFromAFreshService(c, /*json=*/true);
  EXPECT_EQ(json.exit_status, c.exit_status);
  const JsonValue result = OnlyObject(json.out);
  EXPECT_EQ(Keys(result),
            (std::vector<std::string>{"command", "server", "entry", "ok", "status", "connected"}));
  // "ok" says that the question was answered, so it is true even when nothing is connected and the
  // exit status is 1. "connected" carries the state.
  EXPECT_TRUE(BoolMember(result, "ok"));
  EXPECT_EQ(StringMember(result, "entry"), c.entry);
  EXPECT_EQ(StringMember(result, "status"), c.status);
  EXPECT_EQ(BoolMember(result, "connected"), c.exit_status == 0);
}

// The last two rows share one phonebook, with B active, and differ in the entry asked about.
// Asking for B counts as connected; asking for A reports another entry's connection and exits with
// 1.
INSTANTIATE_TEST_SUITE_P(Situations, StatusTest,
                         ::testing::Values(StatusCase{.name = "NothingConnected",
                                                      .phonebook = "[A]\n[B]\n",
                                                      .entry = "A",
                                                      .status = "切断しています",
                                                      .exit_status = 1},
                                           StatusCase{.name = "SharedEntryConnected",
                                                      .phonebook = "[A]\nActive=1\n[B]\n",
                                                      .entry = "A",
                                                      .status = "接続しています",
                                                      .exit_status = 0},
                                           StatusCase{
                                               .name = "ConnectedButNotShared",
                                               .phonebook = "[A]\n[B]\nActive=1\n",
                                               .entry = "B",
                                               .status = "接続していますが共有されていません",
                                               .exit_status = 0},
                                           StatusCase{.name = "OtherEntryConnected",
                                                      .phonebook = "[A]\n[B]\nActive=1\n",
                                                      .entry = "A",
                                                      .status = "他のエントリーが接続中です",
                                                      .exit_status = 1}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(QuenlowctlEnumerationTest, ServiceThatCannotListItsPhonebookIsAFailure) {
  std::string phonebook;
  // The bound is inclusive: Entry 0 to Entry 20 make 21 sections, a phonebook for which the
  // listing fails.
  for (int i = 0; i <= 20; ++i) phonebook += "[Entry " + std::to_string(i) + "]\n";
  ServiceProcess service(phonebook);
  service.Start();
  CtlRunner ctl;
  ctl.set_port(service.port());
  const ProgramRun r = ctl.Run({"-s", kServer, "entries"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(Contains(r.err, "一覧にできませんでした")) << r.err;
  const JsonValue json = OnlyObject(ctl.Run({"-s", kServer, "entries", "--json"}).out);
  // The failure is reported as an object with "ok" false, not as an empty list that a script could
  // take for an empty phonebook.
  EXPECT_FALSE(BoolMember(json, "ok"));
}

// A request has 243 bytes (Shift-JIS) for the names it carries. An entry whose name takes more is
// listed, marked, and refused before anything is sent with a sentence that says so, never taken
// for a failure of the service ("Message too long", a connection cut mid-dial).
TEST(QuenlowctlRequestRoomTest, AnEntryNameTooLongForARequestIsSaidAndNothingIsSent) {
  // The limit counts Shift-JIS bytes. In UTF-8 長 takes three bytes, which makes this name 244
  // bytes long, so a check made before the conversion would wrongly refuse it.
  const std::string fits = "長" + std::string(241, 'x');        // 2 + 241 = 243 bytes
  const std::string too_long = "長長" + std::string(240, 'x');  // 244 bytes
  // Ten bytes that overflow a request together with the longest name: 243 + 10 + 2 for the
  // password "pw" gives the 255 bytes named in the last refusal.
  const std::string user(10, 'u');
  ServiceProcess service("[Office]\nStepMs=0\n[" + fits + "]\nStepMs=0\n[" + too_long +
                         "]\nStepMs=0\n");
  service.Start();
  CtlRunner ctl;
  ctl.set_port(service.port());

  const JsonValue listed = OnlyObject(ctl.Run({"-s", kServer, "entries", "--json"}).out);
  std::vector<std::pair<std::string, bool>> marks;
  // If "entries" is missing, at() throws and the test fails, so an absent list cannot pass for an
  // empty one.
  for (const JsonValue& entry : listed.at("entries")) {
    marks.emplace_back(StringMember(entry, "name"), BoolMember(entry, "too_long"));
  }
  const std::vector<std::pair<std::string, bool>> expected{
      {"Office", false}, {fits, false}, {too_long, true}};
  EXPECT_EQ(marks, expected);

  // The name of exactly 243 bytes must still reach the service and be answered. The -- ends the
  // options, so what follows is read as the entry.
  const ProgramRun asked = ctl.Run({"-s", kServer, "status", "--json", "--", fits});
  EXPECT_EQ(StringMember(OnlyObject(asked.out), "status"), "切断しています") << asked.err;

  // One command that must be refused, with its standard input. `says` is the size that the message
  // has to give beside the limit of 243 bytes, and `name` appears only in failure output.
  struct Refusal {
    const char* name;
    std::vector<std::string> arguments;
    std::string input;
    const char* says;
  };
  const Refusal refusals[] = {
      {"status", {"status", "--", too_long}, "", "244 バイト"},
      {"dial", {"dial", "--", too_long}, "", "244 バイト"},
      {"dial with credentials that overflow",
       {"dial", "-u", user, "--password-stdin", "--", fits},
       "pw\n",
       "255 バイト"},
  };
  for (const Refusal& refusal : refusals) {
    std::vector<std::string> arguments{"-s", kServer, "--json"};
    arguments.insert(arguments.end(), refusal.arguments.begin(), refusal.arguments.end());
    const ProgramRun r = ctl.Run(arguments, refusal.input);
    EXPECT_EQ(r.exit_status, 2) << refusal.name << ": " << r.err;
    // Standard output stays empty although --json was given: these refusals are usage errors and
    // are written to standard error.
    EXPECT_EQ(r.out, "") << refusal.name;
    EXPECT_TRUE(Contains(r.err, refusal.says) && Contains(r.err, "243 バイト"))
        << refusal.name << ": " << r.err;
    EXPECT_FALSE(Contains(r.err, "pw")) << "the password is never shown: " << r.err;
  }
  // Nothing reached the service: no dial was asked for.
  EXPECT_FALSE(Contains(quenlow::testing::ReadTextFile(service.event_log_path()), "category=13"))
      << quenlow::testing::ReadTextFile(service.event_log_path());
}

// No service listens on the runner's own free port.
struct NoServerCase {
  const char* name;
  // The first argument is the subcommand, which the test also expects as the "command" member.
  std::vector<std::string> arguments;
};

class NoServerTest : public ::testing::TestWithParam<NoServerCase> {};

TEST_P(NoServerTest, EverySubcommandFailsAndSaysWhy) {
  // No port is set on this runner, and that is what makes the connection fail.
  CtlRunner ctl;
  std::vector<std::string> arguments{"-s", kServer};
  arguments.insert(arguments.end(), GetParam().arguments.begin(), GetParam().arguments.end());

  const ProgramRun plain = ctl.Run(arguments);
  EXPECT_EQ(plain.exit_status, 1);
  EXPECT_EQ(plain.out, "");
  EXPECT_TRUE(Contains(plain.err, "quenlowctl: サーバー「127.0.0.1」と通信できません"))
      << plain.err;
  // 111 is the Linux number for a refused connection; it is shown in the Win32 form, followed by
  // the system's own text.
  EXPECT_TRUE(Contains(plain.err, "Win32 Error (111) : Connection refused")) << plain.err;

  arguments.push_back("--json");
  // The same arguments with --json added at the end must give the same exit status, with the
  // reason now inside the object.
  const ProgramRun json = ctl.Run(arguments);
  EXPECT_EQ(json.exit_status, 1);
  const JsonValue result = OnlyObject(json.out);
  EXPECT_EQ(StringMember(result, "command"), GetParam().arguments.front());
  EXPECT_FALSE(BoolMember(result, "ok"));
  EXPECT_TRUE(Contains(StringMember(result, "error"), "Win32 Error (111)"));
  // The numeric "error_code" is checked for probe alone; for the other subcommands the number is
  // looked for in the error text.
  if (GetParam().arguments.front() == "probe") {
    const auto code = result.find("error_code");
    ASSERT_NE(code, result.end());
    EXPECT_EQ(*code, 111);
  }
}

INSTANTIATE_TEST_SUITE_P(Subcommands, NoServerTest,
                         ::testing::Values(NoServerCase{"probe", {"probe"}},
                                           NoServerCase{"entries", {"entries"}},
                                           NoServerCase{"status", {"status", "Office"}},
                                           NoServerCase{"dial", {"dial", "Office"}},
                                           NoServerCase{"hangup", {"hangup"}}),
                         [](const auto& row) { return std::string(row.param.name); });

// Mistakes on the command line: status 2, nothing on standard output, a message and the hint.
struct UsageCase {
  const char* name;
  std::vector<std::string> arguments;
  // Rows that leave this out run with empty standard input. It stands before message_part, and
  // designated initializers must follow that order.
  std::string input = {};
  std::string message_part;
};

class UsageErrorTest : public ::testing::TestWithParam<UsageCase> {};

TEST_P(UsageErrorTest, ExitsWithTwo) {
  CtlRunner ctl;
  // The arguments are passed as the row gives them, with no server added, so a row that needs one
  // brings its own -s. That is how NoServerAnywhere can leave it out.
  const ProgramRun r = ctl.Run(GetParam().arguments, GetParam().input);
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("quenlowctl: ")) << r.err;
  // Checks a telling part of the message, such as the rejected option or the one to use instead,
  // so the wording around it can change.
  EXPECT_TRUE(Contains(r.err, GetParam().message_part)) << r.err;
  // Working out what is missing wrote no settings file.
  EXPECT_FALSE(std::filesystem::exists(ctl.config_home()));
}

// EmptyStandardInput asks for a password on standard input and leaves `input` at its empty
// default. The last row's four bytes are U+1F600 in UTF-8, valid text for which code page 932 has
// no character.
INSTANTIATE_TEST_SUITE_P(
    Mistakes, UsageErrorTest,
    ::testing::Values(
        UsageCase{.name = "NoCommand", .arguments = {}, .message_part = "--help"},
        UsageCase{
            .name = "UnknownOption", .arguments = {"probe", "--bogus"}, .message_part = "--bogus"},
        UsageCase{.name = "PasswordOption",
                  .arguments = {"dial", "--password", "x"},
                  .message_part = "--password-stdin"},
        UsageCase{.name = "NoServerAnywhere", .arguments = {"probe"}, .message_part = "--server"},
        UsageCase{.name = "NoEntryAnywhere",
                  .arguments = {"-s", kServer, "status"},
                  .message_part = "quenlowctl entries"},
        UsageCase{.name = "EmptyStandardInput",
                  .arguments = {"-s", kServer, "dial", "Office", "--password-stdin"},
                  .message_part = "標準入力"},
        UsageCase{.name = "EntryCp932CannotHold",
                  .arguments = {"-s", kServer, "status", "A\xF0\x9F\x98\x80"},
                  .message_part = "シフト JIS"}),
    [](const auto& row) { return std::string(row.param.name); });

// Neither option needs a server or an entry, and the text goes to standard output with status 0,
// unlike the hint printed after a usage error.
TEST(QuenlowctlInformationTest, HelpAndVersionGoToStandardOutput) {
  CtlRunner ctl;
  const ProgramRun help = ctl.Run({"--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_TRUE(help.out.starts_with("使い方: quenlowctl")) << help.out;
  EXPECT_EQ(help.err, "");
  const ProgramRun version = ctl.Run({"--version"});
  EXPECT_EQ(version.exit_status, 0);
  // Compares the beginning only, because the version that follows changes from release to release.
  EXPECT_TRUE(version.out.starts_with("quenlowctl (Quenlow) ")) << version.out;
}

}  // namespace
}  // namespace quenlow::ctl
