#include "client/core/secret_text.h"

#include <iconv.h>

#include <cerrno>
#include <stdexcept>
#include <string>

#include "client/core/secret_scratch.h"

namespace quenlow::client {
namespace {

// glibc's name for its internal form (UCS-4 in the machine's order). A conversion to or from it
// is a single step, so iconv keeps no buffer of its own between steps: the text is only ever in
// the caller's buffers.
constexpr const char* kWideForm = "WCHAR_T";
constexpr std::string_view kWideReplacement{"\xFD\xFF\x00\x00", sizeof(wchar_t)};  // U+FFFD

static_assert(sizeof(wchar_t) == 4, "glibc's wide characters are UCS-4");

class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    // iconv_open reports failure as (iconv_t)-1; the cast is the documented way to test for it.
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {  // NOLINT(performance-no-int-to-ptr)
      throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
    }
  }
  ~Converter() { iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts `input` into `out` from its start and returns the bytes written. Each input unit
  // that cannot be converted becomes `replacement`, and conversion resumes `skip` bytes later.
  std::size_t Run(std::string_view input, std::string_view replacement, std::size_t skip,
                  SecretScratch& out) {
    char* in_ptr = const_cast<char*>(input.data());
    std::size_t in_left = input.size();
    char* out_ptr = out.chars();
    std::size_t out_left = out.size();
    while (in_left > 0) {
      if (iconv(cd_, &in_ptr, &in_left, &out_ptr, &out_left) != static_cast<std::size_t>(-1)) {
        break;
      }
      // The buffers are sized for the longest result; running out means a wrong size here.
      if (errno == E2BIG || out_left < replacement.size()) {
        throw std::length_error("secret conversion overflowed its buffer");
      }
      // EILSEQ, or EINVAL for a sequence cut off at the end: substitute and move on.
      replacement.copy(out_ptr, replacement.size());
      out_ptr += replacement.size();
      out_left -= replacement.size();
      const std::size_t step = std::min(skip, in_left);
      in_ptr += step;
      in_left -= step;
    }
    return out.size() - out_left;
  }

 private:
  iconv_t cd_;
};

// `input` through the wide form: from `from` into `to`, each unit `from` cannot decode (skipping
// `from_skip` bytes) replaced by U+FFFD, each character `to` cannot hold by `to_replacement`.
// `bytes_per_wide` is the most bytes `to` needs for one character.
SecretString ConvertThroughWide(std::string_view input, const char* from, std::size_t from_skip,
                                const char* to, std::string_view to_replacement,
                                std::size_t bytes_per_wide) {
  // Every input byte gives at most one wide character.
  SecretScratch wide(input.size() * sizeof(wchar_t));
  const std::size_t wide_bytes =
      Converter(kWideForm, from).Run(input, kWideReplacement, from_skip, wide);
  SecretScratch out(wide_bytes / sizeof(wchar_t) * bytes_per_wide);
  const std::size_t out_bytes =
      Converter(to, kWideForm)
          .Run(std::string_view(wide.chars(), wide_bytes), to_replacement, sizeof(wchar_t), out);
  SecretString result(std::string_view(out.chars(), out_bytes));
  ClearVectorRegisters();
  return result;
}

}  // namespace

SecretString SecretUtf8ToCp932(std::string_view utf8) {
  // A CP932 character is one or two bytes; '?' stands for one that CP932 has not.
  return ConvertThroughWide(utf8, "UTF-8", 1, "CP932", "?", 2);
}

SecretString SecretCp932ToUtf8(std::string_view cp932) {
  // CP932 holds only characters of the BMP: at most three UTF-8 bytes each.
  return ConvertThroughWide(cp932, "CP932", 1, "UTF-8", "\xEF\xBF\xBD", 3);
}

}  // namespace quenlow::client
