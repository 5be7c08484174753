// The server's first read after the grant, on arbitrary bytes from the peer: the choice between a
// plain frame and a TLS handshake, the handshake itself on garbage, and the loopback rule. The
// first input byte says whether the peer is on loopback (odd) or on the network; the rest is what
// the peer sends before it closes. Checked: a plain frame from the network is refused (EACCES)
// and reported once; a first byte of 0x16 always goes to the handshake, which on anything but a
// real client ends in a failure that is reported once; a plain frame from loopback reads as the
// wire format says; nothing at all is an exchange that never began, reported to nobody.
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "common/unique_fd.h"
#include "fuzz/fuzz_check.h"
#include "platform/pipe/instance_grant.h"
#include "platform/pipe/message_pipe.h"
#include "platform/pipe/server_instance.h"
#include "platform/tls/identity.h"
#include "platform/tls/tls_context.h"

using quenlow::UniqueFd;
namespace qpipe = quenlow::pipe;
namespace tls = quenlow::tls;

namespace {

constexpr std::size_t kRequestCapacity = 256;

std::shared_ptr<const tls::ServerContext> ServerContext() {
  static const std::shared_ptr<const tls::ServerContext> context = [] {
    char folder[] = "/tmp/quenlow-fuzz-XXXXXX";
    FUZZ_CHECK(::mkdtemp(folder) != nullptr, "a folder for the server's identity");
    const std::string base(folder);
    auto identity = tls::Identity::LoadOrCreate(base + "/key.pem", base + "/cert.pem", "fuzz");
    FUZZ_CHECK(identity.ok(), "the server's identity");
    auto made = tls::ServerContext::Create(*identity);
    FUZZ_CHECK(made.ok(), "the server's context");
    return std::shared_ptr<const tls::ServerContext>(std::move(*made));
  }();
  return context;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool loopback = (data[0] & 1) != 0;
  const std::string_view sent(reinterpret_cast<const char*>(data + 1), size - 1);

  int ends[2] = {-1, -1};
  FUZZ_CHECK(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) == 0,
             "a socket pair");
  UniqueFd peer(ends[1]);
  std::size_t queued = 0;
  while (queued < sent.size()) {
    const ssize_t n = ::send(peer.get(), sent.data() + queued, sent.size() - queued, MSG_DONTWAIT);
    if (n <= 0) break;
    queued += static_cast<std::size_t>(n);
  }
  // What did not fit the socket's buffer is dropped, as a peer that closed early drops it.
  const std::string_view delivered = sent.substr(0, queued);
  peer.Reset();

  int refusals = 0;
  qpipe::ChannelRefusal last_refusal{};
  qpipe::ListenOptions options;
  options.tls = ServerContext();
  options.disconnect_drain_limit = std::chrono::milliseconds(0);
  options.on_channel_refused = [&](const qpipe::PeerAddress&, qpipe::ChannelRefusal why,
                                   const std::string&) {
    ++refusals;
    last_refusal = why;
  };
  auto grant = std::make_shared<qpipe::InstanceGrant>(
      qpipe::QueueLimits{.max_waiting_clients = 1, .max_waiting_per_source = 1});
  qpipe::AdmittedClient client{.socket = UniqueFd(ends[0]),
                               .peer = loopback ? qpipe::PeerAddress::Ipv4(0x7F000001)
                                                : qpipe::PeerAddress::Ipv4(0x0A000002)};
  qpipe::ServerInstance instance(std::move(client), grant, options);
  std::string message;
  const int error = instance.ReadMessage(kRequestCapacity, std::chrono::seconds(5), message);

  if (delivered.empty()) {
    FUZZ_CHECK(error == ECONNRESET && refusals == 0, "nothing sent is no refusal");
  } else if (static_cast<unsigned char>(delivered[0]) == 0x16) {
    FUZZ_CHECK(error != 0 && error != ETIMEDOUT, "garbage never passes for a handshake");
    FUZZ_CHECK(refusals == 1, "a failed handshake is reported once");
    FUZZ_CHECK(last_refusal == qpipe::ChannelRefusal::kHandshakeFailed,
               "a closed peer's handshake failed rather than stalled");
  } else if (!loopback) {
    FUZZ_CHECK(error == EACCES && message.empty(), "a plain frame from the network is refused");
    FUZZ_CHECK(refusals == 1 && last_refusal == qpipe::ChannelRefusal::kPlainFromNetwork,
               "the refusal is reported once");
  } else {
    FUZZ_CHECK(refusals == 0, "a plain frame from loopback is no refusal");
    if (error == 0) {
      FUZZ_CHECK(
          delivered.size() >= 4 + message.size() && delivered.substr(4, message.size()) == message,
          "the frame's bytes as sent");
    } else {
      FUZZ_CHECK(error == ECONNRESET || error == EMSGSIZE, "a short or long frame");
    }
  }
  instance.Disconnect();
  return 0;
}
