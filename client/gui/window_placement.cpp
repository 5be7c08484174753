#include "client/gui/window_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace quenlow::gui {

void UseDialogFrame(QWidget& window) {
  window.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                        Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
}

void CenterOnScreen(QWidget& window) {
  QScreen* screen = window.screen() != nullptr ? window.screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  const QRect frame = window.frameGeometry();
  window.move(area.center() - frame.center() + window.pos());
}

}  // namespace quenlow::gui
