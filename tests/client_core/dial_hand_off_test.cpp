// The bounded hand-off between the dial reader and the thread that shows the messages, fed by the
// real reader from a server over loopback: a stream without end stays within the hand-off's
// capacity, and the end of the exchange still arrives; a shut hand-off lets the reader go.
#include "client/core/dial_hand_off.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "client/core/pipe_client.h"
#include "common/codepage.h"
#include "common/error_text.h"
#include "common/protocol_texts.h"
#include "tests/client_core/fake_pipe_server.h"
#include "tests/support/service_process.h"

namespace quenlow::client {
namespace {

using namespace std::chrono_literals;
using testing::FakeExchange;
using testing::FakePipeServer;
using testing::WireMessage;

constexpr std::chrono::seconds kLongWait{10};

class DialHandOffTest : public ::testing::Test {
 protected:
  DialHandOffTest() {
    ConnectionSettings& settings = client_.connection_settings();
    settings.set_server_name("127.0.0.1");
    settings.set_entry_name("Office ISP");
    settings.set_user_name("taro");
    settings.set_password("secret");
  }

  // A server that streams far more progress than the reader takes before it breaks off.
  static FakeExchange Endless(std::size_t messages) {
    return FakeExchange{.messages = std::vector<std::string>(messages, WireMessage("state"))};
  }

  PipeClient client_;
};

TEST_F(DialHandOffTest, AnEndlessStreamStaysWithinCapacityAndItsEndIsDelivered) {
  constexpr std::size_t kMostProgress = 500;
  FakePipeServer server([](const std::string&) { return Endless(5 * kMostProgress); });
  DialHandOff hand_off;
  ASSERT_TRUE(client_.StartDial(hand_off, {.max_progress_messages = kMostProgress}))
      << client_.LastErrorText();

  // Nobody takes: the reader fills the hand-off and waits there instead of reading on.
  ASSERT_TRUE(quenlow::testing::WaitUntil(
      [&] { return hand_off.messages_waiting() == DialHandOff::kCapacity; }, kLongWait));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(hand_off.messages_waiting(), DialHandOff::kCapacity);

  std::vector<DialMessage> taken;
  std::size_t most_waiting = 0;
  for (;;) {
    most_waiting = std::max(most_waiting, hand_off.messages_waiting());
    std::optional<DialMessage> message = hand_off.Take(Deadline::After(kLongWait));
    ASSERT_TRUE(message.has_value()) << "after " << taken.size();
    taken.push_back(std::move(*message));
    if (taken.back().final()) break;
  }
  client_.CloseDialExchange();
  EXPECT_LE(most_waiting, DialHandOff::kCapacity);
  ASSERT_EQ(taken.size(), kMostProgress + 1);
  EXPECT_EQ(taken[kMostProgress - 1],
            (DialMessage{.outcome = std::nullopt, .text_cp932 = "state"}));
  const Error too_many =
      Error(ErrorCode::kDialTooManyMessages).About(std::to_string(kMostProgress));
  EXPECT_EQ(taken.back(), (DialMessage{.outcome = DialOutcome::kFailed,
                                       .text_cp932 = codepage::Utf8ToCp932(DescribeError(too_many)),
                                       .broken_off = too_many}));
}

TEST_F(DialHandOffTest, TheServicesFinalReplyEndsTheMessages) {
  const std::string connected(protocol::kReplyConnected.cp932);
  FakePipeServer server([&](const std::string&) {
    return FakeExchange{
        .messages = {WireMessage("one"), WireMessage("two"), WireMessage(connected)}};
  });
  DialHandOff hand_off;
  ASSERT_TRUE(client_.StartDial(hand_off)) << client_.LastErrorText();
  std::vector<DialMessage> taken;
  while (taken.empty() || !taken.back().final()) {
    std::optional<DialMessage> message = hand_off.Take(Deadline::After(kLongWait));
    ASSERT_TRUE(message.has_value());
    taken.push_back(std::move(*message));
  }
  client_.CloseDialExchange();
  const std::vector<DialMessage> expected{
      {.outcome = std::nullopt, .text_cp932 = "one"},
      {.outcome = std::nullopt, .text_cp932 = "two"},
      {.outcome = DialOutcome::kConnected, .text_cp932 = connected, .broken_off = {}}};
  EXPECT_EQ(taken, expected);
}

// The owner that stops taking shuts the hand-off: the reader waiting for room lets go, the close
// returns, and what was queued before can still be taken.
TEST_F(DialHandOffTest, ShuttingLetsAWaitingReaderGoAndDropsTheRest) {
  FakePipeServer server([](const std::string&) { return Endless(5000); });
  DialHandOff hand_off;
  ASSERT_TRUE(client_.StartDial(hand_off)) << client_.LastErrorText();
  ASSERT_TRUE(quenlow::testing::WaitUntil(
      [&] { return hand_off.messages_waiting() == DialHandOff::kCapacity; }, kLongWait));

  hand_off.Shut();
  client_.CloseDialExchange();  // would wait for ever for a reader that waits for room
  EXPECT_FALSE(client_.DialExchangeOpen());
  std::size_t left = 0;
  while (hand_off.Take(Deadline::After(0ms))) ++left;
  EXPECT_EQ(left, DialHandOff::kCapacity);
}

}  // namespace
}  // namespace quenlow::client
