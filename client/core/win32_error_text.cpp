#include "client/core/win32_error_text.h"

#include <langinfo.h>
#include <locale.h>

#include <cstring>

#include "client/core/pipe_client.h"
#include "common/bounded_format.h"
#include "common/codepage.h"

namespace quenlow::client {
namespace {

constexpr std::string_view kWin32ErrorFormat = "Win32 Error (%d) : %s";
constexpr std::string_view kNoMessageFormat = "Format message failed.  Error: %d\n";

// The user's locale as the environment names it; "C" when that locale is not installed.
class UserLocale {
 public:
  UserLocale() : locale_(newlocale(LC_MESSAGES_MASK | LC_CTYPE_MASK, "", nullptr)) {
    if (locale_ == nullptr) locale_ = newlocale(LC_MESSAGES_MASK | LC_CTYPE_MASK, "C", nullptr);
  }
  ~UserLocale() {
    if (locale_ != nullptr) freelocale(locale_);
  }
  UserLocale(const UserLocale&) = delete;
  UserLocale& operator=(const UserLocale&) = delete;

  locale_t get() const { return locale_; }

 private:
  locale_t locale_;
};

}  // namespace

std::optional<std::string> SystemMessageCp932(int code) {
  // strerrordesc_np has no entry for a code the C library does not know; strerror_l would make
  // up "Unknown error N" instead, which is no message from the system.
  if (strerrordesc_np(code) == nullptr) return std::nullopt;
  // Read per call: the locale is the environment's at the time of the error.
  const UserLocale locale;
  if (locale.get() == nullptr) return std::nullopt;
  const char* text = strerror_l(code, locale.get());
  if (text == nullptr || *text == '\0') return std::nullopt;
  // Locales here are UTF-8 (or plain ASCII, its subset); CP932 is what the client shows.
  return codepage::Utf8ToCp932(text);
}

std::string ComposeWin32ErrorText(int code, const std::optional<std::string>& message_cp932) {
  const std::string message =
      message_cp932.has_value() ? *message_cp932 : Format(kNoMessageFormat, {code});
  return TruncateCp932(Format(kWin32ErrorFormat, {code, message}), kMaxErrorTextBytes);
}

std::string FormatWin32Error(int code) {
  return ComposeWin32ErrorText(code, SystemMessageCp932(code));
}

}  // namespace quenlow::client
