#include "platform/pipe/instance_grant.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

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

InstanceGrant::InstanceGrant(std::size_t max_waiting_clients, std::size_t max_waiting_per_source)
    : max_waiting_clients_(max_waiting_clients), max_waiting_per_source_(max_waiting_per_source) {}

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
    queue_.push_back(std::move(client));
    changed_.notify_all();
    return 0;
  }
  const auto full = [&] {
    return queue_.size() >= max_waiting_clients_ ||
           QueuedFrom(client.peer) >= max_waiting_per_source_;
  };
  if (full()) DropGoneClients();
  if (full()) {
    SendGrantByte(client.socket.get(), kGrantRefused);
    answer = kGrantRefused;
    return 0;
  }
  // Sent under the lock: TakeNext must not send this client its 'G' before the 'W'.
  if (SendGrantByte(client.socket.get(), kGrantQueued)) queue_.push_back(std::move(client));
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
    AdmittedClient next = std::move(queue_.front());
    queue_.pop_front();
    if (PeerHasGone(next.socket.get()) || !SendGrantByte(next.socket.get(), kGrantNow)) continue;
    instance_held_ = true;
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

void InstanceGrant::Release() {
  const std::lock_guard lock(mutex_);
  instance_held_ = false;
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
                [](const AdmittedClient& queued) { return PeerHasGone(queued.socket.get()); });
}

std::size_t InstanceGrant::QueuedFrom(const PeerAddress& peer) const {
  return static_cast<std::size_t>(
      std::count_if(queue_.begin(), queue_.end(),
                    [&](const AdmittedClient& queued) { return queued.peer == peer; }));
}

}  // namespace quenlow::pipe
