// Desktop notifications (the freedesktop.org notification service on the session bus): one at a
// time, each replacing the one before, so that a line that goes up and down leaves one bubble,
// not a pile. Sent without waiting: no session bus, or no notification service on it, means no
// notification, never a wait.
#pragma once

#include <QObject>
#include <QString>

namespace quenlow::gui {

class DesktopNotifications : public QObject {
 public:
  using QObject::QObject;
  void Notify(const QString& summary, const QString& body);

 private:
  uint last_id_ = 0;  // the service's number of the last notification, which the next replaces
};

}  // namespace quenlow::gui
