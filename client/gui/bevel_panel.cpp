/*
 * Paints a two-pixel border from two nested Qt shade rectangles and reserves matching margins for
 * the contents.
 */
#include "client/gui/bevel_panel.h"

#include <qdrawutil.h>

#include <QPainter>
#include <QStyleOption>

namespace quenlow::gui {

BevelPanel::BevelPanel(QWidget* parent) : QFrame(parent) {
  setFrameStyle(QFrame::NoFrame);
  setContentsMargins(2, 2, 2, 2);
}

void BevelPanel::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  const QPalette& colors = palette();
  const QRect outer = rect();
  qDrawShadeRect(&painter, outer, colors, /*sunken=*/true, /*lineWidth=*/1);
  // Moved in one pixel on each side: a 100x50 panel gets a 98x48 inner bevel.
  qDrawShadeRect(&painter, outer.adjusted(1, 1, -1, -1), colors, /*sunken=*/false,
                 /*lineWidth=*/1);
}

}  // namespace quenlow::gui
