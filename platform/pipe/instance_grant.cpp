#include "platform/pipe/instance_grant.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <tuple>

#include "platform/pipe/message_pipe.h"
#include "platform/pipe/socket_io.h"

namespace quenlow::pipe {
namespace {

// One byte on a socket whose send buffer is empty never has to wait; a failure means the
// client has already gone.
bool SendGrantByte(int fd, char grant) {
  for (;;) {
    if (::send(fd, &grant, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace

InstanceGrant::InstanceGrant(const QueueLimits& limits) : limits_(limits) {}

int InstanceGrant::AdmitNext(ListeningPort& port, char& answer) {
  answer = 0;
  const std::lock_guard lock(mutex_);
  // While the listener accepts itself the acceptor only learnt of a connection that is now the
  // listener's; after Stop nobody is admitted any more.
  if (stopped_ || listener_accepting_) return EAGAIN;
  AdmittedClient client;
  if (const int error = port.AcceptWaiting(client.socket, client.peer); error != 0) return error;
  if (!instance_held_ && queue_.empty()) {
    // Its 'G' comes from TakeNext, so that a client is granted only once the listener is
    // ready for it.
    queue_.push_back({std::move(client), ++arrivals_});
    changed_.notify_all();
    return 0;
  }
  const auto over_share = [&] {
    return ShareApplies(client.peer) && QueuedFrom(client.peer) >= limits_.max_waiting_per_source;
  };
  if (queue_.size() >= limits_.max_waiting_clients || over_share()) DropGoneClients();
  if (over_share() || (queue_.size() >= limits_.max_waiting_clients && !MakeRoomFor(client.peer))) {
    SendGrantByte(client.socket.get(), kGrantRefused);
    answer = kGrantRefused;
    return 0;
  }
  // Sent under the lock: TakeNext must not send this client its 'G' before the 'W'.
  if (SendGrantByte(client.socket.get(), kGrantQueued)) {
    queue_.push_back({std::move(client), ++arrivals_});
  }
  answer = kGrantQueued;
  return 0;
}

AdmittedClient InstanceGrant::TakeNext(ListeningPort& port, const std::function<void()>& on_waiting,
                                       bool& direct) {
  direct = false;
  std::unique_lock lock(mutex_);
  for (;;) {
    if (stopped_) return {};
    if (instance_held_ || listener_accepting_) {
      changed_.wait(lock);
      continue;
    }
    if (queue_.empty()) {
      AdmittedClient client = AcceptDirectly(port, on_waiting, lock);
      if (!client.socket.valid()) continue;  // stopped
      direct = true;
      return client;
    }
    const auto next_in_turn = queue_.begin() + static_cast<std::ptrdiff_t>(NextInTurn());
    AdmittedClient next = std::move(next_in_turn->client);
    queue_.erase(next_in_turn);
    if (PeerHasGone(next.socket.get()) || !SendGrantByte(next.socket.get(), kGrantNow)) continue;
    instance_held_ = true;
    RecordTurn(next.peer);
    return next;
  }
}

AdmittedClient InstanceGrant::AcceptDirectly(ListeningPort& port,
                                             const std::function<void()>& on_waiting,
                                             std::unique_lock<std::mutex>& lock) {
  // From here until a client holds the instance, new connections are the listener's: taking
  // them itself saves the hand-over from the acceptor thread, a second wake-up per exchange.
  listener_accepting_ = true;
  port.DisarmAcceptor();
  AdmittedClient client;
  while (!stopped_) {
    lock.unlock();
    if (on_waiting) on_waiting();
    const int error = port.AcceptNext(client.socket, client.peer);
    lock.lock();
    if (stopped_) {
      client.socket.Reset();
      break;
    }
    if (error == 0) {
      // A client that has gone already fails its first read; no need to ask first.
      if (SendGrantByte(client.socket.get(), kGrantNow)) {
        instance_held_ = true;
        RecordTurn(client.peer);
        break;
      }
      client.socket.Reset();
    } else if (IsAcceptShortage(error) || error == EINVAL) {
      // Out of descriptors or memory (the connection stays in the backlog), or a socket that
      // no longer listens: rest a moment rather than spin. Any other error belongs to the one
      // connection that failed before we took it: go on with the next.
      lock.unlock();
      port.PauseUnlessStopped();
      lock.lock();
    }
  }
  listener_accepting_ = false;
  // From now on the acceptor answers newcomers: 'W' behind this exchange.
  if (!stopped_) port.ArmAcceptor();
  changed_.notify_all();
  return client;
}

void InstanceGrant::Release(const PeerAddress& peer, ExchangeEnd end) {
  const std::lock_guard lock(mutex_);
  instance_held_ = false;
  for (PastTurn& past : past_turns_) {
    if (past.peer == peer) past.timed_out = end == ExchangeEnd::kRequestTimedOut;
  }
  changed_.notify_all();
}

void InstanceGrant::Stop() {
  const std::lock_guard lock(mutex_);
  stopped_ = true;
  queue_.clear();
  changed_.notify_all();
}

void InstanceGrant::WaitUntilPortIsLeft() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !listener_accepting_; });
}

void InstanceGrant::DropGoneClients() {
  std::erase_if(queue_,
                [](const Waiting& queued) { return PeerHasGone(queued.client.socket.get()); });
}

std::size_t InstanceGrant::QueuedFrom(const PeerAddress& peer) const {
  return static_cast<std::size_t>(
      std::count_if(queue_.begin(), queue_.end(),
                    [&](const Waiting& queued) { return queued.client.peer == peer; }));
}

bool InstanceGrant::ShareApplies(const PeerAddress& peer) const {
  return limits_.share_applies_to_loopback || !peer.is_loopback();
}

bool InstanceGrant::MakeRoomFor(const PeerAddress& newcomer) {
  auto newest_of_largest = queue_.end();
  std::size_t largest = 0;
  for (auto it = queue_.begin(); it != queue_.end(); ++it) {
    const std::size_t held = QueuedFrom(it->client.peer);
    // Of equal holders the newest client goes: it has waited least.
    if (held > largest || (held == largest && it->arrival > newest_of_largest->arrival)) {
      largest = held;
      newest_of_largest = it;
    }
  }
  // Only from an address that would still hold more than the newcomer afterwards, so that two
  // addresses never take places from each other back and forth.
  if (newest_of_largest == queue_.end() || largest < QueuedFrom(newcomer) + 2) return false;
  SendGrantByte(newest_of_largest->client.socket.get(), kGrantRefused);
  queue_.erase(newest_of_largest);
  return true;
}

std::size_t InstanceGrant::NextInTurn() const {
  // Ordered by: whether the address's last exchange ran out the request limit, when it last had
  // the instance (never first), then, between addresses never served, how few places it holds
  // (a newcomer goes before an address that queued many), then arrival.
  const auto rank = [&](const Waiting& waiting) {
    const PastTurn* past = PastTurnOf(waiting.client.peer);
    return std::make_tuple(past != nullptr && past->timed_out, past != nullptr ? past->turn : 0,
                           QueuedFrom(waiting.client.peer), waiting.arrival);
  };
  std::size_t next = 0;
  auto next_rank = rank(queue_.front());
  for (std::size_t i = 1; i < queue_.size(); ++i) {
    const auto candidate = rank(queue_[i]);
    if (candidate < next_rank) {
      next = i;
      next_rank = candidate;
    }
  }
  return next;
}

const InstanceGrant::PastTurn* InstanceGrant::PastTurnOf(const PeerAddress& peer) const {
  const auto found = std::find_if(past_turns_.begin(), past_turns_.end(),
                                  [&](const PastTurn& past) { return past.peer == peer; });
  return found != past_turns_.end() ? &*found : nullptr;
}

void InstanceGrant::RecordTurn(const PeerAddress& peer) {
  ++turns_;
  for (PastTurn& past : past_turns_) {
    if (past.peer == peer) {
      past.turn = turns_;
      return;
    }
  }
  if (past_turns_.size() >= kRememberedAddresses) {
    past_turns_.erase(
        std::min_element(past_turns_.begin(), past_turns_.end(),
                         [](const PastTurn& a, const PastTurn& b) { return a.turn < b.turn; }));
  }
  past_turns_.push_back({.peer = peer, .turn = turns_, .timed_out = false});
}

}  // namespace quenlow::pipe
