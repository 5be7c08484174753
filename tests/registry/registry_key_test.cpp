// Keys and values through the public interface, on real hive files in a temporary folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "tests/registry/registry_test_files.h"
#include "tests/support/error_printing.h"
#include "tests/support/scoped_environment.h"

namespace quenlow::registry {
namespace {

using namespace std::chrono_literals;
using ::quenlow::testing::OptionalValue;
using ::quenlow::testing::ScopedEnvironment;

// Three names deep, so a creating open has to make the parent keys Software and OrrindaleSoftware
// as well as the last one.
constexpr std::string_view kSettings = "Software\\OrrindaleSoftware\\QuenlowClient";

// GoogleTest builds a new fixture object for each test, so each starts with its own folder and
// without a hive. Keys are opened on an explicit file path rather than through the environment;
// the tests at the end of the file cover that second way.
class RegistryKeyTest : public ::testing::Test {
 protected:
  // Left uncreated by the fixture. The tests that expect a failed open to create nothing, and
  // those that check the mode of a new folder, depend on this; a test that places files here by
  // hand must create it first.
  std::filesystem::path Folder() const { return dir_.path() / "quenlow"; }
  std::filesystem::path Hive() const { return Folder() / "user.reg"; }

  // Uses EXPECT because the ASSERT macros return without a value and so do not compile in a
  // function that returns a key. After a failure the test therefore runs on with whatever the open
  // left in the key.
  RegistryKey OpenOrFail(std::string_view key_path, bool create = true) {
    RegistryKey key;
    const Status status = RegistryKey::OpenFile(Hive(), Root::kCurrentUser, key_path, create, key);
    EXPECT_TRUE(status.ok()) << ::quenlow::testing::Describe(status);
    return key;
  }

  // For tests that care about the result code alone: the key is a local and is gone on return, so
  // nothing but the file carries state from one call to the next.
  Status Open(std::string_view key_path, bool create) {
    RegistryKey key;
    return RegistryKey::OpenFile(Hive(), Root::kCurrentUser, key_path, create, key);
  }

  // Reads from disk at each call, so it shows what was really saved and not what an open key
  // believes.
  std::string HiveText() const { return ReadTextFile(Hive()); }

  TempDir dir_;
};

// Selects the typed read in the loop below, independently of the type the value was stored with,
// so that a case can ask for the wrong one.
enum class Read { kString, kDword, kBinary };

struct TypedReadCase {
  const char* name;
  std::string value_name;
  Read read;
  ErrorCode code;
  // These three defaults equal the starting values of the loop's output variables. A case that
  // expects an error leaves them out, and so also demands that the failed read hands back no data.
  std::string text = {};
  std::uint32_t number = 0;
  std::vector<std::uint8_t> bytes = {};
};

TEST_F(RegistryKeyTest, ReadsGiveTheStoredTypeOnly) {
  RegistryKey key = OpenOrFail(kSettings);
  // A value of a type that has no typed reader. It goes in and out through WriteValue and
  // ReadValue, which carry the type number along with the bytes.
  Value other;
  other.type = ValueType::kOther;
  other.other_type = 7;
  other.bytes = {0x61, 0, 0, 0, 0, 0};
  ASSERT_TRUE(key.WriteString("ServerName", "GATEWAY").ok());
  ASSERT_TRUE(key.WriteExpandString("Path", "%ProgramFiles%\\Q").ok());
  // The largest 32-bit number: it would come back changed if it passed through a signed or
  // narrower type on its way to the file or back.
  ASSERT_TRUE(key.WriteDword("StatusDetail", 0xFFFFFFFF).ok());
  ASSERT_TRUE(key.WriteBinary("Password", {0x00, 0x01, 0xFE}).ok());
  ASSERT_TRUE(key.WriteValue("Multi", other).ok());
  // An empty name addresses the key's default value, which is a real value and must not be refused
  // as a bad name.
  ASSERT_TRUE(key.WriteString("", "default").ok());

  const TypedReadCase cases[] = {
      {.name = "string",
       .value_name = "ServerName",
       .read = Read::kString,
       .code = ErrorCode::kNone,
       .text = "GATEWAY"},
      {.name = "name in another case",
       .value_name = "servername",
       .read = Read::kString,
       .code = ErrorCode::kNone,
       .text = "GATEWAY"},
      {.name = "expandable string reads unexpanded",
       .value_name = "Path",
       .read = Read::kString,
       .code = ErrorCode::kNone,
       .text = "%ProgramFiles%\\Q"},
      {.name = "default value",
       .value_name = "",
       .read = Read::kString,
       .code = ErrorCode::kNone,
       .text = "default"},
      {.name = "dword",
       .value_name = "StatusDetail",
       .read = Read::kDword,
       .code = ErrorCode::kNone,
       .number = 0xFFFFFFFF},
      {.name = "binary",
       .value_name = "Password",
       .read = Read::kBinary,
       .code = ErrorCode::kNone,
       .bytes = {0x00, 0x01, 0xFE}},
      {.name = "string read as dword",
       .value_name = "ServerName",
       .read = Read::kDword,
       .code = ErrorCode::kValueNotInteger},
      {.name = "dword read as string",
       .value_name = "StatusDetail",
       .read = Read::kString,
       .code = ErrorCode::kValueNotString},
      {.name = "binary read as string",
       .value_name = "Password",
       .read = Read::kString,
       .code = ErrorCode::kValueNotString},
      {.name = "dword read as binary",
       .value_name = "StatusDetail",
       .read = Read::kBinary,
       .code = ErrorCode::kValueNotBinary},
      {.name = "expandable string read as binary",
       .value_name = "Path",
       .read = Read::kBinary,
       .code = ErrorCode::kValueNotBinary},
      {.name = "other type read as binary",
       .value_name = "Multi",
       .read = Read::kBinary,
       .code = ErrorCode::kValueNotBinary},
      {.name = "missing string",
       .value_name = "DefaultEntry",
       .read = Read::kString,
       .code = ErrorCode::kValueNotFound},
      {.name = "missing dword",
       .value_name = "Nothing",
       .read = Read::kDword,
       .code = ErrorCode::kValueNotFound},
  };
  for (const auto& c : cases) {
    // Declared inside the loop so that a result from an earlier case cannot make a later one pass.
    std::string text;
    std::uint32_t number = 0;
    std::vector<std::uint8_t> bytes;
    Status status;
    switch (c.read) {
      case Read::kString:
        status = key.ReadString(c.value_name, text);
        break;
      case Read::kDword:
        status = key.ReadDword(c.value_name, number);
        break;
      case Read::kBinary:
        status = key.ReadBinary(c.value_name, bytes);
        break;
    }
    EXPECT_EQ(status.code(), c.code) << c.name << ": " << ::quenlow::testing::Describe(status);
    // Every failure names the hive it concerns.
    if (!status.ok()) {
      EXPECT_EQ(status.error().file, Hive().string()) << c.name;
    }
    // Compared for failing cases too. For "string read as dword" the code is kValueNotInteger, and
    // text, number and bytes must still be empty, 0 and empty.
    EXPECT_EQ(text, c.text) << c.name;
    EXPECT_EQ(number, c.number) << c.name;
    EXPECT_EQ(bytes, c.bytes) << c.name;
  }

  Value read_back;
  // ReadBinary refused this value above, but ReadValue asks for no type and returns it whole: type
  // number 7 and all six bytes. The upper-case name must find "Multi".
  ASSERT_TRUE(key.ReadValue("MULTI", read_back).ok());
  EXPECT_EQ(read_back, other);
}

TEST_F(RegistryKeyTest, ValueExistsAndDeleteValue) {
  RegistryKey key = OpenOrFail(kSettings);
  // The data is 0 on purpose: existence must follow from the name being present, not from the
  // number stored under it.
  ASSERT_TRUE(key.WriteDword("StatusDetail", 0).ok());
  bool exists = false;
  ASSERT_TRUE(key.ValueExists("statusdetail", exists).ok());
  EXPECT_TRUE(exists);

  ASSERT_TRUE(key.DeleteValue("STATUSDETAIL").ok());
  // exists still holds true from the first query, so the expectation below passes only if this
  // call really writes false.
  ASSERT_TRUE(key.ValueExists("StatusDetail", exists).ok());
  EXPECT_FALSE(exists);
  // Deleting twice is an error and not a silent success, so a caller that does not mind a missing
  // value must accept kValueNotFound itself.
  EXPECT_EQ(key.DeleteValue("StatusDetail").code(), ErrorCode::kValueNotFound);
}

TEST_F(RegistryKeyTest, KeysMatchWithoutCaseAndKeepTheirFirstSpelling) {
  RegistryKey created = OpenOrFail("Software\\MixedCase");
  // With create off, a spelling that failed to match would end in kKeyNotFound instead of quietly
  // adding a second key.
  RegistryKey other_case = OpenOrFail("SOFTWARE\\mixedCASE", /*create=*/false);
  // path() reports the spelling the caller asked for, although the file keeps the one from the
  // first open.
  EXPECT_EQ(other_case.path(), "SOFTWARE\\mixedCASE");
  ASSERT_TRUE(other_case.WriteString("ServerName", "A").ok());
  // A value keeps its first spelling too; the data is replaced.
  ASSERT_TRUE(created.WriteString("SERVERNAME", "B").ok());

  const std::string text = HiveText();
  // The pattern runs across the line break, so it proves that the value stands directly under this
  // key's header. It also proves that "B" replaced "A" under the name written first.
  EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\MixedCase]\n\"ServerName\"=\"B\"\n"),
            std::string::npos)
      << text;
  // Had the second spelling made a key or value of its own, its upper-case form would show up in
  // the file.
  EXPECT_EQ(text.find("SOFTWARE"), std::string::npos) << text;
  EXPECT_EQ(text.find("SERVERNAME"), std::string::npos) << text;

  // Only ASCII letters fold; other letters must match exactly.
  OpenOrFail("Software\\Ä");
  // The two letters are U+00C4 and U+00E4, a pair that full Unicode case folding would treat as
  // equal. Create is off so that the miss is reported rather than hidden by a new key.
  EXPECT_EQ(Open("Software\\ä", false).code(), ErrorCode::kKeyNotFound);
}

TEST_F(RegistryKeyTest, BackslashInAKeyNameNests) {
  // One path string makes four nested keys, the last with a name outside ASCII, which must reach
  // the file as plain UTF-8.
  RegistryKey entry = OpenOrFail(std::string(kSettings) + "\\職場");
  ASSERT_TRUE(entry.WriteString("UserName", "山田").ok());

  const std::string text = HiveText();
  // The first three patterns end in an empty line right after the header, which means that the
  // parent is written as a section of its own and holds no values. The last one has its value on
  // the next line.
  for (const char* section :
       {"[HKEY_CURRENT_USER\\Software]\n\n", "[HKEY_CURRENT_USER\\Software\\OrrindaleSoftware]\n\n",
        "[HKEY_CURRENT_USER\\Software\\OrrindaleSoftware\\QuenlowClient]\n\n",
        "[HKEY_CURRENT_USER\\Software\\OrrindaleSoftware\\QuenlowClient\\職場]\n"
        "\"UserName\"=\"山田\"\n"}) {
    EXPECT_NE(text.find(section), std::string::npos) << section << "\n" << text;
  }
  RegistryKey parent = OpenOrFail("software\\orrindalesoftware", /*create=*/false);
  // Starts as true so that a call that forgot to set it would fail the test.
  bool exists = true;
  ASSERT_TRUE(parent.ValueExists("UserName", exists).ok());
  EXPECT_FALSE(exists) << "the value belongs to the nested key only";
}

TEST_F(RegistryKeyTest, OpenWithoutCreateFindsOnlyExistingKeys) {
  // Must come before any creating open, because the next line checks that not even the folder has
  // appeared.
  EXPECT_EQ(Open(kSettings, false).code(), ErrorCode::kKeyNotFound);
  EXPECT_FALSE(std::filesystem::exists(Folder())) << "a failed open creates nothing";
  // At this point there is no hive file yet, so a missing file has to count as an empty hive and
  // not as an error.
  EXPECT_TRUE(Open("", false).ok()) << "an empty path is the root key, which always exists";
  OpenOrFail(kSettings);
  EXPECT_TRUE(Open(kSettings, false).ok());
  // The parent exists by now; one missing name at the end is enough for the whole path to be not
  // found.
  EXPECT_EQ(Open(std::string(kSettings) + "\\Missing", false).code(), ErrorCode::kKeyNotFound);
}

TEST_F(RegistryKeyTest, RefusesNamesTheFileCannotHold) {
  // A leading, trailing or doubled backslash each produces an empty name. The NUL case passes its
  // length, 4 + 1 + 4 = 9, because the string would otherwise stop at "Soft". The byte 0xFF can
  // never occur in UTF-8.
  const std::string bad_paths[] = {
      "\\Software",  "Software\\", "Software\\\\Q", "Soft\nware", std::string("Soft\0ware", 9),
      "Soft\xffware"};
  for (const std::string& path : bad_paths) {
    // Opened with create on: a bad path must be refused even when the caller would accept a new
    // key.
    EXPECT_EQ(Open(path, true).code(), ErrorCode::kInvalidKeyPath) << path;
  }
  std::string deep = "k";
  // One name plus 512 more gives 513 levels and 1025 characters. Each name is valid by itself, so
  // the refusal comes from the size of the path.
  for (int i = 0; i < 512; ++i) deep += "\\k";
  EXPECT_EQ(Open(deep, true).code(), ErrorCode::kInvalidKeyPath);

  RegistryKey key = OpenOrFail("Software");
  EXPECT_EQ(key.WriteString("two\nlines", "x").code(), ErrorCode::kInvalidName);
  EXPECT_EQ(key.WriteString("x", "two\r\nlines").code(), ErrorCode::kInvalidString);
  // The length 3 is given explicitly because a plain literal would end at the NUL and store the
  // valid string "a".
  EXPECT_EQ(key.WriteString("x", std::string("a\0b", 3)).code(), ErrorCode::kInvalidString);
  // 0xC3 opens a two-byte UTF-8 sequence whose second byte is absent, so the string is not valid
  // text.
  EXPECT_EQ(key.WriteString("x", "\xc3").code(), ErrorCode::kInvalidString);
  // Hex storage would have room for a NUL, yet it is refused for this type as well; of the two,
  // just the line break is allowed.
  EXPECT_EQ(key.WriteExpandString("x", std::string("a\0b", 3)).code(), ErrorCode::kInvalidString);
  // An expandable string is stored as hex, so a line break in it is fine.
  ASSERT_TRUE(key.WriteExpandString("x", "two\nlines").ok());
  std::string text;
  ASSERT_TRUE(key.ReadString("x", text).ok());
  EXPECT_EQ(text, "two\nlines");
}

TEST_F(RegistryKeyTest, DeleteKeyRemovesTheWholeSubtree) {
  RegistryKey deep = OpenOrFail("A\\B\\C");
  ASSERT_TRUE(deep.WriteDword("v", 1).ok());
  // Shares the parent A with the doomed key, to show that the deletion stops at the subtree's
  // edge.
  RegistryKey sibling = OpenOrFail("A\\D");
  ASSERT_TRUE(sibling.WriteDword("v", 2).ok());

  // Lower case on purpose: deletion has to match names in the same way as opening does.
  ASSERT_TRUE(DeleteKeyInFile(Hive(), Root::kCurrentUser, "a\\b").ok());
  EXPECT_EQ(Open("A\\B", false).code(), ErrorCode::kKeyNotFound);
  EXPECT_EQ(Open("A\\B\\C", false).code(), ErrorCode::kKeyNotFound);
  std::uint32_t number = 0;
  // This key was opened before the deletion rewrote the file, and it must go on working
  // afterwards.
  ASSERT_TRUE(sibling.ReadDword("v", number).ok());
  EXPECT_EQ(number, 2U);
  // The headers of A\B and A\B\C both contain "\B", so this one search covers the key and what was
  // nested in it.
  EXPECT_EQ(HiveText().find("\\B"), std::string::npos) << HiveText();

  EXPECT_EQ(DeleteKeyInFile(Hive(), Root::kCurrentUser, "A\\B").code(), ErrorCode::kKeyNotFound);
  EXPECT_EQ(DeleteKeyInFile(Hive(), Root::kCurrentUser, "X\\Y").code(), ErrorCode::kKeyNotFound);
  // An empty path means the root itself. Deleting it would empty the whole hive, so it gets an
  // error code of its own.
  EXPECT_EQ(DeleteKeyInFile(Hive(), Root::kCurrentUser, "").code(),
            ErrorCode::kRootKeyNotDeletable);

  // A key open while it was deleted stays deleted, as a Windows key handle does.
  EXPECT_EQ(deep.WriteDword("v", 3).code(), ErrorCode::kKeyNotFound);
  EXPECT_EQ(deep.ReadDword("v", number).code(), ErrorCode::kKeyNotFound);
  // Makes sure that the refused write just above did not bring the key back by creating it on the
  // way.
  EXPECT_EQ(Open("A\\B", false).code(), ErrorCode::kKeyNotFound);
}

TEST_F(RegistryKeyTest, DeleteKeyInAMissingHiveCreatesNothing) {
  // A missing file is reported like a missing key, and the delete must not make the folder or a
  // lock file while finding that out.
  EXPECT_EQ(DeleteKeyInFile(Hive(), Root::kCurrentUser, "A").code(), ErrorCode::kKeyNotFound);
  EXPECT_FALSE(std::filesystem::exists(Folder()));
}

TEST_F(RegistryKeyTest, DamagedHiveIsReportedAndNeverRewritten) {
  RegistryKey key = OpenOrFail(kSettings);
  ASSERT_TRUE(key.WriteString("ServerName", "GATEWAY").ok());
  const std::string damaged =
      "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software]\r\n"
      "\"ServerName\"=\"unterminated\r\n";
  // Overwrites the file behind the open key. The checks that follow work because the key goes back
  // to the file at each call instead of answering from an earlier read.
  WriteTextFile(Hive(), damaged);

  std::string text;
  const Status read = key.ReadString("ServerName", text);
  EXPECT_EQ(read.code(), ErrorCode::kHiveStringNotClosed);
  EXPECT_EQ(read.error().file, Hive().string());
  // Counted from 1: the version line, an empty line, the section header, then the value whose
  // closing quote is absent.
  EXPECT_EQ(read.error().line, 4U);

  // From here on, each call that would change the hive must parse it first and stop at the error.
  // Saving what had been parsed up to that point would lose the rest of the user's data.
  EXPECT_EQ(key.WriteString("ServerName", "OTHER").code(), ErrorCode::kHiveStringNotClosed);
  EXPECT_EQ(key.DeleteValue("ServerName").code(), ErrorCode::kHiveStringNotClosed);
  EXPECT_EQ(Open("Software\\New", true).code(), ErrorCode::kHiveStringNotClosed);
  EXPECT_EQ(Open("Software", false).code(), ErrorCode::kHiveStringNotClosed);
  EXPECT_EQ(DeleteKeyInFile(Hive(), Root::kCurrentUser, "Software").code(),
            ErrorCode::kHiveStringNotClosed);

  // An exact comparison, so even a change of the CRLF line ends would be noticed.
  EXPECT_EQ(HiveText(), damaged);
  // The lock file stays between writes by design; a leftover temporary file would make this set
  // larger.
  EXPECT_EQ(FileNamesIn(Folder()), (std::set<std::string>{"user.reg", "user.reg.lock"}));
}

TEST_F(RegistryKeyTest, FilesThatAreNoHiveAreRefusedWithoutBeingRead) {
  std::filesystem::create_directories(Folder());
  // Larger than any hive: refused from its size alone (a sparse file, so the test stays quick).
  const std::filesystem::path large = Folder() / "large.reg";
  WriteTextFile(large, "Windows Registry Editor Version 5.00\n\n");
  // Extends the file to 9,437,184 bytes without writing them. The valid first line remains, so the
  // refusal cannot be put down to a bad header.
  std::filesystem::resize_file(large, std::uintmax_t{9} * 1024 * 1024);
  RegistryKey key;
  EXPECT_EQ(RegistryKey::OpenFile(large, Root::kCurrentUser, "", false, key).code(),
            ErrorCode::kFileTooLarge);
  // A FIFO in the hive's place must not block the open.
  const std::filesystem::path fifo = Folder() / "fifo.reg";
  // Opening a FIFO for reading normally waits until someone opens it for writing. Nobody does in
  // this test, so a plain blocking open would hang it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(RegistryKey::OpenFile(fifo, Root::kCurrentUser, "", false, key).code(),
            ErrorCode::kFileNotRegular);
  // A folder can be opened for reading on Linux, so it takes a check of the file type to turn it
  // away with this code.
  EXPECT_EQ(RegistryKey::OpenFile(Folder(), Root::kCurrentUser, "", false, key).code(),
            ErrorCode::kFileNotRegular);
}

TEST_F(RegistryKeyTest, ReplacesTheFileAtomically) {
  RegistryKey key = OpenOrFail(kSettings);
  ASSERT_TRUE(key.WriteString("ServerName", "OLD").ok());
  const std::string old_text = HiveText();

  // A reader holding the old file keeps reading it whole: the new hive is a new file put in its
  // place, never the old one rewritten.
  const int reader = ::open(Hive().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  // Five writes in a row, each of which makes the hive longer and replaces the file once more.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(key.WriteDword("Round" + std::to_string(i), i).ok());
  // 16 bytes longer than the old text: if the old file had grown in place, the extra bytes would
  // be read and the comparison would fail.
  std::string seen(old_text.size() + 16, '\0');
  const ssize_t got = ::pread(reader, seen.data(), seen.size(), 0);
  ::close(reader);
  ASSERT_GE(got, 0);
  seen.resize(static_cast<std::size_t>(got));
  EXPECT_EQ(seen, old_text);

  EXPECT_NE(HiveText().find("\"Round4\"=dword:00000004"), std::string::npos);
  EXPECT_EQ(FileNamesIn(Folder()), (std::set<std::string>{"user.reg", "user.reg.lock"}))
      << "no temporary file is left behind";

  // One left by a writer that died before its rename goes with the next write; other files stay.
  WriteTextFile(Folder() / "user.reg.tmp-Ab12Cd", "partial");
  // Shares the prefix of a temporary file, but its ending "notes.txt" does not have the
  // six-character form of "Ab12Cd". The prefix alone must not be enough to delete a file.
  WriteTextFile(Folder() / "user.reg.tmp-notes.txt", "kept");
  // The leftover is cleared as part of a write, so the test needs one more before it looks at the
  // folder again.
  ASSERT_TRUE(key.WriteDword("Round5", 5).ok());
  EXPECT_EQ(FileNamesIn(Folder()),
            (std::set<std::string>{"user.reg", "user.reg.lock", "user.reg.tmp-notes.txt"}));
}

TEST_F(RegistryKeyTest, NewFilesArePrivateAndModesAreKept) {
  RegistryKey key = OpenOrFail(kSettings);
  EXPECT_EQ(ModeOf(Folder()), 0700U);
  EXPECT_EQ(ModeOf(Hive()), 0600U);
  EXPECT_EQ(ModeOf(Folder() / "user.reg.lock"), 0600U);

  // A save puts a new file in place, which would fall back to 0600 if the mode were not copied
  // from the file it replaces.
  ASSERT_EQ(::chmod(Hive().c_str(), 0640), 0);
  ASSERT_TRUE(key.WriteDword("StatusDetail", 1).ok());
  EXPECT_EQ(ModeOf(Hive()), 0640U);

  // Machine hive folders are readable by others (before the umask), the hive itself by the
  // folder's group only (the service reads it as a member of that group).
  const std::filesystem::path machine =
      dir_.path() / "root" / "var" / "lib" / "quenlow" / "machine.reg";
  RegistryKey service;
  ASSERT_TRUE(RegistryKey::OpenFile(machine, Root::kLocalMachine, "SYSTEM", true, service).ok());
  // umask can be read only by setting it, so it is set to 0 and put back at once. It belongs to
  // the whole process.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // With a umask of 022 this expects 0755, with 077 it expects 0700.
  EXPECT_EQ(ModeOf(machine.parent_path()), 0755U & ~mask);
  // No mask in this expectation: the hive must end up at 0640 even under a umask of 077, so the
  // mode has to be set explicitly after creation.
  EXPECT_EQ(ModeOf(machine), 0640U);
  EXPECT_NE(ReadTextFile(machine).find("[HKEY_LOCAL_MACHINE\\SYSTEM]"), std::string::npos);
}

// quenlow-admin (root) making the machine hive in the service's state folder, which belongs to
// the service's group: the service must be able to read what it wrote.
TEST_F(RegistryKeyTest, ANewMachineHiveIsReadableByItsFoldersGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can hand a folder to another group";
  // An arbitrary number; chown takes numeric ids, so no such group needs to exist on the machine.
  constexpr gid_t kServiceGroup = 4242;
  const std::filesystem::path folder = dir_.path() / "state";
  std::filesystem::create_directories(folder);
  ASSERT_EQ(::chown(folder.c_str(), kServiceGroup, kServiceGroup), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0750), 0);
  const std::filesystem::path machine = folder / "machine.reg";
  RegistryKey key;
  ASSERT_TRUE(RegistryKey::OpenFile(machine, Root::kLocalMachine, "SYSTEM", true, key).ok());
  struct stat info {};
  ASSERT_EQ(::stat(machine.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 0U);
  // A file made by root would normally get root's group. Finding the folder's group instead shows
  // that it was handed over, while the owner checked above stays root.
  EXPECT_EQ(info.st_gid, kServiceGroup);
  // The mask drops the file type bits and keeps the permissions together with setuid, setgid and
  // sticky.
  EXPECT_EQ(info.st_mode & 07777, 0640U);
}

// A hive kept elsewhere and linked into place (as dotfile managers do) is changed where it lives:
// the link stays a link, the target keeps its mode and gets the change, and the lock and the
// temporary file sit beside the target.
TEST_F(RegistryKeyTest, SavingFollowsASymlinkedHive) {
  const std::filesystem::path dotfiles = dir_.path() / "dotfiles";
  std::filesystem::create_directories(dotfiles);
  std::filesystem::create_directories(Folder());
  const std::filesystem::path target = dotfiles / "quenlow-user.reg";
  WriteTextFile(target, "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software]\n");
  // Differs from the 0600 that a new user hive gets, so the check at the end can tell a kept mode
  // from a default one.
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  // Relative, through a second link, as a link farm may build it.
  std::filesystem::create_symlink("dotfiles/quenlow-user.reg", dir_.path() / "middle.reg");
  // A relative link is resolved from the folder that holds it: quenlow/../middle.reg leads to
  // middle.reg, and that one to dotfiles/quenlow-user.reg.
  std::filesystem::create_symlink("../middle.reg", Hive());

  RegistryKey key = OpenOrFail(kSettings);
  ASSERT_TRUE(key.WriteString("ServerName", "GATEWAY").ok());

  // Renaming a temporary file onto the link's own path would have replaced the link with a regular
  // file and left the target unchanged.
  EXPECT_TRUE(std::filesystem::is_symlink(Hive()));
  EXPECT_NE(ReadTextFile(target).find("\"ServerName\"=\"GATEWAY\""), std::string::npos);
  EXPECT_EQ(ModeOf(target), 0640U);
  EXPECT_EQ(FileNamesIn(dotfiles),
            (std::set<std::string>{"quenlow-user.reg", "quenlow-user.reg.lock"}));
  // Neither the lock nor a temporary file may appear beside the link. Writers that reach the hive
  // by different links then still meet at one lock.
  EXPECT_EQ(FileNamesIn(Folder()), (std::set<std::string>{"user.reg"}));
  std::string read;
  ASSERT_TRUE(key.ReadString("ServerName", read).ok());
  EXPECT_EQ(read, "GATEWAY");
}

TEST_F(RegistryKeyTest, DanglingLinkCreatesItsTargetAndALoopIsRefused) {
  const std::filesystem::path dotfiles = dir_.path() / "dotfiles";
  std::filesystem::create_directories(Folder());
  // The dotfiles folder does not exist yet, so the open has to create the folder as well as the
  // file, at the place the link names.
  std::filesystem::create_symlink(dotfiles / "new.reg", Hive());
  RegistryKey key = OpenOrFail(kSettings);
  EXPECT_TRUE(std::filesystem::is_symlink(Hive()));
  EXPECT_NE(ReadTextFile(dotfiles / "new.reg").find("QuenlowClient"), std::string::npos);
  EXPECT_EQ(ModeOf(dotfiles), 0700U);

  std::filesystem::remove(Hive());
  std::filesystem::create_symlink("user.reg", Hive());  // points at itself
  RegistryKey looped;
  const Status status = RegistryKey::OpenFile(Hive(), Root::kCurrentUser, kSettings, true, looped);
  EXPECT_EQ(status.code(), ErrorCode::kFileOpen);
  // The system's own error is passed on, so a caller can tell a link loop from other reasons for
  // kFileOpen.
  EXPECT_EQ(status.error().system_error, ELOOP);
}

// An administrator's tool (root) rewriting the machine hive leaves it as the service needs it:
// the same owner, group and mode.
TEST_F(RegistryKeyTest, ReplacingAHiveKeepsItsOwnerAndGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can hand a file to another group";
  RegistryKey key = OpenOrFail(kSettings);
  constexpr gid_t kServiceGroup = 4242;
  // Group 4242 is not the group a file newly made by root would get, so it survives the write only
  // if the save copies it to the replacement.
  ASSERT_EQ(::chown(Hive().c_str(), 0, kServiceGroup), 0);
  ASSERT_EQ(::chmod(Hive().c_str(), 0640), 0);
  ASSERT_TRUE(key.WriteString("ServerName", "GATEWAY").ok());
  struct stat info {};
  ASSERT_EQ(::stat(Hive().c_str(), &info), 0);
  EXPECT_EQ(info.st_gid, kServiceGroup);
  EXPECT_EQ(info.st_uid, 0U);
  EXPECT_EQ(info.st_mode & 07777, 0640U);
}

TEST_F(RegistryKeyTest, GivesUpWhenAnotherWriterHoldsTheLock) {
  RegistryKey key = OpenOrFail(kSettings);
  const std::string before = HiveText();
  // No O_CREAT is needed, since the creating open above has already made the lock file. An flock
  // lock belongs to the open file description, so this second open blocks the key just as another
  // process would.
  const int holder = ::open((Folder() / "user.reg.lock").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);

  // Keeps the test short. The limit is set by a free function and not on the key, so it stays in
  // force until it is set again at the end.
  SetLockWaitLimit(50ms);
  const Status blocked = key.WriteDword("StatusDetail", 1);
  EXPECT_EQ(blocked.code(), ErrorCode::kFileLockTimeout);
  EXPECT_EQ(blocked.error().system_error, EWOULDBLOCK);
  // The error names the lock file and not the hive, because the lock is what could not be had.
  EXPECT_EQ(blocked.error().file, Hive().string() + ".lock");
  EXPECT_EQ(HiveText(), before);

  ::close(holder);  // releases the lock
  EXPECT_TRUE(key.WriteDword("StatusDetail", 1).ok());
  // Gives the tests that run later in this process a long wait again; with 50ms a slow machine
  // could make them fail.
  SetLockWaitLimit(10s);
}

TEST_F(RegistryKeyTest, UnopenedKeyReportsItself) {
  // Built but never opened. Its calls must answer with a status, the same one as for a deleted
  // key.
  RegistryKey key;
  std::string text;
  EXPECT_EQ(key.ReadString("x", text).code(), ErrorCode::kKeyNotFound);
  EXPECT_EQ(key.WriteString("x", "y").code(), ErrorCode::kKeyNotFound);
}

// For the three inputs nullptr means that the variable is not set, while an empty string means
// that it is set to nothing.
struct HivePathCase {
  const char* name;
  const char* quenlow_root;
  const char* xdg_config_home;
  const char* home;
  std::string machine;
  std::string user;
};

TEST(HivePath, FollowsTheEnvironment) {
  const HivePathCase cases[] = {
      {.name = "defaults",
       .quenlow_root = nullptr,
       .xdg_config_home = nullptr,
       .home = "/home/yamada",
       .machine = "/var/lib/quenlow/machine.reg",
       .user = "/home/yamada/.config/quenlow/user.reg"},
      {.name = "empty variables count as unset",
       .quenlow_root = "",
       .xdg_config_home = "",
       .home = "/home/yamada",
       .machine = "/var/lib/quenlow/machine.reg",
       .user = "/home/yamada/.config/quenlow/user.reg"},
      {.name = "both set",
       .quenlow_root = "/srv/test",
       .xdg_config_home = "/tmp/cfg",
       .home = "/home/yamada",
       .machine = "/srv/test/var/lib/quenlow/machine.reg",
       .user = "/tmp/cfg/quenlow/user.reg"},
  };
  for (const auto& c : cases) {
    // A new one for each case, so that variables set for one case do not leak into the next.
    ScopedEnvironment environment;
    environment.Set("QUENLOW_ROOT", OptionalValue(c.quenlow_root));
    environment.Set("XDG_CONFIG_HOME", OptionalValue(c.xdg_config_home));
    environment.Set("HOME", OptionalValue(c.home));
    // QUENLOW_ROOT is put in front of the full default path: /srv/test plus
    // /var/lib/quenlow/machine.reg.
    EXPECT_EQ(HivePath(Root::kLocalMachine), c.machine) << c.name;
    // Follows XDG_CONFIG_HOME if it has a value and otherwise .config under HOME. In the last case
    // both are set and /tmp/cfg wins; QUENLOW_ROOT does not affect this path.
    EXPECT_EQ(HivePath(Root::kCurrentUser), c.user) << c.name;
  }
}

TEST(RegistryOpen, UsesTheUserHiveOfTheEnvironment) {
  TempDir dir;
  ScopedEnvironment environment;
  // Names a folder that does not exist, so the open must make both config and quenlow, and each is
  // checked for mode 0700 below.
  environment.Set("XDG_CONFIG_HOME", (dir.path() / "config").c_str());
  RegistryKey key;
  ASSERT_TRUE(RegistryKey::Open(Root::kCurrentUser, kSettings, true, key).ok());
  ASSERT_TRUE(key.WriteString("ServerName", "GATEWAY").ok());
  const std::filesystem::path hive = dir.path() / "config" / "quenlow" / "user.reg";
  EXPECT_NE(ReadTextFile(hive).find("\"ServerName\"=\"GATEWAY\""), std::string::npos);
  EXPECT_EQ(ModeOf(hive.parent_path()), 0700U);
  EXPECT_EQ(ModeOf(hive.parent_path().parent_path()), 0700U);

  // Deletes the parent of the settings key, so the open that follows must fail because the subtree
  // went with it.
  ASSERT_TRUE(DeleteKey(Root::kCurrentUser, "Software\\OrrindaleSoftware").ok());
  EXPECT_EQ(RegistryKey::Open(Root::kCurrentUser, kSettings, false, key).code(),
            ErrorCode::kKeyNotFound);
}

}  // namespace
}  // namespace quenlow::registry
