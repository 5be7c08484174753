/*
 * Turns a phonebook entry into the complete list of steps one dial reports. BuildDialScript walks
 * the entry's states with a verdict such as CredentialsAccepted gives, and returns at the first
 * rejection, configured failure or outcome. The last step therefore carries kConnected or kFailed,
 * and those before it stay kDialing.
 */
#include "platform/ras/dial_script.h"

#include <algorithm>

namespace quenlow::ras {
namespace {

bool IsOutcome(std::uint32_t state) {
  return state == kStateConnected || state == kStateDisconnected;
}

}  // namespace

bool CredentialsAccepted(const PhonebookEntry& entry, const DialParams& params) {
  return (!entry.user || *entry.user == params.user_name) &&
         (!entry.password || *entry.password == params.password.view());
}

std::vector<DialStep> BuildDialScript(const PhonebookEntry& entry, bool credentials_accepted) {
  const DialStep rejected{.state = kStateAuthenticate,
                          .error = kErrorAuthenticationFailure,
                          .phase = DialPhase::kFailed};
  // The parser ends every list in an outcome; an entry built in code might not.
  std::vector<std::uint32_t> states = entry.states;
  if (std::none_of(states.begin(), states.end(), IsOutcome)) states.push_back(kStateConnected);
  const bool authenticates =
      std::find(states.begin(), states.end(), kStateAuthenticate) != states.end();
  std::vector<DialStep> script;
  for (const std::uint32_t state : states) {
    // Tested before the FailState, so on an outcome state the rejection wins: states 0,8192 give
    // (0, 0) and then (5, 691).
    if (!credentials_accepted && !authenticates && IsOutcome(state)) {
      script.push_back(rejected);
      return script;
    }
    // An unset fail_state equals no state, and one absent from the list has no effect.
    if (entry.fail_state == state) {
      script.push_back({.state = state, .error = entry.fail_error, .phase = DialPhase::kFailed});
      return script;
    }
    if (IsOutcome(state)) {
      script.push_back(
          {.state = state,
           .phase = state == kStateConnected ? DialPhase::kConnected : DialPhase::kFailed});
      return script;
    }
    script.push_back({.state = state});
    if (!credentials_accepted && state == kStateAuthenticate) {
      script.push_back(rejected);
      return script;
    }
  }
  return script;  // not reached: the list holds an outcome
}

}  // namespace quenlow::ras
