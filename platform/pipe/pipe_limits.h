// The time limits of the pipe's client side and the keep-alive settings of both sides.
#pragma once

#include <chrono>

namespace quenlow::pipe {

// A connect to a host that does not answer gives up after this, per address tried.
inline constexpr std::chrono::milliseconds kConnectLimit{3000};
// The server sends its grant byte right after accepting; silence this long means it is stuck.
inline constexpr std::chrono::milliseconds kGrantByteLimit{5000};
// A TLS handshake, from the client's first byte to the server's identity checked.
inline constexpr std::chrono::milliseconds kHandshakeLimit{5000};
// A transaction's reply may legitimately take a few seconds (a hang-up waits for the line), so
// the bound is generous; it only catches a server that stopped answering.
inline constexpr std::chrono::milliseconds kReplyLimit{30000};

// Keep-alive: first probe after 10 s idle, then every 5 s, gone after 3 unanswered probes.
inline constexpr int kKeepAliveIdleSeconds = 10;
inline constexpr int kKeepAliveIntervalSeconds = 5;
inline constexpr int kKeepAliveProbes = 3;
// Unacknowledged data gets the same bound, so a vanished peer is noticed while writing too.
inline constexpr std::chrono::milliseconds kUnacknowledgedLimit{
    std::chrono::seconds(kKeepAliveIdleSeconds + kKeepAliveIntervalSeconds * kKeepAliveProbes)};

}  // namespace quenlow::pipe
