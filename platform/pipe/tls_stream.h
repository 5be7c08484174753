// A TLS session on a connected non-blocking socket, as FramedConnection uses it: a handshake
// with a deadline, then whole reads and writes that wait in poll, never inside OpenSSL.
//
// One SSL object must never be used by two threads at once, while the dial exchange reads on one
// thread and writes on others: every OpenSSL call on the session holds `ssl_mutex_`, and nobody
// holds it while waiting for the socket. TLS 1.3 never reads to write, so a writer never takes
// bytes a waiting reader is polling for.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/pipe/byte_stream.h"
#include "platform/tls/tls_context.h"

namespace quenlow::pipe {

class TlsStream final : public ByteStream {
 public:
  // Takes `ssl` (made by a server or client context) over the socket `fd`, which stays the
  // caller's.
  TlsStream(tls::SslPointer ssl, int fd);
  ~TlsStream();
  TlsStream(const TlsStream&) = delete;
  TlsStream& operator=(const TlsStream&) = delete;

  // Runs the handshake to its end, as server or client as the SSL object was made. 0;
  // ETIMEDOUT when it has not ended by `deadline`; ECONNRESET when the peer closed;
  // kErrorClientNotApproved when a server refused this client's certificate; kErrorSecureChannel
  // for any other failure of the protocol (garbage, a version or cipher we do not speak).
  int Handshake(const Deadline& deadline);

  int ReceiveSome(char* data, std::size_t size, const Deadline& deadline,
                  std::size_t& got) override;
  int SendAll(std::string_view data, std::chrono::milliseconds stall_limit) override;

  // Tells the peer the session ends (close_notify), without waiting: a peer that reads no more
  // loses nothing it needed.
  void SendCloseNotify();

  // The peer's certificate fingerprint ("SHA256:..."), empty when it presented none; true when
  // the session was resumed from a ticket. Meaningful after Handshake.
  std::string PeerFingerprint();
  bool Resumed();

 private:
  // Maps a failed OpenSSL call (its SSL_get_error) to an errno-like value, or 0 with `wait` set
  // to the poll events to wait for before the next try.
  int Outcome(int ssl_error, short& wait);

  std::mutex ssl_mutex_;
  tls::SslPointer ssl_;  // guarded by ssl_mutex_
  const int fd_;
};

}  // namespace quenlow::pipe
