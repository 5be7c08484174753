#include "client/core/win32_error_text.h"

#include <langinfo.h>
#include <locale.h>
#include <netdb.h>

#include <cstring>

#include "client/core/pipe_client.h"
#include "client/core/secure_channel.h"
#include "common/bounded_format.h"
#include "common/codepage.h"
#include "platform/pipe/message_pipe.h"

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

// The resolver's text for `resolver_error` in the user's locale, CP932. gai_strerror has no
// variant that takes a locale, so the thread uses the user's for the call.
std::string ResolverMessageCp932(int resolver_error) {
  const UserLocale locale;
  const locale_t previous = locale.get() != nullptr ? uselocale(locale.get()) : nullptr;
  const std::string text = gai_strerror(resolver_error);
  if (previous != nullptr) uselocale(previous);
  return codepage::Utf8ToCp932(text);
}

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
  // Not an errno: the code has no system message, and the server's name is not known here.
  if (code == pipe::kErrorHostNotFound) {
    return ComposeWin32ErrorText(code, codepage::Utf8ToCp932("サーバー名が見つかりません"));
  }
  if (code == kErrorPinnedIdentities) {
    return ComposeWin32ErrorText(
        code, codepage::Utf8ToCp932("記録したサーバーの身元を設定ファイルに読み書きできません"));
  }
  return ComposeWin32ErrorText(code, SystemMessageCp932(code));
}

std::string FormatSecureChannelError(int code, std::string_view server_cp932,
                                     std::string_view server_fingerprint,
                                     std::string_view own_fingerprint) {
  constexpr std::size_t kShownNameBytes = 60;
  std::string shown(server_cp932);
  if (shown.size() > kShownNameBytes) {
    shown = TruncateCp932(shown, kShownNameBytes) + codepage::Utf8ToCp932("…");
  }
  const auto text = [](std::string_view utf8) { return codepage::Utf8ToCp932(utf8); };
  std::string message;
  switch (code) {
    case pipe::kErrorServerIdentityUnknown:
      message = text("サーバー「") + shown + text("」の身元（指紋 ") +
                std::string(server_fingerprint) + text("）がまだ確認されていません");
      break;
    case pipe::kErrorServerIdentityChanged:
      message = text("サーバー「") + shown + text("」の身元が変わりました（指紋 ") +
                std::string(server_fingerprint) + text("）。要求は送っていません");
      break;
    case pipe::kErrorClientNotApproved:
      message = text("このクライアントはサーバーに承認されていません。管理者に指紋 ") +
                std::string(own_fingerprint) + text(" を伝えてください");
      break;
    default:
      message = text("サーバー「") + shown + text("」と暗号化された接続を確立できませんでした");
      break;
  }
  return ComposeWin32ErrorText(code, message);
}

std::string FormatHostNotFoundError(std::string_view server_cp932, int resolver_error) {
  // A name of the longest kind is shown cut, so that what is wrong with it still fits the text.
  constexpr std::size_t kShownNameBytes = 120;
  std::string shown(server_cp932);
  if (shown.size() > kShownNameBytes) {
    shown = TruncateCp932(shown, kShownNameBytes) + codepage::Utf8ToCp932("…");
  }
  std::string message =
      codepage::Utf8ToCp932("サーバー名「") + shown + codepage::Utf8ToCp932("」が見つかりません");
  if (resolver_error != 0) {
    message += codepage::Utf8ToCp932("（") + ResolverMessageCp932(resolver_error) +
               codepage::Utf8ToCp932("）");
  }
  return ComposeWin32ErrorText(pipe::kErrorHostNotFound, message);
}

}  // namespace quenlow::client
