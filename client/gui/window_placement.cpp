/*
 * Sets window flags and works out positions and sizes for the client's windows and labels. Both
 * screen functions use the window's own screen or else the primary one, and leave the window alone
 * when there is neither.
 */
#include "client/gui/window_placement.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace quenlow::gui {

void UseDialogFrame(QWidget& window) {
  window.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                        Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
}

void PlaceAutoSizedLabel(QLabel& label, const QRect& designed) {
  const QSize text = label.sizeHint();
  label.setGeometry(designed.x(), designed.y(), std::max(designed.width(), text.width()),
                    std::max(designed.height(), text.height()));
}

void CenterOnScreen(QWidget& window) {
  QScreen* screen = window.screen() != nullptr ? window.screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  const QRect frame = window.frameGeometry();
  // pos() and the frame rectangle both include the title bar and borders, so the distance between
  // the two centres can be added to pos() directly.
  window.move(area.center() - frame.center() + window.pos());
}

void KeepOnScreen(QWidget& window) {
  QScreen* screen = window.screen() != nullptr ? window.screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  const QRect frame = window.frameGeometry();
  // The outer max lets the left edge win. With an area of 0 to 1919, a frame from 1800 to 2099
  // moves by -180, but one from 100 to 2199 moves by -100, not -280. A frame starting at -50 moves
  // right by 50.
  const int dx = std::max(std::min(0, area.right() - frame.right()), area.left() - frame.left());
  const int dy = std::max(std::min(0, area.bottom() - frame.bottom()), area.top() - frame.top());
  if (dx != 0 || dy != 0) window.move(window.pos() + QPoint(dx, dy));
}

}  // namespace quenlow::gui
