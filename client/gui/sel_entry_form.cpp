#include "client/gui/sel_entry_form.h"

#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <vector>

#include "client/core/client_settings.h"
#include "client/gui/cp932_text.h"
#include "client/gui/gui_fonts.h"
#include "client/gui/handler_guard.h"
#include "client/gui/message_box_service.h"
#include "client/gui/owner_draw_combo_box.h"
#include "client/gui/pixel_art_icons.h"
#include "client/gui/program_lifetime.h"
#include "client/gui/settings_access.h"
#include "client/gui/star_password_style.h"
#include "client/gui/user_messages.h"
#include "client/gui/window_placement.h"

namespace quenlow::gui {
namespace {

// The CP932 name of each item rides along as item data, so that comparisons with the names
// the server sent are made on the bytes, never on a converted text.
constexpr int kEntryNameRole = Qt::UserRole;

QLabel* BuddyLabel(QWidget* parent, const QString& text, const QRect& geometry, QWidget* buddy) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setBuddy(buddy);
  PlaceAutoSizedLabel(*label, geometry);
  return label;
}

QLineEdit* FixedEdit(QWidget* parent, const QRect& geometry, const QString& hint) {
  auto* edit = new QLineEdit(parent);
  edit->setGeometry(geometry);
  edit->setFixedSize(geometry.size());
  edit->setToolTip(hint);
  return edit;
}

// The text height of `font` as the design platform's negative font height gives it.
int NegativeFontHeight(const QFont& font) {
  const int pixels = font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
  return -pixels;
}

}  // namespace

TSelEntryForm::TSelEntryForm(ClientServices services, QWidget* parent)
    : QDialog(parent), services_(services) {
  setObjectName(QStringLiteral("SelEntryForm"));
  UseDialogFrame(*this);
  setWindowTitle(QStringLiteral("エントリーの設定"));
  setFont(FormFont());
  setFixedSize(kClientWidth, kClientHeight);
  setAttribute(Qt::WA_QuitOnClose, false);

  cbxEntry = new OwnerDrawComboBox(this);
  cbxEntry->setObjectName(QStringLiteral("cbxEntry"));
  cbxEntry->setGeometry(56, 30, 249, 22);
  cbxEntry->SetItemHeight(kItemHeight);
  cbxEntry->setToolTip(QStringLiteral("アイコンが表示されているエントリーは共有されています"));
  cbxEntry->SetDrawItemHandler(
      [this](QPainter& canvas, int index, const QRect& rect, QStyle::State state) {
        cbxEntryDrawItem(canvas, index, rect, state);
      });
  Label1 = BuddyLabel(this, QStringLiteral("エントリー名(&E)"), {56, 16, 77, 12}, cbxEntry);
  Label1->setObjectName(QStringLiteral("Label1"));

  edtUserName =
      FixedEdit(this, {56, 80, 249, 20}, QStringLiteral("エントリーと同じユーザーIDを入力します"));
  edtUserName->setObjectName(QStringLiteral("edtUserName"));
  Label3 = BuddyLabel(this, QStringLiteral("ユーザーID(&U)"), {56, 64, 75, 12}, edtUserName);
  Label3->setObjectName(QStringLiteral("Label3"));

  edtPassword =
      FixedEdit(this, {56, 128, 249, 20}, QStringLiteral("エントリーと同じパスワードを入力します"));
  edtPassword->setObjectName(QStringLiteral("edtPassword"));
  edtPassword->setEchoMode(QLineEdit::Password);
  auto* star_style = new StarPasswordStyle();
  star_style->setParent(edtPassword);
  edtPassword->setStyle(star_style);
  Label4 = BuddyLabel(this, QStringLiteral("パスワード(&P)"), {56, 112, 69, 12}, edtPassword);
  Label4->setObjectName(QStringLiteral("Label4"));

  btnOk = new QPushButton(QStringLiteral("設定(&S)"), this);
  btnOk->setObjectName(QStringLiteral("btnOk"));
  btnOk->setGeometry(64, 176, 75, 25);
  btnOk->setDefault(true);
  btnOk->setEnabled(false);

  btnCancel = new QPushButton(QStringLiteral("取消(&C)"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  btnCancel->setGeometry(232, 176, 75, 25);

  imgShare.Add(ShareMarkPixmap());

  setTabOrder(cbxEntry, btnOk);
  setTabOrder(btnOk, btnCancel);
  setTabOrder(btnCancel, edtUserName);
  setTabOrder(edtUserName, edtPassword);

  // Only the user's choices run cbxEntryChange, also when stepping through the closed list.
  connect(cbxEntry, &QComboBox::activated, this, [this] { cbxEntryChange(); });
  connect(edtUserName, &QLineEdit::textChanged, this, [this] { edtUserNameChange(); });
  connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TSelEntryForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (event->spontaneous()) return;
  CenterOnScreen(*this);
  cbxEntry->setFocus();
  FormShow();
}

std::string TSelEntryForm::EntryName(int index) const {
  if (index < 0 || index >= cbxEntry->count()) return {};
  return cbxEntry->itemData(index, kEntryNameRole).toByteArray().toStdString();
}

std::string TSelEntryForm::SelectedEntryName() const { return EntryName(cbxEntry->currentIndex()); }

void TSelEntryForm::ShowCredentials(const QString& user_name, const QString& password) {
  // Setting an edit to the text it holds changes nothing, so edtUserNameChange runs only when
  // the user name really changes.
  edtUserName->setText(user_name);
  edtPassword->setText(password);
}

void TSelEntryForm::FormShow() {
  RunGuarded(services_.boxes, this, [this] { LoadEntries(); });
}

void TSelEntryForm::LoadEntries() {
  client::PipeClient& pipe = services_.pipe;
  std::vector<std::string> entries;
  std::string shared_name;
  if (!pipe.QueryEntries(entries, shared_name)) {
    services_.boxes.Show(this, ServerUnreachableBox(pipe.LastErrorText()));
    // Asked for while the dialog is still being shown; the modal loop then ends it at once.
    QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
    return;
  }

  cbxEntry->clear();
  for (const std::string& entry : entries) {
    cbxEntry->addItem(FromCp932(entry), QByteArray::fromStdString(entry));
  }

  ScopedSettingsKey key = services_.settings.Open(this);
  if (!key) return;
  const std::string default_entry = client::ReadDefaultEntry(*key);
  const int stored = cbxEntry->findText(FromCp932(default_entry), Qt::MatchFixedString);
  if (stored < 0) {
    const int shared =
        cbxEntry->findData(QByteArray::fromStdString(pipe.SharedEntryName()), kEntryNameRole);
    cbxEntry->setCurrentIndex(shared);
    ShowCredentials({}, {});
    return;
  }

  cbxEntry->setCurrentIndex(stored);
  const std::string selected = SelectedEntryName();
  if (selected != pipe.SharedEntryName()) {
    services_.boxes.Show(this, CurrentEntryNotSharedBox(windowTitle()));
  }
  key.Close();
  key = services_.settings.Open(this, selected);
  if (!key) return;
  const client::EntryCredentials credentials = client::ReadEntryCredentials(*key);
  ShowCredentials(FromCp932(credentials.user_name), FromCp932(credentials.password.view()));
}

void TSelEntryForm::cbxEntryChange() {
  RunGuarded(services_.boxes, this, [this] {
    const std::string selected = SelectedEntryName();
    if (selected != services_.pipe.SharedEntryName()) {
      services_.boxes.Show(this, ChosenEntryNotSharedBox(windowTitle()));
    }
    ScopedSettingsKey key = services_.settings.OpenExistingEntry(selected);
    if (!key) {
      ShowCredentials({}, {});
      return;
    }
    const client::EntryCredentials credentials = client::ReadEntryCredentials(*key);
    key.Close();
    ShowCredentials(FromCp932(credentials.user_name), FromCp932(credentials.password.view()));
  });
}

void TSelEntryForm::cbxEntryDrawItem(QPainter& canvas, int index, const QRect& rect,
                                     QStyle::State /*state*/) {
  canvas.fillRect(rect, canvas.brush());
  const std::string name = EntryName(index);
  if (name == services_.pipe.SharedEntryName()) imgShare.Draw(canvas, rect.topLeft(), 0);
  // The text's top sits at top + (font height + item height) / 2 with the negative font
  // height; the text column leaves room for the mark whether or not it is drawn.
  const int x = rect.left() + imgShare.Width() + kTextGap;
  const int y = rect.top() + (NegativeFontHeight(canvas.font()) + rect.height()) / 2;
  canvas.drawText(QPoint(x, y + canvas.fontMetrics().ascent()), FromCp932(name));
}

void TSelEntryForm::edtUserNameChange() {
  const bool complete = !cbxEntry->currentText().isEmpty() && !edtUserName->text().isEmpty();
  btnOk->setEnabled(complete);
  if (complete) btnOk->setDefault(true);
}

void TSelEntryForm::btnOkClick() {
  RunGuarded(services_.boxes, this, [this] {
    const std::string entry = SelectedEntryName();
    {
      ScopedSettingsKey key = services_.settings.Open(this);
      if (!key) return;
      client::WriteDefaultEntry(*key, entry);
    }
    ScopedSettingsKey key = services_.settings.Open(this, entry);
    if (!key) return;
    client::WriteEntryCredentials(*key, {.user_name = ToCp932(edtUserName->text()),
                                         .password = SecretString(ToCp932(edtPassword->text()))});
  });
  // The button's modal result is OK: the dialog closes with it whatever the handler met, unless
  // the program is ending.
  if (!services_.lifetime.ended()) accept();
}

}  // namespace quenlow::gui
