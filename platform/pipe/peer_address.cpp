/*
 * Reduces IPv4 and IPv6 addresses, from the kernel or from text, to one comparable value: a family
 * and 16 bytes. From and Parse both build through Ipv4 or Ipv6, and Ipv6 hands mapped addresses on
 * to Ipv4, so one peer compares equal however it was reached. A socket address that cannot be read
 * becomes the unknown address, while unreadable text gives nothing.
 */
#include "platform/pipe/peer_address.h"

#include <arpa/inet.h>

#include <cstring>

namespace quenlow::pipe {

// 0xC0A80114 becomes 192, 168, 1, 20. Bytes 4 to 15 stay zero, which equality needs because it
// compares all 16.
PeerAddress PeerAddress::Ipv4(std::uint32_t host_order) {
  PeerAddress peer;
  peer.family_ = AF_INET;
  peer.bytes_[0] = static_cast<std::uint8_t>(host_order >> 24);
  peer.bytes_[1] = static_cast<std::uint8_t>(host_order >> 16);
  peer.bytes_[2] = static_cast<std::uint8_t>(host_order >> 8);
  peer.bytes_[3] = static_cast<std::uint8_t>(host_order);
  return peer;
}

bool PeerAddress::is_loopback() const {
  static constexpr std::array<std::uint8_t, 16> kIpv6Loopback = {0, 0, 0, 0, 0, 0, 0, 0,
                                                                 0, 0, 0, 0, 0, 0, 0, 1};
  if (family_ == AF_INET) return bytes_[0] == 127;
  return family_ == AF_INET6 && bytes_ == kIpv6Loopback;
}

PeerAddress PeerAddress::Ipv6(const std::array<std::uint8_t, 16>& bytes) {
  static constexpr std::uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (std::memcmp(bytes.data(), kMappedPrefix, sizeof kMappedPrefix) == 0) {
    return Ipv4((std::uint32_t{bytes[12]} << 24) | (std::uint32_t{bytes[13]} << 16) |
                (std::uint32_t{bytes[14]} << 8) | bytes[15]);
  }
  PeerAddress peer;
  peer.family_ = AF_INET6;
  peer.bytes_ = bytes;
  return peer;
}

PeerAddress PeerAddress::From(const sockaddr_storage& address, socklen_t length) {
  // The length is checked first, so a truncated address ends up unknown instead of being read from
  // unfilled bytes.
  if (address.ss_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
    sockaddr_in ipv4{};
    std::memcpy(&ipv4, &address, sizeof ipv4);
    return Ipv4(ntohl(ipv4.sin_addr.s_addr));
  }
  if (address.ss_family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
    sockaddr_in6 ipv6{};
    std::memcpy(&ipv6, &address, sizeof ipv6);
    std::array<std::uint8_t, 16> bytes{};
    std::memcpy(bytes.data(), &ipv6.sin6_addr, bytes.size());
    return Ipv6(bytes);
  }
  return {};
}

std::optional<PeerAddress> PeerAddress::Parse(std::string_view text) {
  // inet_pton needs a terminating NUL, which a string_view does not promise.
  const std::string terminated(text);
  in_addr ipv4{};
  if (::inet_pton(AF_INET, terminated.c_str(), &ipv4) == 1) return Ipv4(ntohl(ipv4.s_addr));
  std::array<std::uint8_t, 16> ipv6{};
  if (::inet_pton(AF_INET6, terminated.c_str(), ipv6.data()) == 1) return Ipv6(ipv6);
  return std::nullopt;
}

PeerAddress PeerAddress::OfSocket(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return {};
  return From(address, length);
}

std::string PeerAddress::ToString() const {
  if (!known()) return "(不明)";
  // INET6_ADDRSTRLEN counts the NUL and is large enough for IPv4 text too.
  char text[INET6_ADDRSTRLEN] = {};
  if (::inet_ntop(family_, bytes_.data(), text, sizeof text) == nullptr) return "(不明)";
  return text;
}

}  // namespace quenlow::pipe
