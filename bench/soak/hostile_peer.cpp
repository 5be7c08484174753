#include "bench/soak/hostile_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "bench/soak/soak_phonebook.h"
#include "bench/soak/well_formed_client.h"
#include "common/protocol_texts.h"
#include "platform/pipe/message_pipe.h"
#include "service/host/pipe_thread.h"

namespace quenlow::soak {
namespace {

using std::chrono::milliseconds;

// How long the service may take to let each kind of peer go: its own limit (the request read
// time-out, the drain after a reply) plus room for a loaded machine.
constexpr milliseconds kSlack{2000};
constexpr milliseconds kSilentBound =
    std::chrono::duration_cast<milliseconds>(service::kRequestReadTimeout) + kSlack;
constexpr milliseconds kPromptBound = pipe::kDisconnectDrainLimit + kSlack;
// A peer queued behind others waits for its turn; beyond this the service starves it.
constexpr milliseconds kTurnBound{60000};
constexpr milliseconds kFloodFor{4000};
// Between acts, so that the well-formed clients get the instance most of the time: a silent
// peer holds it for the service's whole read time-out.
constexpr int kMinPauseMs = 1000;
constexpr int kMaxPauseMs = 3000;
constexpr std::size_t kFloodChunk = std::size_t{1} << 20;

class Socket {
 public:
  explicit Socket(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    connected_ = fd_ >= 0 &&
                 ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  ~Socket() { Close(); }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  bool connected() const { return connected_; }
  int fd() const { return fd_; }

  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Closes with a reset rather than an orderly end, as a peer that crashed or lost its network.
  void Reset() {
    const linger abort_on_close{.l_onoff = 1, .l_linger = 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
    Close();
  }

  bool Send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent < 0 && errno == EINTR) continue;
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }

  // Waits until `deadline` for one byte, the end of the stream (or an error), or nothing.
  enum class Read { kByte, kEnded, kTimedOut };
  Read ReadByte(Clock::time_point deadline, char& byte) {
    for (;;) {
      const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return Read::kTimedOut;
      pollfd entry{.fd = fd_, .events = POLLIN, .revents = 0};
      const int ready = ::poll(&entry, 1, static_cast<int>(left));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) continue;
      const ssize_t got = ::recv(fd_, &byte, 1, 0);
      if (got == 1) return Read::kByte;
      if (got < 0 && errno == EINTR) continue;
      return Read::kEnded;
    }
  }

  // Waits for the grant, through a 'W' while others hold the instance. True once granted.
  bool AwaitGrant(Clock::time_point deadline) {
    char byte = 0;
    while (ReadByte(deadline, byte) == Read::kByte) {
      if (byte == pipe::kGrantNow) return true;
      if (byte != pipe::kGrantQueued) return false;
    }
    return false;
  }

  // Discards whatever the service sends until it ends the stream. False on a time-out.
  bool AwaitEnd(Clock::time_point deadline) {
    char byte = 0;
    for (;;) {
      switch (ReadByte(deadline, byte)) {
        case Read::kByte:
          continue;
        case Read::kEnded:
          return true;
        case Read::kTimedOut:
          return false;
      }
    }
  }

 private:
  int fd_;
  bool connected_ = false;
};

std::string Frame(std::uint32_t length, std::string_view body) {
  std::string frame;
  for (int shift = 24; shift >= 0; shift -= 8) {
    frame.push_back(static_cast<char>((length >> shift) & 0xFF));
  }
  frame.append(body);
  return frame;
}

std::string RequestFrame(std::string_view text) {
  std::string message(text);
  message.push_back('\0');
  return Frame(static_cast<std::uint32_t>(message.size()), message);
}

class Peer {
 public:
  Peer(const HostilePlan& plan, ProcessTally& tally)
      : plan_(plan), tally_(tally), random_(plan.seed) {}

  void Run() {
    while (Clock::now() < plan_.deadline) {
      const auto act = static_cast<Hostile>(
          std::uniform_int_distribution<int>(0, static_cast<int>(kHostileKinds) - 1)(random_));
      tally_.busy_with = static_cast<int>(kExchangeKinds) + static_cast<int>(act);
      tally_.busy_since = SteadySeconds();
      Perform(act);
      tally_.busy_with = -1;
      std::this_thread::sleep_for(
          milliseconds(std::uniform_int_distribution<int>(kMinPauseMs, kMaxPauseMs)(random_)));
    }
  }

 private:
  void Perform(Hostile act) {
    Socket socket(plan_.port);
    if (!socket.connected()) return;
    HostileTally& tally = tally_.hostile[static_cast<std::size_t>(act)];
    if (act == Hostile::kGarbageBeforeGrant) {
      ++tally.acts;
      std::string garbage(64, '\0');
      for (char& byte : garbage) byte = static_cast<char>(random_());
      socket.Send(garbage);
      socket.Close();
      return;
    }
    if (!socket.AwaitGrant(Clock::now() + kTurnBound)) {
      ++tally.acts;
      ++tally.not_ended_in_time;  // never granted: the service starved this peer
      return;
    }
    ++tally.acts;
    std::optional<milliseconds> bound;
    switch (act) {
      case Hostile::kSilent:
        bound = kSilentBound;
        break;
      case Hostile::kHalfFrame:
        socket.Send(Frame(200, std::string(50, 'x')));
        if (std::bernoulli_distribution(0.5)(random_)) return;  // and gone
        bound = kSilentBound;
        break;
      case Hostile::kOversize:
        socket.Send(Frame(0x7FFFFFFF, std::string(100, 'y')));
        bound = kPromptBound;
        break;
      case Hostile::kVanishMidDial: {
        socket.Send(RequestFrame(std::string(protocol::kCommandDialEntry) + '\t' +
                                 std::string(kSlowDialEntry) + "\tu\tp"));
        char byte = 0;
        socket.ReadByte(Clock::now() + kSilentBound, byte);  // the first message is on its way
        socket.Reset();
        return;
      }
      case Hostile::kFlood:
        Flood(socket, tally);
        return;
      case Hostile::kGarbageBeforeGrant:
      case Hostile::kCount:
        return;
    }
    const auto started = Clock::now();
    const bool ended = socket.AwaitEnd(started + *bound);
    Note(tally, Clock::now() - started, ended);
  }

  // A request, then bytes as fast as the service takes them, never reading the reply. The
  // service drains only for a limited time after its reply and then closes; our sends then fail.
  void Flood(Socket& socket, HostileTally& tally) {
    socket.Send(RequestFrame(std::string(protocol::kCommandStatusEntry) + "\tQuick"));
    const int big = static_cast<int>(kFloodChunk) * 4;
    ::setsockopt(socket.fd(), SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    const std::string chunk(kFloodChunk, 'z');
    const auto started = Clock::now();
    bool ended = false;
    while (Clock::now() - started < kFloodFor) {
      pollfd entry{.fd = socket.fd(), .events = POLLOUT, .revents = 0};
      if (::poll(&entry, 1, 100) <= 0) continue;
      if (::send(socket.fd(), chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 &&
          errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        ended = true;
        break;
      }
    }
    Note(tally, Clock::now() - started, ended && Clock::now() - started <= kPromptBound);
  }

  static void Note(HostileTally& tally, Clock::duration took, bool ended_in_time) {
    const double seconds = std::chrono::duration<double>(took).count();
    if (seconds > tally.max_seconds_to_end) tally.max_seconds_to_end = seconds;
    if (!ended_in_time) ++tally.not_ended_in_time;
  }

  const HostilePlan& plan_;
  ProcessTally& tally_;
  std::mt19937 random_;
};

}  // namespace

void RunHostilePeer(const HostilePlan& plan, ProcessTally& tally) {
  Peer(plan, tally).Run();
  tally.finished = true;
}

}  // namespace quenlow::soak
