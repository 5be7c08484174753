/*
 * Turns the text of a hive in regedit's export format into a tree of keys and values, or into one
 * error that carries the line at fault. ParseHive hands the text to a Parser, which first splits
 * it into checked lines and then walks them through a shared line index. A section line selects
 * the current key, a value line stores data in that key, and a hex list may move the index over
 * its continuation lines. The first failure ends the whole parse.
 */
#include "platform/registry/hive_parser.h"

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/text.h"
#include "platform/registry/text_encoding.h"

namespace quenlow::registry {
namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kBlanks = " \t";
constexpr std::uint32_t kExpandStringType = 2;
constexpr std::uint32_t kBinaryType = 3;  // "hex(3):" says explicitly what "hex:" says

// regedit pads with spaces and tabs only.
std::string_view TrimStart(std::string_view text) { return text::TrimStart(text, kBlanks); }
std::string_view TrimEnd(std::string_view text) { return text::TrimEnd(text, kBlanks); }
std::string_view Trim(std::string_view text) { return text::Trim(text, kBlanks); }

// Gives -1 for anything but a hex digit, so callers test the sign before they use the result; 'b'
// and 'B' both give 11.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// 1 to 8 hex digits, the range of a 32-bit number.
std::optional<std::uint32_t> ParseHexNumber(std::string_view digits) {
  // Eight digits fill 32 bits, so the shift below can't push a digit out. A sign, a blank or an
  // "0x" prefix fails in HexDigit.
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  std::uint32_t number = 0;
  for (const char c : digits) {
    const int digit = HexDigit(c);
    if (digit < 0) return std::nullopt;
    // Each digit moves the earlier ones up four bits: "1f" gives 1, then (1 << 4) | 15 = 31.
    number = (number << 4) | static_cast<std::uint32_t>(digit);
  }
  return number;
}

// regedit stores an expandable string as UTF-16LE with one terminating NUL. Data of another
// shape stays raw bytes of type 2, so that it is written back exactly as it was found.
Value ExpandStringFromBytes(std::vector<std::uint8_t> bytes) {
  const std::size_t count = bytes.size();
  // The size test comes first because it keeps count - 2 from wrapping around on empty or one-byte
  // data.
  bool shaped = count >= 2 && count % 2 == 0 && bytes[count - 2] == 0 && bytes[count - 1] == 0;
  // A zero pair before the terminator also means raw bytes. 41 00 42 00 00 00 passes and becomes
  // "AB"; 41 00 00 00 00 00 doesn't.
  for (std::size_t i = 0; shaped && i + 2 < count; i += 2) {
    shaped = bytes[i] != 0 || bytes[i + 1] != 0;
  }
  if (shaped) {
    if (std::optional<std::string> text = Utf16LeToUtf8(bytes.data(), count - 2)) {
      return Value::ExpandString(std::move(*text));
    }
  }
  // Also reached when the UTF-16 conversion fails; `bytes` has only been read up to here, so it is
  // still whole.
  Value raw;
  raw.type = ValueType::kOther;
  raw.other_type = kExpandStringType;
  raw.bytes = std::move(bytes);
  return raw;
}

// Good for one Run only: the lines, indexes and current key are not reset. Each parsing step
// returns false once Fail has filled error_, and its callers pass that straight up, so the error
// of the first failure is the one that stays.
class Parser {
 public:
  Parser(Root root, HiveKey& top, Error& error) : root_(root), top_(top), error_(error) {}

  bool Run(std::string_view text) {
    if (text.substr(0, kBom.size()) == kBom) text.remove_prefix(kBom.size());
    // Set before the empty check, so that an empty text, or one with just a byte order mark, still
    // yields the named root key.
    top_ = HiveKey{.name = std::string(RootName(root_)), .values = {}, .subkeys = {}};
    if (text.empty()) return true;
    if (!SplitLines(text)) return false;
    // The text is not empty here, so SplitLines has stored at least one line. Blanks after the
    // header are accepted, blanks before it are not.
    if (TrimEnd(lines_[0]) != kHeader) {
      return Fail(1, ErrorCode::kHiveHeaderMissing);
    }
    // The index is a member because ParseHexList advances it; the increment here then steps past
    // the last continuation line.
    for (index_ = 1; index_ < lines_.size(); ++index_) {
      const std::string_view line = Trim(lines_[index_]);
      if (line.empty() || line.front() == ';') continue;
      if (line.front() == '[') {
        if (!ParseSection(line)) return false;
      } else if (line.front() == '"' || line.front() == '@') {
        if (!ParseValueLine(line)) return false;
      } else {
        return Fail(LineNumber(), ErrorCode::kHiveUnreadableLine);
      }
    }
    // Must stay after the loop: the indexes hold key addresses and value positions, which a
    // reordering could make stale.
    top_.SortTree();
    return true;
  }

 private:
  // Keys and values are found through hash indexes while the file is read, so that a large or
  // hostile file costs time in proportion to its size; keys are put in order once at the end.
  // An index name is the address of the key that holds the entry, a colon and the folded name.
  static std::string IndexName(const HiveKey* holder, std::string_view name) {
    // The colon ends the address, so holder 12 with name "3" and holder 1 with name "23" get
    // different entries.
    return std::to_string(reinterpret_cast<std::uintptr_t>(holder)) + ':' + FoldedName(name);
  }

  std::size_t LineNumber() const { return index_ + 1; }

  bool Fail(std::size_t line, ErrorCode problem, std::string_view subject = {}) {
    error_ = Error(problem).AtLine(line).About(std::string(subject));
    return false;
  }

  // Splits into lines without their LF or CRLF and rejects bytes no hive line may hold.
  bool SplitLines(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      std::string_view line = text.substr(start, end - start);
      // Takes off one CR only; a second one, or one inside the line, is rejected below.
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      lines_.push_back(line);
      const std::size_t number = lines_.size();
      if (line.find('\r') != std::string_view::npos) {
        return Fail(number, ErrorCode::kHiveCarriageReturn);
      }
      if (line.find('\0') != std::string_view::npos)
        return Fail(number, ErrorCode::kHiveNulCharacter);
      if (!text::IsValidUtf8(line)) return Fail(number, ErrorCode::kHiveInvalidUtf8);
      // A final LF therefore adds no empty line after it, and a last line without LF is still
      // stored.
      start = end + 1;
    }
    return true;
  }

  // Walks the path from the root and creates the keys not seen yet, parents included. For `R\A\B`,
  // root_end is 1; the first pass takes "A" from 2 to 3, the second "B" from 4 to 5, and the loop
  // ends at the path's size. A section seen before leads back to the same key.
  bool ParseSection(std::string_view line) {
    if (line.size() < 2 || line.back() != ']') {
      return Fail(LineNumber(), ErrorCode::kHiveKeyNotClosed);
    }
    const std::string_view path = line.substr(1, line.size() - 2);
    if (!path.empty() && path.front() == '-') {
      return Fail(LineNumber(), ErrorCode::kHiveKeyDeletion);
    }
    const std::size_t root_end = std::min(path.find('\\'), path.size());
    const std::string_view root_name = path.substr(0, root_end);
    if (!NamesEqual(root_name, RootName(root_))) {
      return Fail(LineNumber(), ErrorCode::kHiveForeignRoot, root_name);
    }
    HiveKey* key = &top_;
    std::size_t start = root_end;
    std::size_t depth = 0;
    while (start < path.size()) {
      ++start;  // past the backslash
      if (++depth > kMaxKeyDepth) {
        return Fail(LineNumber(), ErrorCode::kHiveKeyTooDeep);
      }
      const std::size_t end = std::min(path.find('\\', start), path.size());
      // Catches a doubled backslash and a trailing one: in `R\` both start and end are 2.
      if (end == start) return Fail(LineNumber(), ErrorCode::kHiveEmptyKeyName);
      const std::string_view name = path.substr(start, end - start);
      const auto [known, added] = keys_.try_emplace(IndexName(key, name), nullptr);
      // The index keeps this address, so appending further subkeys must not move the existing
      // ones.
      if (added) known->second = &key->AppendSubkey(name);
      key = known->second;
      start = end;
    }
    current_ = key;
    return true;
  }

  // Handles one assignment to the current key. When a name occurs again in the same key, the later
  // data wins, while the position and the spelling of the first occurrence stay.
  bool ParseValueLine(std::string_view line) {
    if (current_ == nullptr) return Fail(LineNumber(), ErrorCode::kHiveValueOutsideKey);
    std::string name;
    std::string_view rest = line;
    if (rest.front() == '@') {
      rest.remove_prefix(1);
    } else if (!ParseQuoted(rest, name)) {
      return false;
    }
    rest = TrimStart(rest);
    if (rest.empty() || rest.front() != '=') {
      return Fail(LineNumber(), ErrorCode::kHiveMissingEquals);
    }
    rest = TrimStart(rest.substr(1));
    Value value;
    if (!ParseData(rest, value)) return false;
    // An empty quoted name ("") names the default value just as @ does.
    const auto [known, added] =
        values_.try_emplace(IndexName(current_, name), current_->values.size());
    if (added) {
      current_->values.push_back(HiveValue{.name = std::move(name), .value = std::move(value)});
    } else {
      current_->values[known->second].value = std::move(value);
    }
    return true;
  }

  // `rest` starts at the opening quote; on success it is left just after the closing one.
  bool ParseQuoted(std::string_view& rest, std::string& out) {
    // For `"a\"b"=` the output is a"b and `rest` is left at the equals sign. Backslash and quote
    // are the only escapes, so a path needs its backslashes doubled.
    std::size_t i = 1;
    while (i < rest.size()) {
      const char c = rest[i];
      if (c == '"') {
        rest.remove_prefix(i + 1);
        return true;
      }
      if (c == '\\') {
        // A backslash at the end of the line escapes nothing, and a string can't continue on the
        // next line, so it counts as not closed.
        if (i + 1 >= rest.size()) break;
        const char escaped = rest[i + 1];
        if (escaped != '\\' && escaped != '"') {
          // Only a printable ASCII character is quoted, so the subject stays valid UTF-8.
          const std::string shown =
              (escaped > ' ' && escaped < 0x7F) ? std::string(1, escaped) : "";
          return Fail(LineNumber(), ErrorCode::kHiveBadEscape, shown);
        }
        out.push_back(escaped);
        i += 2;
        continue;
      }
      out.push_back(c);
      ++i;
    }
    return Fail(LineNumber(), ErrorCode::kHiveStringNotClosed);
  }

  // Chooses the value type by the prefix, in any ASCII case. `data` is a copy of the view, so
  // ParseQuoted can advance it and leave just what follows the closing quote.
  bool ParseData(std::string_view data, Value& value) {
    if (!data.empty() && data.front() == '"') {
      std::string text;
      if (!ParseQuoted(data, text)) return false;
      if (!Trim(data).empty()) return Fail(LineNumber(), ErrorCode::kHiveTextAfterString);
      value = Value::String(std::move(text));
      return true;
    }
    if (text::StartsWithIgnoringAsciiCase(data, "dword:")) {
      const std::optional<std::uint32_t> number = ParseHexNumber(data.substr(6));
      if (!number) {
        return Fail(LineNumber(), ErrorCode::kHiveBadDword);
      }
      value = Value::Dword(*number);
      return true;
    }
    if (text::StartsWithIgnoringAsciiCase(data, "hex:")) {
      std::vector<std::uint8_t> bytes;
      if (!ParseHexList(data.substr(4), bytes)) return false;
      value = Value::Binary(std::move(bytes));
      return true;
    }
    if (text::StartsWithIgnoringAsciiCase(data, "hex(")) {
      const std::size_t close = data.find(')');
      const std::optional<std::uint32_t> type = close == std::string_view::npos
                                                    ? std::nullopt
                                                    : ParseHexNumber(data.substr(4, close - 4));
      // A missing parenthesis leaves `type` empty, and that test comes first, so `close` is not
      // used when nothing was found. In "hex(2):" it is 5, the colon is at 6 and the list starts
      // at 7.
      if (!type || close + 1 >= data.size() || data[close + 1] != ':') {
        return Fail(LineNumber(), ErrorCode::kHiveBadHexType);
      }
      std::vector<std::uint8_t> bytes;
      if (!ParseHexList(data.substr(close + 2), bytes)) return false;
      if (*type == kExpandStringType) {
        value = ExpandStringFromBytes(std::move(bytes));
      } else if (*type == kBinaryType) {
        value = Value::Binary(std::move(bytes));
      } else {
        // Types other than 2 and 3 keep their number and bytes uninterpreted; the number is hex,
        // so "hex(10):" is type 16.
        value = Value{};
        value.type = ValueType::kOther;
        value.other_type = *type;
        value.bytes = std::move(bytes);
      }
      return true;
    }
    if (data == "-") return Fail(LineNumber(), ErrorCode::kHiveValueDeletion);
    return Fail(LineNumber(), ErrorCode::kHiveUnknownValueType);
  }

  // A list of two-digit hex bytes separated by commas. A line ending in a backslash continues on
  // the next one, as regedit wraps long lists; the pieces are joined as they are.
  bool ParseHexList(std::string_view first, std::vector<std::uint8_t>& bytes) {
    std::string joined;
    std::vector<std::pair<std::size_t, std::size_t>> line_starts;  // offset in joined, line
    std::string_view piece = Trim(first);
    while (true) {
      line_starts.emplace_back(joined.size(), LineNumber());
      const bool continued = !piece.empty() && piece.back() == '\\';
      if (continued) piece.remove_suffix(1);
      joined.append(piece);
      if (!continued) break;
      if (index_ + 1 >= lines_.size()) {
        return Fail(LineNumber(), ErrorCode::kHiveHexContinuationAtEnd);
      }
      ++index_;
      piece = Trim(lines_[index_]);
    }
    const auto line_at = [&line_starts](std::size_t offset) {
      std::size_t line = line_starts.front().second;
      for (const auto& [start, number] : line_starts) {
        if (start <= offset) line = number;
      }
      return line;
    };
    // An empty list is valid and gives a value with no bytes.
    if (Trim(joined).empty()) return true;
    std::size_t start = 0;
    while (true) {
      // After a trailing comma, start equals the size and the item is empty, which fails below:
      // "01," is an error, not one byte.
      const std::size_t end = std::min(joined.find(',', start), joined.size());
      const std::string_view item = Trim(std::string_view(joined).substr(start, end - start));
      const int high = item.size() == 2 ? HexDigit(item[0]) : -1;
      const int low = item.size() == 2 ? HexDigit(item[1]) : -1;
      if (high < 0 || low < 0) {
        return Fail(line_at(start), ErrorCode::kHiveBadHexByte,
                    item.size() <= 16 ? item : std::string_view());
      }
      bytes.push_back(static_cast<std::uint8_t>((high << 4) | low));
      if (end == joined.size()) return true;
      start = end + 1;
    }
  }

  Root root_;
  HiveKey& top_;
  Error& error_;
  // Views into the text given to Run, which must outlive the parser.
  std::vector<std::string_view> lines_;
  std::size_t index_ = 0;
  HiveKey* current_ = nullptr;
  // Separate from values_, so a subkey and a value of one key may share a name.
  std::unordered_map<std::string, HiveKey*> keys_;       // by holder and folded key name
  std::unordered_map<std::string, std::size_t> values_;  // position in the holder's values
};

}  // namespace

// On failure the partly filled tree is dropped and only the error is returned. The Parser is gone
// before `top` is returned, and its pointers into the tree with it.
Result<HiveKey> ParseHive(std::string_view text, Root root) {
  HiveKey top;
  Error error;
  if (!Parser(root, top, error).Run(text)) return error;
  return top;
}

}  // namespace quenlow::registry
