// Reads frames from a connected socket through a small buffer: a short frame, header and body,
// then takes one recv instead of two, and bytes that arrive past a frame wait for the next read.
#pragma once

#include <cstddef>
#include <string>

#include "platform/pipe/socket_io.h"

namespace quenlow::pipe {

class FrameReader {
 public:
  // Reads one frame into `message`: EMSGSIZE for a frame longer than `capacity` (its body is
  // left unread and the stream cannot be used afterwards), ETIMEDOUT when the whole frame has
  // not arrived by `deadline`, ECONNRESET when the peer has gone. Memory grows only as bytes
  // arrive, by at most one step past the frame, so a claimed length alone never allocates.
  int Read(int fd, std::size_t capacity, const Deadline& deadline, std::string& message);

 private:
  // Waits for input, then appends what one recv brings.
  int Fill(int fd, const Deadline& deadline);

  std::string buffered_;  // received and not yet handed out
};

}  // namespace quenlow::pipe
