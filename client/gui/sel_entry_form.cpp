#include "client/gui/sel_entry_form.h"

#include <QFontInfo>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <string>
#include <utility>
#include <vector>

#include "client/core/client_settings.h"
#include "client/core/request_shape.h"
#include "client/gui/cp932_text.h"
#include "client/gui/gui_fonts.h"
#include "client/gui/handler_guard.h"
#include "client/gui/message_box_service.h"
#include "client/gui/owner_draw_combo_box.h"
#include "client/gui/pixel_art_icons.h"
#include "client/gui/program_lifetime.h"
#include "client/gui/secure_channel_refusals.h"
#include "client/gui/settings_access.h"
#include "client/gui/star_password_style.h"
#include "client/gui/transaction_queue.h"
#include "client/gui/user_messages.h"
#include "client/gui/window_placement.h"
#include "common/secret_buffer.h"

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

TSelEntryForm::~TSelEntryForm() {
  // Steps still to come reach into this dialog.
  services_.transactions.DropSteps(*this);
  loading_.reset();
}

bool TSelEntryForm::focusNextPrevChild(bool next) {
  // Tab typed while the list is on its way would reach 取消 alone.
  if (busy_.busy()) return true;
  return QDialog::focusNextPrevChild(next);
}

void TSelEntryForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (event->spontaneous()) return;
  CenterOnScreen(*this);
  cbxEntry->setFocus();
  FormShow();
}

void TSelEntryForm::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  if (event->spontaneous()) return;
  // Closed while the list was on its way: the reply finds nothing to fill.
  ++load_run_;
  loading_.reset();
}

void TSelEntryForm::UpdateControls() {
  const bool loading = busy_.busy();
  // While the list is on its way the dialog itself holds the focus: with every field disabled it
  // would pass to 取消, where Enter typed ahead for the fields cancels the dialog and the rest of
  // the typing, the password too, goes to whatever window comes up next.
  if (loading && focusWidget() != btnCancel) setFocus();
  cbxEntry->setEnabled(!loading);
  edtUserName->setEnabled(!loading);
  edtPassword->setEnabled(!loading);
  if (loading) {
    btnOk->setEnabled(false);
  } else {
    edtUserNameChange();
  }
}

std::string TSelEntryForm::EntryName(int index) const {
  if (index < 0 || index >= cbxEntry->count()) return {};
  return cbxEntry->itemData(index, kEntryNameRole).toByteArray().toStdString();
}

std::string TSelEntryForm::SelectedEntryName() const { return EntryName(cbxEntry->currentIndex()); }

void TSelEntryForm::ShowCredentials(const QString& user_name, const QString& password,
                                    bool password_unreadable) {
  // Setting an edit to the text it holds changes nothing, so edtUserNameChange runs only when
  // the user name really changes.
  edtUserName->setText(user_name);
  edtPassword->setText(password);
  edtPassword->setPlaceholderText(password_unreadable
                                      ? QStringLiteral("保存されているパスワードを読めません。"
                                                       "入力し直してください")
                                      : QString());
}

void TSelEntryForm::ShowStoredCredentials(ScopedSettingsKey& key, const std::string& entry_cp932) {
  StoredCredentials credentials = services_.settings.ReadCredentials(this, key, entry_cp932);
  key.Close();
  ShowCredentials(FromCp932(credentials.user_name), FromCp932(credentials.password.view()),
                  credentials.password_unreadable.has_value());
}

void TSelEntryForm::FormShow() {
  RunGuarded(services_.boxes, this, [this] { AskForEntries(); });
}

void TSelEntryForm::AskForEntries() {
  const int run = ++load_run_;
  // Nothing of an earlier showing stays in view while the list is on its way.
  cbxEntry->clear();
  shared_name_.clear();
  ShowCredentials({}, {});
  loading_ = busy_.Begin(true);
  services_.transactions.Ask(
      TransactionRequest::Of(TransactionKind::kEntries,
                             services_.pipe.connection_settings().server_name()),
      *this, [this, run](const TransactionReply& reply) {
        if (run != load_run_) return;
        // The hourglass goes before any box.
        loading_.reset();
        cbxEntry->setFocus();
        RunGuarded(services_.boxes, this, [&] { LoadEntries(reply); });
      });
}

int TSelEntryForm::FindStoredEntry(const std::string& stored_cp932) const {
  const int exact = cbxEntry->findData(QByteArray::fromStdString(stored_cp932), kEntryNameRole);
  if (exact >= 0 || stored_cp932.empty()) return exact;
  const QString stored = FromCp932(stored_cp932);
  for (int index = 0; index < cbxEntry->count(); ++index) {
    if (cbxEntry->itemText(index).compare(stored, Qt::CaseInsensitive) == 0) return index;
  }
  return -1;
}

void TSelEntryForm::LoadEntries(const TransactionReply& reply) {
  if (!reply.ok) {
    switch (services_.refusals.Answer(this, services_.pipe.connection_settings().server_name(),
                                      reply.refusal())) {
      case SecureChannelRefusals::Outcome::kNotARefusal:
        services_.boxes.Show(this, ServerUnreachableBox(reply.error_text_cp932));
        break;
      case SecureChannelRefusals::Outcome::kTrusted:
        // The server is pinned now: its list is asked for again, and the dialog stays.
        AskForEntries();
        return;
      case SecureChannelRefusals::Outcome::kRefused:
      case SecureChannelRefusals::Outcome::kAlreadyOpen:
        break;
    }
    reject();
    return;
  }

  shared_name_ = reply.shared_name_cp932;
  cbxEntry->clear();
  for (const std::string& entry : reply.entries) {
    cbxEntry->addItem(FromCp932(entry), QByteArray::fromStdString(entry));
  }

  ScopedSettingsKey key = services_.settings.Open(this);
  if (!key) return;
  const std::string default_entry = SettingOrEnd(client::ReadDefaultEntry(*key));
  // The stored entry is looked up without regard to letter case; the shared entry only by its
  // exact name.
  const int stored = FindStoredEntry(default_entry);
  if (stored < 0) {
    const int shared = cbxEntry->findData(QByteArray::fromStdString(shared_name_), kEntryNameRole);
    cbxEntry->setCurrentIndex(shared);
    ShowCredentials({}, {});
    return;
  }

  cbxEntry->setCurrentIndex(stored);
  const std::string selected = SelectedEntryName();
  if (selected != shared_name_) {
    services_.boxes.Show(this, CurrentEntryNotSharedBox(windowTitle()));
  }
  key.Close();
  key = services_.settings.Open(this, selected);
  if (!key) return;
  ShowStoredCredentials(key, selected);
}

void TSelEntryForm::cbxEntryChange() {
  RunGuarded(services_.boxes, this, [this] {
    const std::string selected = SelectedEntryName();
    if (selected != shared_name_) {
      services_.boxes.Show(this, ChosenEntryNotSharedBox(windowTitle()));
    }
    ScopedSettingsKey key = services_.settings.OpenExistingEntry(this, selected);
    if (!key) {
      ShowCredentials({}, {});
      return;
    }
    ShowStoredCredentials(key, selected);
  });
}

void TSelEntryForm::cbxEntryDrawItem(QPainter& canvas, int index, const QRect& rect,
                                     QStyle::State /*state*/) {
  canvas.fillRect(rect, canvas.brush());
  const std::string name = EntryName(index);
  if (name == shared_name_) imgShare.Draw(canvas, rect.topLeft(), 0);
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
  bool refused = false;
  RunGuarded(services_.boxes, this, [this, &refused] {
    const std::string entry = SelectedEntryName();
    // Nothing the service would refuse is stored: the requests made from it are measured here.
    const client::RequestRoom entry_room = client::StatusRequestRoom(entry);
    if (!entry_room.fits()) {
      refused = true;
      services_.boxes.Show(
          this, EntryNameTooLongBox(windowTitle(), entry_room.names_bytes, entry_room.names_room));
      return;
    }
    const std::string user_name = ToCp932(edtUserName->text());
    std::string typed = ToCp932(edtPassword->text());
    SecretString password(typed);
    Wipe(typed);
    // A TAB would split a field and a NUL end the request: what was typed would reach the
    // service cut, and a cut password fails the dial for no reason the user could see.
    for (const bool is_password : {false, true}) {
      const client::FieldFault fault =
          client::CheckRequestField(is_password ? password.view() : std::string_view(user_name));
      if (fault == client::FieldFault::kHoldsTab || fault == client::FieldFault::kHoldsNul) {
        refused = true;
        services_.boxes.Show(this, UnsendableCharacterBox(windowTitle(), is_password));
        return;
      }
    }
    const client::RequestRoom dial_room =
        client::DialRequestRoom(entry, user_name, password.view());
    if (!dial_room.fits()) {
      refused = true;
      services_.boxes.Show(
          this, CredentialsTooLongBox(windowTitle(), dial_room.names_bytes, dial_room.names_room));
      return;
    }
    {
      ScopedSettingsKey key = services_.settings.Open(this);
      if (!key) return;
      SettingOrEnd(client::WriteDefaultEntry(*key, entry));
    }
    ScopedSettingsKey key = services_.settings.Open(this, entry);
    if (!key) return;
    SettingOrEnd(client::WriteEntryCredentials(
        *key, {.user_name = user_name, .password = std::move(password)}));
    services_.settings.PasswordStored(entry);
  });
  // Refused, the dialog stays open for another choice. Otherwise the button's modal result is OK:
  // the dialog closes with it whatever the handler met, unless the program is ending.
  if (refused) return;
  if (!services_.lifetime.ended()) accept();
}

}  // namespace quenlow::gui
