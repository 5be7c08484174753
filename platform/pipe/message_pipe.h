// The control channel's message pipe, carried over TCP.
//
// A pipe name "\\HOST\pipe\NAME" names TCP port 4932 (or $QUENLOW_PORT) on HOST; "." is this
// machine. Right after accepting, the server sends one grant byte: 'G' the single instance is
// this client's now, 'W' queued behind another exchange ('G' follows in turn), 'B' the queue of
// 64 waiting clients is full (the server then closes). After 'G' every message either way is a
// frame: a 4-byte big-endian length, then the message bytes (text and NUL).
//
// Right after 'G' the client may start a TLS 1.3 handshake instead of sending its first frame;
// every frame then travels inside the session. The server tells the two apart by the first byte
// (a handshake record starts with 0x16, which no frame of at most 256 bytes does) and serves
// plain frames to loopback peers only. Each side decides from the address alone.
//
// Errors are errno values: EMSGSIZE a message longer than the reader's buffer, EBUSY the instance
// is taken (no-wait open), ETIMEDOUT a wait ran out, EINVAL a malformed pipe name, EPROTO a grant
// byte other than 'G', 'W' or 'B', ECONNRESET the peer closed or vanished, ECONNABORTED the pipe
// was already closed on this side, others as the kernel gives them; and one that is no errno,
// kErrorHostNotFound, for a server name the resolver does not know.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/deadline.h"
#include "common/error.h"
#include "common/unique_fd.h"
#include "platform/pipe/peer_address.h"
#include "platform/pipe/peer_filter.h"

namespace quenlow::tls {
class ServerContext;
class ClientContext;
}  // namespace quenlow::tls

namespace quenlow::pipe {

inline constexpr std::uint16_t kDefaultPort = 4932;
inline constexpr std::size_t kMaxWaitingClients = 64;
// Of those, how many one address may hold (OpenSSH's PerSourceMaxStartups is the model): one
// desktop polls with one connection at a time, so this is far above honest use. Loopback peers
// are not held to it (ListenOptions::share_applies_to_loopback).
inline constexpr std::size_t kMaxWaitingPerSource = 8;
inline constexpr char kGrantNow = 'G';
inline constexpr char kGrantQueued = 'W';
inline constexpr char kGrantRefused = 'B';

// The port of $QUENLOW_PORT, or 4932 when it is unset or empty. kInvalidPort for a value that is
// no number from 1 to 65535; 0 too for a client, while a service takes it as "any free port".
enum class PortUse { kService, kClient };
Result<std::uint16_t> ConfiguredPort(PortUse use);

struct PipeAddress {
  std::string host;  // "." becomes "localhost"
  std::uint16_t port = kDefaultPort;
};
// Parses "\\HOST\pipe\NAME" ("pipe" in any letter case). Returns nothing for a malformed name,
// and when QUENLOW_PORT names no port.
std::optional<PipeAddress> ParsePipeName(std::string_view pipe_name);

// ---- server side -------------------------------------------------------------------------

// One granted client: the single instance, held until Disconnect or destruction.
class PipeInstance {
 public:
  virtual ~PipeInstance() = default;
  // Reads one message of at most `capacity` bytes. 0 and the bytes, or EMSGSIZE (longer
  // message), ETIMEDOUT (no complete message within `timeout`; for the first read, also nothing
  // at all within ListenOptions::first_byte_limit), ECONNRESET/EPIPE (peer gone).
  virtual int ReadMessage(std::size_t capacity, std::chrono::milliseconds timeout,
                          std::string& message) = 0;
  // Writes one message; safe to call from several threads (one frame at a time). Fails rather
  // than blocks for long when the peer stops reading or has gone.
  virtual int WriteMessage(std::string_view message) = 0;
  // Ends the exchange gracefully: what was written reaches the client before the close.
  virtual void Disconnect() = 0;
  // Where the client connects from.
  virtual const PeerAddress& Peer() const = 0;
};

class PipeServer {
 public:
  virtual ~PipeServer() = default;
  // Blocks until the next client holds the instance (it has been sent 'G'), or until Stop().
  // Returns nullptr once stopped. Queued clients that have gone are skipped.
  virtual std::unique_ptr<PipeInstance> WaitForClient() = 0;
  // Wakes WaitForClient and makes it return nullptr; closes the listening sockets and every
  // queued client. An instance already handed out stays usable until its Disconnect.
  virtual void Stop() = 0;
};

// Listens on all addresses (IPv6 and IPv4) on `port`. 0 and the server, or the errno
// (EADDRINUSE and the like). Every peer is served.
int ListenPipe(std::uint16_t port, std::unique_ptr<PipeServer>& server);

// How long a write may make no progress before it fails: a peer that stops reading must not hold
// a writer (the listener, the dial notifications) for long.
inline constexpr std::chrono::milliseconds kWriteStallLimit{5000};
// How long a granted client may take to send the first byte of its request (or of its TLS
// handshake): clients send at once after 'G', so a client silent this long is let go before the
// request's own limit, and silent peers that keep reconnecting cost the queue little. A client
// that has begun to send keeps the request's whole limit.
inline constexpr std::chrono::milliseconds kFirstByteLimit{3000};
// How long Disconnect waits for the client to close after the last reply before closing anyway.
inline constexpr std::chrono::milliseconds kDisconnectDrainLimit{1000};

// Why a granted client was closed before its request was read.
enum class ChannelRefusal {
  kPlainFromNetwork,   // a plain frame from a peer that is not on loopback
  kHandshakeStalled,   // the TLS handshake had not ended within the request's limit
  kHandshakeFailed,    // the handshake broke: garbage, a cut connection, a protocol we refuse
  kClientNotApproved,  // the client's certificate is not on the approved list
};

// The server's knobs; the defaults are what the service uses. Tests shorten them.
struct ListenOptions {
  std::uint16_t port = kDefaultPort;  // 0: any free port (see `bound_port`)
  // The local addresses to listen on, each on `port`; empty: every address.
  std::vector<PeerAddress> listen_addresses = {};
  // Which peers are served; null serves everyone. A refused peer is closed right after accept,
  // before any grant byte: it takes no place in the queue and no thread beyond the accepting
  // one's moment. `on_peer_refused` hears of each (on the accepting thread, which holds the
  // grant's lock then: it must not block).
  std::shared_ptr<const PeerFilter> peer_filter = nullptr;
  std::function<void(const PeerAddress& peer)> on_peer_refused = nullptr;
  std::size_t max_waiting_clients = kMaxWaitingClients;
  std::size_t max_waiting_per_source = kMaxWaitingPerSource;
  // Local programs (every Cockpit user's, every local quenlowctl) mostly share one loopback
  // address, so the share does not bind loopback peers unless this is set (tests set it to try
  // the share from loopback addresses). Either way a full queue makes room for a newcomer from
  // another address by turning away the newest client of the address that holds most.
  bool share_applies_to_loopback = false;
  std::chrono::milliseconds write_stall_limit = kWriteStallLimit;
  std::chrono::milliseconds first_byte_limit = kFirstByteLimit;
  std::chrono::milliseconds disconnect_drain_limit = kDisconnectDrainLimit;
  // Called once each new connection has been answered: on the server's own thread with 'W' or
  // 'B' as sent, or 0 when it waits silently for WaitForClient's 'G'; on WaitForClient's thread
  // with 'G' when the listener, already waiting with nobody queued, took it straight away. Lets
  // tests know a client is queued; must not block.
  std::function<void(char answer)> on_admitted = nullptr;
  // Called on WaitForClient's thread whenever it starts to wait for a connection itself (the
  // instance free, nobody queued): a client that connects from then on is granted by it directly
  // ('G' above). Lets tests know; must not block.
  std::function<void()> on_listener_waiting = nullptr;
  // The secure channel. Null: every client speaks plain frames, from anywhere (tests of the
  // bare pipe). Set: a client may start TLS after 'G', and one that is not on loopback must.
  std::shared_ptr<const tls::ServerContext> tls = nullptr;
  // Called on the thread reading the request when a client is closed for one of the reasons
  // above; `fingerprint` is the client certificate's where one is known. Must not block.
  std::function<void(const PeerAddress& peer, ChannelRefusal why, const std::string& fingerprint)>
      on_channel_refused = nullptr;
};
// As above; `bound_port`, when given, receives the port actually listened on.
int ListenPipe(const ListenOptions& options, std::unique_ptr<PipeServer>& server,
               std::uint16_t* bound_port = nullptr);
// Serving on listening sockets handed over ready-made (systemd's socket activation) instead of
// `port` and `listen_addresses`; none: as above. The server owns them from the call on, also when
// it fails; it never shuts them down, so that systemd can pass them again to the next start.
int ListenPipe(const ListenOptions& options, std::vector<UniqueFd> passed_sockets,
               std::unique_ptr<PipeServer>& server, std::uint16_t* bound_port = nullptr);

// ---- client side -------------------------------------------------------------------------

// The server name did not resolve: no such name, no address for it, or no answer from the name
// server. Not an errno but the number Windows gives an unknown host, far above every errno, so
// that the client's "Win32 Error (%d)" texts keep one number per fact.
inline constexpr int kErrorHostNotFound = 11001;

// The secure channel's failures, also far above every errno, with the numbers Windows gives the
// same facts. The handshake failed (garbage, a protocol or version refused):
inline constexpr int kErrorSecureChannel = 12157;
// The server's certificate is not the one pinned for its name (a changed identity, or none
// pinned yet): no request was sent.
inline constexpr int kErrorServerIdentityUnknown = 12045;
inline constexpr int kErrorServerIdentityChanged = 12038;
// The server serves approved clients only, and this client's certificate is not approved.
inline constexpr int kErrorClientNotApproved = 12044;

// How long a transaction waits for the instance when another exchange holds it.
struct WaitRule {
  std::optional<std::chrono::milliseconds> limit;  // nothing: wait as long as the server lives
  static WaitRule Default() { return {std::chrono::milliseconds(1000)}; }
  static WaitRule Forever() { return {std::nullopt}; }
};

// How a client protects its exchanges. TLS is used for every server that is not on loopback,
// and on loopback too when `tls_on_loopback` is set; nothing the server says changes that.
struct ClientSecurity {
  // The client's TLS context, asked for only when a call needs TLS (so that a client that only
  // talks to loopback never makes a key pair); null when it cannot be had, and the call fails
  // with kErrorSecureChannel. What it gives must outlive the calls that use it.
  std::function<tls::ClientContext*()> context;
  // May change between calls on another thread (QuenlowC's server dialog).
  std::atomic<bool> tls_on_loopback{false};
  // Decides about the server's identity before anything is sent: `server_name` as the pipe name
  // gives it, `fingerprint` its certificate's. 0 to go on, or the error the call fails with
  // (kErrorServerIdentityUnknown, kErrorServerIdentityChanged). Null accepts every server.
  std::function<int(const std::string& server_name, const std::string& fingerprint)> check_server;
};

// What one client call may take as a whole, and what it reports beyond its error number.
struct ClientCallContext {
  // Connecting, the wait for the instance, writing the request and reading the reply all end by
  // this moment (ETIMEDOUT), each within its own shorter limit too. Name resolution keeps the
  // resolver's own limits (resolv.conf); the deadline is checked as soon as it answers.
  Deadline deadline = Deadline::Never();
  // Set when the call fails with kErrorHostNotFound: the resolver's code (EAI_*, for
  // gai_strerror); 0 otherwise.
  int resolver_error = 0;
  // The secure channel; null: plain frames whatever the address (tests of the bare pipe).
  const ClientSecurity* security = nullptr;
  // After a TLS handshake: the server's certificate fingerprint, also when the check refused it.
  std::string server_fingerprint;
};

// One whole transaction: open, write `request`, read one reply of at most `reply_capacity`
// bytes, close. 0 and the reply bytes (text and NUL as sent), or the error. Connecting to a host
// that does not answer gives up after a few seconds; a server that stops answering after the
// grant is detected (ETIMEDOUT or ECONNRESET), never waited on forever.
int CallNamedPipe(std::string_view pipe_name, std::string_view request, std::size_t reply_capacity,
                  WaitRule wait, std::string& reply, ClientCallContext& context);
// The same without an overall deadline.
int CallNamedPipe(std::string_view pipe_name, std::string_view request, std::size_t reply_capacity,
                  WaitRule wait, std::string& reply);

// An open exchange that stays connected (the dial exchange).
class ClientPipe {
 public:
  virtual ~ClientPipe() = default;
  virtual int WriteMessage(std::string_view message) = 0;
  // Waits for the next message until `deadline` (ETIMEDOUT); EMSGSIZE when it is longer than
  // `capacity`, ECONNRESET when the server closed or vanished (keep-alive detects that). After a
  // failure the connection is unusable: every later read fails the same way.
  virtual int ReadMessage(std::size_t capacity, const Deadline& deadline, std::string& message) = 0;
  // Waits without a limit of its own.
  int ReadMessage(std::size_t capacity, std::string& message) {
    return ReadMessage(capacity, Deadline::Never(), message);
  }
  // Unblocks a ReadMessage in progress on another thread and closes the connection.
  virtual void Close() = 0;
};

// Opens without waiting: anything but 'G' at once gives EBUSY. Connecting and the grant end by
// the context's deadline at the latest.
int OpenPipeNoWait(std::string_view pipe_name, std::unique_ptr<ClientPipe>& pipe,
                   ClientCallContext& context);
int OpenPipeNoWait(std::string_view pipe_name, std::unique_ptr<ClientPipe>& pipe);

}  // namespace quenlow::pipe
