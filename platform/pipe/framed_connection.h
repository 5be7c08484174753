// One connected socket after the grant, as both ends use it: whole frames in and out, writes
// from several threads, and a close that another thread's blocked read or write cannot outlive.
// The frames travel on the socket itself, or inside a TLS session once Secure has run.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "common/unique_fd.h"
#include "platform/pipe/frame_reader.h"
#include "platform/pipe/socket_io.h"
#include "platform/pipe/tls_stream.h"
#include "platform/tls/tls_context.h"

namespace quenlow::pipe {

class FramedConnection {
 public:
  FramedConnection(UniqueFd socket, std::chrono::milliseconds write_stall_limit);
  FramedConnection(const FramedConnection&) = delete;
  FramedConnection& operator=(const FramedConnection&) = delete;
  ~FramedConnection();

  // Reads one frame (see FrameReader). Once a read has failed the stream may be mid-frame, so
  // every later read fails at once with the same error. ECONNABORTED after a close.
  // Looks at the first byte the peer sent, leaving it to be read, waiting for it until
  // `deadline`. 0, ETIMEDOUT, or ECONNRESET when the peer closed without sending anything.
  int PeekFirstByte(const Deadline& deadline, unsigned char& byte);
  // Runs a TLS handshake over the socket with `ssl` (server or client side as it was made);
  // once it succeeds every frame travels inside the session. Errors as TlsStream::Handshake,
  // ECONNABORTED after a close, ENOMEM without an SSL object; a failed handshake leaves the
  // connection unusable.
  int Secure(tls::SslPointer ssl, const Deadline& deadline);
  bool secured();
  // The peer's certificate fingerprint and whether the session was resumed; empty and false on
  // a plain connection.
  std::string PeerFingerprint();
  bool Resumed();

  int Read(std::size_t capacity, const Deadline& deadline, std::string& message);
  // Writes one whole frame; concurrent writers take turns frame by frame. Once a write has
  // failed every later write fails at once with the same error. ECONNABORTED after a close.
  int Write(std::string_view message);
  // Ends the connection at once: a read or write blocked on another thread returns, then the
  // socket is closed. Safe to call more than once and from any thread.
  void Close();
  // Ends the connection so that everything written reaches the peer: waits for a write in
  // progress, sends the end of stream, discards what the peer still sends until it closes or
  // `drain_limit` passes, then closes. With nothing sent at all (no frame, no handshake) there is
  // nothing to deliver: it closes at once (a silent peer must not cost the drain on top of its
  // time-out).
  void CloseGracefully(std::chrono::milliseconds drain_limit);

 private:
  // Lock order: close_mutex_, then write_mutex_, then read_mutex_. fd_ changes only with all
  // three held, so holding any one of them is enough to use it.
  std::mutex close_mutex_;
  std::mutex write_mutex_;  // held for a whole frame written
  std::mutex read_mutex_;   // held for a whole frame read
  UniqueFd fd_;
  std::unique_ptr<TlsStream> tls_;  // changes only with all three held, as fd_
  const std::chrono::milliseconds write_stall_limit_;
  FrameReader reader_;   // guarded by read_mutex_
  int read_error_ = 0;   // guarded by read_mutex_
  int write_error_ = 0;  // guarded by write_mutex_
  // Guarded by write_mutex_: whether anything went to the peer, a frame or a handshake's records
  // (a TLS alert among them, which an abrupt close could destroy on its way).
  bool sent_ = false;
};

}  // namespace quenlow::pipe
