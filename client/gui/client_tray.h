// The main window's place in the tray, where the desktop has one: a picture that shows whether
// the watched entry's line is up, its status as the tool tip, a menu (接続, 切断, the window,
// 終了) and desktop notifications. Without a tray nothing of it is made and the window behaves
// as it always did.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace quenlow::gui {

class DesktopNotifications;

class ClientTray : public QObject {
 public:
  // What the menu's items and a click on the picture do.
  struct Handlers {
    std::function<void()> connect;
    std::function<void()> disconnect;
    std::function<void()> show_window;
    std::function<void()> exit;
  };

  // Whether the desktop has a tray now (a StatusNotifier host on the session bus, or an X11
  // tray).
  static bool Available();

  ClientTray(Handlers handlers, QObject* parent);
  ~ClientTray() override;
  ClientTray(const ClientTray&) = delete;
  ClientTray& operator=(const ClientTray&) = delete;

  // The picture and the tool tip: `status` is the latest status text of `entry`.
  void ShowLink(bool link_up, const QString& entry, const QString& status);
  // The menu's 接続 and 切断 follow the window's buttons.
  void EnableActions(bool connect, bool disconnect);
  void Notify(const QString& summary, const QString& body);

  QSystemTrayIcon* icon() const { return icon_; }
  QMenu* menu() const { return menu_; }
  QAction* connect_action() const { return connect_; }
  QAction* disconnect_action() const { return disconnect_; }
  QAction* show_action() const { return show_; }
  QAction* exit_action() const { return exit_; }

 private:
  QMenu* menu_;
  QAction* connect_;
  QAction* disconnect_;
  QAction* show_;
  QAction* exit_;
  QSystemTrayIcon* icon_;
  DesktopNotifications* notifications_;
};

}  // namespace quenlow::gui
