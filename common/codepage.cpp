#include "common/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

namespace quenlow::codepage {
namespace {

// One conversion through iconv; `replacement` (already in the target encoding) stands for each
// input sequence that cannot be converted, and conversion resumes after `skip` input bytes.
std::string Convert(const char* to, const char* from, std::string_view input,
                    std::string_view replacement, std::size_t skip) {
  iconv_t cd = iconv_open(to, from);
  // iconv_open reports failure as (iconv_t)-1; the cast is the documented way to test for it.
  if (cd == reinterpret_cast<iconv_t>(-1)) {  // NOLINT(performance-no-int-to-ptr)
    throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
  }
  std::string out;
  std::vector<char> chunk(256);
  char* in_ptr = const_cast<char*>(input.data());
  std::size_t in_left = input.size();
  while (in_left > 0) {
    char* out_ptr = chunk.data();
    std::size_t out_left = chunk.size();
    const std::size_t rc = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
    out.append(chunk.data(), chunk.size() - out_left);
    if (rc != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL (truncated sequence at the end): substitute and move on.
    out.append(replacement);
    const std::size_t step = std::min(skip, in_left);
    in_ptr += step;
    in_left -= step;
  }
  iconv_close(cd);
  return out;
}

std::u16string BytesToU16(const std::string& bytes) {
  std::u16string out(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                   (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  }
  return out;
}

std::string U16ToBytes(std::u16string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char16_t c : text) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

constexpr std::string_view kUtf16LeReplacement{"\xFD\xFF", 2};  // U+FFFD little-endian
constexpr std::string_view kUtf8Replacement{"\xEF\xBF\xBD", 3};

}  // namespace

std::u16string Cp932ToUtf16(std::string_view cp932) {
  return BytesToU16(Convert("UTF-16LE", "CP932", cp932, kUtf16LeReplacement, 1));
}

std::string Utf16ToCp932(std::u16string_view utf16) {
  // CP932 holds no character outside the BMP: a surrogate pair is one character, one '?'.
  std::u16string bmp;
  bmp.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    const bool pair = utf16[i] >= 0xD800 && utf16[i] <= 0xDBFF && i + 1 < utf16.size() &&
                      utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF;
    bmp.push_back(pair ? u'?' : utf16[i]);
    if (pair) ++i;
  }
  return Convert("CP932", "UTF-16LE", U16ToBytes(bmp), "?", 2);
}

std::string Cp932ToUtf8(std::string_view cp932) {
  return Convert("UTF-8", "CP932", cp932, kUtf8Replacement, 1);
}

std::string Utf8ToCp932(std::string_view utf8) {
  // Invalid UTF-8 becomes U+FFFD first, which CP932 cannot hold either: one '?' each.
  return Utf16ToCp932(Utf8ToUtf16(utf8));
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  return BytesToU16(Convert("UTF-16LE", "UTF-8", utf8, kUtf16LeReplacement, 1));
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  return Convert("UTF-8", "UTF-16LE", U16ToBytes(utf16), kUtf8Replacement, 2);
}

std::size_t Cp932PrefixLength(std::string_view cp932, std::size_t max_bytes) {
  std::size_t pos = 0;
  while (pos < cp932.size()) {
    const std::size_t width = IsCp932LeadByte(static_cast<unsigned char>(cp932[pos])) ? 2 : 1;
    if (pos + width > max_bytes || pos + width > cp932.size()) break;
    pos += width;
  }
  return pos;
}

}  // namespace quenlow::codepage
