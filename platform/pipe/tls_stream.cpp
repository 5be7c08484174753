#include "platform/pipe/tls_stream.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>

#include "platform/pipe/message_pipe.h"
#include "platform/pipe/socket_io.h"

namespace quenlow::pipe {
namespace {

// A client certificate the server does not serve: on the client, the alerts the server sends
// (bad_certificate from the check of its approved list, certificate_required when none was
// presented); on the server, the check's own verdict.
bool IsRefusedCertificate(unsigned long error) {
  switch (ERR_GET_REASON(error)) {
    case SSL_R_SSLV3_ALERT_BAD_CERTIFICATE:
    case SSL_R_TLSV13_ALERT_CERTIFICATE_REQUIRED:
    case SSL_R_CERTIFICATE_VERIFY_FAILED:
    case SSL_R_PEER_DID_NOT_RETURN_A_CERTIFICATE:
      return true;
    default:
      return false;
  }
}

// OpenSSL's own socket BIO writes with write(), which raises SIGPIPE on a peer that has gone;
// this one sends with MSG_NOSIGNAL, as every other write of the channel does.
int SocketOf(BIO* bio) { return *static_cast<const int*>(BIO_get_data(bio)); }

int SocketWrite(BIO* bio, const char* data, std::size_t size, std::size_t* written) {
  BIO_clear_retry_flags(bio);
  for (;;) {
    const ssize_t sent = ::send(SocketOf(bio), data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent >= 0) {
      *written = static_cast<std::size_t>(sent);
      return 1;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) BIO_set_retry_write(bio);
    return 0;
  }
}

int SocketRead(BIO* bio, char* data, std::size_t size, std::size_t* read) {
  BIO_clear_retry_flags(bio);
  for (;;) {
    const ssize_t received = ::recv(SocketOf(bio), data, size, MSG_DONTWAIT);
    if (received > 0) {
      *read = static_cast<std::size_t>(received);
      return 1;
    }
    if (received < 0 && errno == EINTR) continue;
    if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) BIO_set_retry_read(bio);
    return 0;
  }
}

long SocketControl(BIO* /*bio*/, int command, long /*number*/, void* /*pointer*/) {
  return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int SocketCreate(BIO* bio) {
  BIO_set_init(bio, 1);
  return 1;
}

const BIO_METHOD* SocketMethod() {
  static BIO_METHOD* const method = [] {
    BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "quenlow socket");
    if (made != nullptr) {
      BIO_meth_set_write_ex(made, &SocketWrite);
      BIO_meth_set_read_ex(made, &SocketRead);
      BIO_meth_set_ctrl(made, &SocketControl);
      BIO_meth_set_create(made, &SocketCreate);
    }
    return made;
  }();
  return method;
}

}  // namespace

TlsStream::TlsStream(tls::SslPointer ssl, int fd) : ssl_(std::move(ssl)), fd_(fd) {
  // A handshake is several small records each way; held back by Nagle's algorithm until the
  // peer's delayed acknowledgement, a resumed one would take some 40 ms instead of a few
  // hundred microseconds. (Fails harmlessly on a socket that is no TCP socket.)
  const int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  const BIO_METHOD* method = SocketMethod();
  BIO* bio = method != nullptr ? BIO_new(method) : nullptr;
  if (bio == nullptr) return;  // every call then fails as a broken channel
  // The stream's own member: it lives, unmoved, as long as the SSL object and its BIO.
  BIO_set_data(bio, const_cast<int*>(&fd_));
  SSL_set_bio(ssl_.get(), bio, bio);
}

TlsStream::~TlsStream() = default;

int TlsStream::Outcome(int ssl_error, short& wait) {
  wait = 0;
  switch (ssl_error) {
    case SSL_ERROR_WANT_READ:
      wait = POLLIN;
      return 0;
    case SSL_ERROR_WANT_WRITE:
      wait = POLLOUT;
      return 0;
    case SSL_ERROR_ZERO_RETURN:
      return ECONNRESET;
    case SSL_ERROR_SYSCALL: {
      const int error = errno;
      ERR_clear_error();
      // An end of stream without close_notify, or a reset: the peer has gone either way.
      return error == EINTR ? 0 : ECONNRESET;
    }
    case SSL_ERROR_SSL: {
      const unsigned long error = ERR_peek_last_error();
      ERR_clear_error();
      // A truncated stream is reported here in OpenSSL 3; it means the peer left.
      if (ERR_GET_REASON(error) == SSL_R_UNEXPECTED_EOF_WHILE_READING) return ECONNRESET;
      return IsRefusedCertificate(error) ? kErrorClientNotApproved : kErrorSecureChannel;
    }
    default:
      ERR_clear_error();
      return kErrorSecureChannel;
  }
}

int TlsStream::Handshake(const Deadline& deadline) {
  for (;;) {
    short wait = 0;
    {
      const std::lock_guard lock(ssl_mutex_);
      ERR_clear_error();
      const int result = SSL_do_handshake(ssl_.get());
      if (result == 1) return 0;
      if (const int error = Outcome(SSL_get_error(ssl_.get(), result), wait); error != 0) {
        return error;
      }
    }
    if (wait == 0) continue;
    if (const int waited = WaitForSocket(fd_, wait, deadline); waited != 0) return waited;
  }
}

int TlsStream::ReceiveSome(char* data, std::size_t size, const Deadline& deadline,
                           std::size_t& got) {
  got = 0;
  for (;;) {
    short wait = 0;
    {
      const std::lock_guard lock(ssl_mutex_);
      ERR_clear_error();
      const int result = SSL_read_ex(ssl_.get(), data, size, &got);
      if (result == 1) return 0;
      if (const int error = Outcome(SSL_get_error(ssl_.get(), result), wait); error != 0) {
        return error;
      }
    }
    if (wait == 0) continue;
    if (const int waited = WaitForSocket(fd_, wait, deadline); waited != 0) return waited;
  }
}

int TlsStream::SendAll(std::string_view data, std::chrono::milliseconds stall_limit) {
  Deadline stall = Deadline::After(stall_limit);
  while (!data.empty()) {
    short wait = 0;
    {
      const std::lock_guard lock(ssl_mutex_);
      ERR_clear_error();
      std::size_t written = 0;
      const int result = SSL_write_ex(ssl_.get(), data.data(), data.size(), &written);
      if (result == 1) {
        data.remove_prefix(written);
        stall = Deadline::After(stall_limit);
        continue;
      }
      if (const int error = Outcome(SSL_get_error(ssl_.get(), result), wait); error != 0) {
        return error == ECONNRESET ? EPIPE : error;
      }
    }
    if (wait == 0) continue;
    if (const int waited = WaitForSocket(fd_, wait, stall); waited != 0) return waited;
  }
  return 0;
}

void TlsStream::SendCloseNotify() {
  const std::lock_guard lock(ssl_mutex_);
  ERR_clear_error();
  SSL_shutdown(ssl_.get());  // one try: the socket is non-blocking
  ERR_clear_error();
}

std::string TlsStream::PeerFingerprint() {
  const std::lock_guard lock(ssl_mutex_);
  return tls::PeerFingerprint(*ssl_);
}

bool TlsStream::Resumed() {
  const std::lock_guard lock(ssl_mutex_);
  return SSL_session_reused(ssl_.get()) == 1;
}

}  // namespace quenlow::pipe
