// The shared child-process runner: what the tests and benchmarks rely on when they start a
// program (its streams, its environment, its end) and never wait on one without a limit.
#include "tests/support/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_file.h"

namespace quenlow::testing {
namespace {

using namespace std::chrono_literals;

// The shell is given by its full path because `ChildProcess` does not search PATH.
std::vector<std::string> Shell(const std::string& script) { return {"/bin/sh", "-c", script}; }

// Waits until the child has written `text` on its standard output; false after 30 s.
bool WaitForOutput(const ChildProcess& child, const std::string& text) {
  // Compares the whole output, so a child that writes anything beyond `text` may never match.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (child.OutputSoFar() != text) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST(RunProgramTest, KeepsInputOutputErrorAndExitStatusApart) {
  // `cat` ends at the end of the input file, so the script goes on to its error text and exit
  // status.
  const ProgramRun run =
      RunProgram(Shell("cat; printf 'said on error' >&2; exit 3"), {}, 30s, "typed\nlines\n");
  EXPECT_EQ(run.exit_status, 3);
  EXPECT_EQ(run.out, "typed\nlines\n");
  EXPECT_EQ(run.err, "said on error");
}

TEST(RunProgramTest, ChangesOnlyTheNamedVariables) {
  ScopedEnvironment inherited;
  inherited.Set("QUENLOW_TEST_KEPT", "kept");
  inherited.Set("QUENLOW_TEST_REMOVED", "present");
  // `${NAME-unset}` prints "unset" only for a variable that does not exist. An empty one would
  // print nothing, so this tells removal from setting to empty.
  const ProgramRun run =
      RunProgram(Shell("printf '%s|%s|%s' \"$QUENLOW_TEST_KEPT\" \"${QUENLOW_TEST_REMOVED-unset}\" "
                       "\"$QUENLOW_TEST_SET\""),
                 {{"QUENLOW_TEST_REMOVED", std::nullopt}, {"QUENLOW_TEST_SET", "set"}});
  EXPECT_EQ(run.out, "kept|unset|set");
}

TEST(RunProgramTest, SanitizerReportsNeverEndWithTheProgramsOwnFailureStatus) {
  const ProgramRun run = RunProgram(Shell("printf '%s' \"$ASAN_OPTIONS\""), {});
  // Searches instead of comparing, since options inherited from the test's own environment may
  // stand in front.
  EXPECT_NE(run.out.find("exitcode=86"), std::string::npos) << run.out;
}

TEST(RunProgramTest, AProgramPastItsLimitIsKilledWithoutAnExitStatus) {
  // `exec` puts `sleep` in the shell's place under the same pid. Without it the kill could end the
  // shell alone and leave `sleep` running.
  const ProgramRun run = RunProgram(Shell("printf started; exec sleep 60"), {}, 200ms);
  EXPECT_EQ(run.exit_status, std::nullopt);
  EXPECT_EQ(run.out, "started");  // what it wrote before is still there
}

TEST(RunProgramTest, AProgramThatCannotStartThrows) {
  EXPECT_THROW(RunProgram({"/nonexistent/program"}, {}), std::system_error);
}

TEST(ChildProcessTest, WaitGivesTheExitStatusOrTheSignalThatEndedIt) {
  const TempDir dir;
  ChildProcess exits(Shell("exit 7"), {}, {.output = dir.path() / "exits"});
  EXPECT_EQ(exits.Wait(30s), 7);
  // `$$` is the shell's own pid, so the child ends itself by the signal.
  ChildProcess killed(Shell("kill -TERM $$"), {}, {.output = dir.path() / "killed"});
  EXPECT_EQ(killed.Wait(30s), -SIGTERM);
  // Still running when the test ends; its destructor kills it.
  ChildProcess running(Shell("exec sleep 60"), {}, {.output = dir.path() / "running"});
  EXPECT_EQ(running.Wait(50ms), std::nullopt);
  EXPECT_TRUE(running.Running());
}

TEST(ChildProcessTest, StopKillsAChildThatIgnoresTheSignal) {
  const TempDir dir;
  ChildProcess child(Shell("trap '' TERM; printf ready; while :; do sleep 1; done"), {},
                     {.output = dir.path() / "out"});
  // The trap must be in place before SIGTERM is sent. Otherwise the signal could end the shell at
  // once, and `Stop` would return -SIGTERM instead of nothing.
  ASSERT_TRUE(WaitForOutput(child, "ready"));
  EXPECT_EQ(child.Stop(SIGTERM, 200ms), std::nullopt);
  // False because `Stop` also reaps the child after its SIGKILL.
  EXPECT_FALSE(child.Running());
}

TEST(ChildProcessTest, StopResumesAStoppedChildSoThatItActsOnTheSignal) {
  const TempDir dir;
  ChildProcess child(Shell("exec sleep 60"), {}, {.output = dir.path() / "out"});
  child.Signal(SIGSTOP);
  // Without the SIGCONT inside `Stop`, SIGTERM would stay pending for the full 30 s, and the child
  // would then be killed with an empty result.
  EXPECT_EQ(child.Stop(SIGTERM, 30s), -SIGTERM);
}

TEST(ChildProcessTest, TheEndOfTheObjectKillsAndReapsTheChild) {
  const TempDir dir;
  pid_t pid = -1;
  {
    const ChildProcess child(Shell("exec sleep 60"), {}, {.output = dir.path() / "out"});
    pid = child.pid();
  }
  errno = 0;
  // Signal 0 sends nothing and only asks whether the pid exists. An ended but unreaped child still
  // counts as existing, so ESRCH proves both that it was killed and that it was reaped.
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH) << "the child still runs or was left unreaped";
}

TEST(ChildProcessTest, AMovedChildIsEndedOnceByItsNewOwner) {
  const TempDir dir;
  ChildProcess first(Shell("exit 4"), {}, {.output = dir.path() / "out"});
  // `first` now holds -1, so its destructor does nothing; only `moved` can wait for the pid.
  ChildProcess moved(std::move(first));
  EXPECT_EQ(moved.Wait(30s), 4);
}

TEST(ChildProcessTest, OutputFilesAreReplacedOrAppendedTo) {
  struct Case {
    bool append;
    std::string expected;
  };
  // Standard error goes to the same file as standard output: each word twice.
  for (const Case& c :
       {Case{false, "second\nsecond\n"}, Case{true, "first\nfirst\nsecond\nsecond\n"}}) {
    const TempDir dir;
    const auto log = dir.path() / "log";
    for (const char* word : {"first", "second"}) {
      ChildProcess child(Shell(std::string("echo ") + word + "; echo " + word + " >&2"), {},
                         {.output = log, .append = c.append});
      // Each child must end before the next starts, or the order of the words in the log would not
      // be fixed.
      ASSERT_EQ(child.Wait(30s), 0);
    }
    EXPECT_EQ(ReadTextFile(log), c.expected) << "append " << c.append;
  }
}

}  // namespace
}  // namespace quenlow::testing
