/*
 * Starts programs with `posix_spawn`, with files as their standard streams, and follows them to
 * their end. `Running` is the one place that calls `waitpid`; it stores the result in `status_`,
 * and `Signal`, `Wait`, `Stop` and `Finish` all build on it. A `pid_` of -1 means there is no
 * child, and a set `status_` means it has been reaped, after which its pid must not be used again
 * because the system may give it to another process.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <system_error>
#include <thread>
#include <utility>

#include "tests/support/temp_dir.h"
#include "tests/support/text_file.h"

// POSIX leaves this declaration to the program. It must stay outside the namespace to name the C
// library's variable.
extern char** environ;

namespace quenlow::testing {
namespace {

// The pointers borrow from `texts`, which must outlive them unchanged. The final null marks the
// end of the array for `posix_spawn`.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

// The caller's changes are applied last, so they can replace or remove even the sanitizer options
// set here.
std::vector<std::string> ChildEnvironment(const EnvironmentChanges& changes) {
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    // Splits at the first '=', so "A=b=c" gives the name A and the value "b=c".
    const auto equals = text.find('=');
    if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const char* options : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
    // Creates the variable when it is not set. An inherited "detect_leaks=0" becomes
    // "detect_leaks=0:exitcode=86".
    std::string& value = variables[options];
    if (!value.empty()) value += ':';
    value += "exitcode=86";
  }
  for (const auto& [name, value] : changes) {
    if (value) {
      variables[name] = *value;
    } else {
      variables.erase(name);
    }
  }
  std::vector<std::string> texts;
  texts.reserve(variables.size());
  for (const auto& [name, value] : variables) {
    std::string line = name;
    line += '=';
    line += value;
    texts.push_back(std::move(line));
  }
  return texts;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const EnvironmentChanges& environment, ChildStreams streams)
    : streams_(std::move(streams)) {
  std::vector<std::string> argv_texts = argv;
  std::vector<std::string> env_texts = ChildEnvironment(environment);
  const std::vector<char*> argv_pointers = Pointers(argv_texts);
  const std::vector<char*> env_pointers = Pointers(env_texts);

  const int output_flags = O_WRONLY | O_CREAT | (streams_.append ? O_APPEND : O_TRUNC);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, streams_.input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, streams_.output.c_str(), output_flags,
                                   0600);
  if (streams_.error.empty()) {
    // Shares the descriptor opened just above, and with it the file offset. Opening the file a
    // second time would give each stream its own offset, and without append they would overwrite
    // each other. The actions run in the order added, so this must follow the opening of standard
    // output.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, streams_.error.c_str(), output_flags,
                                     0600);
  }
  // Does not search PATH, and returns the error number instead of setting errno.
  const int error = posix_spawn(&pid_, argv.at(0).c_str(), &actions, nullptr, argv_pointers.data(),
                                env_pointers.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    pid_ = -1;
    throw std::system_error(error, std::generic_category(), "cannot start " + argv.at(0));
  }
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      status_(other.status_),
      stopped_(other.stopped_),
      streams_(std::move(other.streams_)) {}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !status_) Stop(SIGKILL, std::chrono::seconds(10));
}

bool ChildProcess::Running() {
  if (pid_ <= 0 || status_) return false;
  int status = 0;
  const pid_t done = waitpid(pid_, &status, WNOHANG);
  if (done == pid_) {
    // Exit statuses are never negative, so the sign tells the two apart: `exit 7` gives 7, an end
    // by SIGTERM gives -15.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return false;
  }
  return true;
}

void ChildProcess::Signal(int signal_number) {
  // A child that has ended keeps its pid until it is reaped, and only `Running` reaps it. After
  // this check the signal therefore cannot reach a different process.
  if (!Running()) return;
  kill(pid_, signal_number);
  if (signal_number == SIGSTOP) stopped_ = true;
  if (signal_number == SIGCONT) stopped_ = false;
}

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The child is checked before the clock, so one that has already ended is reported even with a
  // limit of zero.
  while (Running()) {
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return status_;
}

std::optional<int> ChildProcess::Stop(int signal_number, std::chrono::milliseconds limit) {
  // Sent before any SIGCONT: the signal stays pending on a stopped child and takes effect as it
  // resumes.
  Signal(signal_number);
  // A child we stopped must run to act on the signal; one that runs is spared the SIGCONT (it
  // is a signal like any other to the program).
  if (stopped_) Signal(SIGCONT);
  if (auto status = Wait(limit)) return status;
  // Waiting after the kill reaps the child. The result stays empty although `status_` now holds
  // -9, so the caller can see that force was needed.
  Signal(SIGKILL);
  Wait(std::chrono::seconds(10));
  return std::nullopt;
}

ProgramRun ChildProcess::Finish(std::chrono::milliseconds limit) {
  std::optional<int> status = Wait(limit);
  if (!status) status = Stop(SIGKILL, std::chrono::seconds(10));
  ProgramRun run;
  // A killed child has a negative status, which leaves `exit_status` empty.
  if (status && *status >= 0) run.exit_status = *status;
  run.out = OutputSoFar();
  run.err = ErrorSoFar();
  return run;
}

std::string ChildProcess::OutputSoFar() const { return ReadTextFile(streams_.output); }

std::string ChildProcess::ErrorSoFar() const {
  return streams_.error.empty() ? std::string() : ReadTextFile(streams_.error);
}

ProgramRun RunProgram(const std::vector<std::string>& argv, const EnvironmentChanges& environment,
                      std::chrono::milliseconds limit, const std::string& input) {
  // Declared before the child so that it is destroyed after it; the files outlive the process that
  // uses them.
  const TempDir streams;
  WriteTextFile(streams.path() / "in", input);
  ChildProcess child(argv, environment,
                     {.input = streams.path() / "in",
                      .output = streams.path() / "out",
                      .error = streams.path() / "err"});
  return child.Finish(limit);
}

}  // namespace quenlow::testing
