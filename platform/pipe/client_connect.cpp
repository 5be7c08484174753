#include "platform/pipe/client_connect.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <memory>
#include <string>

#include "platform/pipe/message_pipe.h"
#include "platform/pipe/pipe_limits.h"
#include "platform/tls/tls_context.h"

namespace quenlow::pipe {
namespace {

struct AddressListDeleter {
  void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};
using AddressList = std::unique_ptr<addrinfo, AddressListDeleter>;

int Resolve(const PipeAddress& address, AddressList& list, int& resolver_error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int result =
      ::getaddrinfo(address.host.c_str(), std::to_string(address.port).c_str(), &hints, &found);
  list.reset(found);
  switch (result) {
    case 0:
      return 0;
    case EAI_SYSTEM:
      if (errno != 0) return errno;
      resolver_error = result;
      return kErrorHostNotFound;
    case EAI_MEMORY:
      return ENOMEM;
    default:
      // Unknown name, no address, a name server that failed or did not answer: to the user all
      // of them say the server name cannot be found, the resolver's own words telling which.
      resolver_error = result;
      return kErrorHostNotFound;
  }
}

// A non-blocking connect bounded by kConnectLimit (and the call's deadline), so that a host that
// drops packets costs a few seconds instead of the kernel's minutes.
int ConnectOne(const addrinfo& address, const Deadline& call_deadline, UniqueFd& socket) {
  UniqueFd fd(::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                       address.ai_protocol));
  if (!fd.valid()) return errno;
  if (::connect(fd.get(), address.ai_addr, address.ai_addrlen) != 0) {
    if (errno != EINPROGRESS && errno != EINTR) return errno;
    if (const int waited =
            WaitForSocket(fd.get(), POLLOUT, StepDeadline(kConnectLimit, call_deadline));
        waited != 0) {
      return waited;
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
    if (error != 0) return error;
  }
  EnableKeepAlive(fd.get());
  socket = std::move(fd);
  return 0;
}

}  // namespace

int ReadGrantByte(int fd, const Deadline& deadline, char& grant) {
  return ReceiveExact(fd, &grant, 1, deadline);
}

namespace {

bool NeedsTls(int fd, const ClientSecurity* security) {
  return security != nullptr && (security->tls_on_loopback.load(std::memory_order_relaxed) ||
                                 !PeerAddress::OfSocket(fd).is_loopback());
}

}  // namespace

int SecureIfRequired(FramedConnection& connection, int fd, std::string_view pipe_name,
                     ClientCallContext& context) {
  context.server_fingerprint.clear();
  const ClientSecurity* security = context.security;
  if (!NeedsTls(fd, security)) return 0;
  const std::optional<PipeAddress> address = ParsePipeName(pipe_name);
  if (!address) return EINVAL;
  tls::ClientContext* tls_context = security->context ? security->context() : nullptr;
  if (tls_context == nullptr) return kErrorSecureChannel;
  const std::string server_key = address->host + ":" + std::to_string(address->port);
  if (const int error = connection.Secure(tls_context->NewConnection(server_key),
                                          StepDeadline(kHandshakeLimit, context.deadline));
      error != 0) {
    return error;
  }
  context.server_fingerprint = connection.PeerFingerprint();
  if (security->check_server) {
    if (const int refused = security->check_server(address->host, context.server_fingerprint);
        refused != 0) {
      // Its session must not be offered to whoever answers under that name next time.
      tls_context->ForgetSession(server_key);
      return refused;
    }
  }
  return 0;
}

Deadline StepDeadline(std::chrono::milliseconds step_limit, const Deadline& call_deadline) {
  return Deadline::Earlier(Deadline::After(step_limit), call_deadline);
}

int ConnectToPipe(std::string_view pipe_name, UniqueFd& socket, char& grant,
                  ClientCallContext& context) {
  context.resolver_error = 0;
  const std::optional<PipeAddress> address = ParsePipeName(pipe_name);
  if (!address) return EINVAL;
  AddressList list;
  if (const int error = Resolve(*address, list, context.resolver_error); error != 0) {
    return error;
  }
  if (context.deadline.Expired()) return ETIMEDOUT;
  int error = EHOSTUNREACH;
  UniqueFd fd;
  for (const addrinfo* candidate = list.get(); candidate != nullptr;
       candidate = candidate->ai_next) {
    error = ConnectOne(*candidate, context.deadline, fd);
    if (error == 0 || context.deadline.Expired()) break;
  }
  if (error != 0) return error;
  // Made ready before the grant: loading the client's key, or making it at first use (which
  // flushes new files), must not come out of the moment the server gives us after 'G'.
  if (NeedsTls(fd.get(), context.security) && context.security->context) {
    static_cast<void>(context.security->context());
  }
  if (const int failed =
          ReadGrantByte(fd.get(), StepDeadline(kGrantByteLimit, context.deadline), grant);
      failed != 0) {
    return failed;
  }
  socket = std::move(fd);
  return 0;
}

}  // namespace quenlow::pipe
