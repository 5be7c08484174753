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

int FrameReader::Fill(int fd, const Deadline& deadline) {
  // A read rarely finds its frame waiting (the server reads right after its grant byte, a client
  // right after its request), so wait first rather than begin with a recv that finds nothing.
  if (const int waited = WaitForSocket(fd, POLLIN, deadline); waited != 0) return waited;
  std::array<char, kReadStep> step{};
  for (;;) {
    const ssize_t got = ::recv(fd, step.data(), step.size(), MSG_DONTWAIT);
    if (got > 0) {
      Append(step.data(), static_cast<std::size_t>(got));
      Wipe(step.data(), static_cast<std::size_t>(got));
      return 0;
    }
    if (got == 0) return ECONNRESET;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return ECONNRESET;
    if (const int waited = WaitForSocket(fd, POLLIN, deadline); waited != 0) return waited;
  }
}

}  // namespace quenlow::pipe
