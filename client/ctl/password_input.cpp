#include "client/ctl/password_input.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>
#include <string_view>

#include "client/core/secret_scratch.h"
#include "client/ctl/ctl_messages.h"
#include "client/ctl/exit_status.h"
#include "common/error_text.h"
#include "common/unique_fd.h"

namespace quenlow::ctl {
namespace {

using client::SecretScratch;

// The signals that end the program while echo is off; each must find the terminal restored.
constexpr std::array<int, 4> kEndingSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Set by the handler, read by the reading loop on the same (only) thread.
volatile sig_atomic_t received_signal = 0;

extern "C" void NoteSignal(int signal_number) { received_signal = signal_number; }

// Echo off on the terminal `fd` for its lifetime, with the ending signals caught so that the
// settings are put back before the signal takes its course (see Restore).
class EchoOffTerminal {
 public:
  explicit EchoOffTerminal(int fd) : fd_(fd) {
    if (::tcgetattr(fd_, &saved_) != 0) return;
    received_signal = 0;
    for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
      struct sigaction current {};
      ::sigaction(kEndingSignals[i], nullptr, &current);
      previous_[i] = current;
      if (current.sa_handler == SIG_IGN) continue;  // ignored (nohup): stays ignored
      struct sigaction note {};
      note.sa_handler = NoteSignal;
      sigemptyset(&note.sa_mask);
      note.sa_flags = 0;  // no SA_RESTART: the read returns with EINTR
      ::sigaction(kEndingSignals[i], &note, nullptr);
      caught_[i] = true;
    }
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
    changed_ = ::tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
  }
  ~EchoOffTerminal() { Restore(); }
  EchoOffTerminal(const EchoOffTerminal&) = delete;
  EchoOffTerminal& operator=(const EchoOffTerminal&) = delete;

  // Puts the settings and the signal dispositions back; then a signal that came meanwhile is
  // raised again, to end the program as it would have without us.
  void Restore() {
    if (changed_) ::tcsetattr(fd_, TCSAFLUSH, &saved_);
    changed_ = false;
    for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
      if (caught_[i]) ::sigaction(kEndingSignals[i], &previous_[i], nullptr);
      caught_[i] = false;
    }
    if (received_signal != 0) ::raise(received_signal);
  }

 private:
  int fd_;
  termios saved_{};
  bool changed_ = false;
  std::array<struct sigaction, kEndingSignals.size()> previous_{};
  std::array<bool, kEndingSignals.size()> caught_{};
};

void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // a prompt that cannot be shown does not stop the reading
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

[[noreturn]] void ThrowEmptyInput() {
  throw CtlFailure(ExitStatus::kUsageError, PasswordInputEmptyText());
}

// Reads up to the line break into `line`; the length read, CR of a CR LF dropped.
std::size_t ReadLine(int fd, SecretScratch& line) {
  std::size_t length = 0;
  bool any_input = false;
  char byte = 0;
  for (;;) {
    if (received_signal != 0) break;
    const ssize_t got = ::read(fd, &byte, 1);
    if (got < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      throw CtlFailure(ExitStatus::kFailure, PasswordInputUnreadableText(SystemErrorText(error)));
    }
    if (got == 0) break;
    any_input = true;
    if (byte == '\n') break;
    if (length == kMaxPasswordLineBytes) {
      Wipe(&byte, 1);
      throw CtlFailure(ExitStatus::kUsageError, PasswordLineTooLongText(kMaxPasswordLineBytes));
    }
    line.chars()[length++] = byte;
  }
  Wipe(&byte, 1);
  if (!any_input && received_signal == 0) ThrowEmptyInput();
  if (length > 0 && line.chars()[length - 1] == '\r') --length;
  return length;
}

}  // namespace

SecretString ReadPasswordLine(int fd) {
  SecretScratch line(kMaxPasswordLineBytes);
  if (::isatty(fd) == 0) {
    const std::size_t length = ReadLine(fd, line);
    SecretString password(std::string_view(line.chars(), length));
    client::ClearVectorRegisters();
    return password;
  }
  // At a terminal: the prompt on the terminal itself (standard error may be redirected), and
  // the line break the person typed, which echo no longer shows, after the line.
  const UniqueFd terminal(::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC));
  const int prompt_fd = terminal.valid() ? terminal.get() : STDERR_FILENO;
  std::size_t length = 0;
  {
    EchoOffTerminal echo_off(fd);
    WriteAll(prompt_fd, PasswordPromptText());
    try {
      length = ReadLine(fd, line);
    } catch (...) {
      WriteAll(prompt_fd, "\n");
      throw;
    }
    WriteAll(prompt_fd, "\n");
  }
  SecretString password(std::string_view(line.chars(), length));
  client::ClearVectorRegisters();
  return password;
}

}  // namespace quenlow::ctl
