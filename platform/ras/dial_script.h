// What one simulated dial reports: its notifications in order, each with the phase the connection
// is in once it has been reported. Worked out when the dial starts, from the phonebook entry and
// whether the caller's credentials match it, so that the dial thread only plays it back.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ras/phonebook.h"
#include "platform/ras/ras_api.h"

namespace quenlow::ras {

enum class DialPhase {
  kDialing,    // still coming up: reports its last state, listed among the connections
  kConnected,  // up: reports kStateConnected, listed
  kFailed,     // ended without a link: reports kStateDisconnected, not listed
};

struct DialStep {
  std::uint32_t state = 0;
  std::uint32_t error = 0;
  DialPhase phase = DialPhase::kDialing;
};

// User and Password, where the entry sets them, must equal the caller's exactly.
bool CredentialsAccepted(const PhonebookEntry& entry, const DialParams& params);

// The states of the entry in order, ending at the first of:
// - rejected credentials: (kStateAuthenticate, 691) right after kStateAuthenticate has been
//   reported, or in place of the outcome state when the list has no kStateAuthenticate;
// - the FailState: (FailState, FailError) in place of its normal notification;
// - an outcome state: kStateConnected ends connected, kStateDisconnected ends failed.
std::vector<DialStep> BuildDialScript(const PhonebookEntry& entry, bool credentials_accepted);

}  // namespace quenlow::ras
