// Small text helpers shared by every layer: trimming, ASCII case folding and strict UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace quenlow::text {

// Spaces, tabs and the other ASCII white-space characters (CR, VT, FF); never LF, which ends a
// line before any trimming happens.
inline constexpr std::string_view kBlanks = " \t\r\v\f";

std::string_view TrimStart(std::string_view text, std::string_view blanks = kBlanks);
std::string_view TrimEnd(std::string_view text, std::string_view blanks = kBlanks);
std::string_view Trim(std::string_view text, std::string_view blanks = kBlanks);

// Only 'A'..'Z' fold; every other byte (CP932 and UTF-8 sequences included) stays as it is.
constexpr char FoldAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string AsciiLower(std::string_view text);
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);
bool StartsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix);
// Orders as if both were folded; ties broken by nothing (equal when they fold alike).
bool LessIgnoringAsciiCase(std::string_view a, std::string_view b);

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text);
// Decodes the valid sequence at `text[pos]` and advances `pos` past it; false (and `pos`
// unchanged) when no valid sequence starts there.
bool DecodeUtf8(std::string_view text, std::size_t& pos, char32_t& code);
void AppendUtf8(std::string& out, char32_t code);

}  // namespace quenlow::text
