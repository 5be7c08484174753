// The server's single instance and the clients queued for it: who gets the grant byte 'G', who
// is told to wait ('W') and who is turned away ('B'), first come, first served.
//
// Connections are taken from the listening socket under the grant's lock, by whichever of the two
// accepting threads owns it at that moment: the listener while it waits with the instance free
// and nobody queued, the acceptor thread at every other time. So a connection is answered in the
// order it arrived, whoever takes it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

#include "common/unique_fd.h"
#include "platform/pipe/listening_port.h"

namespace quenlow::pipe {

// A client taken from the port, with the address it came from.
struct AdmittedClient {
  UniqueFd socket;
  PeerAddress peer;
};

class InstanceGrant {
 public:
  // At most `max_waiting_clients` wait in all, and at most `max_waiting_per_source` of them
  // from any one address, so that one host cannot crowd the others out (the one waiting
  // silently for the free instance counts too).
  InstanceGrant(std::size_t max_waiting_clients, std::size_t max_waiting_per_source);

  // The acceptor thread's step: accepts one connection from `port`, unless the listener is
  // accepting itself, and answers it. When the instance is free and nobody is queued it waits
  // silently for the listener (who takes it at its next TakeNext); otherwise it is told to wait,
  // or turned away and closed when the queue, or its address's share of it, is full. 0 with
  // what was sent in `answer` ('W',
  // 'B', or 0 for nothing yet); EAGAIN when there is nothing for the acceptor to take; else the
  // errno of accept.
  int AdmitNext(ListeningPort& port, char& answer);
  // Blocks until the instance is free, then grants it: to the first queued client still there
  // (clients that have gone meanwhile are closed and skipped), or, with nobody queued, to the
  // next connection, which the caller accepts from `port` itself. Sends 'G' and hands the client
  // over; `direct` tells whether it came straight from the port. `on_waiting`, when set, is
  // called each time the caller starts to wait on the port. An empty socket once stopped.
  AdmittedClient TakeNext(ListeningPort& port, const std::function<void()>& on_waiting,
                          bool& direct);
  // The granted client's exchange is over; the next may have the instance.
  void Release();
  // Wakes TakeNext for good and closes every queued client. The caller then wakes the port.
  void Stop();
  // Waits until no TakeNext waits on or accepts from the port any more (after Stop and the
  // port's WakeForStop, that is at once), so that the port may be closed.
  void WaitUntilPortIsLeft();

 private:
  AdmittedClient AcceptDirectly(ListeningPort& port, const std::function<void()>& on_waiting,
                                std::unique_lock<std::mutex>& lock);
  // Drops queued clients that have gone, so that dead connections do not fill the queue.
  void DropGoneClients();
  std::size_t QueuedFrom(const PeerAddress& peer) const;

  const std::size_t max_waiting_clients_;
  const std::size_t max_waiting_per_source_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<AdmittedClient> queue_;  // guarded by mutex_
  bool instance_held_ = false;        // guarded by mutex_
  bool listener_accepting_ = false;   // guarded by mutex_; the acceptor is disarmed meanwhile
  bool stopped_ = false;              // guarded by mutex_
};

}  // namespace quenlow::pipe
