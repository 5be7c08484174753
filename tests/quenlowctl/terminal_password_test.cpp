// --password-stdin at a terminal: quenlowctl run on a pseudo-terminal asks with a Japanese prompt
// on the terminal, reads without echo and puts the terminal's settings back, also when the person
// interrupts it at the prompt.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>

#include "common/protocol_texts.h"
#include "common/unique_fd.h"
#include "tests/quenlowctl/ctl_process.h"
#include "tests/quenlowctl/scripted_server.h"

namespace quenlow::ctl {
namespace {

using namespace std::chrono_literals;
using testing::CtlRunner;
using testing::ScriptedConnection;
using testing::ScriptedServer;

constexpr char kPrompt[] = "パスワード: ";

// quenlowctl with the slave of a new pseudo-terminal as its controlling terminal and standard
// input, output and error.
class TerminalRun {
 public:
  TerminalRun(const CtlRunner& ctl, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv_text = CtlRunner::ArgumentVector(arguments);
    std::vector<std::string> env_text = ctl.Environment();
    std::vector<char*> argv;
    argv.reserve(argv_text.size() + 1);
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    envp.reserve(env_text.size() + 1);
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    int master = -1;
    // The child only calls execve: safe after fork in a process with threads.
    pid_ = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    if (pid_ < 0) throw std::runtime_error("forkpty failed");
    master_ = UniqueFd(master);
    // Our own hold on the terminal, to look at its settings after quenlowctl has gone.
    slave_ = UniqueFd(::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC));
  }
  ~TerminalRun() {
    if (!reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status_, 0);
    }
  }
  TerminalRun(const TerminalRun&) = delete;
  TerminalRun& operator=(const TerminalRun&) = delete;

  // Reads what the terminal shows until `part` has come; false after `limit`.
  bool WaitForOutput(const std::string& part, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (shown_.find(part) == std::string::npos) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      ReadSome(50ms);
    }
    return true;
  }
  void Type(std::string_view keys) {
    ASSERT_EQ(::write(master_.get(), keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  // Waits for quenlowctl to end, reading what it shows meanwhile; its wait status.
  int WaitForEnd(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!reaped_ && std::chrono::steady_clock::now() < deadline) {
      ReadSome(50ms);
      if (::waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
    }
    ReadSome(0ms);
    return reaped_ ? status_ : -1;
  }
  bool EchoOn() const {
    termios settings{};
    return ::tcgetattr(slave_.get(), &settings) == 0 && (settings.c_lflag & ECHO) != 0;
  }
  const std::string& shown() const { return shown_; }

 private:
  void ReadSome(std::chrono::milliseconds wait) {
    pollfd entry{.fd = master_.get(), .events = POLLIN, .revents = 0};
    while (::poll(&entry, 1, static_cast<int>(wait.count())) > 0) {
      char buffer[4096];
      const ssize_t got = ::read(master_.get(), buffer, sizeof buffer);
      if (got <= 0) return;
      shown_.append(buffer, static_cast<std::size_t>(got));
      wait = 0ms;
    }
  }

  pid_t pid_ = -1;
  int status_ = 0;
  bool reaped_ = false;
  UniqueFd master_;
  UniqueFd slave_;
  std::string shown_;
};

class TerminalPasswordTest : public ::testing::Test {
 protected:
  TerminalPasswordTest() {
    ctl_.set_port(server_.port());
    EXPECT_TRUE(server_.connections() == 0);
  }

  ScriptedServer server_{[this](ScriptedConnection& connection) {
    if (!connection.Send("G")) return;
    if (const std::optional<std::string> request = connection.ReadFrame()) {
      server_.Record(*request);
      std::string reply(protocol::kReplyConnected.cp932);
      reply.push_back('\0');
      connection.SendFrame(reply);
    }
  }};
  CtlRunner ctl_;
};

TEST_F(TerminalPasswordTest, AsksOnTheTerminalAndReadsWithoutEcho) {
  TerminalRun run(ctl_, {"-s", "127.0.0.1", "dial", "Office", "-u", "yamada", "--password-stdin"});
  ASSERT_TRUE(run.WaitForOutput(kPrompt, 30s)) << run.shown();
  EXPECT_FALSE(run.EchoOn());
  run.Type("hi mitsu\r");  // Enter sends CR; the terminal makes it the line's end
  const int status = run.WaitForEnd(60s);
  ASSERT_TRUE(WIFEXITED(status)) << run.shown();
  EXPECT_EQ(WEXITSTATUS(status), 0) << run.shown();
  // The prompt, then a line break for the Enter that echo did not show, then the dial.
  EXPECT_NE(run.shown().find(std::string(kPrompt) + "\r\n"), std::string::npos) << run.shown();
  EXPECT_EQ(run.shown().find("mitsu"), std::string::npos) << run.shown();
  EXPECT_NE(run.shown().find("接続完了"), std::string::npos) << run.shown();
  EXPECT_TRUE(run.EchoOn());
  EXPECT_EQ(server_.requests(),
            std::vector<std::string>{std::string("DialEntry\tOffice\tyamada\thi mitsu") + '\0'});
}

TEST_F(TerminalPasswordTest, InterruptAtThePromptPutsEchoBackAndSendsNothing) {
  TerminalRun run(ctl_, {"-s", "127.0.0.1", "dial", "Office", "--password-stdin"});
  ASSERT_TRUE(run.WaitForOutput(kPrompt, 30s)) << run.shown();
  ASSERT_FALSE(run.EchoOn());
  run.Type("half");
  run.Type("\x03");  // Ctrl-C: the terminal sends SIGINT
  const int status = run.WaitForEnd(60s);
  ASSERT_TRUE(WIFSIGNALED(status)) << run.shown();
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  EXPECT_TRUE(run.EchoOn());
  EXPECT_EQ(server_.connections(), 0);
}

}  // namespace
}  // namespace quenlow::ctl
