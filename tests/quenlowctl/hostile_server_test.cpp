// quenlowctl against servers that misbehave on purpose: it never hangs (every wait ends by the
// run's time limit), gives up on a dial that streams without end, and never lets a text from a
// server (or the settings) drive the terminal.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "common/codepage.h"
#include "common/protocol_texts.h"
#include "tests/quenlowctl/ctl_process.h"
#include "tests/quenlowctl/scripted_server.h"
#include "tests/support/table_rows.h"

namespace quenlow::ctl {
namespace {

using ::quenlow::testing::PrintTo;
using ::quenlow::testing::RowName;
using testing::CtlRunner;
using testing::ProgramRun;
using testing::ScriptedConnection;
using testing::ScriptedServer;
using JsonValue = nlohmann::ordered_json;

constexpr char kServer[] = "127.0.0.1";

std::string Message(std::string_view utf8) {
  std::string message = codepage::Utf8ToCp932(utf8);
  message.push_back('\0');
  return message;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The bytes a terminal would act on: C0 controls other than the line breaks quenlowctl writes
// itself, DEL, and C1 controls (raw or as UTF-8).
bool HasTerminalControls(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte < 0x20 && byte != '\n') || byte == 0x7F) return true;
    if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      return true;
    }
  }
  return false;
}

class HostileServerTest : public ::testing::Test {
 protected:
  ProgramRun Run(ScriptedServer& server, std::vector<std::string> arguments) {
    ctl_.set_port(server.port());
    arguments.insert(arguments.begin(), {"-s", kServer});
    // Far longer than any --timeout used here: a run that reaches it hung.
    return ctl_.Start(arguments).Finish(std::chrono::seconds(60));
  }
  CtlRunner ctl_;
};

// Every way a server can keep a client waiting ends at --timeout: exit status 1 and the ETIMEDOUT
// text, for each step the server stalls at.
struct StallCase {
  const char* name;
  ScriptedServer::Script script;
  std::vector<std::string> arguments;
  std::string says;
};

class StallTest : public HostileServerTest, public ::testing::WithParamInterface<StallCase> {};

TEST_P(StallTest, EndsAtTheTimeLimitWithTheTimeoutText) {
  ScriptedServer server(GetParam().script);
  std::vector<std::string> arguments = GetParam().arguments;
  arguments.insert(arguments.end(), {"--timeout", "1"});
  const ProgramRun plain = Run(server, arguments);
  EXPECT_EQ(plain.exit_status, 1) << plain.err;
  EXPECT_TRUE(Contains(plain.err, GetParam().says)) << plain.err;
  EXPECT_TRUE(Contains(plain.err, "Win32 Error (110) : Connection timed out")) << plain.err;

  arguments.push_back("--json");
  const ProgramRun json = Run(server, arguments);
  EXPECT_EQ(json.exit_status, 1) << json.err;
  const std::vector<std::string> lines = Lines(json.out);
  ASSERT_FALSE(lines.empty());
  const JsonValue result = JsonValue::parse(lines.back());
  EXPECT_FALSE(result["ok"].get<bool>());
  EXPECT_EQ(result["error"], "Win32 Error (110) : Connection timed out");
}

INSTANTIATE_TEST_SUITE_P(
    Servers, StallTest,
    ::testing::Values(StallCase{.name = "NoGrant",
                                .script = testing::scripts::NoGrant,
                                .arguments = {"probe"},
                                .says = "制限時間の 1 秒以内に終わりませんでした"},
                      StallCase{.name = "QueuedNeverGranted",
                                .script = testing::scripts::QueuedForever,
                                .arguments = {"status", "Office"},
                                .says = "制限時間の 1 秒以内に終わりませんでした"},
                      StallCase{.name = "GrantedNeverAnswered",
                                .script = testing::scripts::GrantedThenSilent,
                                .arguments = {"hangup"},
                                .says = "制限時間の 1 秒以内に終わりませんでした"},
                      StallCase{.name = "DialNeverAnswered",
                                .script = testing::scripts::GrantedThenSilent,
                                .arguments = {"dial", "Office"},
                                .says = "ダイヤルの結果が制限時間の 1 秒以内に届きませんでした"}),
    RowName<StallCase>);

// A dial that streams progress without end is given up after the most messages a dial sends:
// each printed as it came, then the reason; exit status 1, without waiting for the time limit.
TEST_F(HostileServerTest, DialThatStreamsWithoutEndIsGivenUp) {
  ScriptedServer server([&](ScriptedConnection& connection) {
    if (!connection.Send("G") || !connection.ReadFrame()) return;
    const std::string progress = Message("ポートを開いています");
    while (connection.SendFrame(progress)) {
    }
  });
  const ProgramRun r = Run(server, {"dial", "Office"});
  EXPECT_EQ(r.exit_status, 1) << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  EXPECT_EQ(lines.size(), 10000u);
  EXPECT_EQ(lines.back(), "ポートを開いています");
  EXPECT_TRUE(Contains(r.err, "10000 件を超えて")) << r.err;
  EXPECT_TRUE(Contains(r.err, "quenlowctl status")) << r.err;

  const ProgramRun json = Run(server, {"dial", "Office", "--json"});
  EXPECT_EQ(json.exit_status, 1) << json.err;
  const JsonValue result = JsonValue::parse(Lines(json.out).back());
  EXPECT_EQ(result["event"], "result");
  EXPECT_FALSE(result["ok"].get<bool>());
  EXPECT_TRUE(Contains(result["error"].get<std::string>(), "10000 件を超えて"));
}

// Texts a server sends, shown on a terminal: control characters are shown replaced, never
// written; --json carries them exactly, escaped.
struct HostileTextCase {
  const char* name;
  std::vector<std::string> arguments;
  std::vector<std::string> replies;  // frames after the grant and the request, CP932
  std::string shown;                 // a part of the plain output, replacements in place
};

class HostileTextTest : public HostileServerTest,
                        public ::testing::WithParamInterface<HostileTextCase> {};

TEST_P(HostileTextTest, ControlCharactersFromTheServerNeverReachTheTerminal) {
  const HostileTextCase& c = GetParam();
  ScriptedServer server([&](ScriptedConnection& connection) {
    if (!connection.Send("G") || !connection.ReadFrame()) return;
    for (const std::string& reply : c.replies) {
      if (!connection.SendFrame(reply)) return;
    }
  });
  const ProgramRun plain = Run(server, c.arguments);
  EXPECT_FALSE(HasTerminalControls(plain.out)) << plain.out;
  EXPECT_FALSE(HasTerminalControls(plain.err)) << plain.err;
  EXPECT_TRUE(Contains(plain.out + plain.err, c.shown)) << plain.out << plain.err;

  std::vector<std::string> arguments = c.arguments;
  arguments.push_back("--json");
  const ProgramRun json = Run(server, arguments);
  EXPECT_TRUE(Contains(json.out, "\\u001b")) << json.out;
  EXPECT_FALSE(HasTerminalControls(json.out)) << json.out;
}

const std::string kReplacement = "\xEF\xBF\xBD";

INSTANTIATE_TEST_SUITE_P(
    Texts, HostileTextTest,
    ::testing::Values(
        HostileTextCase{.name = "EntryNames",
                        .arguments = {"entries"},
                        .replies = {Message("A\x1b]0;owned\x07\r\n2\r\nA\x1b]0;owned\x07\r\n"
                                            "B\x1b[2J\x7f\r\n")},
                        .shown = "* A" + kReplacement + "]0;owned" + kReplacement},
        HostileTextCase{.name = "StatusText",
                        .arguments = {"status", "Office"},
                        .replies = {Message("切断しています\x1b[1A\x1b[2K")},
                        .shown = "切断しています" + kReplacement + "[1A"},
        HostileTextCase{
            .name = "DialProgressAndResult",
            .arguments = {"dial", "Office"},
            .replies = {Message("\x1b[2J\x1b[H接続完了\tだと思わせる"), Message("接続失敗")},
            .shown = kReplacement + "[2J" + kReplacement + "[H接続完了" + kReplacement +
                     "だと思わせる\n接続失敗\n"},
        HostileTextCase{.name = "HangupReply",
                        .arguments = {"hangup"},
                        .replies = {Message("\x1b]2;title\x1b\\切断しました")},
                        .shown = kReplacement + "]2;title" + kReplacement + "\\切断しました"}),
    RowName<HostileTextCase>);

// A server name the user stored with control characters in it is echoed in the failure message
// replaced as well.
TEST_F(HostileServerTest, ControlCharactersInStoredSettingsAreShownReplaced) {
  testing::StoreClientSettings(ctl_.home(), {.server = "GW\x1b[31m.invalid"});
  const ProgramRun r = ctl_.Run({"probe"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_FALSE(HasTerminalControls(r.err)) << r.err;
  EXPECT_TRUE(Contains(r.err, "GW" + kReplacement + "[31m.invalid")) << r.err;
}

}  // namespace
}  // namespace quenlow::ctl
