// quenlow-admin status: whether QuenlowS answers on this machine's port; the backend the
// configuration chooses, by the rule the service itself follows
// (service/core/ras_backend_choice.h), and the one the running service recorded
// (service/core/running_backend.h).
#pragma once

#include <span>
#include <string_view>

#include "service/admin/admin_commands.h"

namespace quenlow::admin {

int ShowServiceStatus(std::span<const std::string_view> options, Output& output);

}  // namespace quenlow::admin
