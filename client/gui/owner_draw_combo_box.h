// A selection-only combo box whose items are drawn by its owner, both in the drop-down list and
// in the closed box, like an owner-drawn list of the design platform.
//
// Before the handler runs, the painter's brush is the item's background (the selection colour
// for the selected item) and its pen the matching text colour; the handler paints everything
// inside the item rectangle.
#pragma once

#include <QComboBox>
#include <QStyle>
#include <QStyledItemDelegate>
#include <functional>

namespace quenlow::gui {

using DrawItemHandler =
    std::function<void(QPainter& canvas, int index, const QRect& rect, QStyle::State state)>;

class OwnerDrawComboBox : public QComboBox {
 public:
  explicit OwnerDrawComboBox(QWidget* parent = nullptr);

  void SetDrawItemHandler(DrawItemHandler handler);
  const DrawItemHandler& draw_item_handler() const { return draw_item_; }
  // The height of every item of the drop-down list.
  void SetItemHeight(int pixels) { item_height_ = pixels; }
  int item_height() const { return item_height_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  DrawItemHandler draw_item_;
  int item_height_ = 16;
};

// Hands the drop-down list's items to the combo box's draw handler.
class OwnerDrawItemDelegate : public QStyledItemDelegate {
 public:
  explicit OwnerDrawItemDelegate(OwnerDrawComboBox& combo);

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  OwnerDrawComboBox& combo_;
};

// Prepares the painter as the handlers expect it: brush and pen for a selected or plain item.
void PrepareItemCanvas(QPainter& canvas, const QPalette& palette, bool selected);

}  // namespace quenlow::gui
