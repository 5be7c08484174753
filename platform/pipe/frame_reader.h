// Reads frames from a connected socket through a small buffer: a short frame, header and body,
// then takes one recv instead of two, and bytes that arrive past a frame wait for the next read.
// A frame may carry a password (the dial request), so every byte handed out or given back is
// overwritten in the buffer; the reader's own memory never keeps a copy.
#pragma once

#include <cstddef>
#include <string>

#include "platform/pipe/byte_stream.h"
#include "platform/pipe/socket_io.h"

namespace quenlow::pipe {

class FrameReader {
 public:
  FrameReader() = default;
  ~FrameReader();  // wipes what was received and never handed out
  FrameReader(const FrameReader&) = delete;
  FrameReader& operator=(const FrameReader&) = delete;

  // Reads one frame into `message`: EMSGSIZE for a frame longer than `capacity` (its body is
  // left unread and the stream cannot be used afterwards), ETIMEDOUT when the whole frame has
  // not arrived by `deadline`, ECONNRESET when the peer has gone. Memory grows only as bytes
  // arrive, by at most one step past the frame, so a claimed length alone never allocates.
  int Read(ByteStream& stream, std::size_t capacity, const Deadline& deadline,
           std::string& message);
  // The same from the plain socket `fd`.
  int Read(int fd, std::size_t capacity, const Deadline& deadline, std::string& message);

 private:
  // Waits for input, then appends what one receive brings.
  int Fill(ByteStream& stream, const Deadline& deadline);
  void Append(const char* bytes, std::size_t count);
  // Drops the first `count` bytes, wiping them.
  void Consume(std::size_t count);

  std::string buffered_;  // received and not yet handed out
};

}  // namespace quenlow::pipe
