// Opening the settings key the way every window needs it: a failure to open (a file that cannot
// be read or written, or a damaged one) shows the registry box and ends the program, and the key
// is closed again when the handler's scope ends (also when a read throws), so no key stays open
// between handlers. Reading an entry's credentials the way every window needs it: a stored
// password that cannot be read is said once, never taken for an empty one.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "client/core/settings_store.h"
#include "common/error.h"
#include "common/secret_buffer.h"

class QWidget;

namespace quenlow::gui {

class MessageBoxService;
class ProgramLifetime;

// A settings failure met inside a handler: it ends the handler with the exception box
// (RunGuarded, handler_guard.h), which words the facts, as any failure a handler does not handle
// itself does. The client core returns its failures; ending a handler is the windows' answer.
class SettingsFailure : public std::runtime_error {
 public:
  explicit SettingsFailure(Error error)
      : std::runtime_error("settings unavailable"), error_(std::move(error)) {}
  const Error& error() const { return error_; }

 private:
  Error error_;
};

// The value a settings call gave, or the end of the handler with its failure.
template <typename T>
T SettingOrEnd(Result<T> result) {
  if (!result) throw SettingsFailure(result.error());
  return std::move(*result);
}
inline void SettingOrEnd(const Status& status) {
  if (!status) throw SettingsFailure(status.error());
}

// The open settings key; closes it when it goes out of scope. Empty when the open failed.
class ScopedSettingsKey {
 public:
  ScopedSettingsKey() = default;
  explicit ScopedSettingsKey(client::SettingsStore& store) : store_(&store) {}
  ScopedSettingsKey(ScopedSettingsKey&& other) noexcept : store_(other.store_) {
    other.store_ = nullptr;
  }
  ScopedSettingsKey& operator=(ScopedSettingsKey&& other) noexcept;
  ScopedSettingsKey(const ScopedSettingsKey&) = delete;
  ScopedSettingsKey& operator=(const ScopedSettingsKey&) = delete;
  ~ScopedSettingsKey() { Close(); }

  explicit operator bool() const { return store_ != nullptr; }
  client::SettingsStore* operator->() const { return store_; }
  // The store with this key open, for the typed accessors of client/core/client_settings.h.
  client::SettingsStore& operator*() const { return *store_; }
  void Close();

 private:
  client::SettingsStore* store_ = nullptr;
};

// An entry's stored credentials as the windows use them.
struct StoredCredentials {
  std::string user_name;  // CP932
  SecretString password;  // CP932; empty also when it could not be read
  // Why the stored password could not be read; the user name is then unknown too (the settings
  // layer reads them together).
  std::optional<Error> password_unreadable;
};

class SettingsAccess {
 public:
  SettingsAccess(client::SettingsStore& store, MessageBoxService& boxes, ProgramLifetime& lifetime);

  // Opens the settings key, or the entry's subkey (created when missing) when `entry_cp932` is
  // not empty. On failure: the registry box over `parent`, the program ends, an empty key.
  // Once the settings have failed, later opens fail quietly while the program winds down.
  ScopedSettingsKey Open(QWidget* parent, std::string_view entry_cp932 = {});
  // Opens an existing entry subkey; empty, without a box, when it does not exist. A damaged
  // file is said over `parent` and ends the program, as in Open.
  ScopedSettingsKey OpenExistingEntry(QWidget* parent, std::string_view entry_cp932);

  // The credentials stored on `key` (open on `entry_cp932`'s subkey). A stored password that
  // cannot be read is said in a box over `parent`, once per entry in a run (until a new password
  // is stored), and comes back as password_unreadable. Other failures throw, as the reads do.
  StoredCredentials ReadCredentials(QWidget* parent, ScopedSettingsKey& key,
                                    const std::string& entry_cp932);
  // The status pane's stored state, read without a box: nothing when it is not stored or cannot
  // be read (the start-up sequence reads it again, and says what is wrong).
  std::optional<std::int32_t> QuietStatusDetail();

  // A new password was stored for the entry: a later failure to read it is said again.
  void PasswordStored(const std::string& entry_cp932) { password_reported_.erase(entry_cp932); }

 private:
  ScopedSettingsKey Failed(QWidget* parent, const Error* facts);

  client::SettingsStore& store_;
  MessageBoxService& boxes_;
  ProgramLifetime& lifetime_;
  bool failed_ = false;
  std::set<std::string> password_reported_;  // entries whose unreadable password was said
};

}  // namespace quenlow::gui
