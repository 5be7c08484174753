// What QuenlowC stored for this user (server, default entry, per-entry credentials), read
// through the client core's settings store. Reading never writes: a user who never ran QuenlowC
// gets no settings file from quenlowctl.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "client/core/settings_store.h"

namespace quenlow::ctl {

class StoredSettings {
 public:
  struct Credentials {
    std::string user_name;  // CP932; empty when not stored
    std::string password;   // CP932; empty when not stored or not readable by this user
  };

  // Each read opens the settings afresh and closes them again. Values are CP932, empty when
  // nothing is stored. A settings file that cannot be read throws CtlFailure (kFailure) with the
  // settings store's text, which names the file and what to do.
  std::string ServerName();
  std::string DefaultEntry();
  Credentials EntryCredentials(std::string_view entry_cp932);

 private:
  std::string ReadFromSettingsKey(std::string_view name);
  // True when the settings key exists; false when it (or the whole file) does not.
  bool SettingsKeyExists();

  client::SettingsStore store_;
};

}  // namespace quenlow::ctl
