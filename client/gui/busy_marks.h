// A window waiting for a transaction one of its handlers asked for. While any of its marks lives,
// the window disables the controls that would start another transaction (its `changed` function
// decides which), and the wait cursor shows for marks that ask for it. The steps of one operation
// share its mark, which ends when the last of them lets go, or earlier with End() (before a box,
// which never shows the hourglass).
#pragma once

#include <functional>
#include <memory>

namespace quenlow::gui {

class BusyMarks {
 public:
  class Mark {
   public:
    Mark(BusyMarks& marks, bool wait_cursor);
    ~Mark() { End(); }
    Mark(const Mark&) = delete;
    Mark& operator=(const Mark&) = delete;
    void End();

   private:
    BusyMarks* marks_;
    bool wait_cursor_;
  };
  using MarkPtr = std::shared_ptr<Mark>;

  // `changed` runs whenever busy() changes.
  explicit BusyMarks(std::function<void()> changed) : changed_(std::move(changed)) {}
  MarkPtr Begin(bool wait_cursor) { return std::make_shared<Mark>(*this, wait_cursor); }
  bool busy() const { return count_ > 0; }

 private:
  std::function<void()> changed_;
  int count_ = 0;
};

}  // namespace quenlow::gui
