#include "bench/soak/well_formed_client.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <optional>
#include <random>
#include <thread>

#include "bench/soak/soak_transactions.h"
#include "common/codepage.h"
#include "common/protocol_texts.h"

namespace quenlow::soak {
namespace {

// How often each exchange is chosen. A hang-up of a remembered connection pauses the service
// for 3 s, so it is rare; abort is how these clients usually end a connection.
struct Weighted {
  Exchange exchange;
  int weight;
};
constexpr Weighted kMix[] = {
    {.exchange = Exchange::kStatus, .weight = 35}, {.exchange = Exchange::kEntryList, .weight = 20},
    {.exchange = Exchange::kAbort, .weight = 15},  {.exchange = Exchange::kHangUp, .weight = 2},
    {.exchange = Exchange::kDial, .weight = 28},
};
// After a connected dial the client usually ends the connection at once, as a user who only
// wanted to check the line would.
constexpr double kAbortAfterConnectedDial = 0.7;
// A dial that finds the instance taken is tried again after a moment, as a user would press
// Connect again; every such try is counted as busy.
constexpr int kDialTries = 20;
constexpr int kMaxRetryPauseMs = 50;
// The pause between exchanges, so that the instance is sometimes free for a no-wait dial open.
constexpr int kMaxThinkMs = 30;

class Client {
 public:
  Client(const ClientPlan& plan, ProcessTally& tally)
      : plan_(plan), expected_(*plan.expected), tally_(tally), random_(plan.seed) {}

  void Run() {
    while (Clock::now() < plan_.deadline) {
      const Exchange next = PickExchange();
      Perform(next);
      if (next == Exchange::kDial && last_dial_connected_ &&
          std::bernoulli_distribution(kAbortAfterConnectedDial)(random_)) {
        Perform(Exchange::kAbort);
      }
      Pause(kMaxThinkMs);
    }
  }

 private:
  Exchange PickExchange() {
    int total = 0;
    for (const Weighted& choice : kMix) total += choice.weight;
    int roll = std::uniform_int_distribution<int>(0, total - 1)(random_);
    for (const Weighted& choice : kMix) {
      if (roll < choice.weight) return choice.exchange;
      roll -= choice.weight;
    }
    return Exchange::kStatus;
  }

  void Pause(int max_ms) {
    std::this_thread::sleep_for(
        std::chrono::milliseconds(std::uniform_int_distribution<int>(1, max_ms)(random_)));
  }

  const SoakEntry& PickEntry() {
    return kSoakEntries[std::uniform_int_distribution<std::size_t>(
        0, std::size(kSoakEntries) - 1)(random_)];
  }

  void Perform(Exchange exchange) {
    ExchangeTally& tally = tally_.exchanges[static_cast<std::size_t>(exchange)];
    const double started = SteadySeconds();
    tally_.busy_with = static_cast<int>(exchange);
    tally_.busy_since = started;
    std::optional<Failure> failure = Run(exchange);
    tally_.busy_with = -1;
    if (failure == std::nullopt && busy_) {
      busy_ = false;
      return;  // the instance was taken: not an exchange, counted on its own
    }
    const double seconds = SteadySeconds() - started;
    RecordExchange(tally, seconds);
    if (!failure && seconds * 1000 > static_cast<double>(plan_.exchange_bound.count())) {
      failure = Failure::kSlow;
    }
    if (failure) {
      ++tally.failures[static_cast<std::size_t>(*failure)];
    } else {
      ++tally.answered;
    }
  }

  // Nothing when the exchange was answered as it must be (or found the instance busy).
  std::optional<Failure> Run(Exchange exchange) {
    last_dial_connected_ = false;
    std::string reply;
    switch (exchange) {
      case Exchange::kStatus: {
        const std::string entry = codepage::Utf8ToCp932(PickEntry().name);
        if (Failed(Transact(plan_.pipe_name,
                            std::string(protocol::kCommandStatusEntry) + '\t' + entry,
                            kStatusReplyBytes, reply))) {
          return Failure::kTransport;
        }
        const auto& allowed = expected_.status_replies;
        return std::find(allowed.begin(), allowed.end(), reply) != allowed.end()
                   ? std::nullopt
                   : std::optional(Failure::kUnexpectedReply);
      }
      case Exchange::kEntryList:
        if (Failed(Transact(plan_.pipe_name, protocol::kCommandQueryEntry, kEntryListReplyBytes,
                            reply))) {
          return Failure::kTransport;
        }
        return Expect(reply, expected_.entry_list_reply);
      case Exchange::kAbort:
        if (Failed(Transact(plan_.pipe_name, protocol::kCommandAbortEntry, kStatusReplyBytes,
                            reply))) {
          return Failure::kTransport;
        }
        return Expect(reply, protocol::kReplyAborted.cp932);
      case Exchange::kHangUp:
        if (Failed(Transact(plan_.pipe_name, protocol::kCommandHungupEntry, kStatusReplyBytes,
                            reply))) {
          return Failure::kTransport;
        }
        return Expect(reply, protocol::kReplyHungUp.cp932);
      case Exchange::kDial:
        return RunDial();
      case Exchange::kCount:
        break;
    }
    return Failure::kUnexpectedReply;
  }

  std::optional<Failure> RunDial() {
    const SoakEntry& entry = PickEntry();
    DialResult result;
    for (int tries = 0; tries < kDialTries; ++tries) {
      result = Dial(plan_.pipe_name, codepage::Utf8ToCp932(entry.name),
                    codepage::Utf8ToCp932(entry.user), codepage::Utf8ToCp932(entry.password));
      if (result.open_error != EBUSY) break;
      ++tally_.busy;
      Pause(kMaxRetryPauseMs);
    }
    if (result.open_error == EBUSY) {
      busy_ = true;
      return std::nullopt;
    }
    if (Failed(result.open_error)) return Failure::kTransport;
    if (result.stream_error != 0 || result.outcome == DialStreamMessage::kNotification) {
      Failed(result.stream_error);
      return Failure::kStreamBroken;
    }
    const bool connected = result.outcome == DialStreamMessage::kFinalConnected;
    if (!connected && entry.connects && result.messages.size() == 2 &&
        result.messages.front() == expected_.line_in_use) {
      ++tally_.dials_line_in_use;  // its line is still up from an earlier dial
      last_dial_connected_ = false;
      return std::nullopt;
    }
    // A final reply is always preceded by at least one state or error message.
    if (connected != entry.connects || result.messages.size() < 2) return Failure::kWrongOutcome;
    ++(connected ? tally_.dials_connected : tally_.dials_failed);
    last_dial_connected_ = connected;
    return std::nullopt;
  }

  static std::optional<Failure> Expect(const std::string& reply, std::string_view wanted) {
    return reply == wanted ? std::nullopt : std::optional(Failure::kUnexpectedReply);
  }

  // Keeps the first transport error for the report.
  bool Failed(int error) {
    if (error != 0 && tally_.first_transport_error == 0) tally_.first_transport_error = error;
    return error != 0;
  }

  const ClientPlan& plan_;
  const SoakExpectations& expected_;
  ProcessTally& tally_;
  std::mt19937 random_;
  bool busy_ = false;
  bool last_dial_connected_ = false;
};

}  // namespace

double SteadySeconds() {
  return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

void RunWellFormedClient(const ClientPlan& plan, ProcessTally& tally) {
  Client(plan, tally).Run();
  tally.finished = true;
}

}  // namespace quenlow::soak
