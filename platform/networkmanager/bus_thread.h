// The backend's bus thread: the one thread that touches the D-Bus connection. Callers post tasks
// to it; between tasks it dispatches what arrives on the bus (signals, secret-agent requests)
// and fires the dial watchdog, and it sleeps in poll() on the bus and a wake-up descriptor while
// there is nothing to do. What the work means is the NetworkManager operations' business
// (network_manager_client.h), reached through Events.
#pragma once

#include <sdbus-c++/sdbus-c++.h>

#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "common/deadline.h"
#include "common/unique_fd.h"
#include "platform/networkmanager/bus_connection.h"

namespace quenlow::networkmanager {

class BusThread {
 public:
  // What the loop calls between tasks, on the bus thread only.
  class Events {
   public:
    virtual ~Events() = default;
    // A posted task failed with this D-Bus error.
    virtual void OnTaskFailed(const sdbus::Error& error) = 0;
    // Dispatching or polling the bus failed: the connection is broken.
    virtual void OnBusBroken() = 0;
    // When the earliest watchdog is due; Deadline::Never() while no dial is watched.
    virtual Deadline NextWatchdog() const = 0;
    // Fails the dials whose watchdog is due.
    virtual void CheckWatchdogs() = 0;
  };

  // Starts the thread. `bus` and `events` must outlive it (Stop, or the destructor).
  BusThread(BusConnection& bus, Events& events);
  ~BusThread();
  BusThread(const BusThread&) = delete;
  BusThread& operator=(const BusThread&) = delete;

  // Any thread: runs `task` on the bus thread. A task that throws sdbus::Error reports it
  // through Events::OnTaskFailed; tasks posted once the thread stops are dropped.
  void Post(std::function<void()> task);
  // Ends the loop once the task in progress has finished, and waits for the thread. Tasks still
  // queued are dropped.
  void Stop();

 private:
  void Run();
  void RunTasks();
  void DispatchBus();
  void WaitForWork();
  void Wake();

  BusConnection& bus_;
  Events& events_;

  std::mutex tasks_mutex_;  // guards tasks_ and stopping_, shared with posting threads
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  UniqueFd wake_fd_;  // an eventfd: a post or Stop wakes the poll

  std::thread thread_;  // last: starts once everything above exists
};

}  // namespace quenlow::networkmanager
