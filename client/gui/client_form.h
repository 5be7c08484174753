// The main window: which server and entry the client controls, Connect and Disconnect, the log
// of status texts, and the menu that opens the dialogs.
#pragma once

#include <QMainWindow>
#include <QString>
#include <chrono>
#include <optional>
#include <string>

#include "client/core/dial_observer.h"
#include "client/gui/client_services.h"
#include "client/gui/dial_event.h"
#include "client/gui/tag_button.h"

class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QTimer;

namespace quenlow::gui {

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

  void FormShow();
  void FormDestroy();
  void btnConectClick();
  void btnDisconClick();
  void btnDetailClick();
  void tmrStatusTimer();
  // One message of the dial exchange: `outcome` is set on the final one.
  void DialEventHandler(std::optional<client::DialOutcome> outcome, const std::string& text_cp932);
  void Exit1Click();
  void btnServerClick();
  void btnEntryClick();
  void mnuVersionClick();

  // The outer height in the design's terms: 140 or 352.
  int OuterHeight() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void customEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void RunStartUpSequence();
  bool AskForServer();
  void SetOuterHeight(int outer_height);
  void SetConnectedState(bool connected);
  bool LogHasFocus() const;

  ClientServices services_;
  TSelServerForm* server_dialog_ = nullptr;
  TSelEntryForm* entry_dialog_ = nullptr;
  TAboutBox* about_box_ = nullptr;
  // Turns the dial exchange's messages into events for this window; the exchange is closed
  // before the window goes.
  PostingDialObserver dial_observer_{*this};
  bool shown_once_ = false;
  // A poll's failure box is open: further polls are skipped until it is dismissed, so that
  // an unreachable server never piles boxes up.
  bool poll_failure_box_open_ = false;
};

}  // namespace quenlow::gui
