// The typed accessors of the stored client settings: each one reads and writes the value name and
// type that settings files already hold, so files written before keep working both ways.
#include "client/core/client_settings.h"

#include <gtest/gtest.h>

#include <functional>

#include "common/codepage.h"
#include "common/error_text.h"
#include "tests/support/error_printing.h"
#include "tests/support/table_rows.h"
#include "tests/support/temporary_home.h"
#include "tests/support/text_file.h"

namespace quenlow::client {
namespace {

using ::quenlow::testing::Ok;

// Rows are named by their `name` in test listings.
using ::quenlow::testing::PrintTo;
using ::quenlow::testing::RowName;
using ::quenlow::testing::TemporaryHome;
using registry::Root;

const std::string kSettingsKey(kSettingsKeyPath);
const std::string kEntry = "本社 ISP";  // UTF-8 in the hive, CP932 through the store
// Joins the two strings above, so it has to stay below them: globals in one file are initialised
// from top to bottom.
const std::string kEntryKey = kSettingsKey + "\\" + kEntry;

// Gives the tests two views of the same hive: the store under test, and PutValue and GetValue,
// which go through RegistryKey directly. Writing by one and reading by the other pins the stored
// form, which a round trip through the store alone would not.
class ClientSettingsTest : public ::testing::Test {
 protected:
  // Writes a value behind the store's back, as an earlier QuenlowC left it in the file.
  static void PutValue(const std::string& key_path, const std::string& name,
                       const registry::Value& value) {
    // A failed ASSERT returns only from this helper. The test is marked as failed but goes on in
    // the caller.
    registry::RegistryKey key;
    ASSERT_TRUE(registry::RegistryKey::Open(Root::kCurrentUser, key_path, true, key).ok());
    ASSERT_TRUE(key.WriteValue(name, value).ok());
  }

  // Gives an empty optional both when the key cannot be opened and when the value cannot be read,
  // so comparing it with an expected Value fails cleanly in either case.
  static std::optional<registry::Value> GetValue(const std::string& key_path,
                                                 const std::string& name) {
    registry::RegistryKey key;
    registry::Value value;
    if (!registry::RegistryKey::Open(Root::kCurrentUser, key_path, false, key).ok()) return {};
    if (!key.ReadValue(name, value).ok()) return {};
    return value;
  }

  // Opens the settings key (or the entry's subkey) for one step, as the windows do.
  template <typename Step>
  auto OnKey(const std::string& entry_utf8, Step step) {
    // The store takes CP932 names, so the UTF-8 entry is converted here. The result is held in a
    // variable so that the key can be closed before returning; a step therefore cannot return
    // void, which is why the writing lambdas end in return 0.
    Ok(store_.OpenSettingsKey(codepage::Utf8ToCp932(entry_utf8)));
    auto result = step(store_);
    store_.CloseSettingsKey();
    return result;
  }

  // Declared before the store so that it is set up first and removed last, with the store living
  // wholly inside the temporary home.
  TemporaryHome home_;
  SettingsStore store_;
};

// A text value: where it lives, its name in the file, and its accessors.
struct TextValueCase {
  const char* name;
  std::string entry;  // "" for the settings key itself
  std::string value_name;
  // std::function lets a row hold either an accessor of the client or a local wrapper such as
  // ReadUserName.
  std::function<Result<std::string>(SettingsStore&)> read;
  std::function<Status(SettingsStore&, std::string_view)> write;
};

class TextValueTest : public ClientSettingsTest,
                      public ::testing::WithParamInterface<TextValueCase> {};

TEST_P(TextValueTest, WritesTheNamedStringAndReadsOneWrittenBefore) {
  const TextValueCase& c = GetParam();
  const std::string key_path = c.entry.empty() ? kSettingsKey : kEntryKey;

  OnKey(c.entry, [&](SettingsStore& store) {
    // The text goes in as CP932 and is expected in the hive as UTF-8, so this also checks the
    // conversion on the way in.
    Ok(c.write(store, codepage::Utf8ToCp932("ゲートウェイ")));
    return 0;
  });
  EXPECT_EQ(GetValue(key_path, c.value_name), registry::Value::String("ゲートウェイ"));

  // Replaces what the store has just written, so the read below can only succeed by taking the
  // value from the file.
  PutValue(key_path, c.value_name, registry::Value::String("以前の値"));
  EXPECT_EQ(Ok(OnKey(c.entry, c.read)), codepage::Utf8ToCp932("以前の値"));
}

TEST_P(TextValueTest, NothingStoredReadsEmptyAndAWrongTypeFails) {
  const TextValueCase& c = GetParam();
  // Has to run before PutValue, while nothing is stored: absence reads as an empty text and not as
  // an error. A number under the same name must then fail instead of being turned into text.
  EXPECT_EQ(Ok(OnKey(c.entry, c.read)), "");
  PutValue(c.entry.empty() ? kSettingsKey : kEntryKey, c.value_name, registry::Value::Dword(1));
  EXPECT_EQ(OnKey(c.entry, c.read).code(), ErrorCode::kValueNotString);
}

// Narrows the credentials to the user name so that it fits a TextValueCase. A failed read passes
// its error on, which the wrong-type test relies on.
Result<std::string> ReadUserName(SettingsStore& store) {
  Result<EntryCredentials> read = ReadEntryCredentials(store);
  if (!read) return read.error();
  return std::move(read->user_name);
}
// The password is left empty, so the UserName row says nothing about how passwords are stored; the
// credentials test below covers that.
Status WriteUserName(SettingsStore& store, std::string_view user_cp932) {
  return WriteEntryCredentials(store, {.user_name = std::string(user_cp932), .password = {}});
}

// Three rows run through both TEST_P bodies, giving six tests. A new text setting needs only
// another row, with its fields in the order the struct declares them.
INSTANTIATE_TEST_SUITE_P(Values, TextValueTest,
                         ::testing::Values(TextValueCase{.name = "ServerName",
                                                         .entry = "",
                                                         .value_name = "ServerName",
                                                         .read = ReadServerName,
                                                         .write = WriteServerName},
                                           TextValueCase{.name = "DefaultEntry",
                                                         .entry = "",
                                                         .value_name = "DefaultEntry",
                                                         .read = ReadDefaultEntry,
                                                         .write = WriteDefaultEntry},
                                           TextValueCase{.name = "UserName",
                                                         .entry = kEntry,
                                                         .value_name = "UserName",
                                                         .read = ReadUserName,
                                                         .write = WriteUserName}),
                         RowName<TextValueCase>);

TEST_F(ClientSettingsTest, CredentialsKeepThePasswordProtectedAndReadAnEarlierPlainOne) {
  OnKey(kEntry, [](SettingsStore& store) {
    Ok(WriteEntryCredentials(store, {.user_name = "yamada", .password = SecretString("himitsu")}));
    return 0;
  });
  EXPECT_EQ(GetValue(kEntryKey, "UserName"), registry::Value::String("yamada"));
  const std::optional<registry::Value> password = GetValue(kEntryKey, "Password");
  ASSERT_TRUE(password.has_value());
  // Checks the type and not the bytes: a plain password would have been stored as a string.
  EXPECT_EQ(password->type, registry::ValueType::kBinary);

  const EntryCredentials read = Ok(OnKey(kEntry, ReadEntryCredentials));
  EXPECT_EQ(read.user_name, "yamada");
  EXPECT_EQ(read.password.view(), "himitsu");

  // The same name now holds a string, the form an earlier program left. The reader has to tell the
  // two apart by type and return this one as it stands.
  PutValue(kEntryKey, "Password", registry::Value::String("plain"));
  EXPECT_EQ(Ok(OnKey(kEntry, ReadEntryCredentials)).password.view(), "plain");
}

TEST_F(ClientSettingsTest, StatusDetailIsADwordAndAbsentUntilFirstWritten) {
  // An empty optional keeps "never written" apart from a stored 0, which the loop below shows to
  // be a valid state.
  EXPECT_EQ(Ok(OnKey("", ReadStatusDetail)), std::nullopt);  // a first start

  struct Case {
    std::int32_t state;
    std::uint32_t stored;
  };
  // A Dword is unsigned, so -1 is stored as its 32-bit two's complement: 4294967296 - 1 =
  // 0xFFFFFFFF. Reading has to turn it back into -1, while 0 and 1 are the same in both forms.
  for (const Case c : {Case{-1, 0xFFFFFFFFu}, Case{0, 0}, Case{1, 1}}) {
    SCOPED_TRACE(c.state);
    OnKey("", [&](SettingsStore& store) {
      Ok(WriteStatusDetail(store, c.state));
      return 0;
    });
    EXPECT_EQ(GetValue(kSettingsKey, "StatusDetail"), registry::Value::Dword(c.stored));
    EXPECT_EQ(Ok(OnKey("", ReadStatusDetail)), std::optional<std::int32_t>(c.state));
  }

  // Text that looks like a number is still the wrong type, so the read has to fail and not parse
  // it.
  PutValue(kSettingsKey, "StatusDetail", registry::Value::String("-1"));
  EXPECT_EQ(OnKey("", ReadStatusDetail).code(), ErrorCode::kValueNotInteger);
}

}  // namespace
}  // namespace quenlow::client
