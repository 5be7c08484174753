// quenlow-admin events: the service's latest event records, among them the audit records of who
// dialed or hung up what, from where and how it ended. They are read where the service writes
// them: the file QUENLOW_EVENT_LOG names when it is set, else the journal (syslog identifier
// QUENLOW, through journalctl).
#pragma once

#include <span>
#include <string_view>

#include "service/admin/admin_commands.h"

namespace quenlow::admin {

int ShowRecentEvents(std::span<const std::string_view> options, Output& output);

}  // namespace quenlow::admin
