#include "client/ctl/dial_command.h"

#include <QCoreApplication>
#include <QObject>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>

#include "client/ctl/ctl_messages.h"
#include "common/codepage.h"
#include "common/protocol_texts.h"

namespace quenlow::ctl {
namespace {

using codepage::Cp932ToUtf8;

struct FinalDialEvent {
  quint32 word_param = client::kDialEventFailed;
  std::string text_cp932;
};

// Receives the exchange's events on the main thread: prints each notification and, on the final
// event, keeps it and ends the event loop.
class DialProgressPrinter : public QObject {
 public:
  explicit DialProgressPrinter(CommandOutput& output) : output_(output) {}

  const std::optional<FinalDialEvent>& final_event() const { return final_event_; }

  bool event(QEvent* event) override {
    const auto* dial = client::DialEvent::From(event);
    if (dial == nullptr) return QObject::event(event);
    const auto& dial_event = *dial;
    // The low word is set only on notifications, as in the main window's handler.
    if ((dial_event.word_param() & 0xFFFFU) != 0) {
      PrintProgress(dial_event.text());
    } else if (!final_event_) {
      final_event_ = FinalDialEvent{dial_event.word_param(), dial_event.text()};
      QCoreApplication::exit(0);
    }
    return true;
  }

 private:
  void PrintProgress(const std::string& text_cp932) {
    const std::string text = Cp932ToUtf8(text_cp932);
    if (output_.json()) {
      output_.Json(
          ResultObject(Subcommand::kDial).AddString("event", "progress").AddString("text", text));
    } else {
      output_.Line(text);
    }
  }

  CommandOutput& output_;
  std::optional<FinalDialEvent> final_event_;
};

// A process without a QCoreApplication gets one for the length of the dial.
class EventLoopScope {
 public:
  EventLoopScope() {
    if (QCoreApplication::instance() == nullptr) {
      application_ = std::make_unique<QCoreApplication>(argc_, argv_);
    }
  }

 private:
  int argc_ = 1;
  char name_[11] = "quenlowctl";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QCoreApplication> application_;
};

ExitStatus ReportFinal(const FinalDialEvent& final_event, const std::string& server_cp932,
                       const std::string& entry_cp932, CommandOutput& output, JsonObject result) {
  const bool connected = final_event.word_param == client::kDialEventConnected;
  // A failed final event is either the service's own "接続失敗" or, when the exchange broke
  // off, the client core's error text.
  const bool service_replied = connected || final_event.text_cp932 == protocol::kReplyFailed.cp932;
  const std::string text = Cp932ToUtf8(final_event.text_cp932);
  const std::string entry = Cp932ToUtf8(entry_cp932);

  if (!service_replied) {
    output.Error("ダイヤルの途中でサーバー「" + Cp932ToUtf8(server_cp932) +
                 "」との通信が切れました（" + text +
                 "）。接続できたかどうかは「quenlowctl status」で確かめてください。");
    if (output.json()) {
      output.Json(result.AddBool("ok", false).AddBool("connected", false).AddString("error", text));
    }
    return ExitStatus::kFailure;
  }

  if (output.json()) {
    output.Json(
        result.AddBool("ok", true).AddBool("connected", connected).AddString("result", text));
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

ExitStatus RunDial(client::PipeClient& pipe, CommandOutput& output) {
  const std::string server = pipe.connection_settings().server_name();
  const std::string entry = pipe.connection_settings().entry_name();
  JsonObject result = ResultObject(Subcommand::kDial);
  result.AddString("event", "result")
      .AddString("server", Cp932ToUtf8(server))
      .AddString("entry", Cp932ToUtf8(entry));

  const EventLoopScope event_loop;
  DialProgressPrinter printer(output);
  if (!pipe.StartDial(&printer)) {
    const std::string error = Cp932ToUtf8(pipe.LastErrorText());
    // The core keeps only the text; EBUSY's is the one a held service gives.
    const bool busy = pipe.LastErrorText() == client::FormatWin32Error(EBUSY);
    output.Error(busy ? ServiceBusyText(Cp932ToUtf8(server), error)
                      : CommunicationFailureText(Cp932ToUtf8(server), error));
    if (output.json()) {
      output.Json(
          result.AddBool("ok", false).AddBool("connected", false).AddString("error", error));
    }
    return ExitStatus::kFailure;
  }
  QCoreApplication::exec();
  // The reader has posted its final event and returned; this joins it and releases the pipe.
  pipe.CloseDialExchange();
  if (!printer.final_event()) {
    // Only reachable when something else ended the loop; the exchange is closed either way.
    output.Error(
        "ダイヤルの結果を受け取る前に終了しました。「quenlowctl status」で状態を"
        "確かめてください。");
    return ExitStatus::kFailure;
  }
  return ReportFinal(*printer.final_event(), server, entry, output, std::move(result));
}

}  // namespace quenlow::ctl
