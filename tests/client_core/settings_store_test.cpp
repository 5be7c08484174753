/*
 * Checks SettingsStore against a hive file in a temporary home. Many tests write through the store
 * and read the raw registry value, or the other way round, so both the converted text and its
 * stored form are checked. Others change what the store depends on while it is in use: the key
 * that protects passwords, the hive file itself, or a second process saving at the same time.
 * Failures are expected as returned errors that carry a code and, where checked, the hive's path.
 */
#include "client/core/settings_store.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "client/core/protected_secret.h"
#include "common/codepage.h"
#include "common/error_text.h"
#include "tests/support/error_printing.h"
#include "tests/support/temporary_home.h"
#include "tests/support/text_file.h"

namespace quenlow::client {
namespace {

using ::quenlow::testing::Ok;

namespace fs = std::filesystem;
using ::quenlow::testing::TemporaryHome;
using registry::Root;

// The full registry path of the entry that the store opens by the bare name "Office ISP". The raw
// helpers below need the full path.
const std::string kEntryKey = std::string(kSettingsKeyPath) + "\\Office ISP";

// gtest builds a new fixture for each test, so no test sees keys or values stored by another.
class SettingsStoreTest : public ::testing::Test {
 protected:
  // Worked out from home_ and not asked of the registry code, so that paths in errors are compared
  // with an independent value.
  fs::path HiveFile() const { return home_.config_home() / "quenlow" / "user.reg"; }

  // Writes a value behind the store's back, as another program or an older version might have.
  void PutValue(const std::string& key_path, const std::string& name,
                const registry::Value& value) {
    registry::RegistryKey key;
    // Opening for writing has to create a missing key: the plain password test calls this before
    // the store has opened the entry.
    ASSERT_TRUE(registry::RegistryKey::Open(Root::kCurrentUser, key_path, true, key).ok());
    // A failed ASSERT leaves only this helper; the calling test goes on, already marked as failed.
    ASSERT_TRUE(key.WriteValue(name, value).ok());
  }

  // gtest's ASSERT macros need a function returning void, so this one uses EXPECT and after a
  // failure returns whatever value it has.
  registry::Value GetValue(const std::string& key_path, const std::string& name) {
    registry::RegistryKey key;
    registry::Value value;
    EXPECT_TRUE(registry::RegistryKey::Open(Root::kCurrentUser, key_path, false, key).ok());
    EXPECT_TRUE(key.ReadValue(name, value).ok()) << name;
    return value;
  }

  // Declared before store_, so the temporary home is in place when the store is constructed and
  // still there when it is destroyed.
  TemporaryHome home_;
  SettingsStore store_;
};

TEST_F(SettingsStoreTest, FirstRunCreatesTheKeyWithNothingInIt) {
  // Stops here if the registry code resolves to a file outside the temporary home, before the
  // store is opened on it.
  ASSERT_EQ(registry::HivePath(Root::kCurrentUser), HiveFile());
  ASSERT_TRUE(store_.OpenSettingsKey());
  // A string never stored reads as empty and not as an error, so ValueExists is what tells an
  // absent value from an empty one.
  EXPECT_EQ(Ok(store_.ReadString("ServerName")), "");
  EXPECT_EQ(Ok(store_.ReadString("DefaultEntry")), "");
  EXPECT_FALSE(Ok(store_.ValueExists("StatusDetail")));
  store_.CloseSettingsKey();
  EXPECT_FALSE(store_.IsOpen());

  // The key has to be found by a separate read-only open, although no value was ever written to
  // it.
  registry::RegistryKey key;
  EXPECT_TRUE(registry::RegistryKey::Open(Root::kCurrentUser, kSettingsKeyPath, false, key).ok());
}

TEST_F(SettingsStoreTest, ValuesRoundTripAsCp932AndAreStoredAsUtf8) {
  const std::string server = codepage::Utf8ToCp932("ゲートウェイ");
  ASSERT_TRUE(store_.OpenSettingsKey());
  Ok(store_.WriteString("ServerName", server));
  Ok(store_.WriteInteger("StatusDetail", -1));
  store_.CloseSettingsKey();

  // Opening again makes the reads below go through a new key and not the one that wrote the
  // values.
  ASSERT_TRUE(store_.OpenSettingsKey());
  EXPECT_EQ(Ok(store_.ReadString("ServerName")), server);
  EXPECT_TRUE(Ok(store_.ValueExists("StatusDetail")));
  EXPECT_EQ(Ok(store_.ReadInteger("StatusDetail")), -1);
  Ok(store_.WriteInteger("StatusDetail", 0));
  EXPECT_EQ(Ok(store_.ReadInteger("StatusDetail")), 0);

  // The caller passes and receives CP932 while the hive holds UTF-8. The round trip above would
  // also pass if both conversions were left out; only the raw value shows that they happen.
  EXPECT_EQ(GetValue(std::string(kSettingsKeyPath), "ServerName"),
            registry::Value::String("ゲートウェイ"));
  Ok(store_.WriteInteger("StatusDetail", -1));
  // The signed number keeps its 32 bits when stored as an unsigned dword: -1 becomes 0xFFFFFFFF
  // and is read back as -1.
  EXPECT_EQ(GetValue(std::string(kSettingsKeyPath), "StatusDetail"),
            registry::Value::Dword(0xFFFFFFFFu));
}

TEST_F(SettingsStoreTest, EntryNamesNameSubkeysAndABackslashNests) {
  // The literal spells ISP\Night, so this one call makes two levels: ISP, and Night inside it.
  ASSERT_TRUE(store_.OpenSettingsKey("ISP\\Night"));
  Ok(store_.WriteString("UserName", "taro"));
  store_.CloseSettingsKey();

  registry::RegistryKey key;
  EXPECT_TRUE(registry::RegistryKey::Open(Root::kCurrentUser,
                                          std::string(kSettingsKeyPath) + "\\ISP", false, key)
                  .ok());
  EXPECT_EQ(GetValue(std::string(kSettingsKeyPath) + "\\ISP\\Night", "UserName"),
            registry::Value::String("taro"));

  ASSERT_TRUE(Ok(store_.OpenExistingEntryKey("ISP\\Night")));
  EXPECT_EQ(Ok(store_.ReadString("UserName")), "taro");
  ASSERT_TRUE(Ok(store_.OpenExistingEntryKey("isp\\NIGHT")));  // keys ignore letter case
  EXPECT_EQ(Ok(store_.ReadString("UserName")), "taro");
  // The store still holds the entry opened just before. A lookup that finds nothing must drop it,
  // or later reads would come from the wrong entry.
  EXPECT_FALSE(Ok(store_.OpenExistingEntryKey("Nowhere")));
  EXPECT_FALSE(store_.IsOpen());
  // For OpenSettingsKey an empty name means the settings key itself, which exists here; as the
  // name of an entry it has to count as not found.
  EXPECT_FALSE(Ok(store_.OpenExistingEntryKey("")));
  EXPECT_FALSE(store_.IsOpen());
}

TEST_F(SettingsStoreTest, EmptyEntryNameOpensTheSettingsKeyItself) {
  ASSERT_TRUE(store_.OpenSettingsKey(""));
  Ok(store_.WriteString("DefaultEntry", "Office ISP"));
  store_.CloseSettingsKey();
  EXPECT_EQ(GetValue(std::string(kSettingsKeyPath), "DefaultEntry"),
            registry::Value::String("Office ISP"));
}

TEST_F(SettingsStoreTest, EntryNameThatCannotBeAKeyFailsTheOpen) {
  const Status opened = store_.OpenSettingsKey("ISP\\\\Night");  // an empty path component
  ASSERT_FALSE(opened.ok());
  EXPECT_FALSE(store_.IsOpen());
  EXPECT_EQ(opened.error().code, ErrorCode::kInvalidKeyPath);
  // The open failed because of the name, yet the error still has to say which hive it was meant
  // for.
  EXPECT_EQ(opened.error().file, HiveFile().string());
}

TEST_F(SettingsStoreTest, PlainStringPasswordIsReadAndStoredProtectedAtTheNextSave) {
  const std::string plain = "plain-secret-1234";
  // Goes round WritePassword, so the password lies in the hive as a readable string value.
  PutValue(kEntryKey, "Password", registry::Value::String(plain));
  ASSERT_TRUE(store_.OpenSettingsKey("Office ISP"));
  const SecretString password = Ok(store_.ReadPassword());
  EXPECT_EQ(password.view(), plain);
  Ok(store_.WritePassword(password.view()));
  EXPECT_EQ(Ok(store_.ReadPassword()).view(), plain);
  store_.CloseSettingsKey();

  EXPECT_EQ(GetValue(kEntryKey, "Password").type, registry::ValueType::kBinary);
  // The hive is a text file, so searching all of it also finds a plain copy left outside the
  // replaced value.
  EXPECT_EQ(::quenlow::testing::ReadTextFile(HiveFile()).find(plain), std::string::npos);
}

// A password that is stored but cannot be read is said, never handed on as an empty one.
TEST_F(SettingsStoreTest, PasswordsThatCannotBeOpenedAreSaidNotEmptied) {
  const std::string japanese = codepage::Utf8ToCp932("パスワード");
  ASSERT_TRUE(store_.OpenSettingsKey("Office ISP"));
  EXPECT_EQ(Ok(store_.ReadPassword()).view(), "");  // none stored
  Ok(store_.WritePassword(japanese));
  EXPECT_EQ(Ok(store_.ReadPassword()).view(), japanese);

  // Reads afresh at each call and returns the error. A read that succeeds is reported by its
  // length alone, which keeps the password out of the test's output.
  const auto failure = [&]() -> Error {
    const Result<SecretString> read = store_.ReadPassword();
    if (read.ok()) {
      ADD_FAILURE() << "read as " << read->size() << " bytes";
      return Error();
    }
    return read.error();
  };
  // Kept so that the first key can be brought back further down. Only the data directory moves;
  // the hive stays under the config directory and the entry stays open.
  const fs::path own_data = home_.data_home();
  home_.SetDataHome(home_.path() / "another-user");  // no key there
  EXPECT_EQ(failure().code, ErrorCode::kKeyFileMissing);
  // Protecting some other text creates a key in the new directory. A key now exists but is the
  // wrong one, so the expected error changes from kKeyFileMissing to kStoredPasswordUnreadable.
  ASSERT_TRUE(ProtectSecret("their own").ok());  // another user's key
  const Error other_key = failure();
  EXPECT_EQ(other_key.code, ErrorCode::kStoredPasswordUnreadable);
  EXPECT_EQ(other_key.file, HiveFile().string());
  EXPECT_EQ(other_key.subject, "Password");
  // With the right key back, the failures below can come only from the stored value itself.
  home_.SetDataHome(own_data);

  PutValue(kEntryKey, "Password", registry::Value::Binary({'Q', 'L', 'P', 'W', 1, 2, 3}));
  EXPECT_EQ(failure().code, ErrorCode::kStoredPasswordUnreadable);
  PutValue(kEntryKey, "Password", registry::Value::Dword(7));
  EXPECT_EQ(failure().code, ErrorCode::kStoredPasswordUnreadable);
}

TEST_F(SettingsStoreTest, ValueOfTheWrongTypeIsAnErrorNamingItAndTheHive) {
  struct Case {
    const char* name;
    std::string key_path;
    std::string value_name;
    registry::Value stored;
    // Reads return Result types that differ by value, so each row brings its own call, reduced to
    // a Status.
    std::function<Status(SettingsStore&)> read;
    ErrorCode expected;
  };
  const auto read_string = [](const char* name) {
    // Captures the pointer by value. The names passed in are string literals, so the returned
    // function stays usable after read_string has returned.
    return [name](SettingsStore& store) -> Status {
      const Result<std::string> read = store.ReadString(name);
      return read.ok() ? Status() : Status(read.error());
    };
  };
  const Case cases[] = {
      {.name = "ServerName as dword",
       .key_path = std::string(kSettingsKeyPath),
       .value_name = "ServerName",
       .stored = registry::Value::Dword(1),
       .read = read_string("ServerName"),
       .expected = ErrorCode::kValueNotString},
      {.name = "DefaultEntry as binary",
       .key_path = std::string(kSettingsKeyPath),
       .value_name = "DefaultEntry",
       .stored = registry::Value::Binary({1, 2}),
       .read = read_string("DefaultEntry"),
       .expected = ErrorCode::kValueNotString},
      {.name = "UserName as dword",
       .key_path = kEntryKey,
       .value_name = "UserName",
       .stored = registry::Value::Dword(2),
       .read = read_string("UserName"),
       .expected = ErrorCode::kValueNotString},
      {.name = "StatusDetail as string",
       .key_path = std::string(kSettingsKeyPath),
       .value_name = "StatusDetail",
       .stored = registry::Value::String("-1"),
       .read = [](SettingsStore& store) -> Status {
         // The row stores the text "-1": a string that looks like a number is refused, not parsed.
         const Result<std::int32_t> read = store.ReadInteger("StatusDetail");
         return read.ok() ? Status() : Status(read.error());
       },
       .expected = ErrorCode::kValueNotInteger},
  };
  for (const auto& c : cases) {
    PutValue(c.key_path, c.value_name, c.stored);
    // Rows on the settings key open the store with an empty name; the others use kEntryKey, which
    // the store knows as "Office ISP".
    const bool entry = c.key_path != kSettingsKeyPath;
    ASSERT_TRUE(store_.OpenSettingsKey(entry ? "Office ISP" : "")) << c.name;
    const Status read = c.read(store_);
    ASSERT_FALSE(read.ok()) << c.name << ": no error";
    EXPECT_EQ(read.error().subject, c.value_name) << c.name;
    EXPECT_EQ(read.error().file, HiveFile().string()) << c.name;
    EXPECT_EQ(read.error().code, c.expected) << c.name;
    store_.CloseSettingsKey();
  }
}

TEST_F(SettingsStoreTest, MissingIntegerIsAnError) {
  ASSERT_TRUE(store_.OpenSettingsKey());
  // Both 0 and -1 are values that get stored, so neither could stand for "not set" the way an
  // empty string does for ReadString.
  EXPECT_EQ(store_.ReadInteger("StatusDetail").code(), ErrorCode::kValueNotFound);
}

// A store that cannot be opened, or read, returns the facts it used to throw.
TEST_F(SettingsStoreTest, DamagedHiveFailsEveryOperationAndIsLeftAsItIs) {
  // The key is opened and written while the hive is sound, so the damage below happens underneath
  // an open key.
  ASSERT_TRUE(store_.OpenSettingsKey("Office ISP"));
  Ok(store_.WriteString("UserName", "taro"));
  const std::string damaged =
      ::quenlow::testing::ReadTextFile(HiveFile()) + "this line is no part of a .reg file\n";
  ::quenlow::testing::WriteTextFile(HiveFile(), damaged);

  // Drops the value, so that results of different types fit into one table of Status functions.
  const auto failure_of = [](const auto& result) {
    return result.ok() ? Status() : Status(result.error());
  };
  // Order matters: the six value operations must meet the damage through the key opened before it,
  // and the two opens come last because they would replace that key.
  const std::function<Status()> operations[] = {
      [&] { return failure_of(store_.ReadString("UserName")); },
      [&] { return store_.WriteString("UserName", "jiro"); },
      [&] { return failure_of(store_.ValueExists("UserName")); },
      [&] { return failure_of(store_.ReadPassword()); },
      [&] { return store_.WritePassword("secret"); },
      [&] { return store_.WriteInteger("StatusDetail", 0); },
      [&] { return store_.OpenSettingsKey(); },
      [&] { return failure_of(store_.OpenExistingEntryKey("Office ISP")); },
  };
  for (const auto& operation : operations) {
    const Status status = operation();
    ASSERT_FALSE(status.ok()) << "a damaged hive went unnoticed";
    EXPECT_TRUE(IsHiveDamage(status.code())) << DescribeError(status.error());
    EXPECT_EQ(status.error().file, HiveFile().string());
    // "secret" is the password handed to WritePassword above; it must not turn up in the error's
    // text.
    EXPECT_EQ(DescribeError(status.error()).find("secret"), std::string::npos);
  }
  // The writes had to fail without touching the file: neither a repair nor a partial save may
  // change its text.
  EXPECT_EQ(::quenlow::testing::ReadTextFile(HiveFile()), damaged);
}

// Each child saves 15 entries under its own names, from "entry 0-0" to "entry 1-14", all into one
// hive. A save that read the file and wrote it back without keeping the other process out would
// lose entries, so the parent looks for all 30.
TEST_F(SettingsStoreTest, SavesFromTwoProcessesAtOnceAreAllKept) {
  constexpr int kProcesses = 2;
  constexpr int kSavesEach = 15;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child reports by exit status alone and leaves through _exit: a gtest failure recorded
      // here would not reach the parent, and returning would run the rest of the tests a second
      // time.
      int status = 0;
      try {
        SettingsStore store;
        for (int i = 0; i < kSavesEach; ++i) {
          const std::string tag = std::to_string(p) + "-" + std::to_string(i);
          // The first save of each races for the key.
          if (!store.OpenSettingsKey("entry " + tag) ||
              !store.WriteString("UserName", "user " + tag) ||
              !store.WritePassword("password " + tag)) {
            status = 1;
          }
          store.CloseSettingsKey();
        }
      } catch (...) {
        status = 1;
      }
      ::_exit(status);
    }
    children.push_back(pid);
  }
  // Both children must have ended before the hive is checked, or a save still to come would look
  // lost.
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // WEXITSTATUS has a meaning only for a child that exited, not for one ended by a signal, so
    // WIFEXITED is tested first.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int p = 0; p < kProcesses; ++p) {
    for (int i = 0; i < kSavesEach; ++i) {
      const std::string tag = std::to_string(p) + "-" + std::to_string(i);
      // Opens without creating, so a lost entry fails here and does not read back as a new, empty
      // one.
      ASSERT_TRUE(Ok(store_.OpenExistingEntryKey("entry " + tag))) << tag;
      EXPECT_EQ(Ok(store_.ReadString("UserName")), "user " + tag);
      EXPECT_EQ(Ok(store_.ReadPassword()).view(), "password " + tag);
      store_.CloseSettingsKey();
    }
  }
}

}  // namespace
}  // namespace quenlow::client
