// A push button with the integer Tag the windows keep their small states in (whether a dial
// exchange runs, whether the status pane is open).
#pragma once

#include <QPushButton>

namespace quenlow::gui {

class TagButton : public QPushButton {
 public:
  using QPushButton::QPushButton;

  int Tag() const { return tag_; }
  void SetTag(int tag) { tag_ = tag; }

 private:
  int tag_ = 0;
};

}  // namespace quenlow::gui
