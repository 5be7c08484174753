// The values the clients store, one typed accessor each: the only place that names them.
//
// These are operations on the key a caller already holds open, not whole operations that open
// and close by themselves. QuenlowC opens the settings key, reads or writes, and closes it again
// within each handler, and a key it cannot open shows the registry box and ends the program
// there (gui/settings_access.h); which opens happen, in what order, and what is read between
// them is behaviour its users and tests see (a first start, a damaged file, a box shown while a
// key is closed). Accessors that opened keys of their own would add opens or move the box, so
// the callers keep their opens and name the values through these. quenlowctl, which opens the
// key afresh for each read and never creates it, does the same in ctl/stored_settings.h.
//
// Every accessor passes the settings store's failures on as they are (the Error, see
// settings_store.h). Texts are CP932, as SettingsStore takes and gives them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "client/core/settings_store.h"
#include "common/error.h"
#include "common/secret_buffer.h"

namespace quenlow::client {

// On the settings key itself (SettingsStore::OpenSettingsKey()).

// The server the client controls, as the server dialog stored it (upper case); "" when none.
Result<std::string> ReadServerName(SettingsStore& store);
Status WriteServerName(SettingsStore& store, std::string_view server_cp932);
// The entry chosen in the entry dialog; "" when none.
Result<std::string> ReadDefaultEntry(SettingsStore& store);
Status WriteDefaultEntry(SettingsStore& store, std::string_view entry_cp932);
// The status pane's state as the main window keeps it (0 closed, non-zero open); nothing when it
// was never stored, as on a first start. A stored value of the wrong type is an error.
Result<std::optional<std::int32_t>> ReadStatusDetail(SettingsStore& store);
Status WriteStatusDetail(SettingsStore& store, std::int32_t state);

// Whether exchanges with a server on this machine go inside TLS too (the server dialog's check
// box); false when never stored. Servers elsewhere are always spoken to inside TLS.
Result<bool> ReadUseTlsOnLoopback(SettingsStore& store);
Status WriteUseTlsOnLoopback(SettingsStore& store, bool use);

// Whether closing QuenlowC's window leaves it running in the tray (where there is one); false
// when never stored, so that closing ends the program as it always did.
Result<bool> ReadCloseToTray(SettingsStore& store);
Status WriteCloseToTray(SettingsStore& store, bool keep);

// On an entry's subkey (OpenSettingsKey(entry) or OpenExistingEntryKey(entry)).

struct EntryCredentials {
  std::string user_name;  // "" when not stored
  SecretString password;  // "" when not stored; held out of core dumps
};
// The user name first, then the password, as the windows have always read them. A stored
// password that cannot be read is an error (kStoredPasswordUnreadable and friends).
Result<EntryCredentials> ReadEntryCredentials(SettingsStore& store);
// Each alone, for a caller that needs only one of them: a password that cannot be read must not
// stop one that was given the password some other way.
Result<std::string> ReadEntryUserName(SettingsStore& store);
Result<SecretString> ReadEntryPassword(SettingsStore& store);
// The user name first, then the password (always stored protected).
Status WriteEntryCredentials(SettingsStore& store, const EntryCredentials& credentials);

}  // namespace quenlow::client
