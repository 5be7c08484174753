/*
 * Opens an IPv4 loopback connection and exchanges raw bytes or length-prefixed frames over it.
 * Both constructors go through Connect, and the grant and frame readers share ReadExactly, which
 * bounds their waits. A caller reads the grant before any frame, because both arrive on the same
 * stream.
 */
#include "tests/e2e/raw_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace quenlow::testing {

RawClient::RawClient(std::uint16_t port) { Connect(port, {}); }

RawClient::RawClient(std::uint16_t port, const std::string& source) { Connect(port, source); }

void RawClient::Connect(std::uint16_t port, const std::string& source) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (!source.empty()) {
    sockaddr_in from{};
    // The port stays 0, so the system picks a free one and only the address is fixed.
    from.sin_family = AF_INET;
    if (inet_pton(AF_INET, source.c_str(), &from.sin_addr) != 1 ||
        bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
      // A constructor that throws never gets its destructor run, so the socket has to be closed
      // here.
      Close();
      throw std::runtime_error("cannot connect from " + source);
    }
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    Close();
    throw std::runtime_error("cannot connect to the service");
  }
}

RawClient::~RawClient() { Close(); }

void RawClient::Close() {
  if (fd_ >= 0) close(fd_);
  // Makes a second call harmless, such as the destructor's after an explicit Close.
  fd_ = -1;
}

bool RawClient::ReadExactly(char* buffer, std::size_t size, std::chrono::milliseconds wait) {
  std::size_t done = 0;
  while (done < size) {
    // One recv may bring only part of the data, so the loop goes on until `size` bytes are in.
    // `wait` starts anew for each part. A size of 0 succeeds without touching the socket, which is
    // how an empty frame is read.
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(wait.count())) <= 0) return false;
    const ssize_t n = recv(fd_, buffer + done, size - done, 0);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<char> RawClient::ReadGrant(std::chrono::milliseconds wait) {
  char grant = 0;
  if (!ReadExactly(&grant, 1, wait)) return std::nullopt;
  return grant;
}

bool RawClient::AwaitInstance() {
  std::optional<char> grant = ReadGrant();
  // The second read has a full wait of its own. An empty result equals neither letter and so ends
  // as false.
  if (grant == 'W') grant = ReadGrant();
  return grant == 'G';
}

void RawClient::SendBytes(const std::string& bytes) {
  // MSG_NOSIGNAL keeps a connection closed by the peer from ending the test process with SIGPIPE.
  send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

void RawClient::SendFrame(const std::string& message) {
  // The length is in network byte order and leaves out its own four bytes: "Hello" goes out as 00
  // 00 00 05 and then the five letters.
  const std::uint32_t length = htonl(static_cast<std::uint32_t>(message.size()));
  std::string frame(reinterpret_cast<const char*>(&length), 4);
  SendBytes(frame + message);
}

std::optional<std::string> RawClient::ReadFrame() {
  std::uint32_t length = 0;
  if (!ReadExactly(reinterpret_cast<char*>(&length), 4)) return std::nullopt;
  std::string message(ntohl(length), '\0');
  if (!ReadExactly(message.data(), message.size())) return std::nullopt;
  return message;
}

bool RawClient::ServerClosed() {
  char byte = 0;
  while (true) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) return false;
    // Bytes still arriving are thrown away one at a time, each renewing the 10 seconds. A reset
    // connection counts as closed too.
    const ssize_t n = recv(fd_, &byte, 1, 0);
    if (n <= 0) return true;
  }
}

}  // namespace quenlow::testing
