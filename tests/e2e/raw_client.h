// A client that speaks the wire format byte by byte, to behave badly on purpose.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace quenlow::testing {

class RawClient {
 public:
  explicit RawClient(std::uint16_t port);  // connects to 127.0.0.1:port
  // Connects from `source`, another loopback address (127.0.0.2 and so on), so that tests can
  // stand for several hosts; the service counts a host's share of its queue by address.
  RawClient(std::uint16_t port, const std::string& source);
  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  // The grant byte, or nothing when the connection closed or nothing came within `wait`.
  std::optional<char> ReadGrant(std::chrono::milliseconds wait = std::chrono::seconds(10));
  // True once the instance is ours: 'G' at once, or 'W' and later 'G' when the previous
  // exchange is still being closed.
  bool AwaitInstance();
  void SendBytes(const std::string& bytes);
  void SendFrame(const std::string& message);
  // The next frame, or nothing when the server closed the connection.
  std::optional<std::string> ReadFrame();
  // True when the server has closed the connection (reads end) within 10 s.
  bool ServerClosed();
  void Close();

 private:
  void Connect(std::uint16_t port, const std::string& source);
  bool ReadExactly(char* buffer, std::size_t size,
                   std::chrono::milliseconds wait = std::chrono::seconds(10));
  int fd_ = -1;
};

}  // namespace quenlow::testing
