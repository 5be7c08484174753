// quenlow-admin run as an administrator would, on a machine hive in a root of its own.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "service/core/shared_connection.h"
#include "service/core/shared_connection_value.h"
#include "tests/support/child_process.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/service_process.h"
#include "tests/support/temp_dir.h"

namespace quenlow::service {
namespace {

using quenlow::testing::ProgramRun;
using quenlow::testing::ReadTextFile;
using quenlow::testing::WriteTextFile;

class AdminToolTest : public ::testing::Test {
 protected:
  ProgramRun Admin(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{QUENLOW_ADMIN_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return quenlow::testing::RunProgram(argv, {{"QUENLOW_ROOT", root_.path().string()}});
  }

  std::filesystem::path Hive() const { return root_.path() / "var/lib/quenlow/machine.reg"; }

  quenlow::testing::TempDir root_;
};

TEST_F(AdminToolTest, SetsShowsAndClearsWhatTheServiceReads) {
  const ProgramRun set = Admin({"share", "set", "会社の ISP"});
  EXPECT_EQ(set.exit_status, 0) << set.err;
  EXPECT_EQ(set.out, "共有する接続を「会社の ISP」に設定しました。\n");

  // The binary value in the machine hive, read the way the service reads it.
  registry::RegistryKey key;
  ASSERT_TRUE(registry::RegistryKey::OpenFile(Hive(), registry::Root::kLocalMachine,
                                              kSharedAccessKey, false, key)
                  .ok());
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(key.ReadBinary(kSharedConnectionValueName, bytes).ok());
  EXPECT_EQ(bytes, *EncodeSharedConnection(u"会社の ISP"));
  {
    const quenlow::testing::ScopedEnvironment root("QUENLOW_ROOT", root_.path().string());
    EXPECT_EQ(GetSharedConnectionName(), u"会社の ISP");
  }

  const ProgramRun show = Admin({"share", "show"});
  EXPECT_EQ(show.exit_status, 0);
  EXPECT_EQ(show.out, "会社の ISP\n");

  const ProgramRun clear = Admin({"share", "clear"});
  EXPECT_EQ(clear.exit_status, 0);
  EXPECT_EQ(clear.out, "共有する接続の設定を削除しました。\n");
  bool exists = true;
  ASSERT_TRUE(key.ValueExists(kSharedConnectionValueName, exists).ok());
  EXPECT_FALSE(exists);
  EXPECT_EQ(Admin({"share", "show"}).out, "共有する接続は設定されていません。\n");
  const ProgramRun clear_again = Admin({"share", "clear"});
  EXPECT_EQ(clear_again.exit_status, 0) << "clearing twice is fine";
  EXPECT_EQ(clear_again.out, "共有する接続は設定されていません。\n");
}

TEST_F(AdminToolTest, HelpAndVersionGoToStandardOutput) {
  for (const char* help : {"--help", "-h"}) {
    const ProgramRun run = Admin({help});
    EXPECT_EQ(run.exit_status, 0) << help;
    EXPECT_TRUE(run.err.empty()) << help;
    for (const char* subcommand : {"quenlow-admin share show", "quenlow-admin share set <",
                                   "quenlow-admin share clear", "quenlow-admin --version"}) {
      EXPECT_NE(run.out.find(subcommand), std::string::npos) << help << ": " << run.out;
    }
  }
  const ProgramRun version = Admin({"--version"});
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_EQ(version.out, "quenlow-admin " QUENLOW_VERSION "\n");
  EXPECT_TRUE(version.err.empty());
}

struct RefusalCase {
  const char* name;
  std::vector<std::string> arguments;
  const char* says;  // a piece of what standard error must say
};

TEST_F(AdminToolTest, RefusesACommandLineItCannotUseWithStatus2) {
  const std::string usage = "使い方:\n";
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
    EXPECT_TRUE(run.out.empty()) << c.name << ": " << run.out;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << c.name << ": " << run.err;
  }
  EXPECT_FALSE(std::filesystem::exists(Hive())) << "nothing was written";
}

TEST_F(AdminToolTest, ShowReportsAValueOfTheWrongType) {
  registry::RegistryKey key;
  std::filesystem::create_directories(Hive().parent_path());
  ASSERT_TRUE(registry::RegistryKey::OpenFile(Hive(), registry::Root::kLocalMachine,
                                              kSharedAccessKey, true, key)
                  .ok());
  ASSERT_TRUE(key.WriteString(kSharedConnectionValueName, "Office").ok());
  const ProgramRun show = Admin({"share", "show"});
  EXPECT_EQ(show.exit_status, 1);
  EXPECT_NE(show.err.find("quenlow-admin share set"), std::string::npos) << show.err;
}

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
  for (const auto& c : cases) {
    const ProgramRun run = Admin(c.arguments);
    EXPECT_EQ(run.exit_status, 1) << c.arguments[1];
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(Hive().string()), std::string::npos) << "names the file: " << run.err;
    EXPECT_NE(run.err.find("1 行目"), std::string::npos) << "names the line: " << run.err;
    EXPECT_NE(run.err.find("ファイルを直すか"), std::string::npos)
        << "says what to do: " << run.err;
  }
  EXPECT_EQ(ReadTextFile(Hive()), damaged);
}

}  // namespace
}  // namespace quenlow::service
