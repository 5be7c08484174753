/*
 * Implements a blocking TCP client whose reads are bounded by poll. Read, and through it
 * ReadGrant, AwaitInstance and ReadFrame, waits in Readable against a fixed deadline, so a trickle
 * of bytes cannot extend the wait. Sending goes through TrySend, which finishes partial sends.
 * Reads consume the stream in order, so the grant must be taken before the first frame.
 */
#include "tests/support/raw_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <thread>

namespace quenlow::testing {

RawClient::RawClient(std::uint16_t port, std::string_view source) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw std::runtime_error("socket failed");
  // Without TCP_NODELAY the kernel may hold back small sends and merge them, and SendByteByByte
  // would lose its point.
  const int on = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  // The local port stays 0, so the kernel picks one and only the source address is fixed.
  sockaddr_in local{};
  local.sin_family = AF_INET;
  if (::inet_pton(AF_INET, std::string(source).c_str(), &local.sin_addr) != 1 ||
      ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    // The destructor does not run when a constructor throws, so the socket is closed by hand, here
    // and below.
    Close();
    throw std::runtime_error("cannot connect from " + std::string(source));
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    Close();
    throw std::runtime_error("cannot connect to port " + std::to_string(port));
  }
}

RawClient::~RawClient() { Close(); }

bool RawClient::Readable(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    // Rounded up: 0.4 ms left becomes 1 ms, not 0, which would give up early.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd entry{.fd = fd_, .events = POLLIN, .revents = 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
    // Also true at the end of the stream or on a socket error; the recv that follows tells which.
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

std::string RawClient::Read(std::size_t count, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  // Grown as bytes come: a hostile length must not cost its size before a byte arrived.
  std::string data;
  char chunk[4096];
  while (data.size() < count && Readable(deadline)) {
    // Asks for no more than is still missing, so bytes of the next frame stay in the socket.
    const ssize_t got = ::recv(fd_, chunk, std::min(sizeof chunk, count - data.size()), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    data.append(chunk, static_cast<std::size_t>(got));
  }
  return data;
}

std::optional<char> RawClient::ReadGrant(std::chrono::milliseconds wait) {
  const std::string grant = Read(1, wait);
  if (grant.empty()) return std::nullopt;
  return grant[0];
}

bool RawClient::AwaitInstance(std::chrono::milliseconds wait) {
  std::optional<char> grant = ReadGrant(wait);
  // The second byte gets a full wait of its own, so the call can last twice as long as wait.
  if (grant == 'W') grant = ReadGrant(wait);
  return grant == 'G';
}

std::optional<std::string> RawClient::ReadFrame(std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  const std::string header = Read(4, wait);
  if (header.size() < 4) return std::nullopt;
  // char may be signed, so each byte goes through unsigned char first; otherwise 0xFF would widen
  // to 0xFFFFFFFF. The bytes 00 00 01 02 give 258.
  const std::uint32_t length = (std::uint32_t{static_cast<unsigned char>(header[0])} << 24) |
                               (std::uint32_t{static_cast<unsigned char>(header[1])} << 16) |
                               (std::uint32_t{static_cast<unsigned char>(header[2])} << 8) |
                               std::uint32_t{static_cast<unsigned char>(header[3])};
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  // At least 1 ms, since Readable refuses a spent deadline without looking: a body that has
  // already arrived can still be read after a late header. A length of 0 reads nothing and gives
  // an empty message, not nullopt.
  std::string message = Read(length, std::max(left, std::chrono::milliseconds(1)));
  if (message.size() < length) return std::nullopt;
  return message;
}

bool RawClient::NothingToRead() {
  pollfd entry{.fd = fd_, .events = POLLIN, .revents = 0};
  // An ended stream counts as readable, so this is false then too.
  return ::poll(&entry, 1, 0) == 0;
}

bool RawClient::WaitForEndOfStream(std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  char discard[4096];
  while (Readable(deadline)) {
    const ssize_t got = ::recv(fd_, discard, sizeof discard, 0);
    if (got == 0) return true;
    // A reset counts as the end; an interrupted call goes round again.
    if (got < 0 && errno != EINTR) return errno == ECONNRESET;
  }
  return false;
}

void RawClient::Send(std::string_view bytes) {
  if (!TrySend(bytes)) throw std::runtime_error("send failed");
}

bool RawClient::TrySend(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a broken connection into an error return; a SIGPIPE would by default kill
    // the test process.
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

void RawClient::SendByteByByte(std::string_view bytes) {
  for (const char byte : bytes) Send(std::string_view(&byte, 1));
}

void RawClient::SendFrame(std::string_view message) { Send(RawFrame(message)); }

void RawClient::HalfCloseAndWaitForAck() {
  ::shutdown(fd_, SHUT_WR);
  // The acknowledgement makes nothing readable to poll for, so the TCP state is queried in a loop,
  // up to kRawReadLimit. Receiving still works after the shutdown.
  const auto deadline = std::chrono::steady_clock::now() + kRawReadLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    tcp_info info{};
    socklen_t length = sizeof info;
    ::getsockopt(fd_, IPPROTO_TCP, TCP_INFO, &info, &length);
    // FIN_WAIT2: the server's side has taken our end of stream.
    if (info.tcpi_state == TCP_FIN_WAIT2) return;
    std::this_thread::yield();
  }
  throw std::runtime_error("the server never acknowledged the end of stream");
}

void RawClient::Reset() {
  // Lingering for zero seconds makes close drop unsent data and send a reset instead of an orderly
  // end.
  const linger abort_on_close{.l_onoff = 1, .l_linger = 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
  Close();
}

void RawClient::Close() {
  if (fd_ >= 0) ::close(fd_);
  // Marks the socket as closed, so a later Close or the destructor cannot close a reused
  // descriptor number.
  fd_ = -1;
}

std::string RawFrame(std::string_view message) {
  const auto length = static_cast<std::uint32_t>(message.size());
  // The reverse of the decoding in ReadFrame: 258 becomes 00 00 01 02.
  std::string frame{static_cast<char>(length >> 24), static_cast<char>((length >> 16) & 0xFF),
                    static_cast<char>((length >> 8) & 0xFF), static_cast<char>(length & 0xFF)};
  frame.append(message);
  return frame;
}

}  // namespace quenlow::testing
