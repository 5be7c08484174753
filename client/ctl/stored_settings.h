// What QuenlowC stored for this user (server, default entry, per-entry credentials), read
// through the client core's settings store. Reading never writes: a user who never ran QuenlowC
// gets no settings file from quenlowctl. Only `store` writes, and only an entry's credentials.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "client/core/client_settings.h"
#include "client/core/settings_store.h"
#include "common/error.h"
#include "common/secret_buffer.h"

namespace quenlow::ctl {

class StoredSettings {
 public:
  // Each read opens the settings afresh and closes them again, and names the value through the
  // client core's typed accessors (client/core/client_settings.h). Values are CP932, empty when
  // nothing is stored. A settings file that cannot be read throws CtlFailure (kFailure) with the
  // settings store's text, which names the file and what to do.
  std::string ServerName();
  std::string DefaultEntry();
  // The user name and the password stored for an entry, each read only by its own call, so that
  // a password that is not needed is never opened. A stored password that cannot be read throws
  // CtlFailure (kFailure) with a text that says how to dial without it.
  std::string EntryUserName(std::string_view entry_cp932);
  SecretString EntryPassword(std::string_view entry_cp932);

  // Whether a password is stored for the entry and can be used. It is opened to learn that,
  // into memory out of core dumps, and wiped at once; an empty stored password counts as none,
  // as a dial sends the same for both.
  struct PasswordState {
    bool stored = false;
    std::optional<Error> unreadable;  // stored, but it cannot be opened: why
  };
  PasswordState EntryPasswordState(std::string_view entry_cp932);

  // Writes an entry's credentials as QuenlowC's entry dialog does (creating the settings file,
  // the key and the password key file when missing). A value not given keeps the stored one: it
  // is read and written back, so storing a user name alone leaves the password as it was.
  // Throws CtlFailure (kFailure) when the settings cannot be read or written, or when the stored
  // password that was to be kept cannot be read.
  void StoreEntryCredentials(std::string_view entry_cp932,
                             const std::optional<std::string>& user_name_cp932,
                             const std::optional<SecretString>& password_cp932);

 private:
  // `read` on the settings key; "" when the key (or the whole file) does not exist.
  std::string ReadFromSettingsKey(Result<std::string> (*read)(client::SettingsStore&));
  // `read` on the entry's key; an empty value when the entry has none (or there are no settings).
  template <typename Value>
  Result<Value> ReadFromEntryKey(std::string_view entry_cp932,
                                 Result<Value> (*read)(client::SettingsStore&));
  // True when the settings key exists; false when it (or the whole file) does not.
  bool SettingsKeyExists();

  client::SettingsStore store_;
};

}  // namespace quenlow::ctl
