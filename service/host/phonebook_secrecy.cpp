/*
 * Records a warning when a phonebook holding a password is readable too widely. The permission
 * bits are examined first, and the entries are loaded only when those bits are too open. The mode
 * found then goes into the event.
 */
#include "service/host/phonebook_secrecy.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "platform/ras/phonebook.h"
#include "service/core/service_events.h"

namespace quenlow::service {

std::optional<std::string> PhonebookOpenToOthers(const std::filesystem::path& phonebook) {
  struct stat status {};
  // stat follows a symbolic link, so the mode judged is that of the target.
  if (::stat(phonebook.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  const bool others_read = (status.st_mode & S_IROTH) != 0;
  // Mode 0640 passes with root's group or the process's effective group; with another group it
  // counts as open.
  const bool foreign_group_reads =
      (status.st_mode & S_IRGRP) != 0 && status.st_gid != 0 && status.st_gid != ::getegid();
  if (!others_read && !foreign_group_reads) return std::nullopt;
  // Only a phonebook with a password is worth the warning; one that cannot be read (damaged)
  // says so through the backend's own diagnostics.
  const Result<ras::Phonebook> entries = ras::LoadPhonebook(phonebook);
  if (!entries.ok() ||
      std::none_of(entries->begin(), entries->end(),
                   [](const ras::PhonebookEntry& entry) { return entry.password.has_value(); })) {
    return std::nullopt;
  }
  char mode[8];
  // The mask drops the file type, so 0100644 prints as "0644", and four octal digits always fit
  // the buffer.
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
  return std::string(mode);
}

void RecordPhonebookReadableByOthers(const std::filesystem::path& phonebook,
                                     eventlog::EventLog& event_log) {
  const std::optional<std::string> mode = PhonebookOpenToOthers(phonebook);
  if (!mode) return;
  event_log.LogEvent(events::kPhonebookReadableByOthers, phonebook.string(),
                     {{"mode", *mode}, {"set", kPhonebookModeToSet}});
}

}  // namespace quenlow::service
