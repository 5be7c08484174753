// Opening the settings key the way every window needs it: a failure to open shows the registry
// box and ends the program, and the key is closed again when the handler's scope ends (also
// when a read throws), so no key stays open between handlers.
#pragma once

#include <string_view>

#include "client/core/settings_store.h"

class QWidget;

namespace quenlow::gui {

class MessageBoxService;
class ProgramLifetime;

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

class SettingsAccess {
 public:
  SettingsAccess(client::SettingsStore& store, MessageBoxService& boxes, ProgramLifetime& lifetime);

  // Opens the settings key, or the entry's subkey (created when missing) when `entry_cp932` is
  // not empty. On failure: the registry box over `parent`, the program ends, an empty key.
  // Once the settings have failed, later opens fail quietly while the program winds down.
  ScopedSettingsKey Open(QWidget* parent, std::string_view entry_cp932 = {});
  // Opens an existing entry subkey; empty, without a box, when it does not exist.
  ScopedSettingsKey OpenExistingEntry(std::string_view entry_cp932);

 private:
  client::SettingsStore& store_;
  MessageBoxService& boxes_;
  ProgramLifetime& lifetime_;
  bool failed_ = false;
};

}  // namespace quenlow::gui
