#include "client/core/dial_reader.h"

#include <QCoreApplication>

#include "client/core/pipe_client.h"
#include "common/protocol_texts.h"
#include "common/request.h"
#include "platform/pipe/message_pipe.h"

namespace quenlow::client {
namespace {

void Post(QObject* receiver, quint32 word_param, std::string text_cp932) {
  // Qt owns the event from here on and deletes it after delivery, or with the receiver.
  QCoreApplication::postEvent(receiver, new DialEvent(word_param, std::move(text_cp932)));
}

}  // namespace

void RunDialReader(pipe::ClientPipe& pipe, QObject* receiver, const std::atomic<bool>& closing) {
  std::string message;
  for (;;) {
    message.clear();
    const int error = pipe.ReadMessage(protocol::kDialStreamReadBytes, message);
    if (error != 0) {
      if (!closing.load(std::memory_order_acquire)) {
        Post(receiver, kDialEventFailed, FormatWin32Error(error));
      }
      return;
    }
    const std::string_view text = MessageText(message);
    switch (ClassifyDialStreamMessage(text)) {
      case DialStreamMessage::kFinalConnected:
        Post(receiver, kDialEventConnected, std::string(text));
        return;
      case DialStreamMessage::kFinalFailed:
        Post(receiver, kDialEventFailed, std::string(text));
        return;
      case DialStreamMessage::kNotification:
        Post(receiver, kDialEventNotification, std::string(text));
        break;
    }
  }
}

}  // namespace quenlow::client
