/*
 * Builds JSON text by appending: each Add method turns its value into JSON text and passes it to
 * AddMember, which joins the members in call order, and Text wraps them in braces.
 */
#include "client/ctl/json_object.h"

#include <cstdio>

namespace quenlow::ctl {

std::string JsonQuote(std::string_view utf8) {
  std::string quoted;
  quoted.reserve(utf8.size() + 2);
  quoted.push_back('"');
  for (const char c : utf8) {
    switch (c) {
      case '"':
        quoted += "\\\"";
        break;
      case '\\':
        quoted += "\\\\";
        break;
      case '\b':
        quoted += "\\b";
        break;
      case '\f':
        quoted += "\\f";
        break;
      case '\n':
        quoted += "\\n";
        break;
      case '\r':
        quoted += "\\r";
        break;
      case '\t':
        quoted += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
          quoted += escape;
        } else {
          quoted.push_back(c);
        }
    }
  }
  quoted.push_back('"');
  return quoted;
}

JsonObject& JsonObject::AddString(std::string_view key, std::string_view utf8) {
  AddMember(key, JsonQuote(utf8));
  return *this;
}

JsonObject& JsonObject::AddBool(std::string_view key, bool value) {
  AddMember(key, value ? "true" : "false");
  return *this;
}

JsonObject& JsonObject::AddNumber(std::string_view key, long long value) {
  AddMember(key, std::to_string(value));
  return *this;
}

// Items are rendered now, so later changes to them do not show; an empty vector gives [].
JsonObject& JsonObject::AddObjectArray(std::string_view key, const std::vector<JsonObject>& items) {
  std::string array = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) array.push_back(',');
    array += items[i].Text();
  }
  array.push_back(']');
  AddMember(key, array);
  return *this;
}

std::string JsonObject::Text() const { return "{" + members_ + "}"; }

// `value_text` goes in unescaped, so it must already be valid JSON. Keys are not checked for
// duplicates: one added twice appears twice.
void JsonObject::AddMember(std::string_view key, std::string_view value_text) {
  if (!members_.empty()) members_.push_back(',');
  members_ += JsonQuote(key);
  members_.push_back(':');
  members_ += value_text;
}

}  // namespace quenlow::ctl
