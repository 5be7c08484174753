#include "platform/pipe/framed_connection.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "platform/pipe/frame.h"

namespace quenlow::pipe {

FramedConnection::FramedConnection(UniqueFd socket, std::chrono::milliseconds write_stall_limit)
    : fd_(std::move(socket)), write_stall_limit_(write_stall_limit) {}

FramedConnection::~FramedConnection() { Close(); }

int FramedConnection::PeekFirstByte(const Deadline& deadline, unsigned char& byte) {
  const std::lock_guard lock(read_mutex_);
  if (!fd_.valid()) return ECONNABORTED;
  for (;;) {
    if (const int waited = WaitForSocket(fd_.get(), POLLIN, deadline); waited != 0) return waited;
    const ssize_t got = ::recv(fd_.get(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (got == 1) return 0;
    if (got == 0) return ECONNRESET;
    if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return ECONNRESET;
  }
}

int FramedConnection::Secure(tls::SslPointer ssl, const Deadline& deadline) {
  const std::scoped_lock lock(write_mutex_, read_mutex_);
  if (!fd_.valid()) return ECONNABORTED;
  if (ssl == nullptr) return ENOMEM;
  sent_ = true;  // the handshake answers the peer, and a refusal is an alert that must arrive
  auto session = std::make_unique<TlsStream>(std::move(ssl), fd_.get());
  const int error = session->Handshake(deadline);
  if (error != 0) {
    read_error_ = error;
    write_error_ = error;
    return error;
  }
  tls_ = std::move(session);
  return 0;
}

bool FramedConnection::secured() {
  const std::lock_guard lock(read_mutex_);
  return tls_ != nullptr;
}

std::string FramedConnection::PeerFingerprint() {
  const std::lock_guard lock(read_mutex_);
  return tls_ != nullptr ? tls_->PeerFingerprint() : std::string();
}

bool FramedConnection::Resumed() {
  const std::lock_guard lock(read_mutex_);
  return tls_ != nullptr && tls_->Resumed();
}

int FramedConnection::Read(std::size_t capacity, const Deadline& deadline, std::string& message) {
  message.clear();
  const std::lock_guard lock(read_mutex_);
  if (!fd_.valid()) return ECONNABORTED;
  if (read_error_ != 0) return read_error_;
  read_error_ = tls_ != nullptr ? reader_.Read(*tls_, capacity, deadline, message)
                                : reader_.Read(fd_.get(), capacity, deadline, message);
  return read_error_;
}

int FramedConnection::Write(std::string_view message) {
  const std::lock_guard lock(write_mutex_);
  if (!fd_.valid()) return ECONNABORTED;
  if (write_error_ != 0) return write_error_;
  sent_ = true;
  write_error_ = tls_ != nullptr ? WriteFrame(*tls_, message, write_stall_limit_)
                                 : WriteFrame(fd_.get(), message, write_stall_limit_);
  // A frame too long to send was not started, so the stream is still whole.
  const int result = write_error_;
  if (write_error_ == EMSGSIZE) write_error_ = 0;
  return result;
}

void FramedConnection::Close() {
  const std::lock_guard close_lock(close_mutex_);
  if (!fd_.valid()) return;
  // shutdown wakes a poll or recv blocked on this socket in another thread; only once that
  // thread has let go may the descriptor be closed (its number could be reused at once).
  ::shutdown(fd_.get(), SHUT_RDWR);
  const std::scoped_lock io_lock(write_mutex_, read_mutex_);
  tls_.reset();
  fd_.Reset();
}

void FramedConnection::CloseGracefully(std::chrono::milliseconds drain_limit) {
  const std::lock_guard close_lock(close_mutex_);
  if (!fd_.valid()) return;
  const std::lock_guard write_lock(write_mutex_);
  if (!sent_) {
    const std::lock_guard read_lock(read_mutex_);
    tls_.reset();
    fd_.Reset();
    return;
  }
  if (tls_ != nullptr) tls_->SendCloseNotify();
  ::shutdown(fd_.get(), SHUT_WR);
  const std::lock_guard read_lock(read_mutex_);
  // Closing with unread input would reset the connection and could destroy the reply still on
  // its way, so wait for the peer's end of stream, throwing away whatever else it sends. A peer
  // that keeps sending is cut off at the limit too, or it could hold the instance for good.
  // The peer has seldom closed yet when we get here, so wait before each recv.
  const Deadline deadline = Deadline::After(drain_limit);
  std::array<char, 4096> discard{};
  while (WaitForSocket(fd_.get(), POLLIN, deadline) == 0) {
    const ssize_t got = ::recv(fd_.get(), discard.data(), discard.size(), MSG_DONTWAIT);
    if (got > 0) {
      if (deadline.Expired()) break;
      continue;
    }
    if (got == 0) break;
    if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) break;
  }
  tls_.reset();
  fd_.Reset();
}

}  // namespace quenlow::pipe
