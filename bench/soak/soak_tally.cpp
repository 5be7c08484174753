/*
 * Names the exchange, failure and hostile kinds for the report and keeps the times of an exchange
 * tally. The names are views of string literals, valid for the whole program. The switches have no
 * default, so a compiler that checks enum switches can point out a new kind without a name; kCount
 * gives "?".
 */
#include "bench/soak/soak_tally.h"

#include <algorithm>

namespace quenlow::soak {

std::string_view ExchangeName(Exchange exchange) {
  switch (exchange) {
    case Exchange::kStatus:
      return "status";
    case Exchange::kEntryList:
      return "entry list";
    case Exchange::kAbort:
      return "abort";
    case Exchange::kHangUp:
      return "hang-up";
    case Exchange::kDial:
      return "dial";
    case Exchange::kCount:
      break;
  }
  return "?";
}

std::string_view FailureName(Failure failure) {
  switch (failure) {
    case Failure::kTransport:
      return "transport error";
    case Failure::kUnexpectedReply:
      return "unexpected reply";
    case Failure::kStreamBroken:
      return "dial stream broken";
    case Failure::kWrongOutcome:
      return "wrong dial outcome";
    case Failure::kSlow:
      return "slower than the bound";
    case Failure::kCount:
      break;
  }
  return "?";
}

std::string_view HostileName(Hostile hostile) {
  switch (hostile) {
    case Hostile::kSilent:
      return "silent after the grant";
    case Hostile::kHalfFrame:
      return "half a frame";
    case Hostile::kOversize:
      return "oversize frame";
    case Hostile::kVanishMidDial:
      return "vanishing mid-dial";
    case Hostile::kGarbageBeforeGrant:
      return "garbage before the grant";
    case Hostile::kFlood:
      return "flood after a request";
    case Hostile::kCount:
      break;
  }
  return "?";
}

// Lists the untimed kinds, so a newly added one counts as timed until it is named here.
bool HostileIsTimed(Hostile hostile) {
  return hostile != Hostile::kVanishMidDial && hostile != Hostile::kGarbageBeforeGrant;
}

// Updates the times only; the caller counts the exchange as answered or failed.
void RecordExchange(ExchangeTally& tally, double seconds) {
  tally.max_seconds = std::max(tally.max_seconds, seconds);
  tally.total_seconds += seconds;
}

}  // namespace quenlow::soak
