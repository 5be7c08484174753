// Whether what the user chose fits the requests the service takes: at most
// protocol::kMaxRequestBytes, NUL included, counted on the real request bytes (CP932) the pipe
// client builds. The pipe client refuses a status request that is too long and sends a dial
// request that is (the service then drops it); the windows check both where the user types, so
// that nothing too long is ever stored or sent.
#pragma once

#include <cstddef>
#include <string_view>

namespace quenlow::gui {

// "StatusEntry\t<entry>" and its NUL.
std::size_t StatusRequestBytes(std::string_view entry_cp932);
// "DialEntry\t<entry>\t<user>\t<password>" and its NUL. The password's bytes are counted, never
// copied into another buffer.
std::size_t DialRequestBytes(std::string_view entry_cp932, std::string_view user_cp932,
                             std::string_view password_cp932);
bool FitsRequestLimit(std::size_t request_bytes);
// How many bytes the names of a request may take together: the limit less the request's fixed
// part (the same 243 bytes for both requests).
std::size_t StatusNameBudget();
std::size_t DialNamesBudget();

}  // namespace quenlow::gui
