// Settling server, entry and credentials from the command line, standard input and the stored
// settings, and the checks on text that goes into a request.
#include "client/ctl/connection_target.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <stdexcept>

#include "client/ctl/exit_status.h"
#include "client/ctl/password_input.h"
#include "common/codepage.h"
#include "common/unique_fd.h"
#include "tests/quenlowctl/ctl_process.h"
#include "tests/support/request_room_cases.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/service_process.h"
#include "tests/support/table_rows.h"
#include "tests/support/temporary_home.h"

namespace quenlow::ctl {
namespace {

// Rows are named by their `name` in test listings.
using ::quenlow::testing::PrintTo;

using codepage::Cp932ToUtf8;
using codepage::Utf8ToCp932;
using testing::StoreClientSettings;
using testing::StoredClientSettings;

// The message of the CtlFailure `run` throws, after checking its exit status.
template <typename Run>
std::string FailureMessage(Run run, ExitStatus expected) {
  // Only CtlFailure is caught. An exception of another type passes through and fails the test in
  // GoogleTest itself.
  try {
    run();
  } catch (const CtlFailure& failure) {
    // A non-fatal check, because the fatal ASSERT macros return without a value and so cannot be
    // used in a function that returns a string.
    EXPECT_EQ(failure.status(), expected);
    return failure.what();
  }
  // The empty string returned after this also makes the callers' searches for an expected text
  // fail, so the test goes on and reports both.
  ADD_FAILURE() << "no failure";
  return {};
}

// `text` behind the read end of a pipe whose write end is closed: standard input as a script
// gives it.
UniqueFd InputOf(const std::string& text) {
  int ends[2] = {-1, -1};
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
  // Both ends get an owner before anything is written, so the throw below closes them too.
  UniqueFd read_end(ends[0]);
  // Closed on return, which is what gives the reader an end of file after the text. If this end
  // stayed open, a read beyond the last byte would wait forever.
  const UniqueFd write_end(ends[1]);
  // Small texts only: they fit the pipe's buffer, so the write never waits for a reader.
  if (::write(write_end.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    throw std::runtime_error("pipe write");
  }
  return read_end;
}

struct FieldCase {
  const char* name;
  // A std::string rather than a C string, so that a row can hold a NUL inside its text.
  std::string utf8;
  bool accepted;
};

class ProtocolFieldTest : public ::testing::TestWithParam<FieldCase> {};

// Names and the password pass the same checks and give the same bytes; only the password's text
// is never quoted back.
TEST_P(ProtocolFieldTest, AcceptsOnlyWhatARequestCanCarry) {
  const FieldCase& c = GetParam();
  if (c.accepted) {
    EXPECT_EQ(ProtocolField(c.utf8, "エントリー名"), Utf8ToCp932(c.utf8));
    EXPECT_EQ(PasswordField(c.utf8).view(), Utf8ToCp932(c.utf8));
  } else {
    const std::string message =
        FailureMessage([&] { ProtocolField(c.utf8, "エントリー名"); }, ExitStatus::kUsageError);
    // The label passed in must come back in the message, so that the user learns which field was
    // refused. PasswordField takes no label and has to name the password by itself.
    EXPECT_NE(message.find("エントリー名"), std::string::npos) << message;
    const std::string password_message =
        FailureMessage([&] { PasswordField(c.utf8); }, ExitStatus::kUsageError);
    EXPECT_NE(password_message.find("パスワード"), std::string::npos) << password_message;
    // An empty text is found in every string and a single byte could turn up by chance, so only
    // longer texts are searched for.
    if (c.utf8.size() > 1) {
      EXPECT_EQ(password_message.find(c.utf8), std::string::npos) << password_message;
    }
  }
}

// The limit is 255 bytes after conversion: 255 letters pass and 256 are refused. The Nul row gives
// its length of 4, since a string made from the bare literal would end at "ab" and lose the NUL.
// OutsideCp932 is well-formed UTF-8 for a character the code page lacks, while NotUtf8 holds a
// byte that occurs in no UTF-8 text.
INSTANTIATE_TEST_SUITE_P(
    Texts, ProtocolFieldTest,
    ::testing::Values(
        FieldCase{.name = "Ascii", .utf8 = "Office", .accepted = true},
        FieldCase{.name = "Japanese", .utf8 = "本社 ISP", .accepted = true},
        FieldCase{.name = "QuestionMarkOfItsOwn", .utf8 = "who?", .accepted = true},
        FieldCase{.name = "Tab", .utf8 = "a\tb", .accepted = false},
        FieldCase{.name = "Nul", .utf8 = std::string("ab\0c", 4), .accepted = false},
        FieldCase{.name = "OutsideCp932", .utf8 = "A\xF0\x9F\x98\x80", .accepted = false},
        FieldCase{.name = "NotUtf8", .utf8 = "A\xFF", .accepted = false},
        FieldCase{.name = "Longest", .utf8 = std::string(255, 'x'), .accepted = true},
        FieldCase{.name = "OneByteTooLong", .utf8 = std::string(256, 'x'), .accepted = false},
        // 128 kanji are 256 CP932 bytes though far fewer characters.
        FieldCase{.name = "DoubleByteTooLong",
                  .utf8 =
                      [] {
                        std::string s;
                        // Each kanji is three bytes as typed and two in CP932, so the 384 typed
                        // bytes become 256, one over the limit. A check that counted characters
                        // would let these 128 pass.
                        for (int i = 0; i < 128; ++i) s += "漢";
                        return s;
                      }(),
                  .accepted = false}),
    [](const auto& row) { return std::string(row.param.name); });

struct PasswordLineCase {
  const char* name;
  std::string input;
  std::string password;
};

class ReadPasswordLineTest : public ::testing::TestWithParam<PasswordLineCase> {};

TEST_P(ReadPasswordLineTest, TakesTheFirstLineWithoutItsBreak) {
  const UniqueFd input = InputOf(GetParam().input);
  EXPECT_EQ(ReadPasswordLine(input.get()).view(), GetParam().password);
  // Nothing past the line was taken from the input.
  const std::size_t first_line = GetParam().input.find('\n');
  // For "one\ntwo\n" the break is at index 3, so the rest is "two\n", 4 bytes. Without a break the
  // whole input is the line and the rest is empty.
  const std::string rest =
      first_line == std::string::npos ? "" : GetParam().input.substr(first_line + 1);
  // One byte more than expected, so that surplus input would show: in the example the read asks
  // for 5 bytes and must return 4. With an empty rest it asks for one byte and must get 0, the end
  // of the closed pipe.
  std::string left(rest.size() + 1, '\0');
  EXPECT_EQ(::read(input.get(), left.data(), left.size()), static_cast<ssize_t>(rest.size()));
  EXPECT_EQ(left.substr(0, rest.size()), rest);
}

// The limit leaves out the newline: kMaxPasswordLineBytes letters pass with one behind them and
// also at the end of input. In LongestLine the "next\n" must still be in the pipe afterwards, so a
// reader that fetched larger blocks would fail here. An empty line is an empty password, which is
// not the same as empty input.
INSTANTIATE_TEST_SUITE_P(
    Inputs, ReadPasswordLineTest,
    ::testing::Values(
        PasswordLineCase{.name = "Newline", .input = "himitsu\n", .password = "himitsu"},
        PasswordLineCase{
            .name = "CarriageReturnNewline", .input = "himitsu\r\n", .password = "himitsu"},
        PasswordLineCase{.name = "NoLineBreak", .input = "himitsu", .password = "himitsu"},
        PasswordLineCase{.name = "OnlyTheFirstLine", .input = "one\ntwo\n", .password = "one"},
        PasswordLineCase{.name = "SpacesKept", .input = " a b \n", .password = " a b "},
        PasswordLineCase{.name = "EmptyLine", .input = "\n", .password = ""},
        PasswordLineCase{.name = "LongestLine",
                         .input = std::string(kMaxPasswordLineBytes, 'x') + "\nnext\n",
                         .password = std::string(kMaxPasswordLineBytes, 'x')},
        PasswordLineCase{.name = "LongestWithoutLineBreak",
                         .input = std::string(kMaxPasswordLineBytes, 'x'),
                         .password = std::string(kMaxPasswordLineBytes, 'x')}),
    [](const auto& row) { return std::string(row.param.name); });

// Input that is no password line: nothing at all, or a line without end (a file of zeros, a
// stream that never breaks its line). Each is refused with a reason, after reading at most the
// longest line and one byte more.
TEST(ReadPasswordLineRefusalTest, EmptyOrEndlessInputIsAUsageError) {
  struct Case {
    const char* name;
    // A function rather than an open descriptor, so each input is opened only when its case runs
    // and is closed at the end of that round.
    std::function<UniqueFd()> open;
    std::string says;
  };
  // In the CR LF case the text before the break would fit, but the carriage return is byte
  // kMaxPasswordLineBytes + 1 and comes before the newline, so the line counts as too long.
  // /dev/zero gives neither a newline nor an end, so a reader without a bound would never return.
  const Case cases[] = {
      {"nothing", [] { return InputOf(""); }, "標準入力が空"},
      {"one byte too many",
       [] { return InputOf(std::string(kMaxPasswordLineBytes + 1, 'x') + "\n"); },
       std::to_string(kMaxPasswordLineBytes) + " バイト"},
      {"CR LF past the limit",
       [] { return InputOf(std::string(kMaxPasswordLineBytes, 'x') + "\r\n"); },
       std::to_string(kMaxPasswordLineBytes) + " バイト"},
      {"/dev/zero", [] { return UniqueFd(::open("/dev/zero", O_RDONLY | O_CLOEXEC)); },
       std::to_string(kMaxPasswordLineBytes) + " バイト"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const UniqueFd input = c.open();
    // An invalid descriptor would make the reader fail for a different reason, so the test stops
    // here first.
    ASSERT_TRUE(input.valid());
    const std::string message =
        FailureMessage([&] { ReadPasswordLine(input.get()); }, ExitStatus::kUsageError);
    EXPECT_NE(message.find(c.says), std::string::npos) << message;
  }
}

TEST(ReadPasswordLineRefusalTest, InputThatCannotBeReadIsAFailure) {
  // A directory can be opened for reading, but read() on it fails with EISDIR, which gives a real
  // read error on demand. The status is kFailure, unlike the kUsageError for empty or overlong
  // input.
  const UniqueFd directory(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(directory.valid());
  const std::string message =
      FailureMessage([&] { ReadPasswordLine(directory.get()); }, ExitStatus::kFailure);
  EXPECT_NE(message.find("Is a directory"), std::string::npos) << message;
}

// A server name typed in any locale, and how it is upper-cased.
struct UpperCaseCase {
  const char* name;
  std::string typed;
  std::string upper;
};

class UpperCaseServerNameTest : public ::testing::TestWithParam<UpperCaseCase> {};

// The user's locale decides the case table; one that is not UTF-8 (or does not exist) gives way
// to C.UTF-8, since typed names are UTF-8 whatever the terminal says.
TEST_P(UpperCaseServerNameTest, CapitalsAsTheServerDialogStoresThemInEveryLocale) {
  // LC_ALL outranks LANG and the other LC_ variables, so the locale of the machine running the
  // tests has no influence. "C" and "POSIX" cover locales that are not UTF-8, the last name one
  // that does not exist.
  for (const char* locale : {"C.UTF-8", "C", "POSIX", "xx_NOWHERE.UTF-8"}) {
    SCOPED_TRACE(locale);
    quenlow::testing::ScopedEnvironment environment;
    environment.Set("LC_ALL", locale);
    EXPECT_EQ(UpperCaseServerName(GetParam().typed), GetParam().upper);
  }
}

// FullWidthLatin and Greek need a conversion by character; one that knew only ASCII would leave
// them as typed. The literals of NotUtf8Kept are split because a hex escape takes every hex digit
// that follows, so "\x80b" would not be the byte 0x80 and a letter b. The letters on both sides of
// the bad bytes must still be capitalised.
INSTANTIATE_TEST_SUITE_P(
    Names, UpperCaseServerNameTest,
    ::testing::Values(
        UpperCaseCase{.name = "HostName", .typed = "gateway.example", .upper = "GATEWAY.EXAMPLE"},
        UpperCaseCase{.name = "Address", .typed = "127.0.0.1", .upper = "127.0.0.1"},
        UpperCaseCase{.name = "MixedAscii", .typed = "Gw-01_a", .upper = "GW-01_A"},
        UpperCaseCase{.name = "FullWidthLatin", .typed = "ｇａｔｅ１", .upper = "ＧＡＴＥ１"},
        UpperCaseCase{.name = "Greek", .typed = "αβγ", .upper = "ΑΒΓ"},
        UpperCaseCase{
            .name = "JapaneseUnchanged", .typed = "本社サーバー", .upper = "本社サーバー"},
        UpperCaseCase{.name = "HalfWidthKanaUnchanged", .typed = "ｻｰﾊﾞｰ", .upper = "ｻｰﾊﾞｰ"},
        UpperCaseCase{.name = "JapaneseWithLatin", .typed = "本社gw", .upper = "本社GW"},
        // Bytes that are not UTF-8 are kept for ProtocolField to refuse.
        UpperCaseCase{.name = "NotUtf8Kept",
                      .typed = "a\xff\x80"
                               "b",
                      .upper = "A\xff\x80"
                               "B"}),
    [](const auto& row) { return std::string(row.param.name); });

// Each test gets a home of its own, pointed at by this process's environment.
class ResolveConnectionTargetTest : public ::testing::Test {
 protected:
  // Sets nothing but the subcommand, so whatever a test does not add must come from the stored
  // settings or be reported as missing.
  static CommandLine Command(Subcommand subcommand) {
    CommandLine command;
    command.subcommand = subcommand;
    return command;
  }

  // Each call starts with a new StoredSettings, so nothing read by an earlier call carries over.
  // The default input is empty, which ReadPasswordLine refuses, so a command that wrongly asked it
  // for a password would throw.
  ConnectionTarget Resolve(const CommandLine& command, const std::string& input = {}) {
    const UniqueFd in = InputOf(input);
    StoredSettings stored;
    return ResolveConnectionTarget(command, stored, in.get());
  }

  // Has to be the file the settings store writes below this home. With a wrong path, the check
  // that no file was created would pass without proving anything.
  std::filesystem::path HiveFile() const { return home_.path() / "config/quenlow/user.reg"; }

  const quenlow::testing::TemporaryHome home_;
};

// The shared table of fields at and over a request's limits, typed as quenlowctl takes them.
class DialTargetRoomTest : public ResolveConnectionTargetTest,
                           public ::testing::WithParamInterface<quenlow::testing::RequestRoomCase> {
};

TEST_P(DialTargetRoomTest, OnlyWhatFitsIsSettledAndTheRefusalCountsTheBytes) {
  const quenlow::testing::RequestRoomCase& row = GetParam();
  CommandLine command = Command(Subcommand::kDial);
  // All four values are given on the command line or standard input, so the outcome rests on the
  // row and not on stored settings. The table holds CP932 while typed text is UTF-8, hence the
  // conversions here and the direct comparison with the table's bytes at the end.
  command.server = "gw";
  command.entry = Cp932ToUtf8(row.entry_cp932);
  command.user = Cp932ToUtf8(row.user_cp932);
  command.password_stdin = true;
  const std::string input = Cp932ToUtf8(row.password_cp932) + "\n";
  // Tested first, because such a row must be refused by the name of its field, whatever its other
  // columns say about the total.
  if (row.faulty_field != nullptr) {
    const std::string message =
        FailureMessage([&] { Resolve(command, input); }, ExitStatus::kUsageError);
    // Any value other than "user" is taken to mean the password, so a row blaming another field
    // needs a new case here.
    const std::string field = std::string(row.faulty_field) == "user" ? "ユーザー名" : "パスワード";
    EXPECT_NE(message.find(field), std::string::npos) << message;
  } else if (!row.dial_fits) {
    const std::string message =
        FailureMessage([&] { Resolve(command, input); }, ExitStatus::kUsageError);
    // The message must state the size that was too large: the entry's own CP932 bytes when not
    // even a status request fits, otherwise the row's names_bytes. The limit it is held against is
    // checked separately below.
    EXPECT_NE(
        message.find(std::to_string(row.status_fits ? row.names_bytes : row.entry_cp932.size()) +
                     " バイト"),
        std::string::npos)
        << message;
    EXPECT_NE(message.find("243 バイト"), std::string::npos) << message;
  } else {
    const ConnectionTarget target = Resolve(command, input);
    EXPECT_EQ(target.entry, row.entry_cp932);
    EXPECT_EQ(target.user_name, row.user_cp932);
    EXPECT_EQ(target.password.view(), row.password_cp932);
  }
}

INSTANTIATE_TEST_SUITE_P(Fields, DialTargetRoomTest,
                         ::testing::ValuesIn(quenlow::testing::kRequestRoomCases),
                         quenlow::testing::RowName<quenlow::testing::RequestRoomCase>);

TEST_F(ResolveConnectionTargetTest, NoServerAnywhereSaysWhatToPassAndWritesNothing) {
  const std::string message =
      FailureMessage([&] { Resolve(Command(Subcommand::kProbe)); }, ExitStatus::kUsageError);
  EXPECT_NE(message.find("--server"), std::string::npos) << message;
  // Looking for a stored server must not create the settings as a side effect.
  EXPECT_FALSE(std::filesystem::exists(HiveFile()));
}

TEST_F(ResolveConnectionTargetTest, TypedServerIsUpperCasedAndWinsOverTheStoredOne) {
  StoreClientSettings(home_.path(), {.server = "STORED"});
  // Shows first that the stored name is used when none is typed. Without this, the second check
  // could pass even if the stored name were never found.
  EXPECT_EQ(Resolve(Command(Subcommand::kProbe)).server, "STORED");
  CommandLine command = Command(Subcommand::kProbe);
  command.server = "gateway";
  EXPECT_EQ(Resolve(command).server, "GATEWAY");
}

TEST_F(ResolveConnectionTargetTest, EntryFromTheOperandElseTheDefault) {
  StoreClientSettings(home_.path(), {.server = "GW", .default_entry = "本社 ISP"});
  // Settings are given in UTF-8 but the target holds CP932. "Office" below is ASCII, the same
  // bytes in both, and needs no conversion.
  EXPECT_EQ(Resolve(Command(Subcommand::kStatus)).entry, Utf8ToCp932("本社 ISP"));
  CommandLine command = Command(Subcommand::kStatus);
  command.entry = "Office";
  EXPECT_EQ(Resolve(command).entry, "Office");
}

TEST_F(ResolveConnectionTargetTest, NoEntryAnywhereSaysWhatToPass) {
  StoreClientSettings(home_.path(), {.server = "GW"});
  const std::string message =
      FailureMessage([&] { Resolve(Command(Subcommand::kDial)); }, ExitStatus::kUsageError);
  // Both ways out must be named: the command to repeat with an entry, and the command that lists
  // the entries.
  EXPECT_NE(message.find("quenlowctl dial"), std::string::npos) << message;
  EXPECT_NE(message.find("quenlowctl entries"), std::string::npos) << message;
}

TEST_F(ResolveConnectionTargetTest, CredentialsComeFromTheDialedEntrysOwnSubkey) {
  StoreClientSettings(home_.path(), {.server = "GW",
                                     .default_entry = "Office",
                                     .entry = "Office",
                                     .user = "office-user",
                                     .password = "office-pass"});
  // Server and default entry are empty here and therefore not written, so those of the first call
  // stay in force.
  StoreClientSettings(home_.path(), {.entry = "本社 ISP", .user = "yamada", .password = "himitsu"});
  const ConnectionTarget by_default = Resolve(Command(Subcommand::kDial));
  EXPECT_EQ(by_default.user_name, "office-user");
  EXPECT_EQ(by_default.password.view(), "office-pass");

  CommandLine command = Command(Subcommand::kDial);
  command.entry = "本社 ISP";
  const ConnectionTarget named = Resolve(command);
  EXPECT_EQ(named.user_name, "yamada");
  EXPECT_EQ(named.password.view(), "himitsu");

  // An entry without a subkey is no error. It resolves to empty credentials and must not borrow
  // those of the default entry.
  command.entry = "Nothing stored";
  const ConnectionTarget unknown = Resolve(command);
  EXPECT_EQ(unknown.user_name, "");
  EXPECT_EQ(unknown.password.view(), "");
}

TEST_F(ResolveConnectionTargetTest, TypedUserAndStandardInputOverrideEachStoredValueAlone) {
  StoreClientSettings(home_.path(), {.server = "GW",
                                     .default_entry = "Office",
                                     .entry = "Office",
                                     .user = "stored-user",
                                     .password = "stored-pass"});
  // The two halves check that overriding one credential leaves the other stored one in use.
  CommandLine user_only = Command(Subcommand::kDial);
  user_only.user = "typed-user";
  const ConnectionTarget a = Resolve(user_only);
  EXPECT_EQ(a.user_name, "typed-user");
  EXPECT_EQ(a.password.view(), "stored-pass");

  CommandLine password_only = Command(Subcommand::kDial);
  password_only.password_stdin = true;
  const ConnectionTarget b = Resolve(password_only, "piped-pass\n");
  EXPECT_EQ(b.user_name, "stored-user");
  EXPECT_EQ(b.password.view(), "piped-pass");
}

TEST_F(ResolveConnectionTargetTest, DamagedSettingsFailOnlyTheCommandsThatNeedThem) {
  quenlow::testing::WriteTextFile(HiveFile(), "this is no registry file\n");
  const std::string message =
      FailureMessage([&] { Resolve(Command(Subcommand::kProbe)); }, ExitStatus::kFailure);
  // The message has to name the damaged file, so that the user can find it.
  EXPECT_NE(message.find(HiveFile().string()), std::string::npos) << message;

  // With server, entry, user and password all supplied, nothing is left to look up, so the damaged
  // file must not matter.
  CommandLine everything_typed = Command(Subcommand::kDial);
  everything_typed.server = "gw";
  everything_typed.entry = "Office";
  everything_typed.user = "u";
  everything_typed.password_stdin = true;
  EXPECT_EQ(Resolve(everything_typed, "p\n").password.view(), "p");
  // The file must be left byte for byte as it was, neither repaired nor replaced.
  EXPECT_EQ(quenlow::testing::ReadTextFile(HiveFile()), "this is no registry file\n");
}

// The password stored for the entry cannot be read: the dial that would use it fails before
// anything is sent, saying how to dial without it; with --password-stdin it is never opened.
TEST_F(ResolveConnectionTargetTest, UnreadableStoredPasswordStopsOnlyTheDialThatUsesIt) {
  // The key lies under "data" and the sealed password under "config", so the key can be damaged
  // while the rest of the settings stay readable.
  const std::filesystem::path key_file = home_.path() / "data/quenlow/user.key";
  struct Case {
    const char* name;
    // Run later from the loop, after the settings are stored. The lambdas refer to key_file by
    // reference, which outlives them.
    std::function<void()> damage;
    std::string says;
  };
  const Case cases[] = {
      {"key file gone", [&] { std::filesystem::remove(key_file); }, "鍵ファイル"},
      {"key file cut short", [&] { std::filesystem::resize_file(key_file, 16); }, "壊れています"},
      {"sealed under another key",
       [&] {
         // With the key file gone, storing a password for "Other" creates a new key. Office's
         // password is still there but was sealed under the old one, so the key file is intact and
         // only the unsealing fails.
         std::filesystem::remove(key_file);
         StoreClientSettings(home_.path(), {.entry = "Other", .password = "makes a new key"});
       },
       "パスワードを読めません"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both folders go, so that a key damaged by the previous case is not used to store this one's
    // password. Storing must come next and the damage last.
    std::filesystem::remove_all(home_.path() / "config");
    std::filesystem::remove_all(home_.path() / "data");
    StoreClientSettings(home_.path(), {.server = "GW",
                                       .default_entry = "Office",
                                       .entry = "Office",
                                       .user = "stored-user",
                                       .password = "stored-pass"});
    c.damage();

    const std::string message =
        FailureMessage([&] { Resolve(Command(Subcommand::kDial)); }, ExitStatus::kFailure);
    EXPECT_NE(message.find(c.says), std::string::npos) << message;
    EXPECT_NE(message.find("--password-stdin"), std::string::npos) << message;

    CommandLine piped = Command(Subcommand::kDial);
    piped.password_stdin = true;
    const ConnectionTarget target = Resolve(piped, "typed\n");
    // Only the password is replaced: the user name still comes from the same entry's settings,
    // which the damage did not touch.
    EXPECT_EQ(target.user_name, "stored-user");
    EXPECT_EQ(target.password.view(), "typed");
    // Commands that dial nothing never look at it.
    EXPECT_EQ(Resolve(Command(Subcommand::kStatus)).entry, "Office");
  }
}

}  // namespace
}  // namespace quenlow::ctl
