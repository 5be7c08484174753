// The --json output: one JSON object per line, built member by member.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quenlow::ctl {

// `utf8` as a JSON string literal: quotes, backslashes and control characters escaped, every
// other character (Japanese included) written as it is. The text must be valid UTF-8, which
// every text from the code-page conversion is.
std::string JsonQuote(std::string_view utf8);

// An object written in the order its members are added. Distinct names per value type, so a
// string literal can never turn into a boolean by overload resolution.
class JsonObject {
 public:
  JsonObject& AddString(std::string_view key, std::string_view utf8);
  JsonObject& AddBool(std::string_view key, bool value);
  JsonObject& AddNumber(std::string_view key, long long value);
  JsonObject& AddObjectArray(std::string_view key, const std::vector<JsonObject>& items);

  // The object on one line, without a line break.
  std::string Text() const;

 private:
  void AddMember(std::string_view key, std::string_view value_text);

  std::string members_;
};

}  // namespace quenlow::ctl
