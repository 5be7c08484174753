#include "service/admin/event_records.h"

#include <algorithm>
#include <charconv>
#include <span>

#include "service/core/service_events.h"

namespace quenlow::admin {
namespace {

namespace events = service::events;

// What a record of this id means (the service's own sentence); empty for an id it never writes.
std::string_view EventMeaning(std::uint32_t id) {
  const events::ServiceEvent* known = events::FindServiceEvent(id);
  return known == nullptr ? std::string_view() : known->definition.meaning;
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

// All of `tail` as the facts `facts` writes, in their order: those written always, and those
// written sometimes where they are.
bool ParseFields(std::string_view tail, std::span<const events::Fact> facts,
                 std::vector<std::pair<std::string, std::string>>& fields) {
  fields.clear();
  for (const events::Fact& fact : facts) {
    std::string value;
    if (TakeField(tail, fact.name, value)) {
      fields.emplace_back(std::string(fact.name), std::move(value));
    } else if (fact.always) {
      return false;
    }
  }
  return tail.empty();
}

// Splits `rest` (what follows "text=") into the insertion string and the facts: the facts start
// at the first " name=" (of a fact the record writes) from which the rest of the line is exactly
// such facts. A forged " name=" inside the insertion string cannot start them: the facts the
// service wrote after it would then follow a second time, or out of their order.
void SplitInsertion(std::string_view rest, const events::ServiceEvent* known, EventRecord& record) {
  record.text = std::string(rest);
  record.fields.clear();
  if (known == nullptr) return;
  const std::span<const events::Fact> facts = known->WrittenFacts();
  for (std::size_t at = rest.find(' '); at != std::string_view::npos; at = rest.find(' ', at + 1)) {
    const std::string_view tail = rest.substr(at);
    const bool names_a_fact = std::ranges::any_of(facts, [tail](const events::Fact& fact) {
      return tail.substr(1).starts_with(fact.name) &&
             tail.substr(1 + fact.name.size()).starts_with('=');
    });
    if (names_a_fact && ParseFields(tail, facts, record.fields)) {
      record.text = std::string(rest.substr(0, at));
      return;
    }
  }
  // No such place: the record carries none of its facts (kPeerRefused leaves out `unrecorded`
  // when nothing went unrecorded), so the whole rest is the insertion string.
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
  SplitInsertion(line, events::FindServiceEvent(record.id), record);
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

}  // namespace quenlow::admin
