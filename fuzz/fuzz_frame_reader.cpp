// The pipe's frame reader on an arbitrary byte stream from the peer. The first two bytes give the
// reader's capacity (big-endian), the rest is what the peer sends before it closes. The stream is
// fed through a real socket pair into FramedConnection, and every frame read is compared with an
// independent decoding of the same bytes: whole frames arrive exactly, a frame longer than the
// capacity is refused with EMSGSIZE, a cut frame or the end of the stream is ECONNRESET, and once
// a read has failed every later read fails the same way.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/unique_fd.h"
#include "fuzz/fuzz_check.h"
#include "platform/pipe/framed_connection.h"
#include "platform/pipe/socket_io.h"

using quenlow::Deadline;
using quenlow::UniqueFd;
using quenlow::pipe::FramedConnection;

namespace {

constexpr auto kNoWrites = std::chrono::milliseconds(100);
// The stream is there in full before reading starts; this only bounds a reader that would wait
// for bytes that never come.
constexpr auto kReadLimit = std::chrono::seconds(5);

struct ExpectedRead {
  int error = 0;
  std::string_view message;
};

// Decodes the frame starting at `offset` the way the wire format defines it.
ExpectedRead DecodeNext(std::string_view stream, std::size_t& offset, std::size_t capacity) {
  const std::string_view rest = stream.substr(offset);
  if (rest.size() < 4) return {.error = ECONNRESET, .message = {}};
  std::uint32_t length = 0;
  for (int i = 0; i < 4; ++i) length = (length << 8) | static_cast<unsigned char>(rest[i]);
  if (length > capacity) return {.error = EMSGSIZE, .message = {}};
  if (rest.size() - 4 < length) return {.error = ECONNRESET, .message = {}};
  offset += 4 + length;
  return {.error = 0, .message = rest.substr(4, length)};
}

// Sends as much of `bytes` as the socket takes without blocking, then ends the stream; returns
// how much went.
std::size_t SendAndClose(int fd, std::string_view bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  return sent;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t capacity = (std::size_t{data[0]} << 8) | data[1];
  std::string_view stream(reinterpret_cast<const char*>(data) + 2, size - 2);

  int fds[2];
  FUZZ_CHECK(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0, "socketpair");
  UniqueFd peer(fds[1]);
  ::fcntl(fds[0], F_SETFL, O_NONBLOCK);  // as the pipe's sockets are
  FramedConnection connection(UniqueFd(fds[0]), kNoWrites);
  stream = stream.substr(0, SendAndClose(peer.get(), stream));

  std::size_t offset = 0;
  std::string message;
  for (;;) {
    const ExpectedRead expected = DecodeNext(stream, offset, capacity);
    const int error = connection.Read(capacity, Deadline::After(kReadLimit), message);
    FUZZ_CHECK(error == expected.error, "the reader agrees with the wire format");
    if (error != 0) {
      FUZZ_CHECK(message.empty(), "a failed read hands out no bytes");
      FUZZ_CHECK(connection.Read(capacity, Deadline::After(kReadLimit), message) == error,
                 "a failed stream stays failed");
      break;
    }
    FUZZ_CHECK(message == expected.message, "a frame arrives exactly as sent");
  }
  return 0;
}
