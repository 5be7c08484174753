/*
 * Carries out single exchanges with the service over its named pipe and hands back errors and
 * texts, leaving the caller to judge them. Transact makes one request-reply call that waits for
 * the instance; Dial opens without waiting and reads messages until one classifies as final.
 */
#include "bench/soak/soak_transactions.h"

#include <memory>

#include "common/protocol_texts.h"
#include "platform/pipe/message_pipe.h"

namespace quenlow::soak {

int Transact(const std::string& pipe_name, std::string_view request_text, std::size_t capacity,
             std::string& reply_text) {
  std::string request(request_text);
  // A string's own terminator is not part of its size, so the NUL the message carries is added
  // explicitly.
  request.push_back('\0');
  std::string reply;
  const int error =
      pipe::CallNamedPipe(pipe_name, request, capacity, pipe::WaitRule::Forever(), reply);
  reply_text = MessageText(reply);
  return error;
}

DialResult Dial(const std::string& pipe_name, std::string_view entry_cp932,
                std::string_view user_cp932, std::string_view password_cp932) {
  DialResult result;
  std::unique_ptr<pipe::ClientPipe> exchange;
  result.open_error = pipe::OpenPipeNoWait(pipe_name, exchange);
  if (result.open_error != 0) return result;
  std::string request = std::string(protocol::kCommandDialEntry) + '\t' + std::string(entry_cp932) +
                        '\t' + std::string(user_cp932) + '\t' + std::string(password_cp932);
  request.push_back('\0');
  // A failed write is reported in stream_error as well, with no messages.
  if (const int error = exchange->WriteMessage(request); error != 0) {
    result.stream_error = error;
    return result;
  }
  // The reply ends the stream; the service closes right after it.
  for (std::string message; result.outcome == DialStreamMessage::kNotification;) {
    // The outcome is still kNotification here, which tells the caller that no final reply came;
    // messages read before are kept.
    if (const int error = exchange->ReadMessage(kDialMessageBytes, message); error != 0) {
      result.stream_error = error;
      break;
    }
    result.messages.emplace_back(MessageText(message));
    result.outcome = ClassifyDialStreamMessage(result.messages.back());
  }
  exchange->Close();
  return result;
}

}  // namespace quenlow::soak
