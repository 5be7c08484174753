// Which source addresses the control channel serves. A connection from any other address is
// closed right after accept, before its grant byte: the channel carries the provider's user
// names and passwords in the clear and the power to drop the link, so it belongs on the LAN, never
// on the dial-up side.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pipe/peer_address.h"

namespace quenlow::pipe {

// An address and how many of its leading bits a peer must share with it: "192.168.0.0/16",
// "fd00::/8", or one address ("192.168.1.20", a /32 or /128).
class AddressRange {
 public:
  // Nothing for text that is no IPv4 or IPv6 address with an optional "/prefix length" within the
  // family's bits. An IPv4-mapped IPv6 range (::ffff:a.b.c.d/104) is the IPv4 range it maps.
  static std::optional<AddressRange> Parse(std::string_view text);

  bool Contains(const PeerAddress& peer) const;
  // As Parse reads it, bits beyond the prefix cleared: "10.0.0.0/8".
  std::string ToString() const;
  friend bool operator==(const AddressRange&, const AddressRange&) = default;

 private:
  AddressRange(const PeerAddress& base, unsigned prefix_length);
  PeerAddress base_;
  unsigned prefix_length_ = 0;
};

// Loopback, the private IPv4 ranges, IPv4 and IPv6 link-local and IPv6 unique-local addresses:
// 127.0.0.0/8, ::1, 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16, 169.254.0.0/16, fe80::/10,
// fc00::/7. What the channel serves unless the administrator says otherwise.
std::vector<AddressRange> LanRanges();
// Every IPv4 and IPv6 address.
std::vector<AddressRange> AllRanges();

// The ranges served, shared by the accepting threads and replaced as a whole when the
// administrator's settings are read again.
class PeerFilter {
 public:
  explicit PeerFilter(std::vector<AddressRange> served) : served_(std::move(served)) {}
  bool Admits(const PeerAddress& peer) const;
  void Replace(std::vector<AddressRange> served);

 private:
  mutable std::mutex mutex_;
  std::vector<AddressRange> served_;  // guarded by mutex_
};

}  // namespace quenlow::pipe
