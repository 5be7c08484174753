// The server dialog: name the computer that runs the service. A name is taken only when an
// entry of that server has been confirmed in the entry dialog.
#pragma once

#include <QDialog>

#include "client/gui/client_services.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace quenlow::gui {

class TSelEntryForm;

class TSelServerForm : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 351;
  static constexpr int kClientHeight = 172;

  explicit TSelServerForm(ClientServices services, QWidget* parent = nullptr);
  void SetEntryDialog(TSelEntryForm* entry_dialog) { entry_dialog_ = entry_dialog; }

  QLabel* Label2;
  QLineEdit* edtServer;
  QPushButton* btnOK;
  QPushButton* btnCancel;
  QCheckBox* chkTls;       // TLS with a server on this machine too
  QPushButton* btnForget;  // forgets the identity pinned for the server named

  void FormCreate();
  void FormShow();
  void edtServerChange();
  void btnOKClick();
  void btnForgetClick();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  ClientServices services_;
  TSelEntryForm* entry_dialog_ = nullptr;
};

// Server names are used in upper case. Case mapping is done on characters, never on the CP932
// bytes, whose trail bytes may look like ASCII letters.
std::string UpperCaseServerName(const QString& typed);

}  // namespace quenlow::gui
