// Every message box of the client goes through MessageBoxService, so that tests can read what a
// box said and answer it.
#pragma once

#include <QString>
#include <memory>

class QMessageBox;
class QWidget;

namespace quenlow::gui {

enum class MessageIcon { kWarning, kError, kInformation };
enum class MessageButtons { kOk, kOkCancel, kYesNo };  // Yes answers kOk, No kCancel
enum class MessageAnswer { kOk, kCancel };

struct MessageBoxRequest {
  QString text;
  // Empty: the box carries the application's default title ("QuenlowClient").
  QString caption;
  MessageIcon icon = MessageIcon::kWarning;
  MessageButtons buttons = MessageButtons::kOk;
};

class MessageBoxService {
 public:
  virtual ~MessageBoxService() = default;
  // Shows the box modally over `parent` (may be null) and returns the button pressed. Closing a
  // box with Esc or the title bar answers Cancel when it has one, OK otherwise.
  virtual MessageAnswer Show(QWidget* parent, const MessageBoxRequest& request) = 0;
};

// Message boxes on screen.
class QtMessageBoxService final : public MessageBoxService {
 public:
  MessageAnswer Show(QWidget* parent, const MessageBoxRequest& request) override;
};

// The box QtMessageBoxService shows, built but not yet shown.
std::unique_ptr<QMessageBox> BuildMessageBox(QWidget* parent, const MessageBoxRequest& request);

}  // namespace quenlow::gui
