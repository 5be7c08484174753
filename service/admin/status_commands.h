// quenlow-admin status: whether QuenlowS answers on this machine's port, and the backend and
// port it uses, chosen by the rules the service itself follows (service/core/ras_backend_choice.h).
#pragma once

#include <span>
#include <string_view>

#include "service/admin/admin_commands.h"

namespace quenlow::admin {

int ShowServiceStatus(std::span<const std::string_view> options, Output& output);

}  // namespace quenlow::admin
