#include "client/gui/program_lifetime.h"

#include <QCoreApplication>
#include <utility>

namespace quenlow::gui {

ProgramLifetime::ProgramLifetime(std::function<void(int)> leave_event_loops)
    : leave_event_loops_(std::move(leave_event_loops)) {
  if (!leave_event_loops_) {
    // Leaves every running loop, including those of open modal boxes and dialogs.
    leave_event_loops_ = [](int code) { QCoreApplication::exit(code); };
  }
}

void ProgramLifetime::EndProgram(int exit_code) {
  if (ended_) return;
  ended_ = true;
  exit_code_ = exit_code;
  leave_event_loops_(exit_code);
}

}  // namespace quenlow::gui
