// quenlow-admin share show | set NAME | clear: the machine hive value that names the dial-up
// entry this gateway shares with its LAN (see service/core/shared_connection_value.h), so that
// an administrator never edits the binary value by hand.
#pragma once

#include <span>
#include <string_view>

#include "service/admin/admin_commands.h"

namespace quenlow::admin {

// Prints the shared entry's name as the service reads it.
int ShowSharedConnection(std::span<const std::string_view> operands, Output& output);
// Records operands[0] (UTF-8) as the shared entry.
int SetSharedConnection(std::span<const std::string_view> operands, Output& output);
// Removes the record: no entry is shared.
int ClearSharedConnection(std::span<const std::string_view> operands, Output& output);

}  // namespace quenlow::admin
