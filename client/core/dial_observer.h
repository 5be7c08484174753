// What a dial exchange tells its owner: each progress text as it arrives, then how it ended.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"

namespace quenlow::client {

enum class DialOutcome {
  kConnected,  // the service's final reply "接続完了"
  kFailed,     // "接続失敗", or the exchange broke off (then the text is the error text)
};

// Receives the messages of one dial exchange. PipeClient's reader thread makes every call, never
// the thread that started the dial: OnDialProgress for each notification, then at most one
// OnDialFinished or OnDialBrokenOff, which is the last call. Texts are CP932 and only valid during
// the call.
//
// The observer must stay alive until PipeClient::CloseDialExchange (or the client's end). No
// call begins once CloseDialExchange has begun, and CloseDialExchange waits for a call in
// progress to return; so an observer that can block (a full queue, say) must be unblocked by its
// owner before the owner closes the exchange, and it must never call back into the PipeClient.
class DialObserver {
 public:
  virtual ~DialObserver() = default;
  virtual void OnDialProgress(std::string_view text_cp932) = 0;
  // The service's final reply.
  virtual void OnDialFinished(DialOutcome outcome, std::string_view text_cp932) = 0;
  // The exchange ended without the service's final reply, and `why` says how: a read failed
  // (kDialConnectionLost, with its errno), the server sent more progress messages than any dial
  // has (kDialTooManyMessages), or it said nothing for too long (kDialServerSilent).
  // `text_cp932` describes it: the "Win32 Error" text of the failed read, else the sentence of
  // common/error_text.h. An observer that words such ends itself overrides this; by default the
  // text goes on as a failed dial, OnDialFinished(kFailed, text_cp932).
  virtual void OnDialBrokenOff(const Error& /*why*/, std::string_view text_cp932) {
    OnDialFinished(DialOutcome::kFailed, text_cp932);
  }

 protected:
  DialObserver() = default;
  DialObserver(const DialObserver&) = default;
  DialObserver& operator=(const DialObserver&) = default;
};

// One message of a dial exchange as a value, for observers that hand it to another thread.
struct DialMessage {
  std::optional<DialOutcome> outcome;  // set only on the final message
  std::string text_cp932;
  // On a final message that did not come from the service: how the exchange broke off (see
  // DialObserver::OnDialBrokenOff); kNone otherwise.
  Error broken_off = {};

  bool final() const { return outcome.has_value(); }
  bool connected() const { return outcome == DialOutcome::kConnected; }
  friend bool operator==(const DialMessage&, const DialMessage&) = default;
};

}  // namespace quenlow::client
