/*
 * Counts running marks and calls back only when the count goes 0 to 1 or 1 to 0.
 */
#include "client/gui/busy_marks.h"

#include <QCursor>
#include <QGuiApplication>

namespace quenlow::gui {

BusyMarks::Mark::Mark(BusyMarks& marks, bool wait_cursor)
    : marks_(&marks), wait_cursor_(wait_cursor) {
  if (wait_cursor_) QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  if (++marks_->count_ == 1 && marks_->changed_) marks_->changed_();
}

void BusyMarks::Mark::End() {
  if (marks_ == nullptr) return;
  if (wait_cursor_) QGuiApplication::restoreOverrideCursor();
  BusyMarks& marks = *marks_;
  // Cleared before the callback, so a repeated End(), such as the destructor's, releases nothing
  // twice.
  marks_ = nullptr;
  if (--marks.count_ == 0 && marks.changed_) marks.changed_();
}

}  // namespace quenlow::gui
