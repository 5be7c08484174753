// A panel with two one-pixel bevels, a lowered outer one and a raised inner one (the about box's
// frame around the version texts).
#pragma once

#include <QFrame>

namespace quenlow::gui {

class BevelPanel : public QFrame {
 public:
  explicit BevelPanel(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace quenlow::gui
