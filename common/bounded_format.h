// The formatter behind every reply: printf-style with %s (bytes), %S (UTF-16 text, converted to
// CP932), %d and %%, and an output limit of 1024 bytes including the NUL, so at most 1023 bytes
// of text. A cut never splits a double-byte character.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace quenlow {

inline constexpr std::size_t kFormatOutputLimit = 1024;  // bytes, NUL included

class FormatArg {
 public:
  FormatArg(std::string_view bytes) : value_(bytes) {}   // NOLINT: implicit on purpose
  FormatArg(std::u16string_view wide) : value_(wide) {}  // NOLINT
  FormatArg(const std::string& bytes) : value_(std::string_view(bytes)) {}      // NOLINT
  FormatArg(const std::u16string& wide) : value_(std::u16string_view(wide)) {}  // NOLINT
  FormatArg(const char* bytes) : value_(std::string_view(bytes)) {}             // NOLINT
  FormatArg(long long number) : value_(number) {}                               // NOLINT
  FormatArg(int number) : value_(static_cast<long long>(number)) {}             // NOLINT
  FormatArg(unsigned number) : value_(static_cast<long long>(number)) {}        // NOLINT

  const std::variant<std::string_view, std::u16string_view, long long>& value() const {
    return value_;
  }

 private:
  std::variant<std::string_view, std::u16string_view, long long> value_;
};

struct BoundedText {
  std::string text;
  bool truncated = false;  // the output reached the limit and was cut
};

// A %s given a number, %d given text or a missing argument formats as nothing: the formats are
// our own constants, so this only guards against a slip, never against outside input.
BoundedText FormatBounded(std::string_view format, std::initializer_list<FormatArg> args);

// FormatBounded for callers that do not care whether the text was cut.
inline std::string Format(std::string_view format, std::initializer_list<FormatArg> args) {
  return FormatBounded(format, args).text;
}

// Cuts `cp932` to at most `max_bytes` bytes at a character boundary.
std::string TruncateCp932(std::string_view cp932, std::size_t max_bytes);

}  // namespace quenlow
