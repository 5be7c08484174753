/*
 * Draws items through one handler from two places: paintEvent for the closed box and the
 * delegate's paint for the rows of the drop-down list. Both save the painter, clip it to the item,
 * set the combo box's font, choose brush and pen with PrepareItemCanvas, call the handler and
 * restore. Without a handler the list falls back to Qt's own drawing, while the closed box shows
 * just its frame and arrow.
 */
#include "client/gui/owner_draw_combo_box.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <utility>

namespace quenlow::gui {

void PrepareItemCanvas(QPainter& canvas, const QPalette& palette, bool selected) {
  canvas.setBrush(palette.brush(selected ? QPalette::Highlight : QPalette::Base));
  canvas.setPen(palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
}

OwnerDrawComboBox::OwnerDrawComboBox(QWidget* parent) : QComboBox(parent) {
  setEditable(false);
  setItemDelegate(new OwnerDrawItemDelegate(*this));
}

void OwnerDrawComboBox::SetDrawItemHandler(DrawItemHandler handler) {
  draw_item_ = std::move(handler);
  update();
}

void OwnerDrawComboBox::paintEvent(QPaintEvent* /*event*/) {
  QStylePainter painter(this);
  QStyleOptionComboBox option;
  initStyleOption(&option);
  // The style draws the frame and the arrow; the current item is the owner's to draw.
  option.currentText.clear();
  option.currentIcon = QIcon();
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  // Index -1 means that no item is chosen, so the handler is not called with it.
  if (currentIndex() < 0 || !draw_item_) return;
  const QRect field =
      style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
  // While the list is open its own row carries the highlight, so the closed box is drawn plain.
  const bool selected = hasFocus() && !view()->isVisible();
  painter.save();
  painter.setClipRect(field);
  painter.setFont(font());
  PrepareItemCanvas(painter, palette(), selected);
  QStyle::State state = option.state;
  // The state handed over must agree with the brush and pen chosen above.
  state.setFlag(QStyle::State_Selected, selected);
  draw_item_(painter, currentIndex(), field, state);
  painter.restore();
}

OwnerDrawItemDelegate::OwnerDrawItemDelegate(OwnerDrawComboBox& combo)
    : QStyledItemDelegate(&combo), combo_(combo) {}

void OwnerDrawItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
  if (!combo_.draw_item_handler()) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  const bool selected = option.state.testFlag(QStyle::State_Selected);
  painter->save();
  painter->setClipRect(option.rect);
  painter->setFont(combo_.font());
  PrepareItemCanvas(*painter, option.palette, selected);
  combo_.draw_item_handler()(*painter, index.row(), option.rect, option.state);
  painter->restore();
}

QSize OwnerDrawItemDelegate::sizeHint(const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const {
  // Qt measures the width from the item's text; the height is the fixed one, whatever the font.
  return {QStyledItemDelegate::sizeHint(option, index).width(), combo_.item_height()};
}

}  // namespace quenlow::gui
