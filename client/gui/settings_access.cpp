/*
 * Hands out the settings store as a scoped key and turns a failed open into a box and the end of
 * the program. Open and OpenExistingEntry share Failed, which sets a flag that makes later opens
 * return empty keys. QuietStatusDetail goes to the store directly and leaves that flag unset, so a
 * later Open still reports the trouble.
 */
#include "client/gui/settings_access.h"

#include "client/core/client_settings.h"
#include "client/gui/message_box_service.h"
#include "client/gui/program_lifetime.h"
#include "client/gui/user_messages.h"

namespace quenlow::gui {

ScopedSettingsKey& ScopedSettingsKey::operator=(ScopedSettingsKey&& other) noexcept {
  // Without this check a self-move would close the key and leave the object empty.
  if (this != &other) {
    Close();
    store_ = other.store_;
    other.store_ = nullptr;
  }
  return *this;
}

void ScopedSettingsKey::Close() {
  if (store_ != nullptr) {
    store_->CloseSettingsKey();
    // Clearing the pointer makes a second call do nothing, so the destructor may follow an
    // explicit Close.
    store_ = nullptr;
  }
}

SettingsAccess::SettingsAccess(client::SettingsStore& store, MessageBoxService& boxes,
                               ProgramLifetime& lifetime)
    : store_(store), boxes_(boxes), lifetime_(lifetime) {}

namespace {

// The password layer's failures: the stored value, or the key that opens it, cannot be had.
bool IsPasswordFailure(ErrorCode code) {
  switch (code) {
    case ErrorCode::kStoredPasswordUnreadable:
    case ErrorCode::kKeyFileMissing:
    case ErrorCode::kKeyFileNotOwn:
    case ErrorCode::kKeyFileDamaged:
    case ErrorCode::kCryptoUnavailable:
      return true;
    default:
      return false;
  }
}

}  // namespace

ScopedSettingsKey SettingsAccess::Open(QWidget* parent, std::string_view entry_cp932) {
  if (failed_) return {};
  // A file that does not parse cannot be opened either; it is left as it is.
  const Status opened = store_.OpenSettingsKey(entry_cp932);
  if (opened) return ScopedSettingsKey(store_);
  return Failed(parent, &opened.error());
}

ScopedSettingsKey SettingsAccess::Failed(QWidget* parent, const Error* facts) {
  // Set before the box shows, so that an open attempted while it is up gets an empty key and no
  // second box.
  failed_ = true;
  boxes_.Show(parent, RegistryFailureBox(facts));
  lifetime_.EndProgram(kExitSettingsUnavailable);
  return {};
}

ScopedSettingsKey SettingsAccess::OpenExistingEntry(QWidget* parent, std::string_view entry_cp932) {
  if (failed_) return {};
  const Result<bool> opened = store_.OpenExistingEntryKey(entry_cp932);
  if (!opened) return Failed(parent, &opened.error());
  if (*opened) return ScopedSettingsKey(store_);
  // No such subkey: the caller gets the same empty key as on failure, but the program goes on.
  return {};
}

std::optional<std::int32_t> SettingsAccess::QuietStatusDetail() {
  if (failed_) return std::nullopt;
  std::optional<std::int32_t> detail;
  if (store_.OpenSettingsKey()) {
    const Result<std::optional<std::int32_t>> read = client::ReadStatusDetail(store_);
    if (read) detail = *read;
  }
  store_.CloseSettingsKey();
  return detail;
}

// On a password failure the caller's key comes back closed and must not be used again without
// reopening; on success it stays open.
StoredCredentials SettingsAccess::ReadCredentials(QWidget* parent, ScopedSettingsKey& key,
                                                  const std::string& entry_cp932) {
  Result<client::EntryCredentials> read = client::ReadEntryCredentials(*key);
  if (read) {
    return {.user_name = std::move(read->user_name),
            .password = std::move(read->password),
            .password_unreadable = std::nullopt};
  }
  if (!IsPasswordFailure(read.code())) throw SettingsFailure(read.error());
  key.Close();  // no key stays open while a box is up
  // insert reports true only for a name not yet in the set, so a second failed read of the same
  // entry skips the box but still returns the error.
  if (password_reported_.insert(entry_cp932).second) {
    boxes_.Show(parent, PasswordUnreadableBox(entry_cp932, read.error()));
  }
  return {.user_name = {}, .password = {}, .password_unreadable = read.error()};
}

}  // namespace quenlow::gui
