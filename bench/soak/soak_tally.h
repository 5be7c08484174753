// What each soak process counts. The tallies live in memory shared with the supervising parent,
// so that the counts of a process that had to be killed, and what it was doing then, survive it.
// Each process writes only its own tally; the parent reads it once the process has ended.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quenlow::soak {

enum class Exchange : std::uint8_t { kStatus, kEntryList, kAbort, kHangUp, kDial, kCount };
inline constexpr std::size_t kExchangeKinds = static_cast<std::size_t>(Exchange::kCount);

// Ways a well-formed exchange can go wrong.
enum class Failure : std::uint8_t {
  kTransport,        // the pipe call failed (connect, grant, read or write error)
  kUnexpectedReply,  // answered, but not with a reply this request can get
  kStreamBroken,     // the dial stream ended without its final reply, or a message was too long
  kWrongOutcome,     // the dial ended, but not as the phonebook scripts it
  kSlow,             // answered, but only after the per-exchange bound
  kCount
};
inline constexpr std::size_t kFailureKinds = static_cast<std::size_t>(Failure::kCount);

enum class Hostile : std::uint8_t {
  kSilent,              // takes the instance and says nothing
  kHalfFrame,           // a frame header and part of its body, then silence or a close
  kOversize,            // a header claiming far more than a request may be
  kVanishMidDial,       // starts a dial and resets the connection after its first message
  kGarbageBeforeGrant,  // sends bytes before the grant and leaves
  kFlood,               // sends a request, then streams bytes without reading the reply
  kCount
};
inline constexpr std::size_t kHostileKinds = static_cast<std::size_t>(Hostile::kCount);

std::string_view ExchangeName(Exchange exchange);
std::string_view FailureName(Failure failure);
std::string_view HostileName(Hostile hostile);
// Whether the peer times how long the service holds on to it; the others leave at once.
bool HostileIsTimed(Hostile hostile);

struct ExchangeTally {
  std::uint64_t answered = 0;  // answered as the request asks
  std::array<std::uint64_t, kFailureKinds> failures{};
  double max_seconds = 0;
  double total_seconds = 0;
};

struct HostileTally {
  std::uint64_t acts = 0;
  std::uint64_t not_ended_in_time = 0;  // the service held on to the peer beyond the bound
  double max_seconds_to_end = 0;        // longest the service took to let the peer go
};

struct ProcessTally {
  std::array<ExchangeTally, kExchangeKinds> exchanges{};
  std::uint64_t busy = 0;  // a no-wait dial open found the instance taken (EBUSY): expected
  std::uint64_t dials_connected = 0;
  std::uint64_t dials_failed = 0;  // failed as scripted
  // A connecting entry whose line was already up (an earlier dial forgot it, or another client's
  // is up) fails at start with 602: expected, one line per entry.
  std::uint64_t dials_line_in_use = 0;
  std::array<HostileTally, kHostileKinds> hostile{};
  int first_transport_error = 0;  // errno of the first transport failure, for the report
  // What the process is doing now, so that a process killed for hanging can say what hung.
  int busy_with = -1;     // an Exchange or, offset by kExchangeKinds, a Hostile; -1 between
  double busy_since = 0;  // seconds on the steady clock
  bool finished = false;
};

void RecordExchange(ExchangeTally& tally, double seconds);

}  // namespace quenlow::soak
