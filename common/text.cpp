/*
 * Trims, folds and compares byte strings, and converts between UTF-8 and code points. The trims
 * return views into the caller's bytes, which must outlive the result. IsValidUtf8 is a loop over
 * DecodeUtf8, so both accept exactly the same sequences.
 */
#include "common/text.h"

#include <algorithm>

namespace quenlow::text {
namespace {

// Number of bytes of a sequence starting with `lead`, 0 for a byte that cannot start one.
std::size_t SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  // 0xC0 and 0xC1 could only start overlong forms of codes below 0x80, so they fall through to 0,
  // as the continuation bytes 0x80 to 0xBF do.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

std::string_view TrimStart(std::string_view text, std::string_view blanks) {
  const std::size_t start = text.find_first_not_of(blanks);
  return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

std::string_view TrimEnd(std::string_view text, std::string_view blanks) {
  const std::size_t end = text.find_last_not_of(blanks);
  // `end` is the index of the last byte kept, hence the + 1.
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

std::string_view Trim(std::string_view text, std::string_view blanks) {
  return TrimEnd(TrimStart(text, blanks), blanks);
}

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = FoldAscii(c);
  return out;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  // The four-iterator form makes texts of different lengths unequal instead of reading past the
  // shorter one.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return FoldAscii(x) == FoldAscii(y); });
}

bool StartsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         EqualsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

bool LessIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    // Compared as unsigned, so bytes from 0x80 up sort after ASCII even where char is signed.
    return static_cast<unsigned char>(FoldAscii(x)) < static_cast<unsigned char>(FoldAscii(y));
  });
}

bool DecodeUtf8(std::string_view text, std::size_t& pos, char32_t& code) {
  if (pos >= text.size()) return false;
  const auto lead = static_cast<unsigned char>(text[pos]);
  const std::size_t length = SequenceLength(lead);
  if (length == 0 || pos + length > text.size()) return false;
  if (length == 1) {
    code = lead;
    ++pos;
    return true;
  }
  // Keeps the lead's payload bits: for E2 82 AC the mask is 0x0F, giving 2, then 0x82, then
  // 0x20AC.
  char32_t decoded = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[pos + i]);
    if (!IsContinuation(byte)) return false;
    decoded = (decoded << 6) | (byte & 0x3F);
  }
  static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  // Catches what the lead byte alone cannot: E0 80 80 has a valid shape but decodes to 0, below
  // the 0x800 that three bytes must reach.
  if (decoded < kSmallest[length] || decoded > 0x10FFFF ||
      (decoded >= 0xD800 && decoded <= 0xDFFF)) {
    return false;
  }
  // `pos` and `code` are written only once everything has passed, so a failure leaves both
  // untouched.
  pos += length;
  code = decoded;
  return true;
}

bool IsValidUtf8(std::string_view text) {
  std::size_t pos = 0;
  char32_t code = 0;
  while (pos < text.size()) {
    if (!DecodeUtf8(text, pos, code)) return false;
  }
  return true;
}

// The size of `code` alone picks the length, and nothing is checked: callers must pass no
// surrogate and nothing above 0x10FFFF. 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

}  // namespace quenlow::text
