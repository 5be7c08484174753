#include "client/gui/client_form.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QShowEvent>
#include <QTimer>
#include <cerrno>

#include "client/core/client_settings.h"
#include "client/core/request_shape.h"
#include "client/gui/about_box.h"
#include "client/gui/client_tray.h"
#include "client/gui/cp932_text.h"
#include "client/gui/dialog_runner.h"
#include "client/gui/gui_fonts.h"
#include "client/gui/handler_guard.h"
#include "client/gui/message_box_service.h"
#include "client/gui/pixel_art_icons.h"
#include "client/gui/program_lifetime.h"
#include "client/gui/secure_channel_refusals.h"
#include "client/gui/sel_entry_form.h"
#include "client/gui/sel_server_form.h"
#include "client/gui/settings_access.h"
#include "client/gui/status_log.h"
#include "client/gui/user_messages.h"
#include "client/gui/window_placement.h"
#include "common/protocol_texts.h"
#include "common/request.h"
#include "platform/pipe/message_pipe.h"

namespace quenlow::gui {
namespace {

const QString kConnectCaption = QStringLiteral("接続(&C)");
// A dial resumed after the user trusted the server is tried again while the server may still be
// ending the connection this client refused: a person's answer usually takes longer than that.
constexpr std::chrono::milliseconds kResumedDialBusyGrace{3000};
constexpr std::chrono::milliseconds kResumedDialRetryPause{200};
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
  // Beyond the design, and only where there is a tray: off unless the user turns it on.
  mnuCloseToTray = mnuSettings->addAction(QStringLiteral("ウィンドウを閉じても通知領域に残す(&T)"));
  mnuCloseToTray->setCheckable(true);
  mnuCloseToTray->setVisible(false);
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
  // A log has nothing to undo; the history would keep every line once more.
  memStatus->setUndoRedoEnabled(false);

  for (auto [widget, name] : {std::pair<QObject*, const char*>{Exit1, "Exit1"},
                              {mnuFile, "mnuFile"},
                              {mnuSettings, "mnuSettings"},
                              {mnuServer, "mnuServer"},
                              {mnuEntry, "mnuEntry"},
                              {mnuCloseToTray, "mnuCloseToTray"},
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
  tmrRetry = new QTimer(this);
  tmrRetry->setObjectName(QStringLiteral("tmrRetry"));
  tmrRetry->setInterval(status_interval);

  setTabOrder(btnConect, btnDiscon);
  setTabOrder(btnDiscon, btnDetail);
  setTabOrder(btnDetail, memStatus);
  btnConect->setFocus();

  SetPaneOpen(false);

  connect(btnConect, &QPushButton::clicked, this, [this] { btnConectClick(); });
  connect(btnDiscon, &QPushButton::clicked, this, [this] { btnDisconClick(); });
  connect(btnDetail, &QPushButton::clicked, this, [this] { btnDetailClick(); });
  connect(tmrStatus, &QTimer::timeout, this, [this] { tmrStatusTimer(); });
  connect(tmrRetry, &QTimer::timeout, this, [this] { tmrRetryTimer(); });
  connect(Exit1, &QAction::triggered, this, [this] { Exit1Click(); });
  connect(mnuServer, &QAction::triggered, this, [this] { btnServerClick(); });
  connect(mnuEntry, &QAction::triggered, this, [this] { btnEntryClick(); });
  connect(mnuVersion, &QAction::triggered, this, [this] { mnuVersionClick(); });
  connect(mnuCloseToTray, &QAction::triggered, this,
          [this](bool checked) { mnuCloseToTrayClick(checked); });

  if (ClientTray::Available()) {
    tray_ = new ClientTray({.connect = [this] { btnConect->click(); },
                            .disconnect = [this] { btnDiscon->click(); },
                            .show_window = [this] { ShowFromTray(); },
                            .exit = [this] { Exit1Click(); }},
                           this);
    mnuCloseToTray->setVisible(true);
    // A window kept in the tray is hidden, not closed: the program ends by 終了 (closeEvent),
    // never because its last visible window, a box say, went.
    QApplication::setQuitOnLastWindowClosed(false);
    UpdateControls();
  }
}

TClientForm::~TClientForm() {
  tmrStatus->stop();
  tmrRetry->stop();
  // Steps still to come hold marks that reach into this window.
  services_.transactions.DropSteps(*this);
  // The reader of a running dial exchange posts to this window through dial_hand_off_; it ends
  // before the window. It may be waiting for room in a hand-off nobody empties any more.
  if (services_.pipe.DialExchangeOpen()) {
    dial_hand_off_.Shut();
    services_.pipe.CloseDialExchange();
  }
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
  // The top edge stays, unless the opened pane would run off the bottom of the screen.
  if (isVisible()) KeepOnScreen(*this);
}

void TClientForm::ApplyStoredPane(std::optional<std::int32_t> detail) {
  if (detail) {
    // btnDetailClick toggles: a stored non-zero state opens the pane, 0 closes it.
    btnDetail->SetTag(*detail == 0 ? 1 : 0);
    btnDetailClick();
  } else {
    SetPaneOpen(false);
  }
}

void TClientForm::SetPaneOpen(bool open) {
  pane_opened_by_failure_ = false;
  btnDetail->setText(open ? kDetailOpenCaption : kDetailClosedCaption);
  SetOuterHeight(open ? kOpenOuterHeight : kClosedOuterHeight);
  btnDetail->SetTag(open ? -1 : 0);
  // The closed pane's log lies below the window's edge: it takes no focus there, and a focus it
  // had goes back where the window starts it, so Enter and Esc keep their meaning.
  memStatus->setFocusPolicy(open ? Qt::StrongFocus : Qt::NoFocus);
  if (!open && LogHasFocus()) {
    held_focus_ = btnConect;
    ClientArea->setFocus();
    UpdateControls();
  }
}

void TClientForm::SetConnectedState(bool connected) {
  wanted_.connect = !connected;
  wanted_.disconnect = connected;
  UpdateControls();
}

void TClientForm::SetServerAnswered(bool answered) {
  wanted_.connect = answered;
  wanted_.entry_settings = answered;
  UpdateControls();
}

void TClientForm::UpdateControls() {
  const bool busy = busy_.busy();
  const bool connect = wanted_.connect && !busy;
  const bool disconnect = wanted_.disconnect && !busy;
  // A focused button disabled for a moment hands the focus to the window itself, never on to the
  // next control, where Enter would press 状態>> or 切断; the focus comes back when the button
  // does (or to 接続, the default button, when that comes first).
  QWidget* focus = focusWidget();
  if ((focus == btnConect && !connect) || (focus == btnDiscon && !disconnect)) {
    held_focus_ = focus;
    ClientArea->setFocus();
  }
  btnConect->setEnabled(connect);
  btnDiscon->setEnabled(disconnect);
  mnuEntry->setEnabled(wanted_.entry_settings && !busy);
  mnuServer->setEnabled(!busy);
  if (tray_ != nullptr) tray_->EnableActions(connect, disconnect);
  if (held_focus_ != nullptr && focusWidget() == ClientArea) {
    QWidget* back = held_focus_->isEnabled() ? held_focus_ : (connect ? btnConect : nullptr);
    if (back != nullptr) {
      held_focus_ = nullptr;
      back->setFocus();
    }
  }
}

QWidget* TClientForm::BoxOwner() {
  // A box over the main window while a dialog is open would bring the main window up over the
  // dialog, and leave the user with a window that does not answer and no dialog to be seen.
  QWidget* modal = QApplication::activeModalWidget();
  return modal != nullptr ? modal : this;
}

bool TClientForm::LogHasFocus() const {
  const QWidget* focus = focusWidget();
  return focus != nullptr && (focus == memStatus || memStatus->isAncestorOf(focus));
}

void TClientForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (event->spontaneous() || shown_once_) return;
  shown_once_ = true;
  // The window takes its stored height before the window system maps it: it is centred at that
  // height, and is not resized while the window manager is still framing it (which may leave it
  // at the screen's corner). The start-up sequence applies the stored state again, as always.
  ApplyStoredPane(services_.settings.QuietStatusDetail());
  CenterOnScreen(*this);
  if (tray_ != nullptr) {
    RunGuarded(services_.boxes, this, [this] {
      ScopedSettingsKey key = services_.settings.Open(this);
      if (!key) return;
      close_to_tray_ = SettingOrEnd(client::ReadCloseToTray(*key));
      mnuCloseToTray->setChecked(close_to_tray_);
    });
  }
  FormShow();
}

void TClientForm::customEvent(QEvent* event) {
  if (dial_hand_off_.Woken(event)) {
    // One at a time: a box a message opens may run a nested event loop that takes the next ones.
    while (const std::optional<client::DialMessage> message = dial_hand_off_.TakeWaiting()) {
      DialEventHandler(message->outcome, message->text_cp932);
    }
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

void TClientForm::FormShow() { RunStartUpSequence(StartUpMode::kShown); }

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

bool TClientForm::PortConfigured() {
  const Result<std::uint16_t> port = pipe::ConfiguredPort(pipe::PortUse::kClient);
  if (port.ok()) return true;
  services_.boxes.Show(this, InvalidPortBox(port.error()));
  services_.lifetime.EndProgram(kExitInvalidPort);
  return false;
}

void TClientForm::RunStartUpSequence(StartUpMode mode) {
  tmrRetry->stop();
  const int run = ++start_up_run_;
  RunGuarded(services_.boxes, this, [&] {
    if (!PortConfigured()) return;
    client::ConnectionSettings& connection = services_.pipe.connection_settings();
    std::string server_name;
    {
      ScopedSettingsKey key = services_.settings.Open(this);
      if (!key) return;
      server_name = SettingOrEnd(client::ReadServerName(*key));
      services_.channel.set_tls_on_loopback(SettingOrEnd(client::ReadUseTlsOnLoopback(*key)));
    }
    if (server_name.empty()) {
      // A retry never asks: the name it tried is gone, and so is the reason to try again.
      if (mode == StartUpMode::kQuiet) return;
      connection.set_server_name({});
      if (!AskForServer()) return;
    } else {
      connection.set_server_name(server_name);
    }

    // A retry waits without the hourglass and leaves the controls alone until the server answers.
    BusyMarks::MarkPtr mark = mode == StartUpMode::kShown ? busy_.Begin(true) : nullptr;
    services_.transactions.Ask(
        TransactionRequest::Of(TransactionKind::kProbe, connection.server_name()), *this,
        [this, run, mode, mark](const TransactionReply& reply) {
          RunGuarded(services_.boxes, BoxOwner(), [&] { AfterProbe(run, mode, mark, reply); });
        });
  });
}

void TClientForm::AfterProbe(int run, StartUpMode mode, const BusyMarks::MarkPtr& mark,
                             const TransactionReply& reply) {
  // What follows reads the settings and may show boxes, which never show the hourglass; the
  // poll marks its own wait.
  if (mark) mark->End();
  if (run != start_up_run_) return;
  client::ConnectionSettings& connection = services_.pipe.connection_settings();
  if (!reply.ok && AfterSecureChannelRefusal(mode, reply)) return;
  if (!reply.ok) {
    if (mode == StartUpMode::kShown) {
      services_.boxes.Show(BoxOwner(), CommErrorBox(reply.probe_error));
    }
    if (run != start_up_run_) return;
    SetServerAnswered(false);
    ShowConfiguredNames();
    tmrRetry->start();
    return;
  }
  SetServerAnswered(true);
  stxServer->setText(FromCp932(connection.server_name()));
  {
    ScopedSettingsKey key = services_.settings.Open(BoxOwner());
    if (!key) return;
    connection.set_entry_name(SettingOrEnd(client::ReadDefaultEntry(*key)));
    stxEntry->setText(FromCp932(connection.entry_name()));
  }
  if (!LoadConnectionCredentials()) return;
  if (!client::StatusRequestRoom(connection.entry_name()).fits()) {
    // Stored before names were measured, or by hand: no request is made with it, and it is said
    // once; the polls skip it quietly.
    services_.boxes.Show(BoxOwner(), StoredEntryTooLongBox(connection.entry_name()));
  }
  // A retry waits without the hourglass here too, but the controls wait for the first poll.
  PollStatus(busy_.Begin(mode == StartUpMode::kShown), [this, run] { AfterFirstPoll(run); });
}

bool TClientForm::AfterSecureChannelRefusal(StartUpMode mode, const TransactionReply& reply) {
  const std::string server = services_.pipe.connection_settings().server_name();
  switch (services_.refusals.Answer(BoxOwner(), server, reply.refusal())) {
    case SecureChannelRefusals::Outcome::kNotARefusal:
      return false;
    case SecureChannelRefusals::Outcome::kTrusted:
      // Pinned now: the sequence starts again and meets the server it was shown.
      RunStartUpSequence(mode);
      return true;
    case SecureChannelRefusals::Outcome::kAlreadyOpen:
      return true;
    case SecureChannelRefusals::Outcome::kRefused:
      break;
  }
  // Abandoned: no retry asks again behind the user's back.
  SetServerAnswered(false);
  ShowConfiguredNames();
  return true;
}

bool TClientForm::LoadConnectionCredentials() {
  client::ConnectionSettings& connection = services_.pipe.connection_settings();
  const std::string entry = connection.entry_name();
  ScopedSettingsKey key = services_.settings.Open(BoxOwner(), entry);
  if (!key) return false;
  const StoredCredentials credentials = services_.settings.ReadCredentials(BoxOwner(), key, entry);
  connection.set_user_name(credentials.user_name);
  connection.set_password(credentials.password.view());
  password_unreadable_ = credentials.password_unreadable.has_value();
  return true;
}

void TClientForm::ShowConfiguredNames() {
  stxServer->setText(FromCp932(services_.pipe.connection_settings().server_name()));
  ScopedSettingsKey key = services_.settings.Open(BoxOwner());
  if (!key) return;
  stxEntry->setText(FromCp932(SettingOrEnd(client::ReadDefaultEntry(*key))));
}

void TClientForm::AfterFirstPoll(int run) {
  if (run != start_up_run_ || services_.lifetime.ended()) return;
  {
    ScopedSettingsKey key = services_.settings.Open(BoxOwner());
    if (!key) return;
    const std::optional<std::int32_t> detail = SettingOrEnd(client::ReadStatusDetail(*key));
    key.Close();
    ApplyStoredPane(detail);
  }
  tmrStatus->start();
}

void TClientForm::tmrRetryTimer() {
  // Not while anything else is under way: the next tick tries again.
  if (services_.transactions.Busy() || busy_.busy() ||
      QApplication::activeModalWidget() != nullptr) {
    return;
  }
  RunStartUpSequence(StartUpMode::kQuiet);
}

void TClientForm::FormDestroy() {
  RunGuarded(services_.boxes, nullptr, [this] {
    ScopedSettingsKey key = services_.settings.Open(nullptr);
    if (!key) return;
    SettingOrEnd(client::WriteStatusDetail(*key, pane_opened_by_failure_ ? 0 : btnDetail->Tag()));
  });
}

void TClientForm::btnConectClick() {
  if (btnConect->Tag() != 0) {
    tmrStatus->stop();
    return;
  }
  const client::ConnectionSettings& connection = services_.pipe.connection_settings();
  // Refused before anything changes: nothing with an empty or cut password is ever sent.
  if (password_unreadable_) {
    services_.boxes.Show(this, DialWithoutPasswordBox(connection.entry_name()));
    return;
  }
  const client::RequestRoom room = client::DialRequestRoom(
      connection.entry_name(), connection.user_name(), connection.password());
  if (!room.fits()) {
    services_.boxes.Show(this, DialRequestTooLongBox(room.names_bytes, room.names_room));
    return;
  }
  // The timer stays off until the exchange's final message, also when the dial cannot start.
  tmrStatus->stop();
  if (!services_.transactions.Busy()) {
    StartDial();
    return;
  }
  // Transactions asked for earlier are answered first, in order; a dial started now would find
  // the instance held by one of them.
  BusyMarks::MarkPtr mark = busy_.Begin(true);
  services_.transactions.Ask(TransactionRequest::Of(TransactionKind::kNone), *this,
                             [this, mark](const TransactionReply&) {
                               mark->End();
                               RunGuarded(services_.boxes, BoxOwner(), [this] { StartDial(); });
                             });
}

void TClientForm::StartDial(std::optional<Deadline> busy_grace, BusyMarks::MarkPtr mark) {
  client::PipeClient& pipe = services_.pipe;
  if (pipe.StartDial(dial_hand_off_.observer())) {
    btnConect->SetTag(1);
    return;
  }
  if (busy_grace && pipe.LastErrorCode() == EBUSY && !busy_grace->Expired()) {
    // The controls stay off (the mark) while the server ends the refused connection.
    if (mark == nullptr) mark = busy_.Begin(true);
    QTimer::singleShot(kResumedDialRetryPause, this, [this, busy_grace, mark] {
      RunGuarded(services_.boxes, BoxOwner(), [&] { StartDial(busy_grace, mark); });
    });
    return;
  }
  const RefusalFacts refusal{.error_code = pipe.LastErrorCode(),
                             .server_fingerprint = pipe.LastServerFingerprint(),
                             .own_fingerprint = pipe.OwnFingerprint()};
  switch (
      services_.refusals.Answer(BoxOwner(), pipe.connection_settings().server_name(), refusal)) {
    case SecureChannelRefusals::Outcome::kNotARefusal:
      services_.boxes.Show(BoxOwner(), ServerUnreachableBox(pipe.LastErrorText()));
      break;
    case SecureChannelRefusals::Outcome::kTrusted:
      // The dial the question interrupted goes on, now with the server pinned.
      StartDial(Deadline::After(kResumedDialBusyGrace));
      break;
    case SecureChannelRefusals::Outcome::kRefused:
    case SecureChannelRefusals::Outcome::kAlreadyOpen:
      break;
  }
}

void TClientForm::DialEventHandler(std::optional<client::DialOutcome> outcome,
                                   const std::string& text_cp932) {
  const QString text = FromCp932(text_cp932);
  AppendLogText(*memStatus, text);
  if (!outcome) {
    last_dial_progress_ = text;
    return;
  }
  services_.pipe.CloseDialExchange();
  if (*outcome == client::DialOutcome::kFailed && btnDetail->Tag() == 0) {
    // With the pane closed a failed dial would leave no trace on the screen: the pane opens on
    // the log that says why. The user did not choose it, so it is not what is stored at the end.
    SetPaneOpen(true);
    pane_opened_by_failure_ = true;
  }
  const bool connected = *outcome == client::DialOutcome::kConnected;
  SetConnectedState(connected);
  const std::string& entry = services_.pipe.connection_settings().entry_name();
  if (tray_ != nullptr) {
    // The final text alone says only 接続失敗; the reason is in the text before it, unless the
    // exchange broke off, whose final text is the error itself.
    const QString reason =
        text == FromCp932(std::string(protocol::kReplyFailed.cp932)) ? last_dial_progress_ : text;
    const NotificationText said =
        connected ? LinkUpNotification(entry) : DialFailedNotification(entry, reason);
    tray_->Notify(said.summary, said.body);
  }
  ShowLink(connected, text, /*notify=*/false);
  last_dial_progress_.clear();
  btnConect->setText(kConnectCaption);
  btnConect->SetTag(0);
  tmrStatus->start();
}

void TClientForm::btnDisconClick() {
  BusyMarks::MarkPtr mark = busy_.Begin(true);
  services_.transactions.Ask(
      TransactionRequest::Of(TransactionKind::kHangup,
                             services_.pipe.connection_settings().server_name()),
      *this, [this, mark](const TransactionReply& reply) {
        // The hourglass goes before any box.
        mark->End();
        RunGuarded(services_.boxes, BoxOwner(), [&] {
          if (reply.ok) {
            SetConnectedState(false);
            AppendLogText(*memStatus, FromCp932(reply.text_cp932));
            ShowLink(false, FromCp932(reply.text_cp932), /*notify=*/false);
            return;
          }
          switch (services_.refusals.Answer(
              BoxOwner(), services_.pipe.connection_settings().server_name(), reply.refusal())) {
            case SecureChannelRefusals::Outcome::kNotARefusal:
              services_.boxes.Show(BoxOwner(), ServerUnreachableBox(reply.error_text_cp932));
              break;
            case SecureChannelRefusals::Outcome::kTrusted:
              btnDisconClick();
              break;
            case SecureChannelRefusals::Outcome::kRefused:
            case SecureChannelRefusals::Outcome::kAlreadyOpen:
              break;
          }
        });
      });
}

void TClientForm::btnDetailClick() { SetPaneOpen(btnDetail->Tag() == 0); }

void TClientForm::tmrStatusTimer() {
  // A tray that went away while the window waited in it: the window comes back, or nothing
  // would be left to reach it by.
  if (tray_ != nullptr && isHidden() && !ClientTray::Available()) ShowFromTray();
  if (poll_failure_box_open_ || services_.transactions.Busy()) return;
  PollStatus(nullptr, {});
}

void TClientForm::PollStatus(const BusyMarks::MarkPtr& mark, std::function<void()> then) {
  const client::ConnectionSettings& connection = services_.pipe.connection_settings();
  if (poll_failure_box_open_ || !client::StatusRequestRoom(connection.entry_name()).fits()) {
    if (mark) mark->End();
    if (then) then();
    return;
  }
  services_.transactions.Ask(
      TransactionRequest::Of(TransactionKind::kStatus, connection.server_name(),
                             connection.entry_name()),
      *this, [this, mark, then = std::move(then)](const TransactionReply& reply) {
        if (mark) mark->End();
        RunGuarded(services_.boxes, BoxOwner(), [&] {
          StatusReplyHandler(reply);
          if (then) then();
        });
      });
}

void TClientForm::StatusReplyHandler(const TransactionReply& reply) {
  if (!reply.ok && SecureChannelRefusals::IsRefusal(reply.error_code)) {
    // A box of a refusal is open (the entry dialog's question, say): that box decides, and this
    // poll counts as skipped.
    if (services_.refusals.box_open()) return;
    // The server's identity changed (or its pin was forgotten, or this client is not approved)
    // while the window ran: every further poll would meet the same refusal, so it is said once
    // in its own box and the polls rest until the user acts (the server dialog, or Yes).
    tmrStatus->stop();
    AfterSecureChannelRefusal(StartUpMode::kShown, reply);
    return;
  }
  if (!reply.ok) {
    poll_failure_box_open_ = true;
    services_.boxes.Show(BoxOwner(), ServerUnreachableBox(reply.error_text_cp932));
    poll_failure_box_open_ = false;
    return;
  }
  const QString status = FromCp932(reply.text_cp932);
  if (status == LastDisplayedLine(*memStatus)) return;
  AppendLogText(*memStatus, status);
  SetConnectedState(IsConnectedStatus(reply.text_cp932));
  ShowLink(IsConnectedStatus(reply.text_cp932), status, /*notify=*/true);
}

void TClientForm::ShowLink(bool link_up, const QString& status, bool notify) {
  if (tray_ == nullptr) return;
  const std::string& entry = services_.pipe.connection_settings().entry_name();
  if (notify && link_up_.has_value() && *link_up_ != link_up) {
    const NotificationText said =
        link_up ? LinkUpNotification(entry) : LinkDroppedNotification(entry);
    tray_->Notify(said.summary, said.body);
  }
  link_up_ = link_up;
  tray_->ShowLink(link_up, FromCp932(entry), status);
}

void TClientForm::ShowFromTray() {
  showNormal();
  raise();
  activateWindow();
}

void TClientForm::closeEvent(QCloseEvent* event) {
  if (tray_ != nullptr && !exiting_ && close_to_tray_ && ClientTray::Available()) {
    // Kept running in the tray, as the user chose; 終了 ends the program.
    hide();
    event->ignore();
    return;
  }
  QMainWindow::closeEvent(event);
  // With a tray the program does not end with its last window (see the constructor).
  if (tray_ != nullptr) services_.lifetime.EndProgram(kExitNormal);
}

void TClientForm::Exit1Click() {
  exiting_ = true;
  if (!close()) exiting_ = false;
}

void TClientForm::mnuCloseToTrayClick(bool keep) {
  RunGuarded(services_.boxes, this, [&] {
    ScopedSettingsKey key = services_.settings.Open(this);
    if (!key) return;
    SettingOrEnd(client::WriteCloseToTray(*key, keep));
    close_to_tray_ = keep;
  });
}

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
