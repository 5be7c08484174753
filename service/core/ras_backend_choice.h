// Which RAS backend the service runs on, by the rule QuenlowS starts with and quenlow-admin
// reports.
#pragma once

#include <filesystem>

#include "common/error.h"

namespace quenlow::service {

struct RasBackendChoice {
  enum class Kind { kSimulated, kNetworkManager };
  Kind kind = Kind::kSimulated;
  // The simulated modem pool's phonebook, or the default one whose absence chose NetworkManager.
  std::filesystem::path phonebook;
};

// $QUENLOW_PHONEBOOK, when set and not empty, must name a readable regular file: it chooses the
// simulated modem pool, and anything else is an error (kFileOpen with errno, or kFileNotRegular)
// on which the service refuses to start, so that a mistyped path never drives the real links.
// Without it, $QUENLOW_ROOT/etc/quenlow/phonebook.pbk chooses the simulated modem pool when it
// exists, NetworkManager on the system bus when it does not.
Result<RasBackendChoice> ChooseRasBackend();

}  // namespace quenlow::service
