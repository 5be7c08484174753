#include "client/ctl/dial_command.h"

#include <cerrno>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "client/core/dial_hand_off.h"
#include "client/ctl/ctl_messages.h"
#include "client/ctl/transaction_commands.h"
#include "common/codepage.h"

namespace quenlow::ctl {
namespace {

using codepage::Cp932ToUtf8;

// Ends the exchange however RunDial leaves: the hand-off is shut first, so that a reader waiting
// for room lets go, and then the exchange is closed, which joins the reader.
class DialExchangeScope {
 public:
  DialExchangeScope(client::PipeClient& pipe, client::DialHandOff& hand_off)
      : pipe_(pipe), hand_off_(hand_off) {}
  ~DialExchangeScope() {
    hand_off_.Shut();
    pipe_.CloseDialExchange();
  }
  DialExchangeScope(const DialExchangeScope&) = delete;
  DialExchangeScope& operator=(const DialExchangeScope&) = delete;

 private:
  client::PipeClient& pipe_;
  client::DialHandOff& hand_off_;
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
std::optional<client::DialMessage> PrintUntilFinal(client::DialHandOff& hand_off,
                                                   CommandOutput& output,
                                                   const Deadline& deadline) {
  for (;;) {
    std::optional<client::DialMessage> message = hand_off.Take(deadline);
    if (!message || message->final()) return message;
    PrintProgress(message->text_cp932, output);
  }
}

// The --json result of a dial that ended without the service's answer.
void ReportFailedResult(CommandOutput& output, JsonObject result, const std::string& error_utf8) {
  if (!output.json()) return;
  result["ok"] = false;
  result["connected"] = false;
  result["error"] = error_utf8;
  output.Json(result);
}

ExitStatus ReportFinal(const client::DialMessage& final_message, const std::string& server_cp932,
                       const std::string& entry_cp932, CommandOutput& output, JsonObject result) {
  const bool connected = final_message.connected();
  const std::string text = Cp932ToUtf8(final_message.text_cp932);
  const std::string entry = Cp932ToUtf8(entry_cp932);

  // Not the service's final reply: the client core broke the exchange off, and says why.
  if (final_message.broken_off.code != ErrorCode::kNone) {
    output.Error(DialBrokenOffText(Cp932ToUtf8(server_cp932), final_message.broken_off, text));
    ReportFailedResult(output, std::move(result), text);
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
  output.Error(DialNotConnectedText(entry));
  return ExitStatus::kFailure;
}

}  // namespace

ExitStatus RunDial(client::PipeClient& pipe, CommandOutput& output, const TimeLimit& limit) {
  const std::string server = pipe.connection_settings().server_name();
  const std::string entry = pipe.connection_settings().entry_name();
  JsonObject result = ResultObject(Subcommand::kDial);
  result["event"] = "result";
  result["server"] = Cp932ToUtf8(server);
  result["entry"] = Cp932ToUtf8(entry);

  // Outlives the exchange the scope closes.
  client::DialHandOff hand_off;
  if (!pipe.StartDial(hand_off)) {
    // The core keeps only the text; EBUSY's is the one a held service gives.
    const bool busy = pipe.LastErrorText() == client::FormatWin32Error(EBUSY);
    if (!busy) {
      // The dial's failure object has "connected" after "ok", before the error.
      result["ok"] = false;
      result["connected"] = false;
      return ReportCommunicationFailure(output, std::move(result), server, pipe.LastErrorText(),
                                        limit, pipe);
    }
    const std::string error = Cp932ToUtf8(pipe.LastErrorText());
    output.Error(ServiceBusyText(Cp932ToUtf8(server), error));
    ReportFailedResult(output, std::move(result), error);
    return ExitStatus::kFailure;
  }

  AddServerFingerprint(result, pipe);
  std::optional<client::DialMessage> final_message;
  {
    const DialExchangeScope exchange(pipe, hand_off);
    final_message = PrintUntilFinal(hand_off, output, limit.deadline);
  }
  if (!final_message) {
    // The dial may go on at the service; the exchange is closed either way.
    const std::string error = Cp932ToUtf8(client::FormatWin32Error(ETIMEDOUT));
    output.Error(DialTimeoutText(Cp932ToUtf8(server), limit.seconds, error));
    ReportFailedResult(output, std::move(result), error);
    return ExitStatus::kFailure;
  }
  return ReportFinal(*final_message, server, entry, output, std::move(result));
}

}  // namespace quenlow::ctl
