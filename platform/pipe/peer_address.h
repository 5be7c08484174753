// The address a connection came from, without its port: what the grant queue shares out and
// what a person reads in a record. IPv4 peers reaching an IPv6 socket (::ffff:a.b.c.d) are kept
// as the IPv4 address they are.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quenlow::pipe {

class PeerAddress {
 public:
  PeerAddress() = default;
  // From what accept or getpeername filled in; anything but IPv4 and IPv6 is "unknown".
  static PeerAddress From(const sockaddr_storage& address, socklen_t length);
  static PeerAddress Ipv4(std::uint32_t host_order);
  static PeerAddress Ipv6(const std::array<std::uint8_t, 16>& bytes);
  // "192.168.1.20" or "fd00::5" (an IPv4-mapped IPv6 address becomes the IPv4 one); nothing for
  // any other text.
  static std::optional<PeerAddress> Parse(std::string_view text);
  // The peer of a connected socket.
  static PeerAddress OfSocket(int fd);

  bool known() const { return family_ != 0; }
  bool is_ipv4() const { return family_ == AF_INET; }
  // 127.0.0.0/8 or ::1: a peer on this machine.
  bool is_loopback() const;
  // Network byte order: 4 bytes for IPv4, 16 for IPv6.
  const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }
  // "192.168.1.20", "fd00::5", or "(不明)" for an unknown one.
  std::string ToString() const;

  friend bool operator==(const PeerAddress&, const PeerAddress&) = default;

 private:
  int family_ = 0;
  std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace quenlow::pipe
