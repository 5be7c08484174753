#include "bench/soak/hostile_peer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <exception>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "bench/soak/soak_phonebook.h"
#include "bench/soak/well_formed_client.h"
#include "common/protocol_texts.h"
#include "platform/pipe/message_pipe.h"
#include "service/host/pipe_thread.h"
#include "tests/support/raw_client.h"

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
  return testing::RawFrame(message);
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
    std::optional<testing::RawClient> connection;
    try {
      connection.emplace(plan_.port);
    } catch (const std::exception&) {
      return;  // the service takes no connection now: no act
    }
    testing::RawClient& socket = *connection;
    HostileTally& tally = tally_.hostile[static_cast<std::size_t>(act)];
    if (act == Hostile::kGarbageBeforeGrant) {
      ++tally.acts;
      std::string garbage(64, '\0');
      for (char& byte : garbage) byte = static_cast<char>(random_());
      socket.TrySend(garbage);
      socket.Close();
      return;
    }
    if (!socket.AwaitInstance(kTurnBound)) {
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
        socket.TrySend(Frame(200, std::string(50, 'x')));
        if (std::bernoulli_distribution(0.5)(random_)) return;  // and gone
        bound = kSilentBound;
        break;
      case Hostile::kOversize:
        socket.TrySend(Frame(0x7FFFFFFF, std::string(100, 'y')));
        bound = kPromptBound;
        break;
      case Hostile::kVanishMidDial: {
        socket.TrySend(RequestFrame(std::string(protocol::kCommandDialEntry) + '\t' +
                                    std::string(kSlowDialEntry) + "\tu\tp"));
        socket.Read(1, kSilentBound);  // the first message is on its way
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
    const bool ended = socket.WaitForEndOfStream(*bound);
    Note(tally, Clock::now() - started, ended);
  }

  // A request, then bytes as fast as the service takes them, never reading the reply. The
  // service drains only for a limited time after its reply and then closes; our sends then fail.
  void Flood(testing::RawClient& socket, HostileTally& tally) {
    socket.TrySend(RequestFrame(std::string(protocol::kCommandStatusEntry) + "\tQuick"));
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
