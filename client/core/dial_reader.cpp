#include "client/core/dial_reader.h"

#include <cerrno>
#include <chrono>
#include <exception>
#include <new>
#include <string>

#include "client/core/pipe_client.h"
#include "client/core/win32_error_text.h"
#include "common/bounded_format.h"
#include "common/codepage.h"
#include "common/deadline.h"
#include "common/error_text.h"
#include "common/protocol_texts.h"
#include "common/request.h"
#include "platform/pipe/message_pipe.h"

namespace quenlow::client {
namespace {

// The sentence the windows log for an exchange the reader gave up on.
std::string BrokenOffText(const Error& why) {
  return TruncateCp932(codepage::Utf8ToCp932(DescribeError(why)), kMaxErrorTextBytes);
}

void ReadUntilTheEnd(pipe::ClientPipe& pipe, DialDelivery& delivery, const DialLimits& limits) {
  std::string message;
  std::size_t progress_messages = 0;
  for (;;) {
    message.clear();
    const int error =
        pipe.ReadMessage(protocol::kDialStreamReadBytes, Deadline::After(limits.silence), message);
    if (error == ETIMEDOUT) {
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limits.silence);
      const Error why = Error(ErrorCode::kDialServerSilent).About(std::to_string(seconds.count()));
      delivery.BrokenOff(why, BrokenOffText(why));
      return;
    }
    if (error != 0) {
      // After Close the failure is the owner's own doing and the gate drops it.
      delivery.BrokenOff(Error(ErrorCode::kDialConnectionLost).WithErrno(error),
                         FormatWin32Error(error));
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
        if (++progress_messages > limits.max_progress_messages) {
          const Error why = Error(ErrorCode::kDialTooManyMessages)
                                .About(std::to_string(limits.max_progress_messages));
          delivery.BrokenOff(why, BrokenOffText(why));
          return;
        }
        // A closed gate ends the reading too: nothing read from here on could be delivered.
        if (!delivery.Progress(text)) return;
        break;
    }
  }
}

}  // namespace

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

bool DialDelivery::BrokenOff(const Error& why, std::string_view text_cp932) {
  const std::lock_guard lock(call_mutex_);
  if (closing_.load(std::memory_order_acquire)) return false;
  observer_.OnDialBrokenOff(why, text_cp932);
  return true;
}

void DialDelivery::Close() {
  closing_.store(true, std::memory_order_release);
  // Waits for a call that began before the mark; any later one sees the mark under the lock.
  const std::lock_guard lock(call_mutex_);
}

void RunDialReader(pipe::ClientPipe& pipe, DialDelivery& delivery, DialLimits limits) {
  int failure = 0;
  try {
    ReadUntilTheEnd(pipe, delivery, limits);
    return;
  } catch (const std::bad_alloc&) {
    failure = ENOMEM;
  } catch (const std::exception&) {
    failure = EIO;
  }
  // The exchange ends as broken off, said as well as can still be done, and the thread ends
  // normally.
  try {
    delivery.BrokenOff(Error(ErrorCode::kDialConnectionLost).WithErrno(failure),
                       FormatWin32Error(failure));
  } catch (const std::exception&) {
    return;  // nothing is left to tell the owner with
  }
}

}  // namespace quenlow::client
