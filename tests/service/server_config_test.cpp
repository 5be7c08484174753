// quenlow.conf as the service reads it, the rate limit of the refusal records, and the facts a
// record carries after its insertion string.
#include "service/core/server_config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/eventlog/event_log.h"
#include "service/core/service_events.h"
#include "service/host/refused_peers.h"
#include "service/host/service_messages.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/service_process.h"
#include "tests/support/temp_dir.h"

namespace quenlow::service {
namespace {

// Ranges are compared as text, so a failed check prints addresses that can be read. The text has
// one form for each range: a single address shows its full prefix length.
std::vector<std::string> RangeTexts(const std::vector<pipe::AddressRange>& ranges) {
  std::vector<std::string> texts;
  texts.reserve(ranges.size());
  for (const auto& range : ranges) texts.push_back(range.ToString());
  return texts;
}

std::vector<std::string> AddressTexts(const std::vector<pipe::PeerAddress>& addresses) {
  std::vector<std::string> texts;
  texts.reserve(addresses.size());
  for (const auto& address : addresses) texts.push_back(address.ToString());
  return texts;
}

// An empty file and one with only comments and blank lines give the same defaults. An empty listen
// list stands for every address; it does not mean that nothing is listened on.
TEST(ServerConfig, WithoutSettingsTheLanIsServedOnEveryAddress) {
  for (const char* text : {"", "# nothing but comments\n; and this\n\n   \n"}) {
    const Result<ServerConfig> config = ParseServerConfig(text, "quenlow.conf");
    ASSERT_TRUE(config.ok()) << text;
    EXPECT_EQ(RangeTexts(config->served), RangeTexts(pipe::LanRanges()));
    EXPECT_TRUE(config->listen_addresses.empty());
    EXPECT_EQ(config->waiting_per_source, pipe::kMaxWaitingPerSource);
    EXPECT_EQ(config->clients, ClientsMode::kOpen);
    EXPECT_EQ(config->backend, std::nullopt) << "auto";
  }
}

// The text also varies its form: a CR before the first line break, blanks around names and values,
// and none around the equals sign. Repeated listen and allow lines add up in the order they are
// written, while the other settings may appear once.
TEST(ServerConfig, ReadsEverySetting) {
  const Result<ServerConfig> config = ParseServerConfig(
      "# the LAN side\r\n"
      "listen = 192.168.1.1\n"
      "listen=fd00::1\n"
      "  allow   =   192.168.1.0/24  \n"
      "allow = 2001:db8::7\n"
      "waiting_per_source = 3\n"
      "clients = approved\n"
      "backend = networkmanager\n",
      "quenlow.conf");
  ASSERT_TRUE(config.ok()) << static_cast<int>(config.error().code);
  EXPECT_EQ(AddressTexts(config->listen_addresses),
            (std::vector<std::string>{"192.168.1.1", "fd00::1"}));
  // The address without a prefix length becomes a range of one host, /128 for IPv6.
  EXPECT_EQ(RangeTexts(config->served),
            (std::vector<std::string>{"192.168.1.0/24", "2001:db8::7/128"}))
      << "the first allow line replaces the default";
  EXPECT_EQ(config->waiting_per_source, 3u);
  EXPECT_EQ(config->clients, ClientsMode::kApproved);
  EXPECT_EQ(config->backend, "networkmanager");
}

// Writing auto gives the same empty value as leaving the setting out, so code that reads the
// configuration has one case to handle and not two.
TEST(ServerConfig, TheBackendIsAutoOrAProvidersName) {
  const std::pair<const char*, std::optional<std::string_view>> cases[] = {
      {"backend = auto\n", std::nullopt},
      {"backend = simulated\n", "simulated"},
      {"backend=networkmanager\n", "networkmanager"},
  };
  for (const auto& [text, backend] : cases) {
    const Result<ServerConfig> config = ParseServerConfig(text, "quenlow.conf");
    ASSERT_TRUE(config.ok()) << text;
    EXPECT_EQ(config->backend, backend) << text;
  }
  // The refusal offers the values there are, clients' as well as backend's.
  const std::pair<const char*, const char*> offered[] = {
      {"backend = modem\n", "の backend の値が auto、simulated、networkmanager のどれでもない"},
      {"clients = all\n", "の clients の値が open、approved のどれでもない"},
  };
  for (const auto& [text, said] : offered) {
    const Result<ServerConfig> refused = ParseServerConfig(text, "quenlow.conf");
    ASSERT_FALSE(refused.ok()) << text;
    // The text is built from the error alone, so the list of valid values has to follow from the
    // setting the error names.
    EXPECT_NE(ConfigProblemText(refused.error(), ConfigUse::kStart).find(said), std::string::npos)
        << ConfigProblemText(refused.error(), ConfigUse::kStart);
  }
}

// `lan` puts its ranges in at its own place among the allow lines and leaves the earlier ones
// standing.
TEST(ServerConfig, LanAndAnyStandForTheirRanges) {
  const Result<ServerConfig> config =
      ParseServerConfig("allow = 203.0.113.0/24\nallow = lan\n", "quenlow.conf");
  ASSERT_TRUE(config.ok());
  std::vector<std::string> expected = {"203.0.113.0/24"};
  // Taken from LanRanges(), so a change to the LAN ranges does not have to be repeated here.
  for (const auto& text : RangeTexts(pipe::LanRanges())) expected.push_back(text);
  EXPECT_EQ(RangeTexts(config->served), expected);

  const Result<ServerConfig> open = ParseServerConfig("allow = any\n", "quenlow.conf");
  ASSERT_TRUE(open.ok());
  EXPECT_EQ(RangeTexts(open->served), RangeTexts(pipe::AllRanges()));
}

// One damaged text and the error it must give.
struct DamageCase {
  const char* name;
  const char* text;
  ErrorCode code;
  std::size_t line;
  // What the error is about depends on its kind. A bad address gives the value as written, while a
  // bad number, a bad choice or a repeated name gives the setting. It is empty where there is
  // nothing to name.
  const char* subject;
};

// A single bad line refuses the whole text, and no configuration with the remaining settings comes
// out of it. Repeating a setting is refused even with the same value, as the row with two equal
// shares shows.
TEST(ServerConfig, DamageIsReportedWithTheLineAndWhatIsWrong) {
  const DamageCase cases[] = {
      {"no equals", "allow 10.0.0.0/8\n", ErrorCode::kConfigLineNotUnderstood, 1, ""},
      {"no name", "\n= 10.0.0.0/8\n", ErrorCode::kConfigLineNotUnderstood, 2, ""},
      {"unknown name", "client = open\n", ErrorCode::kConfigUnknownName, 1, "client"},
      {"names are lower case", "Allow = lan\n", ErrorCode::kConfigUnknownName, 1, "Allow"},
      {"bad range", "allow = 10.0.0.0/40\n", ErrorCode::kConfigBadAddress, 1, "10.0.0.0/40"},
      {"empty allow", "allow =\n", ErrorCode::kConfigBadAddress, 1, ""},
      {"listen takes no range", "listen = 10.0.0.0/8\n", ErrorCode::kConfigBadAddress, 1,
       "10.0.0.0/8"},
      {"listen takes no name", "listen = lan\n", ErrorCode::kConfigBadAddress, 1, "lan"},
      {"listen takes no port", "listen = 10.0.0.1:4932\n", ErrorCode::kConfigBadAddress, 1,
       "10.0.0.1:4932"},
      {"share zero", "waiting_per_source = 0\n", ErrorCode::kConfigBadNumber, 1,
       "waiting_per_source"},
      {"share above the queue", "waiting_per_source = 65\n", ErrorCode::kConfigBadNumber, 1,
       "waiting_per_source"},
      {"share not a number", "waiting_per_source = eight\n", ErrorCode::kConfigBadNumber, 1,
       "waiting_per_source"},
      {"share negative", "waiting_per_source = -1\n", ErrorCode::kConfigBadNumber, 1,
       "waiting_per_source"},
      {"share twice", "waiting_per_source = 1\n# again\nwaiting_per_source = 1\n",
       ErrorCode::kConfigNameRepeated, 3, "waiting_per_source"},
      // A misspelt "approved" must not leave the channel open to every client.
      {"clients misspelt", "clients = aproved\n", ErrorCode::kConfigBadChoice, 1, "clients"},
      {"clients empty", "clients =\n", ErrorCode::kConfigBadChoice, 1, "clients"},
      {"clients twice", "clients = approved\nclients = open\n", ErrorCode::kConfigNameRepeated, 2,
       "clients"},
      // A misspelt backend must not fall back to auto, which may drive the real links.
      {"backend misspelt", "# dial\nbackend = simulted\n", ErrorCode::kConfigBadChoice, 2,
       "backend"},
      {"backend names are lower case", "backend = NetworkManager\n", ErrorCode::kConfigBadChoice, 1,
       "backend"},
      {"backend empty", "backend =\n", ErrorCode::kConfigBadChoice, 1, "backend"},
      {"backend twice", "backend = auto\nbackend = simulated\n", ErrorCode::kConfigNameRepeated, 2,
       "backend"},
  };
  for (const auto& c : cases) {
    const Result<ServerConfig> config = ParseServerConfig(c.text, "/etc/quenlow/quenlow.conf");
    ASSERT_FALSE(config.ok()) << c.name;
    // Compares the error as a whole, so a missing file name or a wrong line fails as surely as a
    // wrong code.
    EXPECT_EQ(config.error(),
              Error(c.code).InFile("/etc/quenlow/quenlow.conf").AtLine(c.line).About(c.subject))
        << c.name;
    // Said as one line that names the file and the line, for the start, a reload and a check.
    const std::pair<ConfigUse, std::string_view> uses[] = {
        {ConfigUse::kStart, "開始しませんでした"},
        {ConfigUse::kReload, "前の設定のまま"},
        {ConfigUse::kCheck, "QuenlowS --check-config"},
    };
    // The place of the damage reads the same in all three uses. Only the consequence differs: the
    // service did not start, it keeps its former settings, or a check was run.
    for (const auto& [use, consequence] : uses) {
      const std::string said = ConfigProblemText(config.error(), use);
      // A line break would split the message where it is written as one line.
      EXPECT_EQ(said.find('\n'), std::string::npos) << c.name;
      EXPECT_NE(said.find("設定ファイル /etc/quenlow/quenlow.conf の " + std::to_string(c.line) +
                          " 行目"),
                std::string::npos)
          << c.name << ": " << said;
      EXPECT_NE(said.find(consequence), std::string::npos) << said;
    }
  }
}

// The refusal of an unknown name offers every setting the parser knows, from its own table.
TEST(ServerConfig, AnUnknownNameIsAnsweredWithEverySettingThereIs) {
  const std::vector<std::string_view> names = ServerConfigSettingNames();
  // Fixes the order too, because the refusal text below lists the names in this same order.
  EXPECT_EQ(names, (std::vector<std::string_view>{"listen", "allow", "waiting_per_source",
                                                  "clients", "backend"}));
  const Result<ServerConfig> unknown = ParseServerConfig("backends = auto\n", "quenlow.conf");
  ASSERT_EQ(unknown.code(), ErrorCode::kConfigUnknownName);
  const std::string said = ConfigProblemText(unknown.error(), ConfigUse::kCheck);
  EXPECT_NE(said.find("listen、allow、waiting_per_source、clients、backend のどれかに"),
            std::string::npos)
      << said;
  // Ties the list of names to the parser: a name that is offered must also be recognized. The
  // value "?" may be refused for its own sake, so only the unknown-name error counts as a failure.
  for (const std::string_view name : names) {
    const Result<ServerConfig> known =
        ParseServerConfig(std::string(name) + " = ?\n", "quenlow.conf");
    EXPECT_NE(known.code(), ErrorCode::kConfigUnknownName) << name;
  }
}

// A missing file is no error and gives the same defaults as an empty one, so the service can start
// without any configuration. A file that is there but too large is refused.
TEST(ServerConfig, TheFileIsReadFromTheRootAndAMissingOneGivesTheDefaults) {
  quenlow::testing::TempDir root;
  const quenlow::testing::ScopedEnvironment variable("QUENLOW_ROOT", root.path().string());
  EXPECT_EQ(ServerConfigPath(), root.path() / "etc/quenlow/quenlow.conf");
  const Result<ServerConfig> missing = LoadServerConfig(ServerConfigPath());
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(RangeTexts(missing->served), RangeTexts(pipe::LanRanges()));

  quenlow::testing::WriteTextFile(ServerConfigPath(), "allow = 10.0.0.0/8\n");
  const Result<ServerConfig> read = LoadServerConfig(ServerConfigPath());
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(RangeTexts(read->served), std::vector<std::string>{"10.0.0.0/8"});

  // One byte over the limit, and all of it a single comment. The content would parse without
  // complaint, so nothing but the size can cause the refusal.
  quenlow::testing::WriteTextFile(ServerConfigPath(), std::string(kMaxServerConfigBytes + 1, '#'));
  EXPECT_EQ(LoadServerConfig(ServerConfigPath()).code(), ErrorCode::kFileTooLarge);
}

// ---- the refusal records -------------------------------------------------------------------

TEST(RefusedPeerRecords, AScanLeavesAFewRecordsAMinuteAndTheCountOfTheRest) {
  quenlow::testing::TempDir folder;
  const auto log_path = folder.path() / "events.log";
  const quenlow::testing::ScopedEnvironment variable("QUENLOW_EVENT_LOG", log_path.string());
  eventlog::EventLog event_log;
  auto now = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
  // The records take their time from the test's own variable, so a minute passes only where `now`
  // is moved and no real waiting is needed.
  RefusedPeerRecords records(event_log, [&now] { return now; });
  const pipe::PeerAddress scanner = *pipe::PeerAddress::Parse("203.0.113.9");

  // Of these refusals the first kRefusalRecordsPerMinute are written, and the other 25 are only
  // counted.
  for (std::size_t i = 0; i < kRefusalRecordsPerMinute + 25; ++i) records.Refused(scanner);
  now += kRefusalRecordWindow - std::chrono::seconds(1);
  records.Refused(scanner);  // still the same minute: counted only
  // Brings the time to exactly one full window after the first refusal, which already belongs to
  // the next minute.
  now += std::chrono::seconds(1);
  records.Refused(scanner);
  records.Refused(scanner);

  const std::string record = "type=warning category=10 id=0x8002000a text=203.0.113.9";
  std::vector<std::string> expected(kRefusalRecordsPerMinute, record);
  // The 25 beyond the budget and the one a second before the window ended make 26. The count goes
  // out with the first record of the new minute and starts again from zero, so the record after it
  // carries none.
  expected.push_back(record + " unrecorded=26");
  expected.push_back(record);
  std::vector<std::string> written;
  std::istringstream in(quenlow::testing::ReadTextFile(log_path));
  // Reads every line in order, so a record too many, too few or out of place fails the comparison.
  for (std::string line; std::getline(in, line);) written.push_back(line);
  EXPECT_EQ(written, expected);
}

// The secure channel's refusals: each kind its own record, the fingerprint as a fact of its own,
// and one budget with the filter's refusals, so that a flood of handshakes buries nothing else.
TEST(RefusedPeerRecords, ChannelRefusalsAreRecordedByKindAndShareTheBudget) {
  quenlow::testing::TempDir folder;
  const auto log_path = folder.path() / "events.log";
  const quenlow::testing::ScopedEnvironment variable("QUENLOW_EVENT_LOG", log_path.string());
  eventlog::EventLog event_log;
  auto now = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
  RefusedPeerRecords records(event_log, [&now] { return now; });
  const pipe::PeerAddress peer = *pipe::PeerAddress::Parse("192.168.1.20");
  // The form of a SHA-256 fingerprint in base64 without padding: 32 bytes give 43 characters.
  const std::string fingerprint = "SHA256:" + std::string(43, 'A');

  // Five channel refusals, each using up a part of the minute's budget. A stalled handshake and a
  // failed one share one kind of record, and a client refused without a fingerprint gets a record
  // without that fact.
  records.ChannelRefused(peer, pipe::ChannelRefusal::kPlainFromNetwork, {});
  records.ChannelRefused(peer, pipe::ChannelRefusal::kHandshakeStalled, {});
  records.ChannelRefused(peer, pipe::ChannelRefusal::kHandshakeFailed, {});
  records.ChannelRefused(peer, pipe::ChannelRefusal::kClientNotApproved, fingerprint);
  records.ChannelRefused(peer, pipe::ChannelRefusal::kClientNotApproved, {});
  // Starts at 5 for the refusals above, so the minute sees kRefusalRecordsPerMinute + 3 in all and
  // three of them go unrecorded.
  for (std::size_t i = 5; i < kRefusalRecordsPerMinute + 3; ++i) records.Refused(peer);
  now += kRefusalRecordWindow;
  records.ChannelRefused(peer, pipe::ChannelRefusal::kClientNotApproved, fingerprint);

  std::vector<std::string> expected = {
      "type=warning category=32 id=0x80020020 text=192.168.1.20",
      "type=warning category=33 id=0x80020021 text=192.168.1.20",
      "type=warning category=33 id=0x80020021 text=192.168.1.20",
      "type=warning category=34 id=0x80020022 text=192.168.1.20 fingerprint=" + fingerprint,
      "type=warning category=34 id=0x80020022 text=192.168.1.20",
  };
  // Only up to the budget: the last three of the filter's refusals leave no line.
  for (std::size_t i = 5; i < kRefusalRecordsPerMinute; ++i) {
    expected.push_back("type=warning category=10 id=0x8002000a text=192.168.1.20");
  }
  // The count of the unrecorded goes with whichever refusal comes first in the new minute, here
  // one of another kind than the three it counts. It stands after the record's own facts.
  expected.push_back("type=warning category=34 id=0x80020022 text=192.168.1.20 fingerprint=" +
                     fingerprint + " unrecorded=3");
  std::vector<std::string> written;
  std::istringstream in(quenlow::testing::ReadTextFile(log_path));
  for (std::string line; std::getline(in, line);) written.push_back(line);
  EXPECT_EQ(written, expected);
}

// ---- facts after the insertion string ------------------------------------------------------

struct FieldCase {
  // `written` below is the whole tail of the line, with the blank before the fact and its name.
  const char* name;
  std::string value;
  std::string written;
};

// Whoever reads a record splits it at blanks, so a value must not be able to pass for a second
// fact or a second line. A value with a blank is put in quotes, a quote or backslash inside gets a
// backslash before it, and an empty value is written as two quotes.
TEST(EventRecordFields, EachFactStaysOneWordOnOneLine) {
  // CR and LF each become U+FFFD, the bytes EF BF BD, and the value then needs no quotes. That
  // expected text is split into several literals because a hex escape takes in every hex digit
  // that follows: "\xBDb" would be read as one escape, not as a byte and the letter b.
  const FieldCase cases[] = {
      {"plain", "taro", " user=taro"},
      {"Japanese", "山田", " user=山田"},
      {"blank", "taro yamada", " user=\"taro yamada\""},
      {"looks like another fact", "x outcome=connected", " user=\"x outcome=connected\""},
      {"quote and backslash", "a\"b\\c", " user=\"a\\\"b\\\\c\""},
      {"line break", "a\nb\rc",
       " user=a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD"
       "c"},
      {"empty", "", " user=\"\""},
  };
  for (const auto& c : cases) {
    const std::string line =
        eventlog::FormatEventRecord(events::kDialRequested, "A", {{"user", c.value}});
    // The exact comparison also shows that the formatted record carries no line break of its own
    // at the end.
    EXPECT_EQ(line, "type=information category=13 id=0x4002000d text=A" + c.written) << c.name;
  }
}

}  // namespace
}  // namespace quenlow::service
