#include "tests/crash_safety/killed_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace quenlow::crash_safety {
namespace {

bool ReadExactly(int fd, char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::read(fd, data + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

void ProgressReporter::Report(std::string_view record) {
  if (record.size() > kMaxRecordBytes) std::abort();  // a test bug: the record could be torn
  std::string message(1, static_cast<char>(record.size() >> 8));
  message.push_back(static_cast<char>(record.size() & 0xFF));
  message.append(record);
  // One write of at most PIPE_BUF bytes: the reader gets all of it or none of it.
  while (::write(fd_, message.data(), message.size()) < 0 && errno == EINTR) {
  }
}

std::vector<std::string> RunWriterAndKill(const std::function<void(ProgressReporter&)>& write,
                                          std::chrono::microseconds delay) {
  int progress[2];
  if (::pipe2(progress, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    ::close(progress[0]);
    ProgressReporter reporter(progress[1]);
    write(reporter);
    ::_exit(0);
  }
  ::close(progress[1]);
  // The delay is the fault being injected, not a wait for something: where in the write the
  // kill lands is the point of the test.
  std::this_thread::sleep_for(delay);
  ::kill(child, SIGKILL);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
      << "the writer ended on its own (status " << status << ")";

  std::vector<std::string> records;
  for (char length[2]; ReadExactly(progress[0], length, sizeof length);) {
    std::string record(
        (static_cast<unsigned char>(length[0]) << 8) | static_cast<unsigned char>(length[1]), '\0');
    if (!ReadExactly(progress[0], record.data(), record.size())) break;
    records.push_back(std::move(record));
  }
  ::close(progress[0]);
  return records;
}

std::mt19937::result_type CrashSeed() {
  if (const char* seed = std::getenv("QUENLOW_CRASH_SEED"); seed != nullptr && *seed != '\0') {
    return static_cast<std::mt19937::result_type>(std::strtoul(seed, nullptr, 10));
  }
  return std::random_device()();
}

}  // namespace quenlow::crash_safety
