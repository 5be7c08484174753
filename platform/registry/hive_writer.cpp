/*
 * Turns a key tree into .reg text by appending to one growing string. AppendKey visits a key
 * before its subkeys, in stored order, and hands each value to AppendValue, which picks the
 * notation by type. Quoted names and strings go out unchanged apart from the escapes, so they must
 * hold no line breaks.
 */
#include "platform/registry/hive_writer.h"

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/registry/text_encoding.h"

namespace quenlow::registry {
namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00\n\n";
// regedit breaks a hex list once a line has reached this many columns, before the backslash.
constexpr std::size_t kHexWrapColumn = 77;
constexpr std::string_view kHexDigits = "0123456789abcdef";

void AppendQuoted(std::string& out, std::string_view text) {
  out.push_back('"');
  for (const char c : text) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
}

// The do loop gives zero one digit. With `min_digits` 8, 0x1f collects "f", then "1f", and six
// zeros go in front: "0000001f".
void AppendHexNumber(std::string& out, std::uint32_t number, std::size_t min_digits) {
  std::string digits;
  do {
    digits.insert(digits.begin(), kHexDigits[number & 0xF]);
    number >>= 4;
  } while (number != 0);
  if (digits.size() < min_digits) digits.insert(0, min_digits - digits.size(), '0');
  out.append(digits);
}

// `line_start` is where the current line began in `out`, so the first line counts the name.
void AppendHexList(std::string& out, std::size_t line_start, std::span<const std::uint8_t> bytes) {
  std::size_t column = out.size() - line_start;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out.push_back(kHexDigits[bytes[i] >> 4]);
    out.push_back(kHexDigits[bytes[i] & 0xF]);
    // The last byte leaves the loop before the comma, so a list never ends in a comma or a
    // backslash.
    if (i + 1 == bytes.size()) break;
    out.push_back(',');
    column += 3;
    // Each byte takes three columns. After "a"=hex: (8 columns) the line breaks once 23 bytes
    // bring it to 77; a continuation line, starting at 2, holds 25.
    if (column >= kHexWrapColumn) {
      out.append("\\\n  ");
      column = 2;
    }
  }
}

void AppendValue(std::string& out, const HiveValue& entry) {
  const std::size_t line_start = out.size();
  if (entry.name.empty()) {
    out.push_back('@');
  } else {
    AppendQuoted(out, entry.name);
  }
  out.push_back('=');
  const Value& value = entry.value;
  switch (value.type) {
    case ValueType::kString:
      AppendQuoted(out, value.text);
      break;
    case ValueType::kDword:
      out.append("dword:");
      AppendHexNumber(out, value.dword, 8);
      break;
    case ValueType::kBinary:
      out.append("hex:");
      AppendHexList(out, line_start, value.bytes);
      break;
    case ValueType::kExpandString: {
      std::vector<std::uint8_t> bytes = Utf8ToUtf16Le(value.text);
      // The two zero bytes are the UTF-16 terminator: "%A%" becomes 25,00,41,00,25,00,00,00.
      bytes.insert(bytes.end(), {0, 0});
      out.append("hex(2):");
      AppendHexList(out, line_start, bytes);
      break;
    }
    case ValueType::kOther:
      out.append("hex(");
      AppendHexNumber(out, value.other_type, 1);
      out.append("):");
      AppendHexList(out, line_start, value.bytes);
      break;
  }
  out.push_back('\n');
}

// `path` is the full path from the top key, so each section header stands by itself, as in
// [HKEY_CURRENT_USER\Software].
void AppendKey(std::string& out, const HiveKey& key, const std::string& path) {
  out.append("[").append(path).append("]\n");
  for (const HiveValue& entry : key.values) AppendValue(out, entry);
  out.push_back('\n');
  for (const std::unique_ptr<HiveKey>& subkey : key.subkeys) {
    AppendKey(out, *subkey, path + '\\' + subkey->name);
  }
}

}  // namespace

std::string FormatHive(const HiveKey& top) {
  std::string out(kHeader);
  AppendKey(out, top, top.name);
  return out;
}

}  // namespace quenlow::registry
