// A small strict JSON reader for checking quenlowctl's --json output: the whole text must be one
// well-formed value (RFC 8259), or nothing is returned.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quenlow::ctl::testing {

struct JsonValue {
  using Array = std::vector<JsonValue>;
  using Object = std::vector<std::pair<std::string, JsonValue>>;  // in document order
  std::variant<std::nullptr_t, bool, double, std::string, Array, Object> value;

  bool is_string() const { return std::holds_alternative<std::string>(value); }
  const std::string& string() const { return std::get<std::string>(value); }
  bool boolean() const { return std::get<bool>(value); }
  bool is_bool() const { return std::holds_alternative<bool>(value); }
  double number() const { return std::get<double>(value); }
  const Array& array() const { return std::get<Array>(value); }
  bool is_object() const { return std::holds_alternative<Object>(value); }
  const Object& object() const { return std::get<Object>(value); }
  // The member's value, or nullptr when absent (or this is no object).
  const JsonValue* Find(std::string_view key) const;
  std::vector<std::string> Keys() const;
};

std::optional<JsonValue> ParseJson(std::string_view text);

// Each line of `text` parsed on its own; nothing when any line is not one JSON value.
std::optional<std::vector<JsonValue>> ParseJsonLines(std::string_view text);

}  // namespace quenlow::ctl::testing
