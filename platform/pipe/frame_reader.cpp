#include "platform/pipe/frame_reader.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "common/secret_buffer.h"
#include "platform/pipe/frame.h"

namespace quenlow::pipe {
namespace {

// Bytes taken per recv: more than any request or reply of the protocol.
constexpr std::size_t kReadStep = 4096;

}  // namespace

FrameReader::~FrameReader() { Wipe(buffered_); }

int FrameReader::Read(int fd, std::size_t capacity, const Deadline& deadline,
                      std::string& message) {
  SocketStream stream(fd);
  return Read(stream, capacity, deadline, message);
}

int FrameReader::Read(ByteStream& stream, std::size_t capacity, const Deadline& deadline,
                      std::string& message) {
  message.clear();
  while (buffered_.size() < kFrameHeaderSize) {
    if (const int error = Fill(stream, deadline); error != 0) return error;
  }
  FrameHeader header{};
  buffered_.copy(header.data(), header.size());
  const std::uint32_t length = DecodeFrameHeader(header);
  if (length > capacity) return EMSGSIZE;
  const std::size_t frame_end = kFrameHeaderSize + length;
  while (buffered_.size() < frame_end) {
    if (const int error = Fill(stream, deadline); error != 0) return error;
  }
  message.assign(buffered_, kFrameHeaderSize, length);
  Consume(frame_end);
  return 0;
}

void FrameReader::Consume(std::size_t count) {
  const std::size_t rest = buffered_.size() - count;
  std::memmove(buffered_.data(), buffered_.data() + count, rest);
  Wipe(buffered_.data() + rest, count);  // what is left of the old bytes behind the moved rest
  buffered_.resize(rest);
}

void FrameReader::Append(const char* bytes, std::size_t count) {
  if (buffered_.capacity() - buffered_.size() < count) {
    // Grown by hand: letting the string reallocate would give back the old bytes unwiped.
    std::string grown;
    grown.reserve(std::max(buffered_.capacity() * 2, buffered_.size() + count));
    grown.append(buffered_);
    Wipe(buffered_);
    buffered_ = std::move(grown);
  }
  buffered_.append(bytes, count);
}

int FrameReader::Fill(ByteStream& stream, const Deadline& deadline) {
  std::array<char, kReadStep> step{};
  std::size_t got = 0;
  const int error = stream.ReceiveSome(step.data(), step.size(), deadline, got);
  if (error != 0) return error;
  Append(step.data(), got);
  Wipe(step.data(), got);
  return 0;
}

int SocketStream::ReceiveSome(char* data, std::size_t size, const Deadline& deadline,
                              std::size_t& got) {
  got = 0;
  // A read rarely finds its frame waiting (the server reads right after its grant byte, a client
  // right after its request), so wait first rather than begin with a recv that finds nothing.
  if (const int waited = WaitForSocket(fd_, POLLIN, deadline); waited != 0) return waited;
  for (;;) {
    const ssize_t received = ::recv(fd_, data, size, MSG_DONTWAIT);
    if (received > 0) {
      got = static_cast<std::size_t>(received);
      return 0;
    }
    if (received == 0) return ECONNRESET;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return ECONNRESET;
    if (const int waited = WaitForSocket(fd_, POLLIN, deadline); waited != 0) return waited;
  }
}

int SocketStream::SendAll(std::string_view data, std::chrono::milliseconds stall_limit) {
  return pipe::SendAll(fd_, data, stall_limit);
}

}  // namespace quenlow::pipe
