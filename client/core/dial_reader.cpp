#include "client/core/dial_reader.h"

#include "client/core/pipe_client.h"
#include "common/protocol_texts.h"
#include "common/request.h"
#include "platform/pipe/message_pipe.h"

namespace quenlow::client {

bool DialDelivery::Progress(std::string_view text_cp932) {
  const std::lock_guard lock(call_mutex_);
  if (closing_.load(std::memory_order_acquire)) return false;
  observer_.OnDialProgress(text_cp932);
  return true;
}

bool DialDelivery::Finished(DialOutcome outcome, std::string_view text_cp932) {
  const std::lock_guard lock(call_mutex_);
  if (closing_.load(std::memory_order_acquire)) return false;
  observer_.OnDialFinished(outcome, text_cp932);
  return true;
}

void DialDelivery::Close() {
  closing_.store(true, std::memory_order_release);
  // Waits for a call that began before the mark; any later one sees the mark under the lock.
  const std::lock_guard lock(call_mutex_);
}

void RunDialReader(pipe::ClientPipe& pipe, DialDelivery& delivery) {
  std::string message;
  for (;;) {
    message.clear();
    const int error = pipe.ReadMessage(protocol::kDialStreamReadBytes, message);
    if (error != 0) {
      // After Close the failure is the owner's own doing and the gate drops it.
      delivery.Finished(DialOutcome::kFailed, FormatWin32Error(error));
      return;
    }
    const std::string_view text = MessageText(message);
    switch (ClassifyDialStreamMessage(text)) {
      case DialStreamMessage::kFinalConnected:
        delivery.Finished(DialOutcome::kConnected, text);
        return;
      case DialStreamMessage::kFinalFailed:
        delivery.Finished(DialOutcome::kFailed, text);
        return;
      case DialStreamMessage::kNotification:
        // A closed gate ends the reading too: nothing read from here on could be delivered.
        if (!delivery.Progress(text)) return;
        break;
    }
  }
}

}  // namespace quenlow::client
