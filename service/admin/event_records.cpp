#include "service/admin/event_records.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <initializer_list>
#include <span>

#include "service/host/service_events.h"

namespace quenlow::admin {
namespace {

namespace events = service::events;

// Every record the service writes, with the facts it puts after the insertion string.
struct KnownRecord {
  const eventlog::EventDefinition* definition;
  std::initializer_list<std::string_view> fields;
};

const std::array<KnownRecord, 17>& KnownRecords() {
  static const std::array<KnownRecord, 17> records{{
      {&events::kChannelReady, {}},
      {&events::kAccessListNoMemory, {}},
      {&events::kAccessListNotInitialised, {}},
      {&events::kPipeNotCreated, {}},
      {&events::kBuildTooNew, {}},
      {&events::kReloaded, {}},
      {&events::kNameNotSent, {}},
      {&events::kPhonebookRefused, {}},
      {&events::kExchangeAbandoned, {}},
      {&events::kPeerRefused, {"unrecorded"}},
      {&events::kUnexpectedError, {}},
      {&events::kConfigRejected, {"line", "problem"}},
      {&events::kDialRequested, {"peer", "user"}},
      {&events::kDialEnded, {"peer", "user", "outcome"}},
      {&events::kHangUpRequested, {"peer", "outcome"}},
      {&events::kAbortRequested, {"peer", "outcome"}},
      {&events::kPhonebookReadableByOthers, {"mode", "set"}},
  }};
  return records;
}

const KnownRecord* FindRecord(std::uint32_t id) {
  for (const KnownRecord& record : KnownRecords()) {
    if (record.definition->id == id) return &record;
  }
  return nullptr;
}

bool TakePrefix(std::string_view& text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

// Digits up to the next blank, as a number of `base`.
template <typename Number>
bool TakeNumber(std::string_view& text, int base, Number& number) {
  const std::size_t end = text.find(' ');
  const std::string_view digits = text.substr(0, end);
  const auto [stop, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), number, base);
  if (digits.empty() || error != std::errc() || stop != digits.data() + digits.size()) {
    return false;
  }
  text.remove_prefix(digits.size());
  return true;
}

// " name=value" at the start of `text`, the value as the file sink writes it: bare (no blank,
// quote, backslash or equals sign) or in double quotes with \" and \\ inside.
bool TakeField(std::string_view& text, std::string_view name, std::string& value) {
  std::string_view rest = text;
  if (!TakePrefix(rest, " ") || !TakePrefix(rest, name) || !TakePrefix(rest, "=")) return false;
  value.clear();
  if (TakePrefix(rest, "\"")) {
    while (true) {
      if (rest.empty()) return false;
      const char c = rest.front();
      rest.remove_prefix(1);
      if (c == '"') break;
      if (c == '\\') {
        if (rest.empty() || (rest.front() != '"' && rest.front() != '\\')) return false;
        value += rest.front();
        rest.remove_prefix(1);
        continue;
      }
      value += c;
    }
  } else {
    const std::size_t end = rest.find_first_of(" \"\\=");
    value = rest.substr(0, end);
    if (value.empty()) return false;
    rest.remove_prefix(value.size());
  }
  text = rest;
  return true;
}

// All of `tail` as exactly the facts `names`, in that order.
bool ParseFields(std::string_view tail, std::initializer_list<std::string_view> names,
                 std::vector<std::pair<std::string, std::string>>& fields) {
  fields.clear();
  for (const std::string_view name : names) {
    std::string value;
    if (!TakeField(tail, name, value)) return false;
    fields.emplace_back(std::string(name), std::move(value));
  }
  return tail.empty();
}

// Splits `rest` (what follows "text=") into the insertion string and the facts: the facts start
// at the last " first-name=" from which the rest of the line is exactly those facts.
void SplitInsertion(std::string_view rest, const KnownRecord* known, EventRecord& record) {
  record.text = std::string(rest);
  if (known == nullptr || known->fields.size() == 0) return;
  std::string marker = " ";
  marker += *known->fields.begin();
  marker += '=';
  for (std::size_t at = rest.rfind(marker); at != std::string_view::npos;
       at = at == 0 ? std::string_view::npos : rest.rfind(marker, at - 1)) {
    if (ParseFields(rest.substr(at), known->fields, record.fields)) {
      record.text = std::string(rest.substr(0, at));
      return;
    }
  }
  // No such place: the record was written without its facts (kPeerRefused leaves out
  // `unrecorded` when nothing went unrecorded), so the whole rest is the insertion string.
  record.fields.clear();
}

}  // namespace

std::optional<EventRecord> ParseEventLine(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  EventRecord record;
  if (!TakePrefix(line, "type=")) return std::nullopt;
  for (const std::string_view type : {"error", "warning", "information"}) {
    if (line.starts_with(type) && line.substr(type.size()).starts_with(' ')) {
      record.type = std::string(type);
      line.remove_prefix(type.size());
      break;
    }
  }
  if (record.type.empty()) return std::nullopt;
  if (!TakePrefix(line, " category=") || !TakeNumber(line, 10, record.category)) {
    return std::nullopt;
  }
  if (!TakePrefix(line, " id=0x") || line.size() < 8) return std::nullopt;
  std::string_view id_digits = line.substr(0, 8);
  if (!TakeNumber(id_digits, 16, record.id) || !id_digits.empty()) return std::nullopt;
  line.remove_prefix(8);
  if (!TakePrefix(line, " text=")) return std::nullopt;
  SplitInsertion(line, FindRecord(record.id), record);
  return record;
}

std::optional<EventRecord> ParseJournalMessage(std::string_view message) {
  // The meaning is known for every id the service writes; cut exactly that, so that a
  // " message=" inside a name stays where it is.
  std::optional<EventRecord> record;
  const std::size_t id_at = message.find(" id=0x");
  if (id_at != std::string_view::npos && message.size() >= id_at + 14) {
    std::uint32_t id = 0;
    std::string_view digits = message.substr(id_at + 6, 8);
    if (TakeNumber(digits, 16, id) && digits.empty()) {
      const std::string suffix = " message=" + std::string(EventMeaning(id));
      if (!EventMeaning(id).empty() && message.ends_with(suffix)) {
        return ParseEventLine(message.substr(0, message.size() - suffix.size()));
      }
    }
  }
  const std::size_t meaning_at = message.rfind(" message=");
  if (meaning_at == std::string_view::npos) return ParseEventLine(message);
  return ParseEventLine(message.substr(0, meaning_at));
}

std::string_view EventMeaning(std::uint32_t id) {
  const KnownRecord* known = FindRecord(id);
  return known == nullptr ? std::string_view() : known->definition->meaning;
}

}  // namespace quenlow::admin
