#include "client/gui/client_form.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QShowEvent>
#include <QTimer>

#include "client/core/client_settings.h"
#include "client/gui/about_box.h"
#include "client/gui/cp932_text.h"
#include "client/gui/dialog_runner.h"
#include "client/gui/gui_fonts.h"
#include "client/gui/handler_guard.h"
#include "client/gui/message_box_service.h"
#include "client/gui/pixel_art_icons.h"
#include "client/gui/program_lifetime.h"
#include "client/gui/sel_entry_form.h"
#include "client/gui/sel_server_form.h"
#include "client/gui/settings_access.h"
#include "client/gui/status_log.h"
#include "client/gui/user_messages.h"
#include "client/gui/window_placement.h"
#include "common/request.h"

namespace quenlow::gui {
namespace {

const QString kConnectCaption = QStringLiteral("接続(&C)");
const QString kDetailClosedCaption = QStringLiteral("状態>>(&D)");
const QString kDetailOpenCaption = QStringLiteral("状態<<(&D)");

QLabel* ControlLabel(QWidget* parent, const QString& text, const QRect& geometry) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(ControlFont());
  PlaceAutoSizedLabel(*label, geometry);
  return label;
}

QLabel* SunkenStaticText(QWidget* parent, const QRect& geometry) {
  auto* text = new QLabel(parent);
  text->setTextFormat(Qt::PlainText);
  text->setFont(ControlFont());
  text->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  text->setLineWidth(1);
  text->setIndent(1);
  text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  text->setGeometry(geometry);
  text->setFixedSize(geometry.size());
  return text;
}

TagButton* Button(QWidget* parent, const QString& caption, const QRect& geometry) {
  auto* button = new TagButton(caption, parent);
  button->setFont(ControlFont());
  button->setGeometry(geometry);
  // A focused button takes Enter itself, as on the design platform.
  button->setAutoDefault(true);
  return button;
}

// Shows the hourglass until restored; the hang-up restores it before any box appears.
class WaitCursor {
 public:
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { Restore(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
  void Restore() {
    if (active_) QApplication::restoreOverrideCursor();
    active_ = false;
  }

 private:
  bool active_ = true;
};

}  // namespace

TClientForm::TClientForm(ClientServices services, std::chrono::milliseconds status_interval,
                         QWidget* parent)
    : QMainWindow(parent), services_(services) {
  setObjectName(QStringLiteral("ClientForm"));
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setWindowTitle(QStringLiteral("Quenlow"));
  setWindowIcon(ProgramIcon());
  setFont(FormFont());

  mnuMain = menuBar();
  mnuMain->setObjectName(QStringLiteral("mnuMain"));
  mnuFile = mnuMain->addMenu(QStringLiteral("ﾌｧｲﾙ(&F)"));
  Exit1 = mnuFile->addAction(QStringLiteral("終了(&X)"));
  mnuSettings = mnuMain->addMenu(QStringLiteral("設定(&S)"));
  mnuServer = mnuSettings->addAction(QStringLiteral("サーバーの設定(&S)"));
  mnuEntry = mnuSettings->addAction(QStringLiteral("エントリーの設定(&E)"));
  mnuHelp = mnuMain->addMenu(QStringLiteral("ヘルプ(&H)"));
  mnuVersion = mnuHelp->addAction(QStringLiteral("ﾊﾞｰｼﾞｮﾝ情報(&V)"));

  ClientArea = new QWidget(this);
  ClientArea->setObjectName(QStringLiteral("ClientArea"));
  setCentralWidget(ClientArea);

  Label4 = ControlLabel(ClientArea, QStringLiteral("ｻｰﾊﾞｰ名:"), {8, 8, 52, 13});
  Label1 = ControlLabel(ClientArea, QStringLiteral("ｴﾝﾄﾘｰ名:"), {8, 32, 52, 13});
  stxServer = SunkenStaticText(ClientArea, {80, 8, 257, 16});
  stxEntry = SunkenStaticText(ClientArea, {80, 32, 257, 17});

  btnConect = Button(ClientArea, kConnectCaption, {16, 64, 75, 25});
  btnConect->setDefault(true);
  btnDiscon = Button(ClientArea, QStringLiteral("切断(&D)"), {120, 64, 75, 25});
  btnDiscon->setEnabled(false);
  btnDetail = Button(ClientArea, kDetailClosedCaption, {248, 64, 75, 25});

  Label2 = ControlLabel(ClientArea, QStringLiteral("ステータス:"), {16, 104, 53, 13});
  memStatus = new QPlainTextEdit(ClientArea);
  memStatus->setGeometry(16, 120, 321, 169);
  memStatus->setReadOnly(true);
  memStatus->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  memStatus->setFocusPolicy(Qt::StrongFocus);
  memStatus->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memStatus->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  memStatus->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  memStatus->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  QPalette log_colors = memStatus->palette();
  log_colors.setColor(QPalette::Base, log_colors.color(QPalette::Button));
  memStatus->setPalette(log_colors);

  for (auto [widget, name] : {std::pair<QObject*, const char*>{Exit1, "Exit1"},
                              {mnuFile, "mnuFile"},
                              {mnuSettings, "mnuSettings"},
                              {mnuServer, "mnuServer"},
                              {mnuEntry, "mnuEntry"},
                              {mnuHelp, "mnuHelp"},
                              {mnuVersion, "mnuVersion"},
                              {Label4, "Label4"},
                              {Label1, "Label1"},
                              {stxServer, "stxServer"},
                              {stxEntry, "stxEntry"},
                              {btnConect, "btnConect"},
                              {btnDiscon, "btnDiscon"},
                              {btnDetail, "btnDetail"},
                              {Label2, "Label2"},
                              {memStatus, "memStatus"}}) {
    widget->setObjectName(QString::fromLatin1(name));
  }

  tmrStatus = new QTimer(this);
  tmrStatus->setObjectName(QStringLiteral("tmrStatus"));
  tmrStatus->setInterval(status_interval);

  setTabOrder(btnConect, btnDiscon);
  setTabOrder(btnDiscon, btnDetail);
  setTabOrder(btnDetail, memStatus);
  btnConect->setFocus();

  SetOuterHeight(kClosedOuterHeight);

  connect(btnConect, &QPushButton::clicked, this, [this] { btnConectClick(); });
  connect(btnDiscon, &QPushButton::clicked, this, [this] { btnDisconClick(); });
  connect(btnDetail, &QPushButton::clicked, this, [this] { btnDetailClick(); });
  connect(tmrStatus, &QTimer::timeout, this, [this] { tmrStatusTimer(); });
  connect(Exit1, &QAction::triggered, this, [this] { Exit1Click(); });
  connect(mnuServer, &QAction::triggered, this, [this] { btnServerClick(); });
  connect(mnuEntry, &QAction::triggered, this, [this] { btnEntryClick(); });
  connect(mnuVersion, &QAction::triggered, this, [this] { mnuVersionClick(); });
}

TClientForm::~TClientForm() {
  tmrStatus->stop();
  // The reader of a running dial exchange posts to this window through dial_observer_; it ends
  // before the window.
  if (services_.pipe.DialExchangeOpen()) services_.pipe.CloseDialExchange();
  FormDestroy();
}

void TClientForm::SetDialogs(TSelServerForm* server_dialog, TSelEntryForm* entry_dialog,
                             TAboutBox* about_box) {
  server_dialog_ = server_dialog;
  entry_dialog_ = entry_dialog;
  about_box_ = about_box;
}

int TClientForm::OuterHeight() const { return ClientArea->height() + kDesignNonClientHeight; }

void TClientForm::SetOuterHeight(int outer_height) {
  const int client_height = outer_height - kDesignNonClientHeight;
  ClientArea->setFixedSize(kClientWidth, client_height);
  setFixedSize(kClientWidth, mnuMain->sizeHint().height() + client_height);
}

void TClientForm::SetConnectedState(bool connected) {
  btnConect->setEnabled(!connected);
  btnDiscon->setEnabled(connected);
}

bool TClientForm::LogHasFocus() const {
  const QWidget* focus = focusWidget();
  return focus != nullptr && (focus == memStatus || memStatus->isAncestorOf(focus));
}

void TClientForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (event->spontaneous() || shown_once_) return;
  shown_once_ = true;
  CenterOnScreen(*this);
  FormShow();
}

void TClientForm::customEvent(QEvent* event) {
  if (const auto* dial = DialEvent::From(event)) {
    DialEventHandler(dial->message().outcome, dial->message().text_cp932);
    return;
  }
  QMainWindow::customEvent(event);
}

void TClientForm::keyPressEvent(QKeyEvent* event) {
  // Enter and Esc press the default and the cancel button, as in a dialog; the status log
  // keeps its keys.
  const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
  if (plain && !LogHasFocus()) {
    switch (event->key()) {
      case Qt::Key_Escape:
        btnDetail->click();
        return;
      case Qt::Key_Return:
      case Qt::Key_Enter:
        btnConect->click();
        return;
      default:
        break;
    }
  }
  QMainWindow::keyPressEvent(event);
}

void TClientForm::FormShow() {
  RunGuarded(services_.boxes, this, [this] { RunStartUpSequence(); });
}

bool TClientForm::AskForServer() {
  if (server_dialog_ == nullptr) return false;
  for (;;) {
    const int result = services_.dialogs.Run(*server_dialog_);
    if (services_.lifetime.ended()) return false;
    if (result != QDialog::Rejected) return true;
    if (services_.boxes.Show(this, ServerNameRequiredBox(windowTitle())) ==
        MessageAnswer::kCancel) {
      services_.lifetime.EndProgram(kExitNormal);
      return false;
    }
  }
}

void TClientForm::RunStartUpSequence() {
  client::PipeClient& pipe = services_.pipe;
  client::ConnectionSettings& connection = pipe.connection_settings();

  std::string server_name;
  {
    ScopedSettingsKey key = services_.settings.Open(this);
    if (!key) return;
    server_name = client::ReadServerName(*key);
  }
  if (server_name.empty()) {
    connection.set_server_name({});
    if (!AskForServer()) return;
  } else {
    connection.set_server_name(server_name);
  }

  int error_code = 0;
  if (!pipe.ProbeServer(error_code)) {
    services_.boxes.Show(this, CommErrorBox(error_code));
    mnuEntry->setEnabled(false);
    btnConect->setEnabled(false);
    return;
  }
  mnuEntry->setEnabled(true);
  btnConect->setEnabled(true);
  stxServer->setText(FromCp932(connection.server_name()));

  {
    ScopedSettingsKey key = services_.settings.Open(this);
    if (!key) return;
    connection.set_entry_name(client::ReadDefaultEntry(*key));
    stxEntry->setText(FromCp932(connection.entry_name()));
  }
  {
    ScopedSettingsKey key = services_.settings.Open(this, connection.entry_name());
    if (!key) return;
    const client::EntryCredentials credentials = client::ReadEntryCredentials(*key);
    connection.set_user_name(credentials.user_name);
    connection.set_password(credentials.password.view());
  }

  tmrStatusTimer();
  if (services_.lifetime.ended()) return;

  {
    ScopedSettingsKey key = services_.settings.Open(this);
    if (!key) return;
    if (const std::optional<std::int32_t> detail = client::ReadStatusDetail(*key)) {
      // btnDetailClick toggles: a stored non-zero state opens the pane, 0 closes it.
      btnDetail->SetTag(*detail == 0 ? 1 : 0);
      btnDetailClick();
    } else {
      SetOuterHeight(kClosedOuterHeight);
      btnDetail->SetTag(0);
    }
  }
  tmrStatus->start();
}

void TClientForm::FormDestroy() {
  RunGuarded(services_.boxes, nullptr, [this] {
    ScopedSettingsKey key = services_.settings.Open(nullptr);
    if (!key) return;
    client::WriteStatusDetail(*key, btnDetail->Tag());
  });
}

void TClientForm::btnConectClick() {
  tmrStatus->stop();
  if (btnConect->Tag() != 0) return;
  client::PipeClient& pipe = services_.pipe;
  // The timer stays off until the exchange's final message, also when the dial cannot start.
  if (pipe.StartDial(dial_observer_)) {
    btnConect->SetTag(1);
  } else {
    services_.boxes.Show(this, ServerUnreachableBox(pipe.LastErrorText()));
  }
}

void TClientForm::DialEventHandler(std::optional<client::DialOutcome> outcome,
                                   const std::string& text_cp932) {
  AppendLogText(*memStatus, FromCp932(text_cp932));
  if (!outcome) return;
  services_.pipe.CloseDialExchange();
  SetConnectedState(*outcome == client::DialOutcome::kConnected);
  btnConect->setText(kConnectCaption);
  btnConect->SetTag(0);
  tmrStatus->start();
}

void TClientForm::btnDisconClick() {
  client::PipeClient& pipe = services_.pipe;
  WaitCursor hourglass;
  std::string reply;
  if (pipe.HangupEntry(reply)) {
    SetConnectedState(false);
    AppendLogText(*memStatus, FromCp932(reply));
    hourglass.Restore();
  } else {
    hourglass.Restore();
    services_.boxes.Show(this, ServerUnreachableBox(pipe.LastErrorText()));
  }
}

void TClientForm::btnDetailClick() {
  if (btnDetail->Tag() != 0) {
    btnDetail->setText(kDetailClosedCaption);
    SetOuterHeight(kClosedOuterHeight);
    btnDetail->SetTag(0);
  } else {
    btnDetail->setText(kDetailOpenCaption);
    SetOuterHeight(kOpenOuterHeight);
    btnDetail->SetTag(-1);
  }
}

void TClientForm::tmrStatusTimer() {
  if (poll_failure_box_open_) return;
  client::PipeClient& pipe = services_.pipe;
  std::string reply;
  if (!pipe.QueryStatus(reply)) {
    poll_failure_box_open_ = true;
    services_.boxes.Show(this, ServerUnreachableBox(pipe.LastErrorText()));
    poll_failure_box_open_ = false;
    return;
  }
  const QString status = FromCp932(reply);
  if (status == LastDisplayedLine(*memStatus)) return;
  AppendLogText(*memStatus, status);
  SetConnectedState(IsConnectedStatus(reply));
}

void TClientForm::Exit1Click() { close(); }

void TClientForm::btnServerClick() {
  if (server_dialog_ == nullptr) return;
  if (services_.dialogs.Run(*server_dialog_) == QDialog::Accepted && !services_.lifetime.ended()) {
    FormShow();
  }
}

void TClientForm::btnEntryClick() {
  if (entry_dialog_ == nullptr) return;
  if (services_.dialogs.Run(*entry_dialog_) == QDialog::Accepted && !services_.lifetime.ended()) {
    FormShow();
  }
}

void TClientForm::mnuVersionClick() {
  if (about_box_ != nullptr) services_.dialogs.Run(*about_box_);
}

}  // namespace quenlow::gui
