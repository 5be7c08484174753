// What frames travel over: the plain socket, or a TLS session on it. Both wait with deadlines
// and never block on a peer that went away.
#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

#include "common/deadline.h"

namespace quenlow::pipe {

class ByteStream {
 public:
  // Waits for input until `deadline`, then takes what is there, at most `size` bytes. 0 with
  // `got` > 0; ETIMEDOUT; ECONNRESET when the peer closed or the connection failed; the TLS
  // stream's own errors (tls_stream.h).
  virtual int ReceiveSome(char* data, std::size_t size, const Deadline& deadline,
                          std::size_t& got) = 0;
  // Writes all of `data`, failing with ETIMEDOUT when nothing moves for `stall_limit`.
  virtual int SendAll(std::string_view data, std::chrono::milliseconds stall_limit) = 0;

 protected:
  ~ByteStream() = default;
};

// The plain socket `fd` (not owned), as the wire format has always been carried.
class SocketStream final : public ByteStream {
 public:
  explicit SocketStream(int fd) : fd_(fd) {}
  int ReceiveSome(char* data, std::size_t size, const Deadline& deadline,
                  std::size_t& got) override;
  int SendAll(std::string_view data, std::chrono::milliseconds stall_limit) override;

 private:
  int fd_;
};

}  // namespace quenlow::pipe
