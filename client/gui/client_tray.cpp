/*
 * Builds the tray picture and its menu, and passes what the user picks on to the handlers given at
 * construction. The window sends state the other way: ShowLink redraws the picture and tool tip,
 * EnableActions greys the two line items, and Notify forwards to the notifications object. Nothing
 * here remembers the link state.
 */
#include "client/gui/client_tray.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>
#include <utility>

#include "client/gui/desktop_notifications.h"
#include "client/gui/pixel_art_icons.h"

namespace quenlow::gui {

bool ClientTray::Available() { return QSystemTrayIcon::isSystemTrayAvailable(); }

ClientTray::ClientTray(Handlers handlers, QObject* parent)
    : QObject(parent),
      // A menu without a parent widget: it belongs to the tray, not to the window it may outlive
      // on the screen.
      menu_(new QMenu()),
      connect_(menu_->addAction(QStringLiteral("接続(&C)"))),
      disconnect_(menu_->addAction(QStringLiteral("切断(&D)"))),
      show_(nullptr),
      exit_(nullptr),
      icon_(new QSystemTrayIcon(this)),
      notifications_(new DesktopNotifications(this)) {
  menu_->setObjectName(QStringLiteral("mnuTray"));
  menu_->addSeparator();
  show_ = menu_->addAction(QStringLiteral("ウィンドウを表示(&W)"));
  menu_->addSeparator();
  exit_ = menu_->addAction(QStringLiteral("終了(&X)"));
  connect(connect_, &QAction::triggered, this, [run = handlers.connect] { run(); });
  connect(disconnect_, &QAction::triggered, this, [run = handlers.disconnect] { run(); });
  connect(show_, &QAction::triggered, this, [run = handlers.show_window] { run(); });
  connect(exit_, &QAction::triggered, this, [run = handlers.exit] { run(); });
  // Moves show_window, so it must stay after the menu item's connection, which copies the same
  // handler. Other activation reasons, such as the context click that opens the menu, are ignored.
  connect(icon_, &QSystemTrayIcon::activated, this,
          [run = std::move(handlers.show_window)](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
              run();
            }
          });
  icon_->setContextMenu(menu_);
  // Gives the icon a picture before it is first shown; the tip is then just the program name.
  ShowLink(false, {}, {});
  icon_->show();
}

// The icon does not own its context menu and the menu has no parent, so it is deleted here, after
// the icon that uses it is hidden.
ClientTray::~ClientTray() {
  icon_->hide();
  delete menu_;
}

void ClientTray::ShowLink(bool link_up, const QString& entry, const QString& status) {
  icon_->setIcon(TrayIcon(link_up));
  // Entry "A" with status "B" gives "Quenlow", a line break, then "A: B"; empty parts drop out
  // with their separators.
  QString tip = QStringLiteral("Quenlow");
  if (!entry.isEmpty()) tip += QStringLiteral("\n") + entry;
  if (!status.isEmpty()) tip += QStringLiteral(": ") + status;
  icon_->setToolTip(tip);
}

void ClientTray::EnableActions(bool connect, bool disconnect) {
  connect_->setEnabled(connect);
  disconnect_->setEnabled(disconnect);
}

void ClientTray::Notify(const QString& summary, const QString& body) {
  notifications_->Notify(summary, body);
}

}  // namespace quenlow::gui
