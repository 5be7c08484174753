// The client's four windows wired as QuenlowC wires them, on the real pipe client and settings
// store, with the test doubles in the seams.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "client/core/pipe_client.h"
#include "client/core/settings_store.h"
#include "client/gui/about_box.h"
#include "client/gui/client_form.h"
#include "client/gui/client_services.h"
#include "client/gui/program_lifetime.h"
#include "client/gui/secure_channel_refusals.h"
#include "client/gui/sel_entry_form.h"
#include "client/gui/sel_server_form.h"
#include "client/gui/settings_access.h"
#include "client/gui/transaction_queue.h"
#include "tests/client_gui/gui_test_doubles.h"

namespace quenlow::gui::testing {

// Polls run only when a test runs them, unless it asks for a timer of its own.
inline constexpr std::chrono::milliseconds kNoTimedPolls = std::chrono::hours(1);

class ClientHarness {
 public:
  explicit ClientHarness(std::chrono::milliseconds status_interval = kNoTimedPolls);
  ~ClientHarness();
  ClientHarness(const ClientHarness&) = delete;
  ClientHarness& operator=(const ClientHarness&) = delete;

  // Shows the main window, which runs its start-up sequence, and waits until it has settled.
  void Start();
  // Shows the main window and returns at once, with the start-up's transactions on their way.
  void StartWithoutWaiting() { client_form->show(); }
  // Runs Qt's events until every transaction asked for has had its step run (true), or ten
  // seconds pass (false).
  bool Settle();
  // A status poll as the timer makes it, waited for.
  void Poll();
  // Ends the main window as the program's end does (FormDestroy stores the pane's state); the
  // dialogs it owns go first, as in the program.
  void DestroyMainWindow();

  std::shared_ptr<client::ClientChannel> channel =
      std::make_shared<client::ClientChannel>(false, client::FirstContact::kRefuse);
  client::PipeClient pipe;
  TransactionQueue transactions{channel};
  client::SettingsStore store;
  RecordingMessageBoxes boxes;
  ScriptedDialogRunner dialogs{[this] { return !transactions.Busy(); }};
  ProgramLifetime lifetime{[](int) {}};
  SettingsAccess settings{store, boxes, lifetime};
  SecureChannelRefusals refusals{boxes};
  ClientServices services{.pipe = pipe,
                          .transactions = transactions,
                          .settings = settings,
                          .boxes = boxes,
                          .dialogs = dialogs,
                          .lifetime = lifetime,
                          .channel = *channel,
                          .refusals = refusals};
  // The dialogs are owned by the main window, as in the program.
  std::unique_ptr<TClientForm> client_form;
  std::unique_ptr<TSelServerForm> server_form;
  std::unique_ptr<TSelEntryForm> entry_form;
  std::unique_ptr<TAboutBox> about_box;
};

// Settings as a user's earlier runs left them, written through the real settings store.
struct StoredSettings {
  std::optional<std::string> server_name{};    // CP932
  std::optional<std::string> default_entry{};  // CP932
  std::optional<std::int32_t> status_detail{};
};
void StoreSettings(const StoredSettings& settings);
void StoreCredentials(const std::string& entry_cp932, const std::string& user_cp932,
                      const std::string& password_cp932);
// A string value of the settings key, or of an entry's subkey when `entry_cp932` is given.
std::string StoredString(const std::string& name, const std::string& entry_cp932 = {});
std::string StoredPassword(const std::string& entry_cp932);
std::optional<std::int32_t> StoredStatusDetail();

// The texts of the main window's status log, one per line.
QStringList LogLines(const TClientForm& form);

}  // namespace quenlow::gui::testing
