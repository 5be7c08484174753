// Ending the program from inside a handler (the user gave up naming a server, the settings
// cannot be opened). The handler that asks for the end stops there; main() checks ended()
// before entering the event loop, and a running event loop is left with the exit code.
#pragma once

#include <functional>

namespace quenlow::gui {

class ProgramLifetime {
 public:
  // `leave_event_loops` is called once with the exit code; by default QCoreApplication::exit.
  explicit ProgramLifetime(std::function<void(int)> leave_event_loops = {});

  void EndProgram(int exit_code);
  bool ended() const { return ended_; }
  int exit_code() const { return exit_code_; }

 private:
  std::function<void(int)> leave_event_loops_;
  bool ended_ = false;
  int exit_code_ = 0;
};

}  // namespace quenlow::gui
