#include "client/core/dial_reader.h"

#include "client/core/pipe_client.h"
#include "common/protocol_texts.h"
#include "common/request.h"
#include "platform/pipe/message_pipe.h"

namespace quenlow::client {
void RunDialReader(pipe::ClientPipe& pipe, QObject* receiver, const std::atomic<bool>& closing) {
  std::string message;
  for (;;) {
    message.clear();
    const int error = pipe.ReadMessage(protocol::kDialStreamReadBytes, message);
    if (error != 0) {
      if (!closing.load(std::memory_order_acquire)) {
        DialEvent::Post(receiver, kDialEventFailed, FormatWin32Error(error));
      }
      return;
    }
    const std::string_view text = MessageText(message);
    switch (ClassifyDialStreamMessage(text)) {
      case DialStreamMessage::kFinalConnected:
        DialEvent::Post(receiver, kDialEventConnected, std::string(text));
        return;
      case DialStreamMessage::kFinalFailed:
        DialEvent::Post(receiver, kDialEventFailed, std::string(text));
        return;
      case DialStreamMessage::kNotification:
        DialEvent::Post(receiver, kDialEventNotification, std::string(text));
        break;
    }
  }
}

}  // namespace quenlow::client
