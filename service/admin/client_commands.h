// quenlow-admin clients [approve FINGERPRINT | revoke FINGERPRINT]: the clients the service
// serves under `clients = approved`, and the unapproved ones it refused lately. The service
// reads the list at every connection: a change takes effect without a restart.
#pragma once

#include <span>
#include <string_view>

#include "service/admin/admin_commands.h"

namespace quenlow::admin {

int ListClients(std::span<const std::string_view> operands, Output& output);
int ApproveClient(std::span<const std::string_view> operands, Output& output);
int RevokeClient(std::span<const std::string_view> operands, Output& output);

}  // namespace quenlow::admin
