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

InstanceGrant::InstanceGrant(std::size_t max_waiting_clients)
    : max_waiting_clients_(max_waiting_clients) {}

char InstanceGrant::Admit(UniqueFd client) {
  const std::lock_guard lock(mutex_);
  if (stopped_) return 0;
  if (!instance_held_ && queue_.empty()) {
    // Its 'G' comes from TakeNext, so that a client is granted only once the listener is
    // ready for it.
    queue_.push_back(std::move(client));
    changed_.notify_all();
    return 0;
  }
  if (queue_.size() >= max_waiting_clients_) DropGoneClients();
  if (queue_.size() >= max_waiting_clients_) {
    SendGrantByte(client.get(), kGrantRefused);
    return kGrantRefused;
  }
  // Sent under the lock: TakeNext must not send this client its 'G' before the 'W'.
  if (SendGrantByte(client.get(), kGrantQueued)) queue_.push_back(std::move(client));
  return kGrantQueued;
}

UniqueFd InstanceGrant::TakeNext() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopped_ || (!instance_held_ && !queue_.empty()); });
    if (stopped_) return {};
    UniqueFd next = std::move(queue_.front());
    queue_.pop_front();
    if (PeerHasGone(next.get()) || !SendGrantByte(next.get(), kGrantNow)) continue;
    instance_held_ = true;
    return next;
  }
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

void InstanceGrant::DropGoneClients() {
  std::erase_if(queue_, [](const UniqueFd& queued) { return PeerHasGone(queued.get()); });
}

}  // namespace quenlow::pipe
