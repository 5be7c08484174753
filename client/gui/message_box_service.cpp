#include "client/gui/message_box_service.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QMessageBox>

namespace quenlow::gui {
namespace {

QMessageBox::Icon ToQtIcon(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::kWarning:
      return QMessageBox::Warning;
    case MessageIcon::kError:
      return QMessageBox::Critical;
    case MessageIcon::kInformation:
      return QMessageBox::Information;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

std::unique_ptr<QMessageBox> BuildMessageBox(QWidget* parent, const MessageBoxRequest& request) {
  auto box = std::make_unique<QMessageBox>(parent);
  box->setIcon(ToQtIcon(request.icon));
  box->setText(request.text);
  box->setTextFormat(Qt::PlainText);
  // Without a caption of its own a box is titled like the application, as on the design platform.
  box->setWindowTitle(request.caption.isEmpty() ? QGuiApplication::applicationDisplayName()
                                                : request.caption);
  if (request.buttons == MessageButtons::kYesNo) {
    box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    // Trust is never the default: Enter or Esc leaves the server unpinned. A message box also
    // presses a button at its letter alone, so a user typing ahead ("yamada") would answer はい
    // (Y): these buttons carry no letter.
    box->button(QMessageBox::Yes)->setText(QStringLiteral("はい"));
    box->button(QMessageBox::No)->setText(QStringLiteral("いいえ"));
    box->setDefaultButton(QMessageBox::No);
    box->setEscapeButton(QMessageBox::No);
  } else if (request.buttons == MessageButtons::kOkCancel) {
    box->setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    box->setDefaultButton(QMessageBox::Ok);
    box->setEscapeButton(QMessageBox::Cancel);
  } else {
    box->setStandardButtons(QMessageBox::Ok);
    box->setEscapeButton(QMessageBox::Ok);
  }
  return box;
}

MessageAnswer QtMessageBoxService::Show(QWidget* parent, const MessageBoxRequest& request) {
  const std::unique_ptr<QMessageBox> box = BuildMessageBox(parent, request);
  const int pressed = box->exec();
  return pressed == QMessageBox::Cancel || pressed == QMessageBox::No ? MessageAnswer::kCancel
                                                                      : MessageAnswer::kOk;
}

}  // namespace quenlow::gui
