/*
 * Reads JSON by recursive descent: one cursor moves forward over the text, and a function for each
 * kind of value consumes its own characters and returns the value, or nullopt at the first
 * mistake. Failures pass straight up through the callers, so a partly read value never gets out.
 * ParseJson demands that one value fills the whole text, and ParseJsonLines applies it to each
 * newline-terminated line. Find and Keys then look through the members of a parsed object in
 * document order.
 */
#include "tests/quenlowctl/json_reader.h"

#include <cstdlib>

namespace quenlow::ctl::testing {
namespace {

// Holds a view of the text, not a copy, so the text must outlive the Reader. The values it returns
// own their strings. After a failure pos_ stays where reading stopped, so one Reader serves one
// Document call.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  std::optional<JsonValue> Document() {
    std::optional<JsonValue> value = Value(0);
    SkipSpace();
    // Anything but white space after the value is an error: "1 2" leaves pos_ at the 2 and gives
    // nullopt.
    if (!value || pos_ != text_.size()) return std::nullopt;
    return value;
  }

 private:
  // Bounds the recursion between Value, ObjectValue and ArrayValue. The outermost value has depth
  // 0, so 65 nested empty arrays are accepted (the innermost at depth 64) and a 66th is refused.
  static constexpr int kMaxDepth = 64;

  void SkipSpace() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                   text_[pos_] == '\n' || text_[pos_] == '\r')) {
      ++pos_;
    }
  }

  bool Take(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  bool TakeWord(std::string_view word) {
    // Near the end of the text substr gives a shorter piece, which cannot equal the word, so no
    // separate length check is needed.
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  // Picks the kind of value from its first character. Whatever matches no other kind goes to
  // Number, which refuses it unless it starts like a number.
  std::optional<JsonValue> Value(int depth) {
    if (depth > kMaxDepth) return std::nullopt;
    SkipSpace();
    if (pos_ >= text_.size()) return std::nullopt;
    const char c = text_[pos_];
    if (c == '{') return ObjectValue(depth);
    if (c == '[') return ArrayValue(depth);
    if (c == '"') {
      std::optional<std::string> s = String();
      if (!s) return std::nullopt;
      return JsonValue{std::move(*s)};
    }
    if (TakeWord("true")) return JsonValue{true};
    if (TakeWord("false")) return JsonValue{false};
    if (TakeWord("null")) return JsonValue{nullptr};
    return Number();
  }

  // Called with pos_ on the opening brace. After a comma a key must follow, so {"a":1,} fails in
  // String. Duplicate keys are kept as separate members.
  std::optional<JsonValue> ObjectValue(int depth) {
    ++pos_;
    JsonValue::Object members;
    SkipSpace();
    if (Take('}')) return JsonValue{std::move(members)};
    for (;;) {
      SkipSpace();
      std::optional<std::string> key = String();
      if (!key) return std::nullopt;
      SkipSpace();
      if (!Take(':')) return std::nullopt;
      std::optional<JsonValue> member = Value(depth + 1);
      if (!member) return std::nullopt;
      members.emplace_back(std::move(*key), std::move(*member));
      SkipSpace();
      if (Take('}')) return JsonValue{std::move(members)};
      if (!Take(',')) return std::nullopt;
    }
  }

  // Called with pos_ on the opening bracket. In [1,] the Value call after the comma meets the
  // closing bracket, falls through to Number and fails.
  std::optional<JsonValue> ArrayValue(int depth) {
    ++pos_;
    JsonValue::Array items;
    SkipSpace();
    if (Take(']')) return JsonValue{std::move(items)};
    for (;;) {
      std::optional<JsonValue> item = Value(depth + 1);
      if (!item) return std::nullopt;
      items.push_back(std::move(*item));
      SkipSpace();
      if (Take(']')) return JsonValue{std::move(items)};
      if (!Take(',')) return std::nullopt;
    }
  }

  // Checks the grammar before strtod sees the text, since strtod alone would also take forms such
  // as "0x10" or "inf". For "01" it stops after the 0, and the caller then refuses the leftover 1.
  std::optional<JsonValue> Number() {
    const std::size_t start = pos_;
    Take('-');
    if (Take('0')) {
      // no further integer digits after a leading zero
    } else if (!Digits()) {
      return std::nullopt;
    }
    if (Take('.') && !Digits()) return std::nullopt;
    if (Take('e') || Take('E')) {
      if (!Take('+')) Take('-');
      if (!Digits()) return std::nullopt;
    }
    // strtod needs a terminating null, which a piece of a string_view does not have.
    const std::string number(text_.substr(start, pos_ - start));
    return JsonValue{std::strtod(number.c_str(), nullptr)};
  }

  bool Digits() {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
    return pos_ > start;
  }

  std::optional<unsigned> Hex4() {
    if (pos_ + 4 > text_.size()) return std::nullopt;
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[pos_++];
      value <<= 4;
      if (c >= '0' && c <= '9') {
        value |= static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        value |= static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        value |= static_cast<unsigned>(c - 'A' + 10);
      } else {
        return std::nullopt;
      }
    }
    return value;
  }

  // Writes one to four bytes depending on the size of the code point. U+3042 takes the three-byte
  // branch and becomes E3 81 82. String has already refused or combined surrogates, so none arrive
  // here.
  static void AppendUtf8(std::string& out, unsigned code_point) {
    if (code_point < 0x80) {
      out.push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
      out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else if (code_point < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
      out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
      out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
  }

  // Returns the unescaped text, leaving pos_ after the closing quote. Bytes from 0x80 up are
  // copied as they stand. Reaching the end of the text without a closing quote gives nullopt.
  std::optional<std::string> String() {
    if (!Take('"')) return std::nullopt;
    std::string out;
    while (pos_ < text_.size()) {
      const char c = text_[pos_++];
      if (c == '"') return out;
      if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;  // must be escaped
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (pos_ >= text_.size()) return std::nullopt;
      const char escape = text_[pos_++];
      switch (escape) {
        case '"':
        case '\\':
        case '/':
          out.push_back(escape);
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u': {
          std::optional<unsigned> unit = Hex4();
          if (!unit) return std::nullopt;
          unsigned code_point = *unit;
          if (code_point >= 0xD800 && code_point <= 0xDBFF) {
            if (!TakeWord("\\u")) return std::nullopt;
            std::optional<unsigned> low = Hex4();
            if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
            code_point = 0x10000 + ((code_point - 0xD800) << 10) + (*low - 0xDC00);
          } else if (code_point >= 0xDC00 && code_point <= 0xDFFF) {
            return std::nullopt;
          }
          AppendUtf8(out, code_point);
          break;
        }
        default:
          return std::nullopt;
      }
    }
    return std::nullopt;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

// With duplicate keys the first one wins. The pointer leads into this value and lasts no longer
// than its members do.
const JsonValue* JsonValue::Find(std::string_view key) const {
  if (!is_object()) return nullptr;
  for (const auto& [name, member] : object()) {
    if (name == key) return &member;
  }
  return nullptr;
}

std::vector<std::string> JsonValue::Keys() const {
  std::vector<std::string> keys;
  if (!is_object()) return keys;
  for (const auto& member : object()) keys.push_back(member.first);
  return keys;
}

std::optional<JsonValue> ParseJson(std::string_view text) { return Reader(text).Document(); }

// Empty text gives an empty list, not a failure. A blank line does fail, because ParseJson finds
// no value in it.
std::optional<std::vector<JsonValue>> ParseJsonLines(std::string_view text) {
  std::vector<JsonValue> values;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) return std::nullopt;  // every object ends its line
    std::optional<JsonValue> value = ParseJson(text.substr(start, end - start));
    if (!value) return std::nullopt;
    values.push_back(std::move(*value));
    start = end + 1;
  }
  return values;
}

}  // namespace quenlow::ctl::testing
