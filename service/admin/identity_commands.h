// quenlow-admin fingerprint: the service's identity as clients see it, for the administrator to
// read out to users who check what their client shows at first contact.
#pragma once

#include <span>
#include <string_view>

#include "service/admin/admin_commands.h"

namespace quenlow::admin {

// Prints "SHA256:..." of the service's certificate (its key is never read).
int ShowServiceFingerprint(std::span<const std::string_view> operands, Output& output);

}  // namespace quenlow::admin
