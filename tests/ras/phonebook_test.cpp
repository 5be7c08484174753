/*
 * Tests the phonebook parser on texts held in memory, the loader on real files and the default
 * path on environment variables. Several tests walk a table of cases, whose names go into the
 * failure messages because one loop runs them all. A successful load is checked by its entries; a
 * refused one by its code, file, line or subject, and by the RAS error it turns into. That last
 * step separates two kinds of failure: a file that was read but is damaged, and one that could not
 * be read at all.
 */
#include "platform/ras/phonebook.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/ras/temp_phonebook.h"
#include "tests/support/scoped_environment.h"

namespace quenlow::ras {
namespace {

using ::quenlow::testing::OptionalValue;
using ::quenlow::testing::ScopedEnvironment;

const std::vector<std::uint32_t> kDefaultStates(kDefaultDialStates.begin(),
                                                kDefaultDialStates.end());

// The text comes from memory, and the name is what errors carry: the damage cases expect
// "test.pbk" back in Error::file.
Result<Phonebook> Parse(std::string_view text) { return ParsePhonebook(text, "test.pbk"); }

// What went wrong, for a failure message.
std::string Problem(const Result<Phonebook>& load) {
  if (load.ok()) return "no problem";
  const Error& error = load.error();
  return "code " + std::to_string(static_cast<int>(error.code)) + " in " + error.file + ", line " +
         std::to_string(error.line) + ", subject \"" + error.subject + "\"";
}

// The count is of copies of the whole text, not of bytes: Repeat("接", 256) is 768 bytes of UTF-8
// but 256 UTF-16 units, and the limit on names is counted in the latter.
std::string Repeat(std::string_view text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

// "[name]", a section header. Built by appending: GCC 12 at -O2 warns falsely (-Wrestrict)
// about "[" + a temporary std::string.
std::string Section(const std::string& name) {
  std::string header = "[";
  header += name;
  header += ']';
  return header;
}

// One text mixes what the parser must tolerate: a byte order mark, CRLF and LF line ends, keys in
// any case, spaces around the equals sign, hexadecimal numbers and an unknown key. The second
// entry has Active=0, so the flag must come from the value and not from the key's presence.
TEST(ParsePhonebook, ReadsEveryKeyOfEveryEntryInFileOrder) {
  const Result<Phonebook> load = Parse(
      "\xEF\xBB\xBF; sample\r\n"
      "[Office ISP]\r\n"
      "  user = alice  \r\n"
      "PASSWORD=secret\r\n"
      "StepMs=0x10\r\n"
      "States=0, 1 ,0x2000\r\n"
      "FailState=1\r\n"
      "failerror=678\r\n"
      "StartError=633\r\n"
      "DropAfterMs=1500\r\n"
      "Active=1\r\n"
      "Comment=keys we do not know are ignored\r\n"
      "\r\n"
      "[会社の回線]\n"
      "Active=0\n");
  ASSERT_TRUE(load.ok()) << Problem(load);
  ASSERT_EQ(load->size(), 2U);
  const PhonebookEntry& office = (*load)[0];
  EXPECT_EQ(office.name, u"Office ISP");
  EXPECT_EQ(office.user, u"alice");
  EXPECT_EQ(office.password, u"secret");
  EXPECT_EQ(office.step_ms, 16U);
  // 0x2000 is kStateConnected, an outcome, so the list is complete as written and nothing is
  // appended.
  EXPECT_EQ(office.states, (std::vector<std::uint32_t>{0, 1, kStateConnected}));
  EXPECT_EQ(office.fail_state, 1U);
  EXPECT_EQ(office.fail_error, 678U);
  EXPECT_EQ(office.start_error, 633U);
  EXPECT_EQ(office.drop_after_ms, 1500U);
  EXPECT_TRUE(office.active);
  EXPECT_EQ((*load)[1].name, u"会社の回線");
  EXPECT_FALSE((*load)[1].active);
}

TEST(ParsePhonebook, KeysLeftOutTakeTheirDefaults) {
  const Result<Phonebook> load = Parse("[Plain]\n");
  ASSERT_TRUE(load.ok()) << Problem(load);
  ASSERT_EQ(load->size(), 1U);
  const PhonebookEntry& entry = (*load)[0];
  // A key left out is told apart from one with an empty value: here there is no user or password
  // at all, whereas a Password= with nothing after it gives an empty one.
  EXPECT_FALSE(entry.user.has_value());
  EXPECT_FALSE(entry.password.has_value());
  EXPECT_EQ(entry.step_ms, 200U);
  EXPECT_EQ(entry.states, kDefaultStates);
  EXPECT_FALSE(entry.fail_state.has_value());
  EXPECT_EQ(entry.fail_error, kErrorAuthenticationFailure);
  EXPECT_FALSE(entry.start_error.has_value());
  EXPECT_EQ(entry.drop_after_ms, 0U);
  EXPECT_FALSE(entry.active);
}

TEST(ParsePhonebook, EmptyTextIsAnEmptyPhonebook) {
  for (const std::string_view text : {"", "\xEF\xBB\xBF", "\n  \n; only comments\n"}) {
    const Result<Phonebook> load = Parse(text);
    ASSERT_TRUE(load.ok()) << Problem(load);
    EXPECT_TRUE(load->empty());
  }
}

struct CommentCase {
  const char* name;
  std::string line;
  // nullopt expects that the line set no password, because all of it was a comment; an empty
  // string expects a password that was set to nothing.
  std::optional<std::u16string> password;
};

// The character before the semicolon decides. In "Password=;pass" it is the equals sign, so the
// value is ";pass"; in "Password= ; none" it is a space, so the comment starts there and trimming
// leaves an empty value.
TEST(ParsePhonebook, SemicolonStartsACommentOnlyAtLineStartOrAfterWhiteSpace) {
  const CommentCase cases[] = {
      {.name = "inside a value", .line = "Password=pa;ss", .password = u"pa;ss"},
      {.name = "right after =", .line = "Password=;pass", .password = u";pass"},
      {.name = "after spaces", .line = "Password=secret   ; note", .password = u"secret"},
      {.name = "after a tab", .line = "Password=secret\t;note", .password = u"secret"},
      {.name = "value is only a comment", .line = "Password= ; none", .password = u""},
      {.name = "white space inside a value stays",
       .line = "Password = two words  ",
       .password = u"two words"},
      {.name = "whole line", .line = ";Password=hidden", .password = std::nullopt},
      {.name = "indented whole line", .line = "   ; Password=hidden", .password = std::nullopt},
  };
  for (const auto& c : cases) {
    // The section line is needed because a key before the first section is refused.
    const Result<Phonebook> load = Parse("[E]\n" + c.line + "\n");
    ASSERT_TRUE(load.ok()) << c.name << ": " << Problem(load);
    ASSERT_EQ(load->size(), 1U) << c.name;
    EXPECT_EQ((*load)[0].password, c.password) << c.name;
  }
}

struct NameCase {
  const char* name;
  std::string line;
  std::u16string expected;
};

// A comment after the section is left out and the last bracket closes the name, so "[a]b]" gives
// "a]b". The semicolon stays in "[A;B]" as no white space precedes it, while "[A ;x]" among the
// damage cases loses its bracket to the comment.
TEST(ParsePhonebook, EntryNamesAreTrimmedAndKeepEverythingElse) {
  const NameCase cases[] = {
      {.name = "comment after the section",
       .line = "[Office ISP]   ; main line",
       .expected = u"Office ISP"},
      {.name = "padded", .line = "  [  padded name ]  ", .expected = u"padded name"},
      {.name = "semicolon inside", .line = "[A;B]", .expected = u"A;B"},
      {.name = "bracket inside", .line = "[a]b]", .expected = u"a]b"},
      {.name = "Japanese", .line = "[ダイヤルアップ 接続]", .expected = u"ダイヤルアップ 接続"},
      {.name = "256 characters, counted in UTF-16 not in bytes",
       .line = Section(Repeat("接", kMaxEntryNameChars)),
       .expected = std::u16string(kMaxEntryNameChars, u'接')},
  };
  for (const auto& c : cases) {
    const Result<Phonebook> load = Parse(c.line + "\n");
    ASSERT_TRUE(load.ok()) << c.name << ": " << Problem(load);
    ASSERT_EQ(load->size(), 1U) << c.name;
    EXPECT_EQ((*load)[0].name, c.expected) << c.name;
  }
}

struct StatesCase {
  const char* name;
  std::string value;
  std::vector<std::uint32_t> expected;
};

// Items are kept up to and including the first connected or disconnected state: of
// "3,0x2000,0x2001,4" only 3 and 0x2000 remain. A list without either gets kStateConnected at its
// end, so "0,1,2" becomes four states. Even 0xFFFFFFFF is an ordinary state and is followed by
// that outcome.
TEST(ParsePhonebook, StatesEndAtTheirFirstOutcome) {
  const StatesCase cases[] = {
      {.name = "decimal and hex mixed, spaces around items",
       .value = " 0 , 0x1,0X0c ,8192",
       .expected = {0, 1, 12, kStateConnected}},
      {.name = "no outcome gets connected appended",
       .value = "0,1,2",
       .expected = {0, 1, 2, kStateConnected}},
      {.name = "ending disconnected", .value = "0,0x2001", .expected = {0, kStateDisconnected}},
      {.name = "states after the first outcome are dropped",
       .value = "3,0x2000,0x2001,4",
       .expected = {3, kStateConnected}},
      {.name = "only an outcome", .value = "0x2000", .expected = {kStateConnected}},
      {.name = "largest state", .value = "0xFFFFFFFF", .expected = {0xFFFFFFFF, kStateConnected}},
  };
  for (const auto& c : cases) {
    const Result<Phonebook> load = Parse("[E]\nStates=" + c.value + "\n");
    ASSERT_TRUE(load.ok()) << c.name << ": " << Problem(load);
    EXPECT_EQ(load->at(0).states, c.expected) << c.name;
  }
}

// Keys are matched without regard to case, so stepms=7 replaces StepMs=5 and is no fault. Section
// names are matched exactly, or [Office] would be refused as a repeat of [office].
TEST(ParsePhonebook, LaterKeyOverridesEarlierAndNamesDifferingInCaseAreDistinct) {
  const Result<Phonebook> load = Parse("[office]\nStepMs=5\nstepms=7\n[Office]\n");
  ASSERT_TRUE(load.ok()) << Problem(load);
  ASSERT_EQ(load->size(), 2U);
  EXPECT_EQ((*load)[0].step_ms, 7U);
  EXPECT_EQ((*load)[1].name, u"Office");
}

struct DamageCase {
  const char* name;
  std::string text;
  std::size_t line;
  // Has a default so that cases can omit it, and is compared even then: such an error must name
  // nothing.
  std::string subject{};  // the key or entry name involved; never a value
  ErrorCode code;
};

// The code tells which rule was broken. 4294967296 is 2^32, one more than a std::uint32_t holds,
// so it is too large as a number, while StepMs=60001 fits and is only above the key's limit.
// Active makes no such difference: 2 and a number over 32 bits get the same code, as neither is 0
// or 1.
TEST(ParsePhonebook, DamageIsReportedAsFileLineAndFault) {
  // Keys are reported as the file spells them, "states" and not "States" where it was written so.
  // The last case has 0 and 8192 plus 63 more items, 65 in all: the limit of 64 applies to the
  // items written, before those after the outcome are dropped.
  const DamageCase cases[] = {
      {.name = "neither section nor key=value",
       .text = "[A]\nUser alice\n",
       .line = 2,
       .code = ErrorCode::kPhonebookLineNotUnderstood},
      {.name = "no key before =",
       .text = "[A]\n = x\n",
       .line = 2,
       .code = ErrorCode::kPhonebookLineNotUnderstood},
      {.name = "key before any section",
       .text = "; header\n\nUser=a\n[A]\n",
       .line = 3,
       .subject = "User",
       .code = ErrorCode::kPhonebookKeyBeforeEntry},
      {.name = "unclosed section",
       .text = "[A]\n[B\n",
       .line = 2,
       .code = ErrorCode::kPhonebookSectionNotClosed},
      {.name = "comment hides the closing bracket",
       .text = "[A ;x]\n",
       .line = 1,
       .code = ErrorCode::kPhonebookSectionNotClosed},
      {.name = "empty section name",
       .text = "[A]\n[]\n",
       .line = 2,
       .code = ErrorCode::kPhonebookEntryNameEmpty},
      {.name = "blank section name",
       .text = "[ \t ]\n",
       .line = 1,
       .code = ErrorCode::kPhonebookEntryNameEmpty},
      {.name = "section name over 256 characters",
       .text = Section(Repeat("接", kMaxEntryNameChars + 1)) + "\n",
       .line = 1,
       .code = ErrorCode::kPhonebookEntryNameTooLong},
      {.name = "duplicate section",
       .text = "[A]\n[B]\n[A]\n",
       .line = 3,
       .subject = "A",
       .code = ErrorCode::kPhonebookEntryNameRepeated},
      {.name = "duplicate after trimming",
       .text = "[会社]\n[ 会社 ]\n",
       .line = 2,
       .subject = "会社",
       .code = ErrorCode::kPhonebookEntryNameRepeated},
      {.name = "word for a number",
       .text = "[A]\nStepMs=fast\n",
       .line = 2,
       .subject = "StepMs",
       .code = ErrorCode::kPhonebookNotANumber},
      {.name = "negative number",
       .text = "[A]\nDropAfterMs=-1\n",
       .line = 2,
       .subject = "DropAfterMs",
       .code = ErrorCode::kPhonebookNotANumber},
      {.name = "number with trailing text",
       .text = "[A]\nStepMs=10ms\n",
       .line = 2,
       .subject = "StepMs",
       .code = ErrorCode::kPhonebookNotANumber},
      {.name = "empty number",
       .text = "[A]\nFailState=\n",
       .line = 2,
       .subject = "FailState",
       .code = ErrorCode::kPhonebookNotANumber},
      {.name = "decimal over 32 bits",
       .text = "[A]\nStepMs=4294967296\n",
       .line = 2,
       .subject = "StepMs",
       .code = ErrorCode::kPhonebookNumberTooLarge},
      {.name = "hex over 32 bits, key named as written",
       .text = "[A]\nstates=0x100000000\n",
       .line = 2,
       .subject = "states",
       .code = ErrorCode::kPhonebookNumberTooLarge},
      {.name = "empty item in States",
       .text = "[A]\nStates=0,,1\n",
       .line = 2,
       .subject = "States",
       .code = ErrorCode::kPhonebookNotANumber},
      {.name = "0x without digits",
       .text = "[A]\nStates=0x\n",
       .line = 2,
       .subject = "States",
       .code = ErrorCode::kPhonebookNotANumber},
      {.name = "Active other than 0 or 1",
       .text = "[A]\nActive=2\n",
       .line = 2,
       .subject = "Active",
       .code = ErrorCode::kPhonebookNotZeroOrOne},
      {.name = "Active over 32 bits",
       .text = "[A]\nActive=0x100000000\n",
       .line = 2,
       .subject = "Active",
       .code = ErrorCode::kPhonebookNotZeroOrOne},
      {.name = "zero FailError",
       .text = "[A]\nFailError=0\n",
       .line = 2,
       .subject = "FailError",
       .code = ErrorCode::kPhonebookNumberZero},
      {.name = "zero StartError",
       .text = "[A]\nStartError=0x0\n",
       .line = 2,
       .subject = "StartError",
       .code = ErrorCode::kPhonebookNumberZero},
      {.name = "not UTF-8",
       .text = "[A]\nUser=\xff\xfe\n",
       .line = 2,
       .code = ErrorCode::kPhonebookNotUtf8},
      {.name = "a surrogate encoded in UTF-8",
       .text = "[A]\n[\xED\xA0\x80]\n",
       .line = 2,
       .code = ErrorCode::kPhonebookNotUtf8},
      {.name = "a step over a minute",
       .text = "[A]\nStepMs=60001\n",
       .line = 2,
       .subject = "StepMs",
       .code = ErrorCode::kPhonebookValueAboveLimit},
      {.name = "a step of 49 days, in hex, key named as written",
       .text = "[A]\nstepms=0xFFFFFFFF\n",
       .line = 2,
       .subject = "stepms",
       .code = ErrorCode::kPhonebookValueAboveLimit},
      {.name = "a drop after more than a day",
       .text = "[A]\n[B]\nDropAfterMs=86400001\n",
       .line = 3,
       .subject = "DropAfterMs",
       .code = ErrorCode::kPhonebookValueAboveLimit},
      {.name = "65 states, even with the outcome among the first",
       .text = "[A]\nStates=0,8192" + Repeat(",1", kMaxDialStates - 1) + "\n",
       .line = 2,
       .subject = "States",
       .code = ErrorCode::kPhonebookTooManyStates},
  };
  for (const auto& c : cases) {
    const Result<Phonebook> load = Parse(c.text);
    ASSERT_FALSE(load.ok()) << c.name;
    const Error& error = load.error();
    EXPECT_EQ(error.code, c.code) << c.name << ": " << Problem(load);
    EXPECT_EQ(error.file, "test.pbk") << c.name;
    EXPECT_EQ(error.line, c.line) << c.name;
    EXPECT_EQ(error.subject, c.subject) << c.name;
    // All these faults inside the text become one RAS error, whatever their code; a file that
    // cannot be read becomes kErrorCannotOpenPhonebook instead, as the LoadPhonebook tests check.
    EXPECT_EQ(PhonebookRasError(error), kErrorCannotLoadPhonebook) << c.name;
  }
}

TEST(ParsePhonebook, ValuesAtTheirLimitsAreAccepted) {
  // Both times are one below a value refused in the damage cases: 60000 ms is a minute and
  // 86400000 ms a day. States has 0 and 63 times 1, which is 64 items with no outcome among them,
  // so appending one gives 65 without breaking the limit.
  const Result<Phonebook> load = Parse("[A]\nStepMs=60000\nDropAfterMs=86400000\nStates=0" +
                                       Repeat(",1", kMaxDialStates - 1) + "\n");
  ASSERT_TRUE(load.ok()) << Problem(load);
  const PhonebookEntry& entry = (*load)[0];
  EXPECT_EQ(entry.step_ms, 60000U);
  EXPECT_EQ(entry.drop_after_ms, 86400000U);
  EXPECT_EQ(entry.states.size(), kMaxDialStates + 1) << "the outcome appended to the 64 written";
}

TEST(LoadPhonebook, ReadsTheFileAndNamesItInADamageReport) {
  TempPhonebook phonebook;
  // Zero is a valid step, unlike a zero FailError or StartError, and differs from the default of
  // 200, so the value checked below must come from the file.
  phonebook.Write("[Office ISP]\nStepMs=0\n");
  const Result<Phonebook> load = LoadPhonebook(phonebook.path());
  ASSERT_TRUE(load.ok()) << Problem(load);
  ASSERT_EQ(load->size(), 1U);
  EXPECT_EQ((*load)[0].step_ms, 0U);

  phonebook.Write("[Office ISP]\nStepMs=slow\n");
  const Result<Phonebook> damaged = LoadPhonebook(phonebook.path());
  ASSERT_FALSE(damaged.ok());
  EXPECT_EQ(damaged.error().code, ErrorCode::kPhonebookNotANumber);
  EXPECT_EQ(damaged.error().file, phonebook.path().string());
  EXPECT_EQ(damaged.error().line, 2U);
  EXPECT_EQ(PhonebookRasError(damaged.error()), kErrorCannotLoadPhonebook);
}

TEST(LoadPhonebook, AMissingFileIsAnEmptyPhonebook) {
  TempPhonebook phonebook;
  const Result<Phonebook> load = LoadPhonebook(phonebook.path());
  ASSERT_TRUE(load.ok()) << Problem(load);
  EXPECT_TRUE(load->empty());
}

TEST(LoadPhonebook, AFileThatCannotBeReadIsAnErrorNotAnEmptyPhonebook) {
  TempPhonebook phonebook;
  // On Linux a directory can be opened for reading, so the refusal has to come from the kind of
  // file it is, as the code kFileNotRegular shows.
  const Result<Phonebook> load = LoadPhonebook(phonebook.directory());  // a directory is no file
  ASSERT_FALSE(load.ok());
  EXPECT_EQ(load.error().code, ErrorCode::kFileNotRegular);
  EXPECT_EQ(load.error().file, phonebook.directory().string());
  EXPECT_EQ(PhonebookRasError(load.error()), kErrorCannotOpenPhonebook);
}

struct RefusedFileCase {
  const char* name;
  // A function rather than a path, because each case puts its own file into the TempPhonebook it
  // is given; the device case ignores its argument.
  std::function<std::filesystem::path(const TempPhonebook&)> make;
  ErrorCode code;
};

// The phonebook is read for every listing and dial, by the listener: nothing in its place may
// hold it (a FIFO waits for a writer, a device may never end) or fill its memory.
TEST(LoadPhonebook, OnlyARegularFileOfAPhonebooksSizeIsRead) {
  const RefusedFileCase cases[] = {
      {.name = "a FIFO",
       .make =
           [](const TempPhonebook& phonebook) {
             // Nothing opens the FIFO for writing, so a loader that waited for a writer would hang
             // this test instead of failing it.
             EXPECT_EQ(mkfifo(phonebook.path().c_str(), 0600), 0);
             return phonebook.path();
           },
       .code = ErrorCode::kFileNotRegular},
      {.name = "a device that never ends",
       .make = [](const TempPhonebook&) { return std::filesystem::path("/dev/zero"); },
       .code = ErrorCode::kFileNotRegular},
      {.name = "one byte over the limit",
       .make =
           [](const TempPhonebook& phonebook) {
             // Four bytes of section line, kMaxPhonebookBytes - 4 semicolons and a line end make
             // kMaxPhonebookBytes + 1. The semicolons are a comment, so the size alone is at
             // fault.
             phonebook.Write("[A]\n" + std::string(kMaxPhonebookBytes - 4, ';') + "\n");
             return phonebook.path();
           },
       .code = ErrorCode::kFileTooLarge},
  };
  for (const auto& c : cases) {
    const TempPhonebook phonebook;
    const std::filesystem::path path = c.make(phonebook);
    const Result<Phonebook> load = LoadPhonebook(path);
    ASSERT_FALSE(load.ok()) << c.name;
    EXPECT_EQ(load.error().code, c.code) << c.name << ": " << Problem(load);
    EXPECT_EQ(load.error().file, path.string()) << c.name;
    EXPECT_EQ(PhonebookRasError(load.error()), kErrorCannotOpenPhonebook) << c.name;
  }

  const TempPhonebook at_limit;
  // One semicolon fewer gives exactly the limit, which is still accepted: 4 + (kMaxPhonebookBytes
  // - 5) + 1.
  at_limit.Write("[A]\n" + std::string(kMaxPhonebookBytes - 5, ';') + "\n");
  ASSERT_EQ(std::filesystem::file_size(at_limit.path()), kMaxPhonebookBytes);
  const Result<Phonebook> load = LoadPhonebook(at_limit.path());
  ASSERT_TRUE(load.ok()) << Problem(load);
  EXPECT_EQ(load->size(), 1U);
}

struct PathCase {
  const char* name;
  // A null pointer is a variable that is not set, an empty string one that is set to nothing. For
  // QUENLOW_PHONEBOOK both lead to the path under the root.
  const char* phonebook;
  const char* root;
  std::string expected;
};

TEST(DefaultPhonebookPath, PhonebookVariableWinsOverTheRoot) {
  const PathCase cases[] = {
      {.name = "explicit file",
       .phonebook = "/srv/test.pbk",
       .root = "/opt/q",
       .expected = "/srv/test.pbk"},
      {.name = "empty explicit file falls back",
       .phonebook = "",
       .root = "/opt/q",
       .expected = "/opt/q/etc/quenlow/phonebook.pbk"},
      {.name = "under the root",
       .phonebook = nullptr,
       .root = "/opt/q",
       .expected = "/opt/q/etc/quenlow/phonebook.pbk"},
      {.name = "no root",
       .phonebook = nullptr,
       .root = nullptr,
       .expected = "/etc/quenlow/phonebook.pbk"},
  };
  for (const auto& c : cases) {
    // Both variables are given in each case, also where they are to be unset, so that values from
    // the shell running the tests cannot decide the result. Each pair lasts for one pass of the
    // loop.
    const ScopedEnvironment phonebook("QUENLOW_PHONEBOOK", OptionalValue(c.phonebook));
    const ScopedEnvironment root("QUENLOW_ROOT", OptionalValue(c.root));
    EXPECT_EQ(DefaultPhonebookPath(), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace quenlow::ras
