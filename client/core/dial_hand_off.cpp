/*
 * Turns each observer call into one DialMessage that owns a copy of the text, since the view ends
 * with the call. Hand queues it and runs on_queued_ only after a successful push, so a shut queue
 * signals nobody.
 */
#include "client/core/dial_hand_off.h"

#include <string>
#include <utility>

namespace quenlow::client {

void DialHandOff::Hand(DialMessage message) {
  if (queue_.Push(std::move(message)) && on_queued_) on_queued_();
}

void DialHandOff::OnDialProgress(std::string_view text_cp932) {
  Hand({.outcome = std::nullopt, .text_cp932 = std::string(text_cp932)});
}

void DialHandOff::OnDialFinished(DialOutcome outcome, std::string_view text_cp932) {
  Hand({.outcome = outcome, .text_cp932 = std::string(text_cp932)});
}

void DialHandOff::OnDialBrokenOff(const Error& why, std::string_view text_cp932) {
  Hand({.outcome = DialOutcome::kFailed, .text_cp932 = std::string(text_cp932), .broken_off = why});
}

}  // namespace quenlow::client
