// QuenlowC: the client program. Creates the main window and its three dialogs and runs them.
#include <QApplication>
#include <exception>

#include "client/core/pipe_client.h"
#include "client/core/settings_store.h"
#include "client/gui/about_box.h"
#include "client/gui/client_form.h"
#include "client/gui/dialog_runner.h"
#include "client/gui/gui_fonts.h"
#include "client/gui/message_box_service.h"
#include "client/gui/pixel_art_icons.h"
#include "client/gui/program_lifetime.h"
#include "client/gui/qt_japanese_texts.h"
#include "client/gui/secure_channel_refusals.h"
#include "client/gui/sel_entry_form.h"
#include "client/gui/sel_server_form.h"
#include "client/gui/settings_access.h"
#include "client/gui/transaction_queue.h"
#include "client/gui/user_messages.h"

namespace {

int RunClient(quenlow::gui::MessageBoxService& boxes) {
  using namespace quenlow::gui;
  // Pins are asked about in a box (ConfirmServerIdentityBox), never taken silently.
  const auto channel = std::make_shared<quenlow::client::ClientChannel>(
      false, quenlow::client::FirstContact::kRefuse);
  quenlow::client::PipeClient pipe;
  pipe.set_channel(channel.get());
  TransactionQueue transactions(channel);
  quenlow::client::SettingsStore store;
  ModalDialogRunner dialogs;
  ProgramLifetime lifetime;
  SettingsAccess settings(store, boxes, lifetime);
  SecureChannelRefusals refusals(boxes);
  const ClientServices services{.pipe = pipe,
                                .transactions = transactions,
                                .settings = settings,
                                .boxes = boxes,
                                .dialogs = dialogs,
                                .lifetime = lifetime,
                                .channel = *channel,
                                .refusals = refusals};

  TClientForm client_form(services);
  // The dialogs belong to the main window: the window manager keeps them, and the boxes raised
  // over them, above it.
  TSelServerForm server_form(services, &client_form);
  TSelEntryForm entry_form(services, &client_form);
  TAboutBox about_box(&client_form);
  client_form.SetDialogs(&server_form, &entry_form, &about_box);
  server_form.SetEntryDialog(&entry_form);

  // Showing the main window runs its start-up sequence, which may already end the program.
  client_form.show();
  if (lifetime.ended()) return lifetime.exit_code();
  const int exit_code = QApplication::exec();
  return lifetime.ended() ? lifetime.exit_code() : exit_code;
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  // The application name is the last component of the settings key; the windows carry their
  // own captions.
  QApplication::setApplicationName(
      QString::fromLatin1(quenlow::client::kApplicationTitle.data(),
                          static_cast<qsizetype>(quenlow::client::kApplicationTitle.size())));
  QApplication::setWindowIcon(quenlow::gui::ProgramIcon());
  // Wayland matches windows to their menu entry by this name (X11 by the class, the application
  // name above, which the entry names as StartupWMClass).
  QGuiApplication::setDesktopFileName(QStringLiteral("io.github.quenlow.QuenlowC"));
  quenlow::gui::InstallQtJapaneseTexts(application);
  quenlow::gui::InstallFontSubstitutions();
  QApplication::setFont(quenlow::gui::FormFont());

  quenlow::gui::QtMessageBoxService boxes;
  try {
    return RunClient(boxes);
  } catch (const std::exception& error) {
    boxes.Show(nullptr, quenlow::gui::ExceptionBox(error));
    return 1;
  }
}
