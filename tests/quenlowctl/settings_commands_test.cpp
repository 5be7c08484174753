// quenlowctl stored and store: an entry's user name and password kept in the settings QuenlowC
// uses, written and read back by the program itself, and used by a dial against the real QuenlowS.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/quenlowctl/ctl_process.h"
#include "tests/support/service_process.h"

namespace quenlow::ctl {
namespace {

using quenlow::testing::ServiceProcess;
using testing::CtlRunner;
using testing::ProgramRun;
using Json = nlohmann::ordered_json;

constexpr char kEntry[] = "本社 ISP";
constexpr char kPhonebook[] = "[本社 ISP]\nUser=yamada\nPassword=himitsu\nStepMs=0\n";

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

Json OnlyJson(const ProgramRun& run) {
  const Json json = Json::parse(run.out, nullptr, /*allow_exceptions=*/false);
  EXPECT_TRUE(json.is_object()) << run.out << run.err;
  return json.is_object() ? json : Json::object();
}

class SettingsCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service_.Start();
    ctl_.set_port(service_.port());
  }

  // A dial with nothing typed: what `store` kept is all it has.
  ProgramRun DialWithStoredCredentials() { return ctl_.Run({"-s", "127.0.0.1", "dial", kEntry}); }
  std::filesystem::path KeyFile() const { return ctl_.data_home() / "quenlow" / "user.key"; }

  ServiceProcess service_{kPhonebook};
  CtlRunner ctl_;
};

TEST_F(SettingsCommandsTest, StoredCredentialsAreWhatTheNextDialSends) {
  const ProgramRun store =
      ctl_.Run({"store", kEntry, "-u", "yamada", "--password-stdin"}, "himitsu\n");
  EXPECT_EQ(store.exit_status, 0) << store.err;
  EXPECT_EQ(store.out, "エントリー「本社 ISP」のユーザー名とパスワードを保存しました。\n");
  EXPECT_EQ(store.err, "");

  const ProgramRun stored = ctl_.Run({"stored", kEntry, "--json"});
  EXPECT_EQ(stored.exit_status, 0) << stored.err;
  EXPECT_EQ(stored.out,
            "{\"command\":\"stored\",\"entry\":\"本社 ISP\",\"ok\":true,\"user\":\"yamada\","
            "\"password_stored\":true}\n");
  const ProgramRun text = ctl_.Run({"stored", kEntry});
  EXPECT_EQ(text.out, "ユーザー名: yamada\nパスワード: 保存されています\n");
  EXPECT_FALSE(Contains(stored.out + text.out + text.err, "himitsu")) << "never the password";

  const ProgramRun dial = DialWithStoredCredentials();
  EXPECT_EQ(dial.exit_status, 0) << dial.out << dial.err;
  EXPECT_TRUE(dial.out.ends_with("接続完了\n")) << dial.out;
}

// A value not given keeps the stored one: a user name alone leaves the password, and back.
TEST_F(SettingsCommandsTest, StoringOneValueKeepsTheOther) {
  ASSERT_EQ(
      ctl_.Run({"store", kEntry, "-u", "yamada", "--password-stdin"}, "himitsu\n").exit_status, 0);
  struct Step {
    std::vector<std::string> arguments;
    std::string input;
    std::string said;
    std::string user_after;
    bool dial_connects;
  };
  const Step steps[] = {
      {{"store", kEntry, "-u", "suzuki"}, "", "ユーザー名を保存しました", "suzuki", false},
      {{"store", kEntry, "--password-stdin"},
       "other\n",
       "パスワードを保存しました",
       "suzuki",
       false},
      {{"store", kEntry, "-u", "yamada"}, "", "ユーザー名を保存しました", "yamada", false},
      {{"store", kEntry, "--password-stdin"},
       "himitsu\n",
       "パスワードを保存しました",
       "yamada",
       true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.said + " " + step.user_after);
    const ProgramRun store = ctl_.Run(step.arguments, step.input);
    EXPECT_EQ(store.exit_status, 0) << store.err;
    EXPECT_TRUE(Contains(store.out, step.said)) << store.out;
    const Json stored = OnlyJson(ctl_.Run({"stored", kEntry, "--json"}));
    EXPECT_EQ(stored.value("user", ""), step.user_after);
    EXPECT_TRUE(stored.value("password_stored", false));
    const ProgramRun dial = DialWithStoredCredentials();
    EXPECT_EQ(dial.exit_status, step.dial_connects ? 0 : 1) << dial.out << dial.err;
    ctl_.Run({"-s", "127.0.0.1", "hangup"});
  }
}

TEST_F(SettingsCommandsTest, NothingStoredIsAnAnswerAndWritesNothing) {
  const ProgramRun stored = ctl_.Run({"stored", kEntry, "--json"});
  EXPECT_EQ(stored.exit_status, 0) << stored.err;
  const Json json = OnlyJson(stored);
  EXPECT_EQ(json.value("user", "?"), "");
  EXPECT_FALSE(json.value("password_stored", true));
  EXPECT_EQ(ctl_.Run({"stored", kEntry}).out, "ユーザー名: \nパスワード: 保存されていません\n");
  EXPECT_FALSE(std::filesystem::exists(ctl_.config_home())) << "reading wrote a settings file";
}

// With the key file gone the stored password cannot be opened: stored says so beside its answer,
// a user name alone cannot be stored over it (the password would be lost unseen), and storing
// both makes the entry usable again.
TEST_F(SettingsCommandsTest, UnreadableStoredPasswordIsSaidAndNeverSilentlyDropped) {
  ASSERT_EQ(
      ctl_.Run({"store", kEntry, "-u", "yamada", "--password-stdin"}, "himitsu\n").exit_status, 0);
  std::filesystem::remove(KeyFile());

  const ProgramRun stored = ctl_.Run({"stored", kEntry, "--json"});
  EXPECT_EQ(stored.exit_status, 0) << "the question was answered";
  const Json json = OnlyJson(stored);
  EXPECT_TRUE(json.value("password_stored", false));
  EXPECT_TRUE(Contains(json.value("password_error", ""), "読み取れません")) << stored.out;
  EXPECT_TRUE(Contains(stored.err, "保存し直して")) << stored.err;

  const ProgramRun user_only = ctl_.Run({"store", kEntry, "-u", "suzuki"});
  EXPECT_EQ(user_only.exit_status, 1);
  EXPECT_EQ(user_only.out, "");
  EXPECT_TRUE(Contains(user_only.err, "--password-stdin")) << user_only.err;
  EXPECT_EQ(OnlyJson(ctl_.Run({"stored", kEntry, "--json"})).value("user", ""), "yamada");

  const ProgramRun both =
      ctl_.Run({"store", kEntry, "-u", "yamada", "--password-stdin"}, "himitsu\n");
  EXPECT_EQ(both.exit_status, 0) << both.err;
  EXPECT_EQ(DialWithStoredCredentials().exit_status, 0);
}

// A FIFO in the key file's place holds neither `stored` nor a dial with the stored password: the
// key file is opened without waiting for a writer and refused as no regular file, well within the
// time limit, and the password is said to be unreadable.
TEST_F(SettingsCommandsTest, AFifoInPlaceOfTheKeyFileHoldsNoCommand) {
  ASSERT_EQ(
      ctl_.Run({"store", kEntry, "-u", "yamada", "--password-stdin"}, "himitsu\n").exit_status, 0);
  std::filesystem::remove(KeyFile());
  ASSERT_EQ(::mkfifo(KeyFile().c_str(), 0600), 0);
  struct Case {
    std::vector<std::string> arguments;
    int exit_status;
  };
  const std::vector<Case> cases = {
      {{"stored", kEntry}, 0},  // answered, with the password said to be unreadable
      {{"-s", "127.0.0.1", "--timeout", "5", "dial", kEntry}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0] + " " + c.arguments.back());
    testing::CtlProcess run = ctl_.Start(c.arguments);
    const std::optional<int> status = run.Wait(std::chrono::seconds(20));
    ASSERT_TRUE(status.has_value()) << "it waited on the FIFO";
    EXPECT_EQ(*status, c.exit_status);
  }
}

struct SettingsUsageCase {
  const char* name;
  std::vector<std::string> arguments;
  std::string input;
  const char* says;
};

TEST(SettingsCommandsUsageTest, WhatTheCommandsDoNotTakeIsAUsageError) {
  const SettingsUsageCase cases[] = {
      {"store with nothing to store", {"store", "Office"}, "", "--user"},
      {"stored with a user", {"stored", "Office", "-u", "x"}, "", "dial と store"},
      {"stored with a password", {"stored", "Office", "--password-stdin"}, "x\n", "dial と store"},
      {"store with a server", {"store", "Office", "-u", "x", "-s", "host"}, "", "--server"},
      {"stored with a time limit", {"stored", "Office", "--timeout", "5"}, "", "--timeout"},
      {"no entry and no default", {"stored"}, "", "エントリー"},
      {"a user Shift-JIS cannot hold",
       {"store", "Office", "-u", "\xF0\x9F\x98\x80"},
       "",
       "シフト JIS"},
      {"an empty password line", {"store", "Office", "--password-stdin"}, "", "標準入力"},
  };
  for (const auto& c : cases) {
    CtlRunner ctl;
    const ProgramRun run = ctl.Run(c.arguments, c.input);
    EXPECT_EQ(run.exit_status, 2) << c.name << ": " << run.err;
    EXPECT_EQ(run.out, "") << c.name;
    EXPECT_TRUE(Contains(run.err, c.says)) << c.name << ": " << run.err;
    EXPECT_FALSE(std::filesystem::exists(ctl.config_home())) << c.name << ": nothing written";
  }
}

}  // namespace
}  // namespace quenlow::ctl
