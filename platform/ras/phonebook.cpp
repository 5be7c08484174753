/*
 * Finds, reads and parses the phonebook into entries, or into one report of the first damage met.
 * LoadPhonebook reads the text and passes it to ParsePhonebook, which runs a fresh PhonebookParser
 * over it line by line. A section line opens an entry, and the key lines after it fill the entry
 * opened last. A helper that fails records the problem and returns false, which stops the loop and
 * discards the entries read so far. PhonebookRasError turns such a report into a RAS code.
 */
#include "platform/ras/phonebook.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <set>
#include <system_error>

#include "common/bounded_file.h"
#include "common/codepage.h"
#include "common/text.h"

namespace quenlow::ras {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

bool IsBlank(char c) { return text::kBlanks.find(c) != std::string_view::npos; }

// A `;` opens a comment at the start of the line or right after white space only, so that a
// value such as a password may hold one.
std::string_view StripComment(std::string_view line) {
  // There is no escape: a blank followed by `;` ends the value, in a password too. The blank
  // itself stays in the result and is left to the caller's Trim.
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == ';' && (i == 0 || IsBlank(line[i - 1]))) return line.substr(0, i);
  }
  return line;
}

enum class NumberParse { kOk, kNotANumber, kOutOfRange };

// Decimal, or hexadecimal after "0x"; nothing else (no sign, no white space inside).
NumberParse ParseUint32(std::string_view text, std::uint32_t& value) {
  int base = 10;
  // from_chars takes no `0x` prefix, even in base 16, so it is removed here. A leading zero alone
  // changes nothing: 010 is ten.
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  // Catches an empty value and a bare `0x`.
  if (text.empty()) return NumberParse::kNotANumber;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
  // Tested before the range: from_chars runs past all the digits even when they overflow, so
  // 4294967296 reaches the end and is out of range, while 4294967296x is not a number.
  if (ptr != end) return NumberParse::kNotANumber;
  if (ec == std::errc::result_out_of_range) return NumberParse::kOutOfRange;
  if (ec != std::errc()) return NumberParse::kNotANumber;
  return NumberParse::kOk;
}

// Which numbers a key takes besides "any 32-bit number".
enum class NumberRule { kAny, kNonZero, kFlag, kAtMostLimit };

// Keeps the states up to the first outcome, and ends a list without one in kStateConnected.
void EndWithOutcome(std::vector<std::uint32_t>& states) {
  const auto outcome = std::find_if(states.begin(), states.end(), [](std::uint32_t state) {
    return state == kStateConnected || state == kStateDisconnected;
  });
  // The list may grow by one here: 0,1 becomes 0,1,8192. In the other branch 0,8192,5 is cut to
  // 0,8192.
  if (outcome == states.end()) {
    states.push_back(kStateConnected);
  } else {
    states.erase(outcome + 1, states.end());
  }
}

// Serves a single Parse call, since the result is moved out of the members.
class PhonebookParser {
 public:
  explicit PhonebookParser(std::string_view source_name) : source_name_(source_name) {}

  Result<Phonebook> Parse(std::string_view text) {
    if (text.starts_with(kUtf8Bom)) text.remove_prefix(kUtf8Bom.size());
    // Lines are checked one by one only when the whole text fails, to find the line to report. A
    // newline byte is no part of a longer UTF-8 sequence, so bad text has at least one bad line.
    // The lines above it are still parsed, so other damage there is reported first.
    const bool valid_utf8 = text::IsValidUtf8(text);
    std::size_t line_number = 0;
    while (!text.empty()) {
      ++line_number;
      const std::size_t end = text.find('\n');
      const std::string_view line = text.substr(0, end);
      text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
      // Runs before comments are stripped, so bad bytes inside a comment count as well.
      if (!valid_utf8 && !text::IsValidUtf8(line)) {
        Fail(line_number, ErrorCode::kPhonebookNotUtf8);
        break;
      }
      if (!ParseLine(line_number, text::Trim(StripComment(line)))) break;
    }
    if (problem_) return std::move(*problem_);
    return std::move(entries_);
  }

 private:
  bool ParseLine(std::size_t line_number, std::string_view content) {
    if (content.empty()) return true;
    if (content.front() == '[') return ParseSection(line_number, content);
    // Only the first `=` separates: `Password=a=b` gives the value `a=b`.
    const std::size_t equals = content.find('=');
    const std::string_view key =
        text::Trim(content.substr(0, equals == std::string_view::npos ? 0 : equals));
    if (equals == std::string_view::npos || key.empty()) {
      return Fail(line_number, ErrorCode::kPhonebookLineNotUnderstood);
    }
    // Guards the entries_.back() below, which needs an entry. An unknown key above the first
    // section is refused too.
    if (entries_.empty()) return Fail(line_number, ErrorCode::kPhonebookKeyBeforeEntry, key);
    return ParseKey(line_number, key, text::Trim(content.substr(equals + 1)), entries_.back());
  }

  bool ParseSection(std::size_t line_number, std::string_view content) {
    // The size test refuses a lone `[`, which has no room for a closing bracket.
    if (content.size() < 2 || content.back() != ']') {
      return Fail(line_number, ErrorCode::kPhonebookSectionNotClosed);
    }
    const std::string_view name_utf8 = text::Trim(content.substr(1, content.size() - 2));
    if (name_utf8.empty()) return Fail(line_number, ErrorCode::kPhonebookEntryNameEmpty);
    std::u16string name = codepage::Utf8ToUtf16(name_utf8);
    // Counts UTF-16 units, so a character outside the basic plane takes two of the 256.
    if (name.size() > kMaxEntryNameChars) {
      return Fail(line_number, ErrorCode::kPhonebookEntryNameTooLong);
    }
    // The comparison is exact: names differing only in letter case are two entries.
    if (!names_.insert(name).second) {
      return Fail(line_number, ErrorCode::kPhonebookEntryNameRepeated, name_utf8);
    }
    PhonebookEntry& entry = entries_.emplace_back();
    entry.name = std::move(name);
    return true;
  }

  bool ParseKey(std::size_t line_number, std::string_view key, std::string_view value,
                PhonebookEntry& entry) {
    std::uint32_t number = 0;
    // The setters below copy `number` only after the rule has passed, so a refused value does not
    // reach the entry.
    const auto parse_number = [&](NumberRule rule) {
      return ParseNumber(line_number, key, value, rule, number);
    };
    if (text::EqualsIgnoringAsciiCase(key, "User")) {
      // An empty value still sets the field: `User=` accepts only an empty user name, whereas
      // leaving the key out accepts any.
      entry.user = codepage::Utf8ToUtf16(value);
    } else if (text::EqualsIgnoringAsciiCase(key, "Password")) {
      entry.password = codepage::Utf8ToUtf16(value);
    } else if (text::EqualsIgnoringAsciiCase(key, "StepMs")) {
      if (!parse_number(NumberRule::kAtMostLimit)) return false;
      entry.step_ms = number;
    } else if (text::EqualsIgnoringAsciiCase(key, "States")) {
      return ParseStates(line_number, key, value, entry.states);
    } else if (text::EqualsIgnoringAsciiCase(key, "FailState")) {
      if (!parse_number(NumberRule::kAny)) return false;
      entry.fail_state = number;
    } else if (text::EqualsIgnoringAsciiCase(key, "FailError")) {
      if (!parse_number(NumberRule::kNonZero)) return false;
      entry.fail_error = number;
    } else if (text::EqualsIgnoringAsciiCase(key, "StartError")) {
      // Zero is refused because Dial returns 0 for a dial that runs, so it could not signal a
      // failed start.
      if (!parse_number(NumberRule::kNonZero)) return false;
      entry.start_error = number;
    } else if (text::EqualsIgnoringAsciiCase(key, "DropAfterMs")) {
      if (!parse_number(NumberRule::kAtMostLimit)) return false;
      entry.drop_after_ms = number;
    } else if (text::EqualsIgnoringAsciiCase(key, "Active")) {
      if (!parse_number(NumberRule::kFlag)) return false;
      entry.active = number == 1;
    }
    return true;  // unknown keys are left for other tools
  }

  // The key is named in a report, never the value.
  bool ParseNumber(std::size_t line_number, std::string_view key, std::string_view text,
                   NumberRule rule, std::uint32_t& number) {
    switch (ParseUint32(text, number)) {
      case NumberParse::kNotANumber:
        return Fail(line_number, ErrorCode::kPhonebookNotANumber, key);
      case NumberParse::kOutOfRange:
        // For a flag, a number too big for 32 bits is just another value that is not 0 or 1, so 2
        // and 4294967296 get the same report.
        return Fail(line_number,
                    rule == NumberRule::kFlag ? ErrorCode::kPhonebookNotZeroOrOne
                                              : ErrorCode::kPhonebookNumberTooLarge,
                    key);
      case NumberParse::kOk:
        break;
    }
    if (rule == NumberRule::kNonZero && number == 0) {
      return Fail(line_number, ErrorCode::kPhonebookNumberZero, key);
    }
    if (rule == NumberRule::kFlag && number > 1) {
      return Fail(line_number, ErrorCode::kPhonebookNotZeroOrOne, key);
    }
    if (rule == NumberRule::kAtMostLimit) {
      // A key parsed with kAtMostLimit needs a row in PhonebookValueLimit; without one, any 32-bit
      // number passes.
      const std::optional<std::uint32_t> limit = PhonebookValueLimit(key);
      if (limit && number > *limit) {
        return Fail(line_number, ErrorCode::kPhonebookValueAboveLimit, key);
      }
    }
    return true;
  }

  bool ParseStates(std::size_t line_number, std::string_view key, std::string_view list,
                   std::vector<std::uint32_t>& states) {
    std::vector<std::uint32_t> parsed;
    while (true) {
      // Tested before each item is read, so 64 items pass and a 65th is refused whatever it holds.
      // A kStateConnected appended afterwards is not counted.
      if (parsed.size() == kMaxDialStates) {
        return Fail(line_number, ErrorCode::kPhonebookTooManyStates, key);
      }
      const std::size_t comma = list.find(',');
      // An empty item is not a number, so `1,,2` and a trailing comma are both refused.
      if (!ParseNumber(line_number, key, text::Trim(list.substr(0, comma)), NumberRule::kAny,
                       parsed.emplace_back())) {
        return false;
      }
      if (comma == std::string_view::npos) break;
      list.remove_prefix(comma + 1);
    }
    EndWithOutcome(parsed);
    // Replaces the defaults or an earlier States line only once the whole list is good.
    states = std::move(parsed);
    return true;
  }

  // Records the damage; returns false so that callers can `return Fail(...)`.
  bool Fail(std::size_t line_number, ErrorCode code, std::string_view subject = {}) {
    // The views are copied into strings because the report outlives the text and the parser.
    problem_ = Error(code)
                   .InFile(std::string(source_name_))
                   .AtLine(line_number)
                   .About(std::string(subject));
    return false;
  }

  // Not owned: the caller's string must last until Parse returns.
  std::string_view source_name_;
  Phonebook entries_;
  std::set<std::u16string> names_;  // the entry names so far
  std::optional<Error> problem_;
};

}  // namespace

std::filesystem::path DefaultPhonebookPath() {
  const char* explicit_path = std::getenv("QUENLOW_PHONEBOOK");
  if (explicit_path != nullptr && *explicit_path != '\0') return explicit_path;
  const char* root = std::getenv("QUENLOW_ROOT");
  // With no root set the path is absolute from `/`; a root of /srv/q gives
  // /srv/q/etc/quenlow/phonebook.pbk.
  return std::string(root == nullptr ? "" : root) + "/etc/quenlow/phonebook.pbk";
}

Result<Phonebook> LoadPhonebook(const std::filesystem::path& path) {
  // A FIFO in the phonebook's place must not hold the caller (the listener) until a writer comes.
  Result<BoundedFile> file = ReadBoundedRegularFile(path, kMaxPhonebookBytes);
  if (!file) return file.error();
  if (!file->exists) return Phonebook{};  // no phonebook yet: no entries
  // The parsed entries own their strings, so the file text may go when this returns.
  return ParsePhonebook(file->text, path.string());
}

Result<Phonebook> ParsePhonebook(std::string_view text, std::string_view source_name) {
  return PhonebookParser(source_name).Parse(text);
}

std::uint32_t PhonebookRasError(const Error& problem) {
  // A new damage code must be added to this list, or the default reports it as 621 instead of 622.
  switch (problem.code) {
    case ErrorCode::kNone:
      return 0;
    case ErrorCode::kPhonebookNotUtf8:
    case ErrorCode::kPhonebookLineNotUnderstood:
    case ErrorCode::kPhonebookKeyBeforeEntry:
    case ErrorCode::kPhonebookSectionNotClosed:
    case ErrorCode::kPhonebookEntryNameEmpty:
    case ErrorCode::kPhonebookEntryNameTooLong:
    case ErrorCode::kPhonebookEntryNameRepeated:
    case ErrorCode::kPhonebookNotANumber:
    case ErrorCode::kPhonebookNumberTooLarge:
    case ErrorCode::kPhonebookNumberZero:
    case ErrorCode::kPhonebookNotZeroOrOne:
    case ErrorCode::kPhonebookValueAboveLimit:
    case ErrorCode::kPhonebookTooManyStates:
      return kErrorCannotLoadPhonebook;
    default:
      // The file is there but could not be read, is no regular file, or is too large to be one.
      return kErrorCannotOpenPhonebook;
  }
}

// ParseNumber enforces these same limits, so a bound changed here changes what the parser accepts.
std::optional<std::uint32_t> PhonebookValueLimit(std::string_view key) {
  if (text::EqualsIgnoringAsciiCase(key, "StepMs")) return kMaxStepMs;
  if (text::EqualsIgnoringAsciiCase(key, "DropAfterMs")) return kMaxDropAfterMs;
  return std::nullopt;
}

}  // namespace quenlow::ras
