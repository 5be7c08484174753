// The entry dialog: pick the phonebook entry the server should dial, marked when the server
// shares it, and the user name and password to dial it with.
//
// The list is asked for as the dialog shows, on the TransactionQueue's thread; until it arrives
// the fields are disabled and the wait cursor shows. A reply for an earlier showing is dropped.
#pragma once

#include <QDialog>
#include <QStyle>
#include <string>

#include "client/gui/busy_marks.h"
#include "client/gui/client_services.h"
#include "client/gui/image_list.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace quenlow::gui {

class OwnerDrawComboBox;
class ScopedSettingsKey;
struct TransactionReply;

class TSelEntryForm : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 352;
  static constexpr int kClientHeight = 222;
  static constexpr int kItemHeight = 16;
  // Room between the mark's column and an item's text.
  static constexpr int kTextGap = 6;

  explicit TSelEntryForm(ClientServices services, QWidget* parent = nullptr);
  ~TSelEntryForm() override;
  TSelEntryForm(const TSelEntryForm&) = delete;
  TSelEntryForm& operator=(const TSelEntryForm&) = delete;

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
  // The shared entry's name from the last list (CP932).
  const std::string& SharedEntryName() const { return shared_name_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  void AskForEntries();
  void LoadEntries(const TransactionReply& reply);
  // The item of the stored default entry: its exact name, else the first that differs only in
  // letter case; -1 for none.
  int FindStoredEntry(const std::string& stored_cp932) const;
  void ShowStoredCredentials(ScopedSettingsKey& key, const std::string& entry_cp932);
  void ShowCredentials(const QString& user_name, const QString& password,
                       bool password_unreadable = false);
  void UpdateControls();

  ClientServices services_;
  std::string shared_name_;
  BusyMarks busy_{[this] { UpdateControls(); }};
  BusyMarks::MarkPtr loading_;  // while the list is asked for
  int load_run_ = 0;            // each showing's number; a reply for an earlier one is dropped
};

}  // namespace quenlow::gui
