// Chooses the RAS backend the service runs on.
#pragma once

#include <memory>
#include <ostream>

#include "platform/ras/ras_api.h"

namespace quenlow::service {

// A phonebook file ($QUENLOW_PHONEBOOK, or $QUENLOW_ROOT/etc/quenlow/phonebook.pbk) selects the
// simulated modem pool; otherwise NetworkManager on the system bus. Says which on `log`.
std::unique_ptr<ras::RasApi> CreateRasBackend(std::ostream& log);

}  // namespace quenlow::service
