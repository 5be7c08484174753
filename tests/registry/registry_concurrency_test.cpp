// Several threads and several processes change one hive at the same time; no change is lost.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/registry.h"
#include "tests/registry/registry_test_files.h"

namespace quenlow::registry {
namespace {

constexpr std::string_view kSharedKey = "Software\\Concurrency";
constexpr int kWriters = 3;  // of each kind: threads and processes
constexpr int kValuesPerWriter = 8;

// Each writer puts its own values into the shared key and creates a key of its own, so both
// value writes and key creation race with the others.
bool WriteOwnValues(const std::filesystem::path& hive, const std::string& writer) {
  RegistryKey shared;
  if (!RegistryKey::OpenFile(hive, Root::kCurrentUser, kSharedKey, true, shared).ok()) {
    return false;
  }
  for (int i = 0; i < kValuesPerWriter; ++i) {
    if (!shared.WriteString(writer + "_" + std::to_string(i), writer).ok()) return false;
  }
  RegistryKey own;
  return RegistryKey::OpenFile(hive, Root::kCurrentUser, std::string(kSharedKey) + "\\" + writer,
                               true, own)
             .ok() &&
         own.WriteDword("Done", 1).ok();
}

TEST(RegistryConcurrency, ThreadsAndProcessesNeverLoseAWrite) {
  TempDir dir;
  const std::filesystem::path hive = dir.path() / "quenlow" / "user.reg";

  // Children are forked while this process has a single thread; they wait on the pipe so that
  // they start writing together with the threads.
  int start_pipe[2];
  ASSERT_EQ(::pipe(start_pipe), 0);
  std::vector<pid_t> children;
  children.reserve(kWriters);
  for (int p = 0; p < kWriters; ++p) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(start_pipe[1]);
      char ignored = 0;
      while (::read(start_pipe[0], &ignored, 1) < 0 && errno == EINTR) {
      }
      _exit(WriteOwnValues(hive, "process" + std::to_string(p)) ? 0 : 1);
    }
    children.push_back(child);
  }
  ::close(start_pipe[0]);

  std::latch ready(kWriters + 1);
  std::vector<int> thread_ok(kWriters, 0);  // each thread writes only its own slot
  std::vector<std::thread> threads;
  threads.reserve(kWriters);
  for (int t = 0; t < kWriters; ++t) {
    threads.emplace_back([&, t] {
      ready.arrive_and_wait();
      thread_ok[t] = WriteOwnValues(hive, "thread" + std::to_string(t)) ? 1 : 0;
    });
  }
  ready.arrive_and_wait();
  ::close(start_pipe[1]);  // end of file: the children start

  for (std::thread& thread : threads) thread.join();
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child " << child;
  }
  for (int t = 0; t < kWriters; ++t) EXPECT_EQ(thread_ok[t], 1) << "thread " << t;

  RegistryKey shared;
  ASSERT_TRUE(RegistryKey::OpenFile(hive, Root::kCurrentUser, kSharedKey, false, shared).ok());
  for (const std::string kind : {"process", "thread"}) {
    for (int w = 0; w < kWriters; ++w) {
      const std::string writer = kind + std::to_string(w);
      for (int i = 0; i < kValuesPerWriter; ++i) {
        std::string text;
        EXPECT_TRUE(shared.ReadString(writer + "_" + std::to_string(i), text).ok()) << writer;
        EXPECT_EQ(text, writer);
      }
      RegistryKey own;
      std::uint32_t done = 0;
      EXPECT_TRUE(RegistryKey::OpenFile(hive, Root::kCurrentUser,
                                        std::string(kSharedKey) + "\\" + writer, false, own)
                      .ok() &&
                  own.ReadDword("Done", done).ok() && done == 1)
          << writer;
    }
  }
  EXPECT_EQ(FileNamesIn(hive.parent_path()), (std::set<std::string>{"user.reg", "user.reg.lock"}));
}

}  // namespace
}  // namespace quenlow::registry
