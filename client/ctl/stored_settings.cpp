/*
 * Reads and writes the stored settings through one SettingsStore member, whose open key is state
 * shared by all the methods. Each operation therefore opens the key it needs under an OpenKeyScope
 * and leaves it closed. Reads first ask the registry whether the settings key exists, because
 * opening it through the store would create it; the write opens it directly and relies on that
 * creation. Errors become CtlFailure with a text chosen by the operation, except in
 * EntryPasswordState, which returns a read error as data.
 */
#include "client/ctl/stored_settings.h"

#include "client/ctl/ctl_messages.h"
#include "client/ctl/exit_status.h"
#include "platform/registry/registry.h"

namespace quenlow::ctl {
namespace {

// Closes the store's key however the reads end.
class OpenKeyScope {
 public:
  explicit OpenKeyScope(client::SettingsStore& store) : store_(store) {}
  ~OpenKeyScope() { store_.CloseSettingsKey(); }
  // A copy would close the same key a second time, possibly under a later open.
  OpenKeyScope(const OpenKeyScope&) = delete;
  OpenKeyScope& operator=(const OpenKeyScope&) = delete;

 private:
  client::SettingsStore& store_;
};

[[noreturn]] void ThrowSettingsFailure(const Error& error) {
  throw CtlFailure(ExitStatus::kFailure, SettingsFailureText(error));
}

}  // namespace

bool StoredSettings::SettingsKeyExists() {
  // The store's own open creates a missing key (and the file); the registry is asked first so
  // that a missing key stays missing.
  registry::RegistryKey probe;
  const Status status = registry::RegistryKey::Open(
      registry::Root::kCurrentUser, client::kSettingsKeyPath, /*create=*/false, probe);
  if (status.ok()) return true;
  if (status.code() == ErrorCode::kKeyNotFound) return false;
  // The file cannot be read: the store's open fails the same way and words it for the user.
  const OpenKeyScope scope(store_);
  if (const Status opened = store_.OpenSettingsKey(); !opened) ThrowSettingsFailure(opened.error());
  return true;  // readable after all (repaired in between)
}

// The scope is made before the open, so the key is closed after a failed open too. The value is
// moved into the return value before the scope's destructor runs.
std::string StoredSettings::ReadFromSettingsKey(
    Result<std::string> (*read)(client::SettingsStore&)) {
  if (!SettingsKeyExists()) return {};
  const OpenKeyScope scope(store_);
  if (const Status opened = store_.OpenSettingsKey(); !opened) ThrowSettingsFailure(opened.error());
  Result<std::string> value = read(store_);
  if (!value) ThrowSettingsFailure(value.error());
  return std::move(*value);
}

std::string StoredSettings::ServerName() { return ReadFromSettingsKey(client::ReadServerName); }

std::string StoredSettings::DefaultEntry() { return ReadFromSettingsKey(client::ReadDefaultEntry); }

// Hands read errors back instead of throwing, since its callers treat them differently: a user
// name gives the general settings text, a password its own text, and EntryPasswordState none at
// all. Only the check for the settings key throws from here.
template <typename Value>
Result<Value> StoredSettings::ReadFromEntryKey(std::string_view entry_cp932,
                                               Result<Value> (*read)(client::SettingsStore&)) {
  if (entry_cp932.empty() || !SettingsKeyExists()) return Value();
  const OpenKeyScope scope(store_);
  // The file was readable a moment ago, so a failed open means the entry has no subkey.
  const Result<bool> opened = store_.OpenExistingEntryKey(entry_cp932);
  // Three outcomes: an error is passed on, false means the entry has no key and gives an empty
  // value, true leaves the key open for `read`.
  if (!opened) return opened.error();
  if (!*opened) return Value();
  return read(store_);
}

std::string StoredSettings::EntryUserName(std::string_view entry_cp932) {
  Result<std::string> user_name = ReadFromEntryKey(entry_cp932, client::ReadEntryUserName);
  if (!user_name) ThrowSettingsFailure(user_name.error());
  return std::move(*user_name);
}

SecretString StoredSettings::EntryPassword(std::string_view entry_cp932) {
  Result<SecretString> password = ReadFromEntryKey(entry_cp932, client::ReadEntryPassword);
  if (!password) {
    throw CtlFailure(ExitStatus::kFailure, StoredPasswordFailureText(password.error()));
  }
  return std::move(*password);
}

StoredSettings::PasswordState StoredSettings::EntryPasswordState(std::string_view entry_cp932) {
  const Result<SecretString> password = ReadFromEntryKey(entry_cp932, client::ReadEntryPassword);
  // An error stands for a password that is there but cannot be opened; a missing entry does not
  // come this way, as it yields an empty value and so stored = false.
  if (!password) return {.stored = true, .unreadable = password.error()};
  return {.stored = !password->empty(), .unreadable = std::nullopt};
}

void StoredSettings::StoreEntryCredentials(std::string_view entry_cp932,
                                           const std::optional<std::string>& user_name_cp932,
                                           const std::optional<SecretString>& password_cp932) {
  const OpenKeyScope scope(store_);
  if (const Status opened = store_.OpenSettingsKey(entry_cp932); !opened) {
    throw CtlFailure(ExitStatus::kFailure, StoreFailureText(opened.error()));
  }
  // Both fields are written together, so one that was not given must first be filled from the
  // store. With only a user name given, the old password is read here and written back with the
  // new name.
  client::EntryCredentials credentials;
  if (user_name_cp932) {
    credentials.user_name = *user_name_cp932;
  } else {
    // Read straight from the store, whose entry key is already open; EntryUserName would open and
    // close the key itself and leave it closed for the write below.
    Result<std::string> stored_user = client::ReadEntryUserName(store_);
    if (!stored_user) throw CtlFailure(ExitStatus::kFailure, StoreFailureText(stored_user.error()));
    credentials.user_name = std::move(*stored_user);
  }
  if (password_cp932) {
    credentials.password = *password_cp932;
  } else {
    Result<SecretString> kept = client::ReadEntryPassword(store_);
    // Thrown before the write, so a password that cannot be read is not replaced by an empty one.
    if (!kept) throw CtlFailure(ExitStatus::kFailure, KeptPasswordUnreadableText(kept.error()));
    credentials.password = std::move(*kept);
  }
  if (const Status written = client::WriteEntryCredentials(store_, credentials); !written) {
    throw CtlFailure(ExitStatus::kFailure, StoreFailureText(written.error()));
  }
}

}  // namespace quenlow::ctl
