/*
 * Converts text between UTF-8 and UTF-16LE bytes, one code point at a time. The two directions
 * treat bad input differently: encoding skips a byte it cannot decode, while decoding gives up on
 * the whole input.
 */
#include "platform/registry/text_encoding.h"

#include "common/text.h"

namespace quenlow::registry {
namespace {

void AppendUnit(std::vector<std::uint8_t>& out, char32_t unit) {
  out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
  out.push_back(static_cast<std::uint8_t>((unit >> 8) & 0xFF));
}

}  // namespace

std::vector<std::uint8_t> Utf8ToUtf16Le(std::string_view utf8) {
  std::vector<std::uint8_t> out;
  // An upper bound: an ASCII byte becomes two bytes, and longer sequences need no more than two
  // per input byte.
  out.reserve(utf8.size() * 2);
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    char32_t code = 0;
    if (!text::DecodeUtf8(utf8, pos, code)) {
      ++pos;  // callers pass checked text; skipping keeps a bad byte from looping
      continue;
    }
    if (code < 0x10000) {
      AppendUnit(out, code);
    } else {
      // U+1F600 leaves offset 0xF600: the top ten bits give 0xD83D, the low ten 0xDE00.
      const char32_t offset = code - 0x10000;
      AppendUnit(out, 0xD800 + (offset >> 10));
      AppendUnit(out, 0xDC00 + (offset & 0x3FF));
    }
  }
  return out;
}

std::optional<std::string> Utf16LeToUtf8(const std::uint8_t* bytes, std::size_t count) {
  if (count % 2 != 0) return std::nullopt;
  const auto unit_at = [bytes](std::size_t index) -> char32_t {
    return static_cast<char32_t>(bytes[2 * index] | (bytes[2 * index + 1] << 8));
  };
  const std::size_t units = count / 2;
  std::string out;
  out.reserve(units);
  for (std::size_t i = 0; i < units; ++i) {
    const char32_t unit = unit_at(i);
    // A low half here has no high half before it, because the pair branch below steps over its
    // own.
    if (unit >= 0xDC00 && unit <= 0xDFFF) return std::nullopt;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 >= units) return std::nullopt;
      const char32_t low = unit_at(i + 1);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      text::AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
      ++i;
    } else {
      text::AppendUtf8(out, unit);
    }
  }
  return out;
}

}  // namespace quenlow::registry
