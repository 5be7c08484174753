/*
 * Expands the format in one pass into a string of unlimited length and applies the output limit
 * once at the end. The limit therefore counts CP932 bytes after conversion, not UTF-16 units.
 */
#include "common/bounded_format.h"

#include "common/codepage.h"

namespace quenlow {

BoundedText FormatBounded(std::string_view format, std::initializer_list<FormatArg> args) {
  std::string out;
  const FormatArg* next = args.begin();
  auto take = [&]() -> const FormatArg* { return next != args.end() ? next++ : nullptr; };

  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    // A lone '%' at the very end has no conversion letter and is copied as it stands.
    if (c != '%' || i + 1 == format.size()) {
      out.push_back(c);
      continue;
    }
    const char conversion = format[++i];
    if (conversion == '%') {
      out.push_back('%');
      continue;
    }
    const FormatArg* arg = take();
    if (arg == nullptr) continue;
    const auto& value = arg->value();
    if (conversion == 's' || conversion == 'S') {
      // The type held by the argument decides whether text is converted, not the case of the
      // letter: %s and %S behave alike.
      if (const auto* bytes = std::get_if<std::string_view>(&value)) {
        out.append(*bytes);
      } else if (const auto* wide = std::get_if<std::u16string_view>(&value)) {
        out.append(codepage::Utf16ToCp932(*wide));
      }
    } else if (conversion == 'd') {
      if (const auto* number = std::get_if<long long>(&value)) out.append(std::to_string(*number));
    } else {
      // An unknown conversion is copied through, but it has already used up an argument, so "%x%d"
      // with 1 and 2 gives "%x2". With no argument left it yields nothing.
      out.push_back('%');
      out.push_back(conversion);
    }
  }

  BoundedText result;
  constexpr std::size_t kMaxText = kFormatOutputLimit - 1;
  if (out.size() > kMaxText) {
    // If byte 1023 would be the first half of a double-byte character, the text ends at 1022
    // bytes.
    result.text = TruncateCp932(out, kMaxText);
    result.truncated = true;
  } else {
    result.text = std::move(out);
  }
  return result;
}

std::string TruncateCp932(std::string_view cp932, std::size_t max_bytes) {
  return std::string(cp932.substr(0, codepage::Cp932PrefixLength(cp932, max_bytes)));
}

}  // namespace quenlow
