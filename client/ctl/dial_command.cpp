#include "client/ctl/dial_command.h"

#include <cerrno>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "client/core/dial_observer.h"
#include "client/ctl/bounded_queue.h"
#include "client/ctl/ctl_messages.h"
#include "common/codepage.h"
#include "common/protocol_texts.h"

namespace quenlow::ctl {
namespace {

using codepage::Cp932ToUtf8;
using DialMessageQueue = BoundedQueue<client::DialMessage>;

// Runs on the reader thread: queues a copy of each message for the main thread. A full queue
// makes the reader wait, which stops it reading from the server; a closed one drops the message
// (the main thread has stopped listening).
class QueueingDialObserver final : public client::DialObserver {
 public:
  explicit QueueingDialObserver(DialMessageQueue& queue) : queue_(queue) {}

  void OnDialProgress(std::string_view text_cp932) override {
    queue_.Push({.outcome = std::nullopt, .text_cp932 = std::string(text_cp932)});
  }
  void OnDialFinished(client::DialOutcome outcome, std::string_view text_cp932) override {
    queue_.Push({.outcome = outcome, .text_cp932 = std::string(text_cp932)});
  }

 private:
  DialMessageQueue& queue_;
};

// Ends the exchange however RunDial leaves: the queue is closed first, so that a reader waiting
// on a full queue lets go, and then the exchange is closed, which joins the reader.
class DialExchangeScope {
 public:
  DialExchangeScope(client::PipeClient& pipe, DialMessageQueue& queue)
      : pipe_(pipe), queue_(queue) {}
  ~DialExchangeScope() {
    queue_.Close();
    pipe_.CloseDialExchange();
  }
  DialExchangeScope(const DialExchangeScope&) = delete;
  DialExchangeScope& operator=(const DialExchangeScope&) = delete;

 private:
  client::PipeClient& pipe_;
  DialMessageQueue& queue_;
};

void PrintProgress(const std::string& text_cp932, CommandOutput& output) {
  const std::string text = Cp932ToUtf8(text_cp932);
  if (output.json()) {
    JsonObject progress = ResultObject(Subcommand::kDial);
    progress["event"] = "progress";
    progress["text"] = text;
    output.Json(progress);
  } else {
    output.Line(text);
  }
}

// Prints progress as it comes and returns the final message; nothing when `deadline` passed
// first.
std::optional<client::DialMessage> PrintUntilFinal(DialMessageQueue& queue, CommandOutput& output,
                                                   const Deadline& deadline) {
  for (;;) {
    std::optional<client::DialMessage> message = queue.Pop(deadline);
    if (!message || message->final()) return message;
    PrintProgress(message->text_cp932, output);
  }
}

ExitStatus ReportFinal(const client::DialMessage& final_message, const std::string& server_cp932,
                       const std::string& entry_cp932, CommandOutput& output, JsonObject result) {
  const bool connected = final_message.connected();
  // A failed final message is either the service's own "接続失敗" or, when the exchange broke
  // off, the client core's error text.
  const bool service_replied =
      connected || final_message.text_cp932 == protocol::kReplyFailed.cp932;
  const std::string text = Cp932ToUtf8(final_message.text_cp932);
  const std::string entry = Cp932ToUtf8(entry_cp932);

  if (!service_replied) {
    output.Error("ダイヤルの途中でサーバー「" + Cp932ToUtf8(server_cp932) +
                 "」との通信が切れました（" + text +
                 "）。接続できたかどうかは「quenlowctl status」で確かめてください。");
    if (output.json()) {
      result["ok"] = false;
      result["connected"] = false;
      result["error"] = text;
      output.Json(result);
    }
    return ExitStatus::kFailure;
  }

  if (output.json()) {
    result["ok"] = true;
    result["connected"] = connected;
    result["result"] = text;
    output.Json(result);
  } else {
    output.Line(text);
  }
  if (connected) return ExitStatus::kSuccess;
  output.Error("エントリー「" + entry +
               "」に接続できませんでした。表示した経過を確かめてください（ユーザー名とパスワード、"
               "回線の状態など）。");
  return ExitStatus::kFailure;
}

}  // namespace

ExitStatus RunDial(client::PipeClient& pipe, CommandOutput& output, const Deadline& deadline) {
  const std::string server = pipe.connection_settings().server_name();
  const std::string entry = pipe.connection_settings().entry_name();
  JsonObject result = ResultObject(Subcommand::kDial);
  result["event"] = "result";
  result["server"] = Cp932ToUtf8(server);
  result["entry"] = Cp932ToUtf8(entry);

  // The queue outlives the observer, and both outlive the exchange the scope closes.
  DialMessageQueue queue(kDialMessageQueueCapacity);
  QueueingDialObserver observer(queue);
  if (!pipe.StartDial(observer)) {
    const std::string error = Cp932ToUtf8(pipe.LastErrorText());
    // The core keeps only the text; EBUSY's is the one a held service gives.
    const bool busy = pipe.LastErrorText() == client::FormatWin32Error(EBUSY);
    output.Error(busy ? ServiceBusyText(Cp932ToUtf8(server), error)
                      : CommunicationFailureText(Cp932ToUtf8(server), error));
    if (output.json()) {
      result["ok"] = false;
      result["connected"] = false;
      result["error"] = error;
      output.Json(result);
    }
    return ExitStatus::kFailure;
  }

  std::optional<client::DialMessage> final_message;
  {
    const DialExchangeScope exchange(pipe, queue);
    final_message = PrintUntilFinal(queue, output, deadline);
  }
  if (!final_message) {
    // The dial may go on at the service; the exchange is closed either way.
    output.Error(
        "ダイヤルの結果を受け取る前に終了しました。「quenlowctl status」で状態を"
        "確かめてください。");
    return ExitStatus::kFailure;
  }
  return ReportFinal(*final_message, server, entry, output, std::move(result));
}

}  // namespace quenlow::ctl
