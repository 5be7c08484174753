// The phonebook may hold the provider's passwords in the clear: it must not be readable by users
// other than root and the service.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/eventlog/event_log.h"

namespace quenlow::service {

// What to set on the phonebook, as the warning record names it.
inline constexpr std::string_view kPhonebookModeToSet = "0640";

// The phonebook's permissions ("0644") when it holds a password and users other than root and
// the service's group may read it (by its other bits, or its group bits with a group that is
// neither root's nor the service's); nothing otherwise, or when it cannot be examined.
std::optional<std::string> PhonebookOpenToOthers(const std::filesystem::path& phonebook);

// Writes the warning record for it (kPhonebookReadableByOthers) when PhonebookOpenToOthers says
// so.
void RecordPhonebookReadableByOthers(const std::filesystem::path& phonebook,
                                     eventlog::EventLog& event_log);

}  // namespace quenlow::service
