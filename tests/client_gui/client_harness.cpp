/*
 * Builds the client's windows around one set of services for GUI tests, and stores or reads back
 * the settings they use. The main window is created first and passed to the dialogs, which are
 * then linked to each other; at the end the queue is left to settle and the dialogs go before the
 * main window. The settings functions each open a store of their own on the hive, use it and close
 * it again.
 */
#include "tests/client_gui/client_harness.h"

#include <QPlainTextEdit>
#include <stdexcept>

#include "common/error_text.h"
#include "tests/client_gui/gui_test_environment.h"
#include "tests/support/error_printing.h"

namespace quenlow::gui::testing {

ClientHarness::ClientHarness(std::chrono::milliseconds status_interval)
    : client_form(std::make_unique<TClientForm>(services, status_interval)),
      server_form(std::make_unique<TSelServerForm>(services, client_form.get())),
      entry_form(std::make_unique<TSelEntryForm>(services, client_form.get())),
      about_box(std::make_unique<TAboutBox>(client_form.get())) {
  client_form->SetDialogs(server_form.get(), entry_form.get(), about_box.get());
  server_form->SetEntryDialog(entry_form.get());
  pipe.set_channel(channel.get());
}

ClientHarness::~ClientHarness() {
  // Nothing may still run on the queue's thread when the test puts the environment back.
  Settle();
  // The windows go before the settings: FormDestroy still has them.
  DestroyMainWindow();
}

void ClientHarness::Start() {
  client_form->show();
  Settle();
}

bool ClientHarness::Settle() {
  return WaitFor([this] { return !transactions.Busy(); });
}

void ClientHarness::Poll() {
  // Calls the timer's handler directly, so no interval has to pass.
  client_form->tmrStatusTimer();
  Settle();
}

void ClientHarness::DestroyMainWindow() {
  // The main window owns the dialogs as well, so destroying it first would leave these pointers to
  // delete them a second time. Resetting an empty pointer does nothing, so the destructor can run
  // this again after a test has.
  about_box.reset();
  entry_form.reset();
  server_form.reset();
  client_form.reset();
}

namespace {

client::SettingsStore OpenStore(const std::string& entry_cp932) {
  client::SettingsStore store;
  quenlow::testing::Must(store.OpenSettingsKey(entry_cp932));
  return store;
}

}  // namespace

void StoreSettings(const StoredSettings& settings) {
  client::SettingsStore store = OpenStore({});
  using quenlow::testing::Must;
  // Fields left unset are not written, so a test can have a value absent and not merely empty.
  if (settings.server_name) Must(store.WriteString("ServerName", *settings.server_name));
  if (settings.default_entry) Must(store.WriteString("DefaultEntry", *settings.default_entry));
  if (settings.status_detail) Must(store.WriteInteger("StatusDetail", *settings.status_detail));
  store.CloseSettingsKey();
}

void StoreCredentials(const std::string& entry_cp932, const std::string& user_cp932,
                      const std::string& password_cp932) {
  client::SettingsStore store = OpenStore(entry_cp932);
  quenlow::testing::Must(store.WriteString("UserName", user_cp932));
  quenlow::testing::Must(store.WritePassword(password_cp932));
  store.CloseSettingsKey();
}

std::string StoredString(const std::string& name, const std::string& entry_cp932) {
  client::SettingsStore store = OpenStore(entry_cp932);
  std::string value = quenlow::testing::Must(store.ReadString(name));
  store.CloseSettingsKey();
  return value;
}

std::string StoredPassword(const std::string& entry_cp932) {
  client::SettingsStore store = OpenStore(entry_cp932);
  // Copied at once, because the SecretString behind the view is gone at the end of this statement.
  std::string value(quenlow::testing::Must(store.ReadPassword()).view());
  store.CloseSettingsKey();
  return value;
}

std::optional<std::int32_t> StoredStatusDetail() {
  client::SettingsStore store = OpenStore({});
  std::optional<std::int32_t> value;
  // ReadInteger reports a missing value as an error, so existence is asked first.
  if (quenlow::testing::Must(store.ValueExists("StatusDetail"))) {
    value = quenlow::testing::Must(store.ReadInteger("StatusDetail"));
  }
  store.CloseSettingsKey();
  return value;
}

QStringList LogLines(const TClientForm& form) {
  const QString text = form.memStatus->toPlainText();
  // Splitting an empty text would give one empty line, not none.
  if (text.isEmpty()) return {};
  return text.split(QLatin1Char('\n'));
}

}  // namespace quenlow::gui::testing
