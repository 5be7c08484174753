// Chooses the RAS backend the service runs on.
#pragma once

#include <filesystem>
#include <memory>

#include "common/error.h"
#include "platform/ras/ras_api.h"
#include "platform/ras/simulated_ras.h"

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

// Whether a phonebook problem is a file refused unread (no regular file, or too large), which
// is worth an event record beside the line on standard error.
bool PhonebookRefused(const Error& problem);

// The backend `choice` names. Phonebook problems of the simulated backend go to `diagnostics`.
std::unique_ptr<ras::RasApi> CreateRasBackend(const RasBackendChoice& choice,
                                              ras::SimulatedRas::Diagnostics diagnostics);

}  // namespace quenlow::service
