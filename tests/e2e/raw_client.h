// A client that speaks the wire format byte by byte, to behave badly on purpose.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quenlow::testing {

class RawClient {
 public:
  explicit RawClient(std::uint16_t port);  // connects to 127.0.0.1:port
  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  // The grant byte, or nothing when the connection closed or nothing came within 10 s.
  std::optional<char> ReadGrant();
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
  bool ReadExactly(char* buffer, std::size_t size);
  int fd_ = -1;
};

}  // namespace quenlow::testing
