/*
 * Starts a program with posix_spawn and polls until it ends or its time is up. Its two output
 * streams go to files in a temporary directory, which are read back once the process has been
 * reaped. The environment is built as a fresh list for the child, so this process's own variables
 * stay as they are.
 */
#include "tests/e2e/program_run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include "tests/support/temp_dir.h"

extern char** environ;

namespace quenlow::testing {
namespace {

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> ChangedEnvironment(
    const std::map<std::string, std::optional<std::string>>& changes) {
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    // Splits at the first '=' so that a value may hold more of them: "A=b=c" gives A the value
    // "b=c".
    const std::string text(*entry);
    const auto equals = text.find('=');
    if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : changes) {
    if (value) {
      variables[name] = *value;
    } else {
      variables.erase(name);
    }
  }
  // A sanitizer report would otherwise end a sanitized build's program with status 1, the
  // programs' own "failed", and pass where a failure is expected.
  for (const char* options : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
    // Runs after the caller's changes, so both variables are set even when the caller removed
    // them. Options already there are kept: "detect_leaks=0" becomes "detect_leaks=0:exitcode=86",
    // and the later option wins over an earlier exitcode.
    std::string& value = variables[options];
    if (!value.empty()) value += ':';
    value += "exitcode=86";
  }
  std::vector<std::string> out;
  out.reserve(variables.size());
  for (const auto& [name, value] : variables) {
    std::string line = name;
    line += '=';
    line += value;
    out.push_back(std::move(line));
  }
  return out;
}

// The pointers lead into `texts`, which must outlive them and stay unmodified. The null at the end
// is how posix_spawn finds the end of an argument or environment list.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

ProgramRun RunProgram(const std::vector<std::string>& argv,
                      const std::map<std::string, std::optional<std::string>>& environment,
                      std::chrono::milliseconds limit) {
  // Must live until both files are read below. Since output goes to files, a program that writes a
  // lot cannot block on a full pipe while the loop only waits for its end.
  const TempDir streams;
  const std::string out_path = (streams.path() / "out").string();
  const std::string err_path = (streams.path() / "err").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  std::vector<std::string> argv_texts = argv;
  std::vector<std::string> env_texts = ChangedEnvironment(environment);
  const std::vector<char*> argv_pointers = Pointers(argv_texts);
  const std::vector<char*> env_pointers = Pointers(env_texts);
  pid_t pid = -1;
  // The path is used as given, without a search through PATH.
  const int spawned = posix_spawn(&pid, argv.at(0).c_str(), &actions, nullptr, argv_pointers.data(),
                                  env_pointers.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + argv.at(0));

  ProgramRun run;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);  // ends as killed: no exit status
      // Reaps the killed process, so no zombie is left and `status` is filled in. A program that
      // ended by itself just before the kill still reports its own exit status.
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Death by any signal, not only the kill above, leaves exit_status empty.
  if (WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
  run.out = ReadAll(out_path);
  run.err = ReadAll(err_path);
  return run;
}

}  // namespace quenlow::testing
