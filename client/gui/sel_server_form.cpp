/*
 * Takes a typed server name on trial and keeps it only if the entry dialog, run on top of this
 * one, is accepted. OK puts the name and the TLS choice into the live connection settings and the
 * channel first, so the entry dialog works with them, and writes them to the settings key only
 * after acceptance; a cancel puts the former values back. SetEntryDialog has to be called
 * beforehand, because OK without an entry dialog counts as a cancel. Handlers that touch the
 * settings run inside RunGuarded, which receives what SettingOrEnd throws.
 */
#include "client/gui/sel_server_form.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

#include "client/core/client_settings.h"
#include "client/core/secure_channel.h"
#include "client/gui/cp932_text.h"
#include "client/gui/dialog_runner.h"
#include "client/gui/gui_fonts.h"
#include "client/gui/handler_guard.h"
#include "client/gui/program_lifetime.h"
#include "client/gui/sel_entry_form.h"
#include "client/gui/settings_access.h"
#include "client/gui/user_messages.h"
#include "client/gui/window_placement.h"

namespace quenlow::gui {

// Upper-casing the bytes after conversion would corrupt text: ヂ is 0x83 0x61 in CP932, and raising
// its trail byte to 0x41 turns it into ア.
std::string UpperCaseServerName(const QString& typed) { return ToCp932(typed.toUpper()); }

TSelServerForm::TSelServerForm(ClientServices services, QWidget* parent)
    : QDialog(parent), services_(services) {
  setObjectName(QStringLiteral("SelServerForm"));
  UseDialogFrame(*this);
  setWindowTitle(QStringLiteral("サーバーの設定"));
  setFont(FormFont());
  setFixedSize(kClientWidth, kClientHeight);
  // Closing this dialog must not count as closing the last window, which would make Qt quit the
  // application.
  setAttribute(Qt::WA_QuitOnClose, false);

  edtServer = new QLineEdit(this);
  edtServer->setObjectName(QStringLiteral("edtServer"));
  edtServer->setGeometry(56, 32, 249, 20);
  edtServer->setFixedSize(249, 20);

  Label2 = new QLabel(QStringLiteral("サーバー名(&S)"), this);
  Label2->setObjectName(QStringLiteral("Label2"));
  Label2->setTextFormat(Qt::PlainText);
  Label2->setBuddy(edtServer);
  PlaceAutoSizedLabel(*Label2, {56, 16, 75, 12});

  btnOK = new QPushButton(QStringLiteral("設定(&S)"), this);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnOK->setGeometry(64, 72, 75, 25);
  btnOK->setDefault(true);
  // Matches the empty edit: setText with an unchanged empty text emits no textChanged, so
  // edtServerChange would not run to disable the button.
  btnOK->setEnabled(false);

  btnCancel = new QPushButton(QStringLiteral("取消(&C)"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  btnCancel->setGeometry(208, 72, 75, 25);

  // Below the original controls: the secure channel's two settings.
  chkTls = new QCheckBox(QStringLiteral("このコンピューター上のサーバーとも暗号化する(&T)"), this);
  chkTls->setObjectName(QStringLiteral("chkTls"));
  chkTls->setGeometry(24, 110, 310, 18);
  chkTls->setToolTip(
      QStringLiteral("ほかのコンピューターのサーバーとは、いつも暗号化して通信します"));

  btnForget = new QPushButton(QStringLiteral("記録した身元を消す(&F)"), this);
  btnForget->setObjectName(QStringLiteral("btnForget"));
  btnForget->setGeometry(24, 136, 150, 25);
  btnForget->setToolTip(QStringLiteral(
      "このサーバーについて記録した指紋を消します。次の接続で指紋をもう一度確かめます"));

  setTabOrder(edtServer, btnOK);
  setTabOrder(btnOK, btnCancel);
  setTabOrder(btnCancel, chkTls);
  setTabOrder(chkTls, btnForget);

  // textChanged also fires for setText, so filling the edit in FormShow updates the OK button just
  // as typing does.
  connect(edtServer, &QLineEdit::textChanged, this, [this] { edtServerChange(); });
  connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnForget, &QPushButton::clicked, this, [this] { btnForgetClick(); });

  FormCreate();
}

void TSelServerForm::FormCreate() {
  edtServer->setToolTip(QStringLiteral(
      "Quenlowサービスが起動しているサーバーを入力します\n先頭の\\\\は必要ありません"));
}

void TSelServerForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous show events come from the window system, for instance on restoring a minimized
  // window; refilling then would overwrite a half-typed name.
  if (event->spontaneous()) return;
  CenterOnScreen(*this);
  edtServer->setFocus();
  FormShow();
}

void TSelServerForm::FormShow() {
  edtServer->setText(FromCp932(services_.pipe.connection_settings().server_name()));
  RunGuarded(services_.boxes, this, [this] {
    ScopedSettingsKey key = services_.settings.Open(this);
    // Open has already shown its box and begun ending the program, so the check box is just left
    // alone.
    if (!key) return;
    chkTls->setChecked(SettingOrEnd(client::ReadUseTlsOnLoopback(*key)));
  });
}

void TSelServerForm::btnForgetClick() {
  RunGuarded(services_.boxes, this, [this] {
    // Uses the name now in the edit, confirmed or not, in the same upper-case form that btnOKClick
    // passes to the connection.
    const std::string server_name = UpperCaseServerName(edtServer->text());
    if (server_name.empty()) return;
    if (const Status forgotten = client::ForgetPinnedIdentity(server_name); !forgotten) {
      services_.boxes.Show(this, RegistryFailureBox(&forgotten.error()));
      return;
    }
    services_.boxes.Show(this, IdentityForgottenBox(server_name));
  });
}

void TSelServerForm::edtServerChange() {
  const bool named = !edtServer->text().isEmpty();
  btnOK->setEnabled(named);
  if (named) btnOK->setDefault(true);
}

void TSelServerForm::btnOKClick() {
  RunGuarded(services_.boxes, this, [this] {
    client::ConnectionSettings& connection = services_.pipe.connection_settings();
    // Both former values are copied before anything is overwritten; they are what a cancel
    // restores.
    const std::string remembered = connection.server_name();
    const bool remembered_tls = services_.channel.security().tls_on_loopback.load();
    const std::string server_name = UpperCaseServerName(edtServer->text());
    connection.set_server_name(server_name);
    // The entry dialog's list already goes the way the check box says.
    services_.channel.set_tls_on_loopback(chkTls->isChecked());

    // The entry dialog lists the entries of the server just named.
    const int result =
        entry_dialog_ != nullptr ? services_.dialogs.Run(*entry_dialog_) : QDialog::Rejected;
    // The program may have been ended while the entry dialog ran; then nothing is restored or
    // stored.
    if (services_.lifetime.ended()) return;
    // With ALPHA remembered and beta typed, the connection holds BETA while the entry dialog is
    // up, and a cancel sets ALPHA again.
    if (result != QDialog::Accepted) {
      connection.set_server_name(remembered);
      services_.channel.set_tls_on_loopback(remembered_tls);
      return;
    }

    ScopedSettingsKey key = services_.settings.Open(this);
    if (!key) return;
    SettingOrEnd(client::WriteServerName(*key, server_name));
    SettingOrEnd(client::WriteUseTlsOnLoopback(*key, chkTls->isChecked()));
    // Closed by hand because accept() emits signals whose handlers would otherwise run with the
    // key still open.
    key.Close();
    accept();
  });
}

}  // namespace quenlow::gui
