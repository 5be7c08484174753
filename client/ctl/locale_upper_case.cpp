#include "client/ctl/locale_upper_case.h"

#include <langinfo.h>
#include <locale.h>
#include <strings.h>
#include <wctype.h>

#include "common/text.h"

// towupper_l works on wchar_t; glibc's wchar_t holds Unicode code points in every locale.
#if !defined(__STDC_ISO_10646__)
#error "wchar_t must hold Unicode code points"
#endif

namespace quenlow::ctl {
namespace {

// The character classes of a UTF-8 locale: the user's when it is one, else C.UTF-8. Empty when
// neither can be had; then only ASCII letters change.
class Utf8CaseLocale {
 public:
  Utf8CaseLocale() {
    locale_ = newlocale(LC_CTYPE_MASK, "", nullptr);
    if (locale_ != nullptr && !IsUtf8(locale_)) {
      freelocale(locale_);
      locale_ = nullptr;
    }
    if (locale_ == nullptr) locale_ = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  }
  ~Utf8CaseLocale() {
    if (locale_ != nullptr) freelocale(locale_);
  }
  Utf8CaseLocale(const Utf8CaseLocale&) = delete;
  Utf8CaseLocale& operator=(const Utf8CaseLocale&) = delete;

  char32_t Upper(char32_t code) const {
    if (locale_ == nullptr) return code;
    return static_cast<char32_t>(towupper_l(static_cast<wint_t>(code), locale_));
  }

 private:
  static bool IsUtf8(locale_t locale) {
    const char* codeset = nl_langinfo_l(CODESET, locale);
    return codeset != nullptr &&
           (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0);
  }

  locale_t locale_ = nullptr;
};

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string UpperCaseUtf8(std::string_view utf8) {
  const Utf8CaseLocale locale;
  std::string upper;
  upper.reserve(utf8.size());
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    if (static_cast<unsigned char>(utf8[pos]) < 0x80) {
      upper.push_back(AsciiUpper(utf8[pos]));
      ++pos;
      continue;
    }
    char32_t code = 0;
    if (!text::DecodeUtf8(utf8, pos, code)) {
      upper.push_back(utf8[pos]);  // not UTF-8: kept, for the caller to refuse
      ++pos;
      continue;
    }
    text::AppendUtf8(upper, locale.Upper(code));
  }
  return upper;
}

}  // namespace quenlow::ctl
