// The entry dialog: pick the phonebook entry the server should dial, marked when the server
// shares it, and the user name and password to dial it with.
#pragma once

#include <QDialog>
#include <QStyle>
#include <string>

#include "client/gui/client_services.h"
#include "client/gui/image_list.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace quenlow::gui {

class OwnerDrawComboBox;

class TSelEntryForm : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 352;
  static constexpr int kClientHeight = 222;
  static constexpr int kItemHeight = 16;
  // Room between the mark's column and an item's text.
  static constexpr int kTextGap = 6;

  explicit TSelEntryForm(ClientServices services, QWidget* parent = nullptr);

  QLabel* Label1;
  OwnerDrawComboBox* cbxEntry;
  QLabel* Label3;
  QLineEdit* edtUserName;
  QLabel* Label4;
  QLineEdit* edtPassword;
  QPushButton* btnOk;
  QPushButton* btnCancel;
  ImageList imgShare{16, 16};

  void FormShow();
  void cbxEntryChange();
  void cbxEntryDrawItem(QPainter& canvas, int index, const QRect& rect, QStyle::State state);
  void edtUserNameChange();
  void btnOkClick();

  // The entry name of item `index` (the selected one by default), CP932; empty for none.
  std::string EntryName(int index) const;
  std::string SelectedEntryName() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void LoadEntries();
  void ShowCredentials(const QString& user_name, const QString& password);

  ClientServices services_;
};

}  // namespace quenlow::gui
