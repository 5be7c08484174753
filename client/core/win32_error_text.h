// Composing the "Win32 Error (%d) : %s" texts of the pipe operations (FormatWin32Error is declared
// in pipe_client.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quenlow::client {

// The longest error text the client keeps (LastErrorText and dial-event texts), in bytes.
inline constexpr std::size_t kMaxErrorTextBytes = 255;

// The system's message for the errno `code` in the user's locale (LC_MESSAGES from the
// environment), converted to CP932; nothing when the C library has no message for the code.
std::optional<std::string> SystemMessageCp932(int code);

// "Win32 Error (%d) : %s" with `code` and `message_cp932`, or with the fallback text
// "Format message failed.  Error: %d\n" when there is no message; cut to kMaxErrorTextBytes at a
// CP932 character boundary.
std::string ComposeWin32ErrorText(int code, const std::optional<std::string>& message_cp932);

// The text of pipe::kErrorHostNotFound for the server `server_cp932`: "Win32 Error (11001) :
// サーバー名「NAME」が見つかりません（RESOLVER'S TEXT）", the resolver's text for its code
// `resolver_error` (EAI_*, as gai_strerror gives it in the user's locale); without the
// parentheses when the code is 0. A name over 120 bytes is shown cut, ending in "…".
std::string FormatHostNotFoundError(std::string_view server_cp932, int resolver_error);

// The texts of the secure channel's failures (pipe::kErrorSecureChannel and the identity and
// approval errors), "Win32 Error (%d) : ..." as the others: the server's fingerprint
// `server_fingerprint` where it was refused, the client's own `own_fingerprint` where the
// administrator needs it. Cut to kMaxErrorTextBytes as the others.
std::string FormatSecureChannelError(int code, std::string_view server_cp932,
                                     std::string_view server_fingerprint,
                                     std::string_view own_fingerprint);

}  // namespace quenlow::client
