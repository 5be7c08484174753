// Makes the RAS backend the service runs on (ChooseRasBackend chooses it).
#pragma once

#include <memory>

#include "common/error.h"
#include "platform/ras/ras_api.h"
#include "platform/ras/simulated_ras.h"
#include "service/core/ras_backend_choice.h"

namespace quenlow::service {

// Whether a phonebook problem is a file refused unread (no regular file, or too large), which
// is worth an event record beside the line on standard error.
bool PhonebookRefused(const Error& problem);

// The backend `choice` names. Phonebook problems of the simulated backend go to `diagnostics`.
std::unique_ptr<ras::RasApi> CreateRasBackend(const RasBackendChoice& choice,
                                              ras::SimulatedRas::Diagnostics diagnostics);

}  // namespace quenlow::service
