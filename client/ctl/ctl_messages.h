// quenlowctl's fixed texts for people: the help, the version line and the failure messages that
// more than one command uses. Japanese, UTF-8.
#pragma once

#include <string>
#include <string_view>

#include "common/error.h"

namespace quenlow::ctl {

std::string HelpText();
std::string VersionText();
// After a usage error: where to read how the program is used.
std::string UsageHintText();

// The server could not be reached or did not answer; `error_utf8` is the client core's text
// ("Win32 Error (111) : ...").
std::string CommunicationFailureText(std::string_view server_utf8, std::string_view error_utf8);
// The stored settings (or the password key) cannot be used: what happened and what to do.
std::string SettingsFailureText(const Error& error);
// The dial exchange could not be opened because another client's exchange holds the service.
std::string ServiceBusyText(std::string_view server_utf8, std::string_view error_utf8);

}  // namespace quenlow::ctl
