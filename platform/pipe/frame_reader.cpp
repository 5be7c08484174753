#include "platform/pipe/frame_reader.h"

#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <cstdint>

#include "platform/pipe/frame.h"

namespace quenlow::pipe {
namespace {

// Bytes taken per recv: more than any request or reply of the protocol.
constexpr std::size_t kReadStep = 4096;

}  // namespace

int FrameReader::Read(int fd, std::size_t capacity, const Deadline& deadline,
                      std::string& message) {
  message.clear();
  while (buffered_.size() < kFrameHeaderSize) {
    if (const int error = Fill(fd, deadline); error != 0) return error;
  }
  FrameHeader header{};
  buffered_.copy(header.data(), header.size());
  const std::uint32_t length = DecodeFrameHeader(header);
  if (length > capacity) return EMSGSIZE;
  const std::size_t frame_end = kFrameHeaderSize + length;
  while (buffered_.size() < frame_end) {
    if (const int error = Fill(fd, deadline); error != 0) return error;
  }
  message.assign(buffered_, kFrameHeaderSize, length);
  buffered_.erase(0, frame_end);
  return 0;
}

int FrameReader::Fill(int fd, const Deadline& deadline) {
  // A read rarely finds its frame waiting (the server reads right after its grant byte, a client
  // right after its request), so wait first rather than begin with a recv that finds nothing.
  if (const int waited = WaitForSocket(fd, POLLIN, deadline); waited != 0) return waited;
  std::array<char, kReadStep> step{};
  for (;;) {
    const ssize_t got = ::recv(fd, step.data(), step.size(), MSG_DONTWAIT);
    if (got > 0) {
      buffered_.append(step.data(), static_cast<std::size_t>(got));
      return 0;
    }
    if (got == 0) return ECONNRESET;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return ECONNRESET;
    if (const int waited = WaitForSocket(fd, POLLIN, deadline); waited != 0) return waited;
  }
}

}  // namespace quenlow::pipe
