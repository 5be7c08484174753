#include "platform/ras/phonebook.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <system_error>

#include "common/codepage.h"

namespace quenlow::ras {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

// A `;` opens a comment at the start of the line or right after white space only, so that a
// value such as a password may hold one.
std::string_view StripComment(std::string_view line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == ';' && (i == 0 || IsSpace(line[i - 1]))) return line.substr(0, i);
  }
  return line;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    const auto lower = [](char c) {
      return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    };
    return lower(x) == lower(y);
  });
}

bool IsValidUtf8(std::string_view text) {
  // iconv replaces what it cannot decode, so only valid UTF-8 survives the round trip unchanged.
  return codepage::Utf16ToUtf8(codepage::Utf8ToUtf16(text)) == text;
}

enum class NumberParse { kOk, kNotANumber, kOutOfRange };

// Decimal, or hexadecimal after "0x"; nothing else (no sign, no white space inside).
NumberParse ParseUint32(std::string_view text, std::uint32_t& value) {
  int base = 10;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return NumberParse::kNotANumber;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
  if (ptr != end) return NumberParse::kNotANumber;
  if (ec == std::errc::result_out_of_range) return NumberParse::kOutOfRange;
  if (ec != std::errc()) return NumberParse::kNotANumber;
  return NumberParse::kOk;
}

struct NumberRange {
  std::uint32_t min = 0;
  std::uint32_t max = UINT32_MAX;
};
constexpr NumberRange kAnyNumber{};
constexpr NumberRange kNonZero{.min = 1};
constexpr NumberRange kFlag{.max = 1};

std::string RangeText(NumberRange range) {
  if (range.min == 0 && range.max == 1) return "0 or 1";
  return std::to_string(range.min) + " to " + std::to_string(range.max);
}

// Keeps the states up to the first outcome, and ends a list without one in kStateConnected.
void EndWithOutcome(std::vector<std::uint32_t>& states) {
  const auto outcome = std::find_if(states.begin(), states.end(), [](std::uint32_t state) {
    return state == kStateConnected || state == kStateDisconnected;
  });
  if (outcome == states.end()) {
    states.push_back(kStateConnected);
  } else {
    states.erase(outcome + 1, states.end());
  }
}

class PhonebookParser {
 public:
  explicit PhonebookParser(std::string_view source_name) : source_name_(source_name) {}

  PhonebookLoad Parse(std::string_view text) {
    if (text.starts_with(kUtf8Bom)) text.remove_prefix(kUtf8Bom.size());
    const bool valid_utf8 = IsValidUtf8(text);
    int line_number = 0;
    while (!text.empty()) {
      ++line_number;
      const std::size_t end = text.find('\n');
      const std::string_view line = text.substr(0, end);
      text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
      if (!valid_utf8 && !IsValidUtf8(line)) {
        Fail(line_number, "the text is not valid UTF-8");
        break;
      }
      if (!ParseLine(line_number, Trim(StripComment(line)))) break;
    }
    return std::move(result_);
  }

 private:
  bool ParseLine(int line_number, std::string_view content) {
    if (content.empty()) return true;
    if (content.front() == '[') return ParseSection(line_number, content);
    const std::size_t equals = content.find('=');
    const std::string_view key =
        Trim(content.substr(0, equals == std::string_view::npos ? 0 : equals));
    if (equals == std::string_view::npos || key.empty()) {
      return Fail(line_number, "expected [entry name], key=value, a ; comment or a blank line");
    }
    if (result_.entries.empty()) {
      return Fail(line_number,
                  "key \"" + std::string(key) + "\" comes before the first [entry name]");
    }
    return ParseKey(line_number, key, Trim(content.substr(equals + 1)), result_.entries.back());
  }

  bool ParseSection(int line_number, std::string_view content) {
    if (content.size() < 2 || content.back() != ']') {
      return Fail(line_number, "a line starting with [ must be [entry name]");
    }
    const std::string_view name_utf8 = Trim(content.substr(1, content.size() - 2));
    if (name_utf8.empty()) return Fail(line_number, "the entry name is empty");
    std::u16string name = codepage::Utf8ToUtf16(name_utf8);
    if (name.size() > kMaxEntryNameChars) {
      return Fail(line_number, "the entry name is longer than " +
                                   std::to_string(kMaxEntryNameChars) + " characters");
    }
    const auto [previous, inserted] = first_lines_.emplace(name, line_number);
    if (!inserted) {
      return Fail(line_number, "the entry name \"" + std::string(name_utf8) +
                                   "\" is already used at line " +
                                   std::to_string(previous->second));
    }
    PhonebookEntry& entry = result_.entries.emplace_back();
    entry.name = std::move(name);
    return true;
  }

  bool ParseKey(int line_number, std::string_view key, std::string_view value,
                PhonebookEntry& entry) {
    std::uint32_t number = 0;
    const auto parse_number = [&](NumberRange range) {
      return ParseNumber(line_number, key, value, range, number);
    };
    if (EqualsIgnoringCase(key, "User")) {
      entry.user = codepage::Utf8ToUtf16(value);
    } else if (EqualsIgnoringCase(key, "Password")) {
      entry.password = codepage::Utf8ToUtf16(value);
    } else if (EqualsIgnoringCase(key, "StepMs")) {
      if (!parse_number(kAnyNumber)) return false;
      entry.step_ms = number;
    } else if (EqualsIgnoringCase(key, "States")) {
      return ParseStates(line_number, value, entry.states);
    } else if (EqualsIgnoringCase(key, "FailState")) {
      if (!parse_number(kAnyNumber)) return false;
      entry.fail_state = number;
    } else if (EqualsIgnoringCase(key, "FailError")) {
      if (!parse_number(kNonZero)) return false;
      entry.fail_error = number;
    } else if (EqualsIgnoringCase(key, "StartError")) {
      if (!parse_number(kNonZero)) return false;
      entry.start_error = number;
    } else if (EqualsIgnoringCase(key, "DropAfterMs")) {
      if (!parse_number(kAnyNumber)) return false;
      entry.drop_after_ms = number;
    } else if (EqualsIgnoringCase(key, "Active")) {
      if (!parse_number(kFlag)) return false;
      entry.active = number == 1;
    }
    return true;  // unknown keys are left for other tools
  }

  bool ParseNumber(int line_number, std::string_view key, std::string_view text, NumberRange range,
                   std::uint32_t& number) {
    const std::string what = std::string(key) + " value \"" + std::string(text) + "\"";
    switch (ParseUint32(text, number)) {
      case NumberParse::kNotANumber:
        return Fail(line_number, what + " is not a number (decimal or 0x hex)");
      case NumberParse::kOutOfRange:
        break;
      case NumberParse::kOk:
        if (number >= range.min && number <= range.max) return true;
        break;
    }
    return Fail(line_number, what + " is out of range (" + RangeText(range) + ")");
  }

  bool ParseStates(int line_number, std::string_view list, std::vector<std::uint32_t>& states) {
    std::vector<std::uint32_t> parsed;
    while (true) {
      const std::size_t comma = list.find(',');
      if (!ParseNumber(line_number, "States", Trim(list.substr(0, comma)), kAnyNumber,
                       parsed.emplace_back())) {
        return false;
      }
      if (comma == std::string_view::npos) break;
      list.remove_prefix(comma + 1);
    }
    EndWithOutcome(parsed);
    states = std::move(parsed);
    return true;
  }

  // Records the damage; returns false so that callers can `return Fail(...)`.
  bool Fail(int line_number, const std::string& what) {
    result_.status = PhonebookStatus::kDamaged;
    result_.entries.clear();
    result_.detail = "phonebook " + std::string(source_name_) + ", line " +
                     std::to_string(line_number) + ": " + what;
    return false;
  }

  std::string_view source_name_;
  PhonebookLoad result_;
  std::map<std::u16string, int> first_lines_;  // entry name -> line of its section
};

}  // namespace

std::uint32_t PhonebookLoad::ras_error() const {
  switch (status) {
    case PhonebookStatus::kOk:
      return 0;
    case PhonebookStatus::kUnreadable:
      return kErrorCannotOpenPhonebook;
    case PhonebookStatus::kDamaged:
      return kErrorCannotLoadPhonebook;
  }
  return kErrorCannotLoadPhonebook;
}

std::filesystem::path DefaultPhonebookPath() {
  const char* explicit_path = std::getenv("QUENLOW_PHONEBOOK");
  if (explicit_path != nullptr && *explicit_path != '\0') return explicit_path;
  const char* root = std::getenv("QUENLOW_ROOT");
  return std::string(root == nullptr ? "" : root) + "/etc/quenlow/phonebook.pbk";
}

PhonebookLoad LoadPhonebook(const std::filesystem::path& path) {
  const auto unreadable = [&path](int error) {
    PhonebookLoad load;
    load.status = PhonebookStatus::kUnreadable;
    load.detail =
        "phonebook " + path.string() + " cannot be read: " + std::generic_category().message(error);
    return load;
  };
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    const int error = errno;
    if (error == ENOENT) return {};  // no phonebook yet: no entries
    return unreadable(error);
  }
  std::string text;
  char chunk[4096];
  std::size_t count = 0;
  errno = 0;
  while ((count = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, count);
  const int error = std::ferror(file) == 0 ? 0 : (errno != 0 ? errno : EIO);
  std::fclose(file);
  if (error != 0) return unreadable(error);
  return ParsePhonebook(text, path.string());
}

PhonebookLoad ParsePhonebook(std::string_view text, std::string_view source_name) {
  return PhonebookParser(source_name).Parse(text);
}

}  // namespace quenlow::ras
