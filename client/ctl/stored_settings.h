// What QuenlowC stored for this user (server, default entry, per-entry credentials), read
// through the client core's settings store. Reading never writes: a user who never ran QuenlowC
// gets no settings file from quenlowctl.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "client/core/client_settings.h"
#include "client/core/settings_store.h"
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

 private:
  // `read` on the settings key; "" when the key (or the whole file) does not exist.
  std::string ReadFromSettingsKey(std::string (*read)(client::SettingsStore&));
  // `read` on the entry's key; an empty value when the entry has none (or there are no settings).
  template <typename Value>
  Value ReadFromEntryKey(std::string_view entry_cp932, Value (*read)(client::SettingsStore&));
  // True when the settings key exists; false when it (or the whole file) does not.
  bool SettingsKeyExists();

  client::SettingsStore store_;
};

}  // namespace quenlow::ctl
