#include "platform/pipe/frame.h"

#include <algorithm>
#include <cerrno>
#include <limits>

#include "common/secret_buffer.h"

namespace quenlow::pipe {
FrameHeader EncodeFrameHeader(std::uint32_t length) {
  return {static_cast<char>((length >> 24) & 0xFF), static_cast<char>((length >> 16) & 0xFF),
          static_cast<char>((length >> 8) & 0xFF), static_cast<char>(length & 0xFF)};
}

std::uint32_t DecodeFrameHeader(const FrameHeader& header) {
  std::uint32_t length = 0;
  for (const char byte : header) {
    length = (length << 8) | static_cast<unsigned char>(byte);
  }
  return length;
}

int WriteFrame(int fd, std::string_view message, std::chrono::milliseconds stall_limit) {
  SocketStream stream(fd);
  return WriteFrame(stream, message, stall_limit);
}

int WriteFrame(ByteStream& stream, std::string_view message,
               std::chrono::milliseconds stall_limit) {
  if (message.size() > std::numeric_limits<std::uint32_t>::max()) return EMSGSIZE;
  const FrameHeader header = EncodeFrameHeader(static_cast<std::uint32_t>(message.size()));
  // One buffer, so that the header and a short message leave in one segment.
  std::string frame;
  frame.reserve(header.size() + message.size());
  frame.append(header.data(), header.size());
  frame.append(message);
  const int result = stream.SendAll(frame, stall_limit);
  // A dial request carries a password: this copy goes as its owner's buffer does, wiped.
  Wipe(frame);
  return result;
}

}  // namespace quenlow::pipe
