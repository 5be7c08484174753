// Reading the command line: options in any order, the operand, and every way it is refused.
#include "client/ctl/command_line.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "tests/support/table_rows.h"

namespace quenlow::ctl {
namespace {

// Rows are named by their `name` in test listings.
using ::quenlow::testing::PrintTo;

using Action = ParsedCommandLine::Action;

// One accepted command line and the whole command it must give. Fields a row leaves out default to
// "not given" and are compared too, so an option that spills over into another field fails the
// row.
struct AcceptedCase {
  const char* name;
  std::vector<std::string> arguments;
  Subcommand subcommand;
  std::optional<std::string> server = std::nullopt;
  // Optional so that "not given" and "given but empty" stay apart: `--user=` must give an empty
  // string, while leaving the option out must give nothing.
  std::optional<std::string> user = std::nullopt;
  std::optional<std::string> entry = std::nullopt;
  bool json = false;
  bool password_stdin = false;
  std::optional<std::chrono::seconds> timeout = std::nullopt;
};

class AcceptedCommandLineTest : public ::testing::TestWithParam<AcceptedCase> {};

TEST_P(AcceptedCommandLineTest, GivesTheCommand) {
  const AcceptedCase& c = GetParam();
  const ParsedCommandLine parsed = ParseCommandLine(c.arguments);
  // The fields below are worth comparing only for a command that is to be run, so a refusal stops
  // here and prints the parser's reason.
  ASSERT_EQ(parsed.action, Action::kRun) << parsed.usage_error;
  EXPECT_EQ(parsed.command.subcommand, c.subcommand);
  EXPECT_EQ(parsed.command.server, c.server);
  EXPECT_EQ(parsed.command.user, c.user);
  EXPECT_EQ(parsed.command.entry, c.entry);
  EXPECT_EQ(parsed.command.json, c.json);
  EXPECT_EQ(parsed.command.password_stdin, c.password_stdin);
  // Compares optionals, so a row without a timeout also proves that the parser reports none and
  // doesn't fill in a default of its own.
  EXPECT_EQ(parsed.command.timeout, c.timeout);
}

// Options may stand before or after the command, with their value attached (`--server=gw`,
// `-uyamada`) or as the next argument. An option that needs a value takes the next argument even
// if it starts with a dash, so `--server -gw` names the server "-gw". After `--` nothing is an
// option any more, which is how an entry called "-odd-entry" can be dialled. The longest timeout,
// 86400 seconds, is 24 * 60 * 60, exactly one day, and is itself still accepted.
INSTANTIATE_TEST_SUITE_P(
    Forms, AcceptedCommandLineTest,
    ::testing::Values(
        AcceptedCase{
            .name = "CommandAlone", .arguments = {"probe"}, .subcommand = Subcommand::kProbe},
        AcceptedCase{.name = "OptionsAfterTheCommand",
                     .arguments = {"status", "-s", "gw", "--json", "Office"},
                     .subcommand = Subcommand::kStatus,
                     .server = "gw",
                     .entry = "Office",
                     .json = true},
        AcceptedCase{
            .name = "AttachedValues",
            .arguments = {"--server=gw", "-uyamada", "dial", "本社 ISP", "--password-stdin"},
            .subcommand = Subcommand::kDial,
            .server = "gw",
            .user = "yamada",
            .entry = "本社 ISP",
            .password_stdin = true},
        AcceptedCase{.name = "SeparateValues",
                     .arguments = {"-s", "gw", "--user", "taro", "dial"},
                     .subcommand = Subcommand::kDial,
                     .server = "gw",
                     .user = "taro"},
        AcceptedCase{.name = "ValueThatLooksLikeAnOption",
                     .arguments = {"--server", "-gw", "entries"},
                     .subcommand = Subcommand::kEntries,
                     .server = "-gw"},
        AcceptedCase{.name = "DoubleDashEndsOptions",
                     .arguments = {"dial", "--", "-odd-entry"},
                     .subcommand = Subcommand::kDial,
                     .entry = "-odd-entry"},
        AcceptedCase{.name = "EmptyUserNameIsAllowed",
                     .arguments = {"dial", "--user="},
                     .subcommand = Subcommand::kDial,
                     .user = ""},
        AcceptedCase{.name = "Hangup", .arguments = {"hangup"}, .subcommand = Subcommand::kHangup},
        AcceptedCase{.name = "Timeout",
                     .arguments = {"--timeout", "5", "probe"},
                     .subcommand = Subcommand::kProbe,
                     .timeout = std::chrono::seconds(5)},
        AcceptedCase{.name = "LongestTimeoutAttached",
                     .arguments = {"dial", "--timeout=86400"},
                     .subcommand = Subcommand::kDial,
                     .timeout = std::chrono::seconds(86400)}),
    [](const auto& row) { return std::string(row.param.name); });

// One refused command line. The arguments leave out the program name, so the empty list in
// NoCommand stands for a call with nothing after it.
struct RefusedCase {
  const char* name;
  std::vector<std::string> arguments;
  // Only a part, so the wording around it can change freely. The Japanese parts are compared byte
  // by byte, so this file and the parser have to use the same encoding.
  std::string message_part;  // what the message must say
};

class RefusedCommandLineTest : public ::testing::TestWithParam<RefusedCase> {};

// Checks two things for each row: the message names the cause, and it doesn't contain "himitsu",
// the password used in the rows below. The second check matters most where a message might quote
// the offending argument, as `--password=himitsu` and `-phimitsu` carry the password within it.
TEST_P(RefusedCommandLineTest, IsAUsageErrorThatSaysWhy) {
  const RefusedCase& c = GetParam();
  const ParsedCommandLine parsed = ParseCommandLine(c.arguments);
  ASSERT_EQ(parsed.action, Action::kUsageError);
  EXPECT_NE(parsed.usage_error.find(c.message_part), std::string::npos) << parsed.usage_error;
  // A password typed on the command line is never repeated back.
  EXPECT_EQ(parsed.usage_error.find("himitsu"), std::string::npos) << parsed.usage_error;
}

// A refused password option has to point the user to the option that is accepted instead.
const std::string kPasswordAdvice = "--password-stdin";

// Passwords are refused in every spelling tried here, and ahead of help: `-hphimitsu` is -h
// followed by -p with its value attached, and it must give the advice, not the help text. Other
// options are named in their message when unknown. An empty server or entry is refused, unlike an
// empty user name. For the timeout, 0 and 86401 lie just outside the range of 1 to 86400, the
// 20-digit number is too large for 64 bits, and "-1" is taken as the option's value and refused
// for its range, not as an unknown option.
INSTANTIATE_TEST_SUITE_P(
    Errors, RefusedCommandLineTest,
    ::testing::Values(
        RefusedCase{.name = "NoCommand", .arguments = {}, .message_part = "コマンドを指定"},
        RefusedCase{
            .name = "OnlyOptions", .arguments = {"--json"}, .message_part = "コマンドを指定"},
        RefusedCase{.name = "UnknownCommand", .arguments = {"connect"}, .message_part = "connect"},
        RefusedCase{.name = "UnknownLongOption",
                    .arguments = {"probe", "--verbose"},
                    .message_part = "--verbose"},
        RefusedCase{
            .name = "UnknownShortOption", .arguments = {"-x", "probe"}, .message_part = "-x"},
        RefusedCase{.name = "PasswordOption",
                    .arguments = {"dial", "--password", "himitsu"},
                    .message_part = kPasswordAdvice},
        RefusedCase{.name = "PasswordOptionWithValue",
                    .arguments = {"dial", "--password=himitsu"},
                    .message_part = kPasswordAdvice},
        RefusedCase{.name = "ShortPasswordOption",
                    .arguments = {"dial", "-p", "himitsu"},
                    .message_part = kPasswordAdvice},
        RefusedCase{.name = "ShortPasswordOptionAttached",
                    .arguments = {"dial", "-phimitsu"},
                    .message_part = kPasswordAdvice},
        RefusedCase{.name = "PasswordInsideAShortCluster",
                    .arguments = {"dial", "-hphimitsu"},
                    .message_part = kPasswordAdvice},
        RefusedCase{.name = "PasswdSpelling",
                    .arguments = {"dial", "--passwd", "himitsu"},
                    .message_part = kPasswordAdvice},
        RefusedCase{.name = "PasswordEvenBesideHelp",
                    .arguments = {"--password", "himitsu", "--help"},
                    .message_part = kPasswordAdvice},
        RefusedCase{.name = "OperandToACommandWithout",
                    .arguments = {"probe", "extra"},
                    .message_part = "extra"},
        RefusedCase{
            .name = "TwoEntries", .arguments = {"status", "A", "B"}, .message_part = "1 つ"},
        RefusedCase{.name = "UserOutsideDial",
                    .arguments = {"entries", "--user", "u"},
                    .message_part = "--user は dial"},
        RefusedCase{.name = "PasswordStdinOutsideDial",
                    .arguments = {"status", "--password-stdin"},
                    .message_part = "--password-stdin は dial"},
        RefusedCase{
            .name = "MissingValue", .arguments = {"probe", "-s"}, .message_part = "値が必要"},
        RefusedCase{.name = "MissingLongValue",
                    .arguments = {"probe", "--server"},
                    .message_part = "値が必要"},
        RefusedCase{.name = "ValueOnAFlag",
                    .arguments = {"probe", "--json=yes"},
                    .message_part = "値を取りません"},
        RefusedCase{.name = "EmptyServer",
                    .arguments = {"probe", "--server="},
                    .message_part = "サーバー名が空"},
        RefusedCase{.name = "EmptyEntry", .arguments = {"status", ""}, .message_part = "空"},
        RefusedCase{.name = "TimeoutZero",
                    .arguments = {"probe", "--timeout", "0"},
                    .message_part = "1 から 86400"},
        RefusedCase{.name = "TimeoutOverADay",
                    .arguments = {"probe", "--timeout=86401"},
                    .message_part = "1 から 86400"},
        RefusedCase{.name = "TimeoutFraction",
                    .arguments = {"probe", "--timeout", "1.5"},
                    .message_part = "1 から 86400"},
        RefusedCase{.name = "TimeoutNegative",
                    .arguments = {"probe", "--timeout", "-1"},
                    .message_part = "1 から 86400"},
        RefusedCase{.name = "TimeoutHuge",
                    .arguments = {"probe", "--timeout", "99999999999999999999"},
                    .message_part = "1 から 86400"},
        RefusedCase{.name = "TimeoutMissing",
                    .arguments = {"probe", "--timeout"},
                    .message_part = "値が必要"}),
    [](const auto& row) { return std::string(row.param.name); });

// `--json` alone is refused for lack of a command, but `--help` and `--version` alone are not. The
// second line shows that -h also wins when a valid command is there, so `status -h` shows help and
// doesn't run status.
TEST(CommandLineTest, HelpAndVersionWinOverAMissingCommand) {
  EXPECT_EQ(ParseCommandLine(std::vector<std::string>{"--help"}).action, Action::kShowHelp);
  EXPECT_EQ(ParseCommandLine(std::vector<std::string>{"status", "-h"}).action, Action::kShowHelp);
  EXPECT_EQ(ParseCommandLine(std::vector<std::string>{"--version"}).action, Action::kShowVersion);
}

}  // namespace
}  // namespace quenlow::ctl
