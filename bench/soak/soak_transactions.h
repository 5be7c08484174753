// The exchanges a well-formed client has with the service, as the desktop client makes them:
// request-reply transactions that wait for the instance, and the dial exchange opened without
// waiting.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/request.h"

namespace quenlow::soak {

// The reply buffers the desktop client reads into.
inline constexpr std::size_t kStatusReplyBytes = 256;
inline constexpr std::size_t kEntryListReplyBytes = 12850;
inline constexpr std::size_t kDialMessageBytes = 256;

// Sends `request_text` with its NUL and reads the reply's text (up to its NUL). 0 or the errno.
int Transact(const std::string& pipe_name, std::string_view request_text, std::size_t capacity,
             std::string& reply_text);

struct DialResult {
  int open_error = 0;                 // EBUSY when the instance was taken
  int stream_error = 0;               // the read that ended the stream early
  std::vector<std::string> messages;  // texts, the final reply last when there was one
  DialStreamMessage outcome = DialStreamMessage::kNotification;  // kNotification: no final reply
};

// Opens the dial exchange without waiting, sends the request and reads to the final reply.
DialResult Dial(const std::string& pipe_name, std::string_view entry_cp932,
                std::string_view user_cp932, std::string_view password_cp932);

}  // namespace quenlow::soak
