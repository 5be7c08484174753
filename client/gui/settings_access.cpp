#include "client/gui/settings_access.h"

#include "client/gui/message_box_service.h"
#include "client/gui/program_lifetime.h"
#include "client/gui/user_messages.h"

namespace quenlow::gui {

ScopedSettingsKey& ScopedSettingsKey::operator=(ScopedSettingsKey&& other) noexcept {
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
    store_ = nullptr;
  }
}

SettingsAccess::SettingsAccess(client::SettingsStore& store, MessageBoxService& boxes,
                               ProgramLifetime& lifetime)
    : store_(store), boxes_(boxes), lifetime_(lifetime) {}

ScopedSettingsKey SettingsAccess::Open(QWidget* parent, std::string_view entry_cp932) {
  if (failed_) return {};
  if (store_.OpenSettingsKey(entry_cp932)) return ScopedSettingsKey(store_);
  failed_ = true;
  boxes_.Show(parent, RegistryFailureBox());
  lifetime_.EndProgram(kExitSettingsUnavailable);
  return {};
}

ScopedSettingsKey SettingsAccess::OpenExistingEntry(std::string_view entry_cp932) {
  if (failed_) return {};
  if (store_.OpenExistingEntryKey(entry_cp932)) return ScopedSettingsKey(store_);
  return {};
}

}  // namespace quenlow::gui
