// Makes the dial backend the service runs on (ChooseRasBackend chooses it, ras_backends.h lists
// the providers).
#pragma once

#include <memory>

#include "common/error.h"
#include "platform/ras/backend_provider.h"
#include "platform/ras/ras_api.h"
#include "service/core/ras_backend_choice.h"

namespace quenlow::service {

// Whether a phonebook problem is a file refused unread (no regular file, or too large), which
// is worth an event record beside the line on standard error.
bool PhonebookRefused(const Error& problem);

// The backend `choice` names, made by its provider; problems with its files go to `diagnostics`.
std::unique_ptr<ras::RasApi> CreateRasBackend(const RasBackendChoice& choice,
                                              std::function<void(const Error&)> diagnostics);

}  // namespace quenlow::service
