// The service's event records read back: a line of the QUENLOW_EVENT_LOG file, or the MESSAGE of
// a journal entry (the same line with " message=" and the record's meaning after it), taken
// apart into what platform/eventlog wrote.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quenlow::admin {

struct EventRecord {
  std::string type;  // "error", "warning" or "information"
  unsigned category = 0;
  std::uint32_t id = 0;
  std::string text;  // the insertion string
  // The facts after it (peer, user, outcome, ...), values unquoted, in the order written.
  std::vector<std::pair<std::string, std::string>> fields;
  std::optional<std::string> time;  // from the journal: UTC, ISO 8601; the file has no times
};

// One record line as the file sink writes it; nothing for a line that is none. The facts are
// those the service's record table (service/core/service_events.h) gives the record's id, taken
// only where the rest of the line is exactly such facts, so that an entry or user name holding
// " user=" (which a client chooses) is never taken for a fact.
std::optional<EventRecord> ParseEventLine(std::string_view line);

// The MESSAGE of a journal entry: the record line, then " message=" and the meaning.
std::optional<EventRecord> ParseJournalMessage(std::string_view message);

}  // namespace quenlow::admin
