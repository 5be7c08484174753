/*
 * Runs a loop on its own thread that takes turns between posted tasks, incoming bus messages and
 * watchdogs, then sleeps in poll(). Other threads reach it through the task queue and stopping_,
 * both under tasks_mutex_, and through the eventfd that ends the sleep.
 */
#include "platform/networkmanager/bus_thread.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <limits>
#include <system_error>
#include <utility>

namespace quenlow::networkmanager {
namespace {

// Messages dispatched in one go before queued tasks get their turn again.
constexpr int kDispatchBurst = 64;

// Milliseconds until `deadline` for poll(): -1 for no limit, 0 once it has passed.
int PollTimeoutMs(const Deadline& deadline) {
  const auto left = deadline.Remaining();
  if (!left) return -1;
  // Capped at the largest int, about 24 days; a poll that ends early only makes the loop work out
  // the time again.
  return static_cast<int>(std::min<std::int64_t>(left->count(), std::numeric_limits<int>::max()));
}

}  // namespace

BusThread::BusThread(BusConnection& bus, Events& events)
    : bus_(bus), events_(events), wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!wake_fd_.valid()) throw std::system_error(errno, std::generic_category(), "eventfd");
  thread_ = std::thread([this] { Run(); });
}

BusThread::~BusThread() { Stop(); }

void BusThread::Post(std::function<void()> task) {
  {
    std::lock_guard lock(tasks_mutex_);
    if (stopping_) return;
    tasks_.push_back(std::move(task));
  }
  Wake();
}

void BusThread::Stop() {
  {
    std::lock_guard lock(tasks_mutex_);
    stopping_ = true;
  }
  Wake();
  // Must not be reached from a task, as a thread cannot join itself.
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(tasks_mutex_);
  tasks_.clear();
}

void BusThread::Wake() {
  const std::uint64_t one = 1;
  // The result can be ignored: a full counter refuses the write, but is readable already and wakes
  // poll anyway.
  [[maybe_unused]] const ssize_t written = write(wake_fd_.get(), &one, sizeof one);
}

void BusThread::Run() {
  while (true) {
    {
      std::lock_guard lock(tasks_mutex_);
      if (stopping_) break;
    }
    RunTasks();
    DispatchBus();
    events_.CheckWatchdogs();
    WaitForWork();
  }
}

void BusThread::RunTasks() {
  std::deque<std::function<void()>> tasks;
  {
    std::lock_guard lock(tasks_mutex_);
    // Taking the whole queue lets tasks run without the lock, so a task may call Post; what it
    // posts runs in the next round.
    tasks.swap(tasks_);
  }
  for (auto& task : tasks) {
    try {
      task();
    } catch (const sdbus::Error& error) {
      events_.OnTaskFailed(error);
    } catch (const std::exception&) {
      // A task reports its own failures through its reply; nothing may end this thread.
    }
  }
}

void BusThread::DispatchBus() {
  if (!bus_.is_open()) return;
  try {
    // The condition does the work: it stops at the first call that finds nothing pending, or after
    // the full burst.
    for (int i = 0; i < kDispatchBurst && bus_.ProcessOne(); ++i) {
    }
  } catch (const sdbus::Error&) {
    events_.OnBusBroken();
  }
}

void BusThread::WaitForWork() {
  int timeout_ms = PollTimeoutMs(events_.NextWatchdog());
  pollfd fds[2] = {{wake_fd_.get(), POLLIN, 0}, {-1, 0, 0}};
  if (bus_.is_open()) {
    try {
      const auto poll_data = bus_.PollData();
      fds[1] = {poll_data.fd, poll_data.events, 0};
      const int bus_timeout_ms = poll_data.getPollTimeout();
      if (bus_timeout_ms >= 0) {
        // A negative value means no limit, so it must not win the minimum: -1 and 200 give 200,
        // 500 and 200 give 200.
        timeout_ms = timeout_ms < 0 ? bus_timeout_ms : std::min(timeout_ms, bus_timeout_ms);
      }
    } catch (const sdbus::Error&) {
      events_.OnBusBroken();
      // Do not sleep now: the next round has to look at the state OnBusBroken left behind.
      timeout_ms = 0;
    }
  }
  const int ready = poll(fds, fds[1].fd >= 0 ? 2 : 1, timeout_ms);
  if (ready > 0 && (fds[0].revents & POLLIN) != 0) {
    std::uint64_t count = 0;
    // Reading resets the counter, so several posts cost one wake-up. A post made before poll()
    // leaves it non-zero, and the poll returns at once.
    [[maybe_unused]] const ssize_t read_bytes = read(wake_fd_.get(), &count, sizeof count);
  }
}

}  // namespace quenlow::networkmanager
