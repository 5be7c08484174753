// The server's single instance and the clients queued for it: who gets the grant byte 'G', who
// is told to wait ('W') and who is turned away ('B').
//
// Waiting clients are served in turn by address, not in arrival order: the next grant goes to the
// address that has waited longest since its last turn, so that however many places one address
// holds, every other address gets its turn after at most one exchange of each. An address whose
// last exchange let the request limit run out (a silent or stalled client) goes after every
// address whose last exchange did not, so that peers that keep reconnecting silent sockets cost
// an honest client at most the exchange in progress.
//
// Connections are taken from the listening socket under the grant's lock, by whichever of the two
// accepting threads owns it at that moment: the listener while it waits with the instance free
// and nobody queued, the acceptor thread at every other time.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "common/unique_fd.h"
#include "platform/pipe/listening_port.h"

namespace quenlow::pipe {

// A client taken from the port, with the address it came from.
struct AdmittedClient {
  UniqueFd socket;
  PeerAddress peer;
};

// How many may wait, and how many of them one address may hold.
struct QueueLimits {
  std::size_t max_waiting_clients = 0;
  // An address's share, so that one host cannot crowd the others out (the one waiting silently
  // for the free instance counts too).
  std::size_t max_waiting_per_source = 0;
  // Loopback peers are every local program (each Cockpit user's, every local quenlowctl) and
  // mostly come from one address, so by default they are not held to the share; a full queue
  // still makes room for other addresses at their expense, as for anyone holding more.
  bool share_applies_to_loopback = false;
};

// How a granted client's exchange ended, as far as the queue cares.
enum class ExchangeEnd {
  kCompleted,        // it sent a request, or went away at once: no time was lost
  kRequestTimedOut,  // it held the instance until the request limit ran out
};

class InstanceGrant {
 public:
  explicit InstanceGrant(const QueueLimits& limits);

  // The acceptor thread's step: accepts one connection from `port`, unless the listener is
  // accepting itself, and answers it. When the instance is free and nobody is queued it waits
  // silently for the listener (who takes it at its next TakeNext); otherwise it is told to wait,
  // or turned away and closed when its address has its share already, or when the queue is full
  // and no address holds at least two places more than its own (else the newest client of the
  // address holding most is turned away instead, with 'B' after its 'W'). 0 with what was sent
  // in `answer` ('W', 'B', or 0 for nothing yet); EAGAIN when there is nothing for the acceptor
  // to take; else the errno of accept.
  int AdmitNext(ListeningPort& port, char& answer);
  // Blocks until the instance is free, then grants it: to the waiting client whose turn it is
  // (clients that have gone meanwhile are closed and skipped), or, with nobody queued, to the
  // next connection, which the caller accepts from `port` itself. Sends 'G' and hands the client
  // over; `direct` tells whether it came straight from the port. `on_waiting`, when set, is
  // called each time the caller starts to wait on the port. An empty socket once stopped.
  AdmittedClient TakeNext(ListeningPort& port, const std::function<void()>& on_waiting,
                          bool& direct);
  // The granted client's exchange is over; the next may have the instance. `peer` is the
  // client's address, which the next turns take into account with `end`.
  void Release(const PeerAddress& peer, ExchangeEnd end);
  // Wakes TakeNext for good and closes every queued client. The caller then wakes the port.
  void Stop();
  // Waits until no TakeNext waits on or accepts from the port any more (after Stop and the
  // port's WakeForStop, that is at once), so that the port may be closed.
  void WaitUntilPortIsLeft();

  // How many addresses the turns remember; beyond that the least recently served is forgotten
  // (and counts as never served, as a new address does).
  static constexpr std::size_t kRememberedAddresses = 256;

 private:
  struct Waiting {
    AdmittedClient client;
    std::uint64_t arrival = 0;
  };
  // What the turns remember of an address that had the instance.
  struct PastTurn {
    PeerAddress peer;
    std::uint64_t turn = 0;  // when it last had the instance (grants are numbered from 1)
    bool timed_out = false;  // whether that exchange ran out the request limit
  };

  AdmittedClient AcceptDirectly(ListeningPort& port, const std::function<void()>& on_waiting,
                                std::unique_lock<std::mutex>& lock);
  // Drops queued clients that have gone, so that dead connections do not fill the queue.
  void DropGoneClients();
  std::size_t QueuedFrom(const PeerAddress& peer) const;
  bool ShareApplies(const PeerAddress& peer) const;
  // With the queue full: turns away the newest client of the address holding most, when that
  // address holds at least two more than `newcomer`'s. False when nobody holds that many.
  bool MakeRoomFor(const PeerAddress& newcomer);
  // The index in queue_ of the client whose turn it is; queue_ must not be empty.
  std::size_t NextInTurn() const;
  const PastTurn* PastTurnOf(const PeerAddress& peer) const;
  void RecordTurn(const PeerAddress& peer);

  const QueueLimits limits_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Waiting> queue_;        // guarded by mutex_
  std::vector<PastTurn> past_turns_;  // guarded by mutex_; at most kRememberedAddresses
  std::uint64_t arrivals_ = 0;        // guarded by mutex_
  std::uint64_t turns_ = 0;           // guarded by mutex_
  bool instance_held_ = false;        // guarded by mutex_
  bool listener_accepting_ = false;   // guarded by mutex_; the acceptor is disarmed meanwhile
  bool stopped_ = false;              // guarded by mutex_
};

}  // namespace quenlow::pipe
