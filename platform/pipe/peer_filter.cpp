/*
 * Decides whether a peer's address lies in one of the served ranges. Range text is parsed into a
 * base address with its host bits cleared and a prefix length, and a peer matches when its family
 * and leading bits agree. The filter scans its list under a mutex, so the list can be replaced
 * while another thread asks. An empty list admits nobody.
 */
#include "platform/pipe/peer_filter.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>

namespace quenlow::pipe {
namespace {

constexpr unsigned kIpv4Bits = 32;
constexpr unsigned kIpv6Bits = 128;
constexpr unsigned kMappedPrefixBits = 96;

unsigned FamilyBits(const PeerAddress& address) {
  return address.is_ipv4() ? kIpv4Bits : kIpv6Bits;
}

// Whether the first `bits` bits of the two addresses agree.
bool SamePrefix(const std::array<std::uint8_t, 16>& a, const std::array<std::uint8_t, 16>& b,
                unsigned bits) {
  const unsigned whole = bits / 8;
  if (!std::equal(a.begin(), a.begin() + whole, b.begin())) return false;
  const unsigned rest = bits % 8;
  // Also keeps a 128-bit prefix from reading a[16], past the end.
  if (rest == 0) return true;
  const auto mask = static_cast<std::uint8_t>(0xFF << (8 - rest));
  return (a[whole] & mask) == (b[whole] & mask);
}

PeerAddress Masked(const PeerAddress& address, unsigned bits) {
  std::array<std::uint8_t, 16> bytes = address.bytes();
  const unsigned size = address.is_ipv4() ? 4 : 16;
  for (unsigned i = 0; i < size; ++i) {
    // The comparison keeps the unsigned subtraction from wrapping. A 12-bit prefix keeps 8, 4, 0
    // and 0 bits, giving masks 0xFF, 0xF0, 0 and 0.
    const unsigned kept = bits > i * 8 ? std::min(bits - i * 8, 8U) : 0;
    bytes[i] &= static_cast<std::uint8_t>(0xFF00 >> kept);
  }
  if (address.is_ipv4()) {
    return PeerAddress::Ipv4((std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
                             (std::uint32_t{bytes[2]} << 8) | bytes[3]);
  }
  return PeerAddress::Ipv6(bytes);
}

}  // namespace

AddressRange::AddressRange(const PeerAddress& base, unsigned prefix_length)
    : base_(Masked(base, prefix_length)), prefix_length_(prefix_length) {}

std::optional<AddressRange> AddressRange::Parse(std::string_view text) {
  const std::size_t slash = text.find('/');
  const std::string_view address_text = text.substr(0, slash);
  const std::optional<PeerAddress> address = PeerAddress::Parse(address_text);
  if (!address) return std::nullopt;
  // Written as IPv6 but kept as IPv4 (PeerAddress::Ipv6): an IPv4-mapped address.
  const bool mapped = address->is_ipv4() && address_text.find(':') != std::string_view::npos;
  // Without a slash the range is the single address.
  unsigned bits = mapped ? kIpv6Bits : FamilyBits(*address);
  if (slash != std::string_view::npos) {
    const std::string_view digits = text.substr(slash + 1);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), bits);
    // The number must fill the rest of the text: "/", "/8x" and "/-1" all fail.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
      return std::nullopt;
    }
    if (bits > (mapped ? kIpv6Bits : FamilyBits(*address))) return std::nullopt;
  }
  if (mapped) {
    // ::ffff:a.b.c.d is kept as the IPv4 address it carries; its prefix counts the same way.
    if (bits < kMappedPrefixBits) return std::nullopt;
    bits -= kMappedPrefixBits;
  }
  return AddressRange(*address, bits);
}

bool AddressRange::Contains(const PeerAddress& peer) const {
  // An unknown peer is not IPv4 either, so without the first test it would match ::/0.
  if (!peer.known() || peer.is_ipv4() != base_.is_ipv4()) return false;
  return SamePrefix(peer.bytes(), base_.bytes(), prefix_length_);
}

std::string AddressRange::ToString() const {
  return base_.ToString() + "/" + std::to_string(prefix_length_);
}

std::vector<AddressRange> LanRanges() {
  std::vector<AddressRange> ranges;
  for (const char* text : {"127.0.0.0/8", "::1/128", "10.0.0.0/8", "172.16.0.0/12",
                           "192.168.0.0/16", "169.254.0.0/16", "fe80::/10", "fc00::/7"}) {
    // The result is dereferenced unchecked, so every literal here must parse.
    ranges.push_back(*AddressRange::Parse(text));
  }
  return ranges;
}

std::vector<AddressRange> AllRanges() {
  // Both are needed, as a zero-length prefix still matches only its own family.
  return {*AddressRange::Parse("0.0.0.0/0"), *AddressRange::Parse("::/0")};
}

bool PeerFilter::Admits(const PeerAddress& peer) const {
  const std::lock_guard lock(mutex_);
  return std::any_of(served_.begin(), served_.end(),
                     [&](const AddressRange& range) { return range.Contains(peer); });
}

void PeerFilter::Replace(std::vector<AddressRange> served) {
  const std::lock_guard lock(mutex_);
  served_ = std::move(served);
}

}  // namespace quenlow::pipe
