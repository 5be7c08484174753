// A client that speaks the wire format byte by byte over TCP, to behave well or badly on purpose:
// the grant byte, then frames of a 4-byte big-endian length and the message. Every read gives up
// at a deadline, so that a fault fails a test instead of hanging it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quenlow::testing {

// Long enough never to expire on a working system; only a broken one reaches it.
inline constexpr std::chrono::milliseconds kRawReadLimit{10000};

class RawClient {
 public:
  // Connects to 127.0.0.1:port from `source`, one of the loopback addresses (127.0.0.0/8 all
  // reach this host), so that tests can stand for several hosts. Throws when it cannot connect.
  explicit RawClient(std::uint16_t port, std::string_view source = "127.0.0.1");
  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  // The socket, for tests that need a socket option or a send of their own.
  int fd() const { return fd_; }

  // The grant byte, or nothing when the connection closed or nothing came within `wait`.
  std::optional<char> ReadGrant(std::chrono::milliseconds wait = kRawReadLimit);
  // True once the instance is ours: 'G' at once, or 'W' and later 'G' when others hold it. Each
  // grant byte is waited for up to `wait`.
  bool AwaitInstance(std::chrono::milliseconds wait = kRawReadLimit);
  // The next frame's message, or nothing when the connection ended or `wait` passed first.
  std::optional<std::string> ReadFrame(std::chrono::milliseconds wait = kRawReadLimit);
  // Exactly `count` bytes, or fewer when the connection ended or `wait` passed first.
  std::string Read(std::size_t count, std::chrono::milliseconds wait = kRawReadLimit);
  // True when nothing is waiting to be read right now.
  bool NothingToRead();
  // Discards whatever comes until the server ends the connection (orderly or with a reset); false
  // when it did not within `wait`.
  bool WaitForEndOfStream(std::chrono::milliseconds wait = kRawReadLimit);

  // Sends all of `bytes`; throws when the connection no longer takes them.
  void Send(std::string_view bytes);
  // The same for a peer that expects the server may have let it go: false then.
  bool TrySend(std::string_view bytes);
  // Sends every byte in its own segment, so the server sees the frame in pieces.
  void SendByteByByte(std::string_view bytes);
  void SendFrame(std::string_view message);

  // Ends our sending side and waits until the server has acknowledged that: from then on the
  // server sees this client as gone. Throws when it never acknowledges.
  void HalfCloseAndWaitForAck();
  // Closes so that the server sees a reset, as from a peer that crashed or lost its network.
  void Reset();
  void Close();

 private:
  // Waits up to the deadline for something to read; false on the deadline.
  bool Readable(std::chrono::steady_clock::time_point deadline);

  int fd_ = -1;
};

// A frame as raw bytes: the 4-byte big-endian length, then the message.
std::string RawFrame(std::string_view message);

}  // namespace quenlow::testing
