// The main window: which server and entry the client controls, Connect and Disconnect, the log
// of status texts, and the menu that opens the dialogs.
//
// Its transactions run on the TransactionQueue's thread; a handler's steps after a reply run when
// the reply arrives. While one a handler started is outstanding, the controls that would start
// another (Connect, Disconnect, both settings menus) are disabled and the wait cursor shows.
#pragma once

#include <QMainWindow>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "client/core/dial_observer.h"
#include "client/gui/busy_marks.h"
#include "client/gui/client_services.h"
#include "client/gui/dial_event.h"
#include "client/gui/tag_button.h"
#include "client/gui/transaction_queue.h"
#include "common/deadline.h"

class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QTimer;

namespace quenlow::gui {

class ClientTray;
class TAboutBox;
class TSelEntryForm;
class TSelServerForm;

class TClientForm : public QMainWindow {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 352;
  // Outer window heights of the design, title bar, menu bar and frame included: the status
  // pane closed and open. Its client area below the menu is 96 pixels high when closed, so the
  // design's title bar, menu bar and frame take 44 pixels; the window gives its area below the
  // menu bar the outer height less those 44 pixels, whatever the window system adds around it.
  static constexpr int kClosedOuterHeight = 140;
  static constexpr int kOpenOuterHeight = 352;
  static constexpr int kDesignNonClientHeight = 44;
  static constexpr std::chrono::milliseconds kStatusInterval{5000};

  // `status_interval` is also the pause between quiet tries of a start-up that failed.
  explicit TClientForm(ClientServices services,
                       std::chrono::milliseconds status_interval = kStatusInterval,
                       QWidget* parent = nullptr);
  ~TClientForm() override;
  TClientForm(const TClientForm&) = delete;
  TClientForm& operator=(const TClientForm&) = delete;

  void SetDialogs(TSelServerForm* server_dialog, TSelEntryForm* entry_dialog, TAboutBox* about_box);

  QMenuBar* mnuMain;
  QMenu* mnuFile;
  QAction* Exit1;
  QMenu* mnuSettings;
  QAction* mnuServer;
  QAction* mnuEntry;
  QAction* mnuCloseToTray;  // shown only where there is a tray
  QMenu* mnuHelp;
  QAction* mnuVersion;
  QWidget* ClientArea;  // the area below the menu bar; the controls' coordinates are its own
  QLabel* Label4;
  QLabel* Label1;
  QLabel* stxServer;
  QLabel* stxEntry;
  TagButton* btnConect;
  TagButton* btnDiscon;
  TagButton* btnDetail;
  QLabel* Label2;
  QPlainTextEdit* memStatus;
  QTimer* tmrStatus;
  // Tries the start-up sequence again, quietly, while the server did not answer its probe.
  QTimer* tmrRetry;

  void FormShow();
  void FormDestroy();
  void btnConectClick();
  void btnDisconClick();
  void btnDetailClick();
  // Polls the status unless a box of a failed poll is open or a transaction is outstanding (the
  // poll is then skipped, not queued).
  void tmrStatusTimer();
  void tmrRetryTimer();
  // One message of the dial exchange: `outcome` is set on the final one.
  void DialEventHandler(std::optional<client::DialOutcome> outcome, const std::string& text_cp932);
  void Exit1Click();
  void btnServerClick();
  void btnEntryClick();
  void mnuVersionClick();
  void mnuCloseToTrayClick(bool keep);

  // The outer height in the design's terms: 140 or 352.
  int OuterHeight() const;
  // The window a box of this window belongs over: the open modal dialog (or box), or this one.
  QWidget* BoxOwner();
  // The dial exchange's observer (its hand-over to this window is bounded).
  const PostingDialHandOff& dial_hand_off() const { return dial_hand_off_; }
  // The window's place in the tray; null where the desktop has none.
  ClientTray* tray() const { return tray_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void customEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // Shown: started by the window's showing or a confirmed dialog; its probe failure is said in a
  // box, and the wait cursor shows. Quiet: a retry, which says nothing while the probe fails.
  enum class StartUpMode { kShown, kQuiet };

  void RunStartUpSequence(StartUpMode mode);
  // A probe or poll refused by the secure channel (an unknown or changed server identity, a
  // client not approved): the box that says so, and for an unknown one the question whether to
  // pin it, after which a Yes starts the sequence again. False for every other failure.
  bool AfterSecureChannelRefusal(StartUpMode mode, const TransactionReply& reply);
  void AfterProbe(int run, StartUpMode mode, const BusyMarks::MarkPtr& mark,
                  const TransactionReply& reply);
  void AfterFirstPoll(int run);
  bool PortConfigured();
  bool LoadConnectionCredentials();
  void ShowConfiguredNames();
  // Asks for the connection entry's status; `then` runs after its reply was handled (also when
  // no poll was made). `mark` ends before any box.
  void PollStatus(const BusyMarks::MarkPtr& mark, std::function<void()> then);
  void StatusReplyHandler(const TransactionReply& reply);
  // Starts the dial exchange. `busy_grace`: the dial resumes after the user trusted the server,
  // whose single instance may still be held by the connection this client refused a moment ago;
  // until that deadline a busy server is tried again instead of said.
  void StartDial(std::optional<Deadline> busy_grace = std::nullopt,
                 BusyMarks::MarkPtr mark = nullptr);
  bool AskForServer();
  void SetOuterHeight(int outer_height);
  // Opens or closes the status pane as stored (nothing stored: closed).
  void ApplyStoredPane(std::optional<std::int32_t> detail);
  // The pane, its button's caption and Tag, and whether the log takes the focus, together.
  void SetPaneOpen(bool open);
  void SetConnectedState(bool connected);
  // The tray's picture and tool tip; with `notify`, a line that went up or down (seen by a poll,
  // not made by this window) is said in a notification too.
  void ShowLink(bool link_up, const QString& status, bool notify);
  void ShowFromTray();
  void SetServerAnswered(bool answered);
  void UpdateControls();
  bool LogHasFocus() const;

  ClientServices services_;
  TSelServerForm* server_dialog_ = nullptr;
  TSelEntryForm* entry_dialog_ = nullptr;
  TAboutBox* about_box_ = nullptr;
  // Turns the dial exchange's messages into events for this window; the exchange is closed
  // before the window goes.
  PostingDialHandOff dial_hand_off_{*this};
  bool shown_once_ = false;
  // What the controls would be without an outstanding transaction.
  struct WantedControls {
    bool connect = true;
    bool disconnect = false;
    bool entry_settings = true;
  } wanted_;
  BusyMarks busy_{[this] { UpdateControls(); }};
  ClientTray* tray_ = nullptr;
  bool close_to_tray_ = false;   // the user's setting, read at the first showing
  bool exiting_ = false;         // 終了 was chosen: closing ends the program, tray or not
  std::optional<bool> link_up_;  // as last shown in the tray; unknown until then
  QString last_dial_progress_;   // the running dial's last text before its end
  // The pane was opened by a failed dial, not by the user: it is stored as closed.
  bool pane_opened_by_failure_ = false;
  // The button whose focus the window holds while the button is disabled; null when none.
  QWidget* held_focus_ = nullptr;
  // Each start-up sequence's number; the steps of an older one stop when a newer one began.
  int start_up_run_ = 0;
  // The connection entry's stored password could not be read: no dial is started with it.
  bool password_unreadable_ = false;
  // A poll's failure box is open: further polls are skipped until it is dismissed, so that
  // an unreachable server never piles boxes up.
  bool poll_failure_box_open_ = false;
};

}  // namespace quenlow::gui
