// The server's single instance and the clients queued for it: who gets the grant byte 'G', who
// is told to wait ('W') and who is turned away ('B').
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

#include "platform/pipe/unique_fd.h"

namespace quenlow::pipe {

class InstanceGrant {
 public:
  explicit InstanceGrant(std::size_t max_waiting_clients);

  // A freshly accepted connection. When the instance is free and nobody is queued it waits
  // silently for the listener (who grants it at once if already waiting); otherwise it is told
  // to wait, or turned away and closed when the queue is full. Returns what it was sent: 'W',
  // 'B', or 0 when nothing (waiting for the listener, or dropped because the server stopped).
  char Admit(UniqueFd client);
  // Blocks until the instance is free and a queued client is still there, sends it 'G' and
  // hands it over; clients that have gone meanwhile are closed and skipped. Returns an empty
  // descriptor once stopped.
  UniqueFd TakeNext();
  // The granted client's exchange is over; the next may have the instance.
  void Release();
  // Wakes TakeNext for good and closes every queued client.
  void Stop();

 private:
  // Drops queued clients that have gone, so that dead connections do not fill the queue.
  void DropGoneClients();

  const std::size_t max_waiting_clients_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<UniqueFd> queue_;  // guarded by mutex_
  bool instance_held_ = false;  // guarded by mutex_
  bool stopped_ = false;        // guarded by mutex_
};

}  // namespace quenlow::pipe
