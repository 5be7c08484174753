// The dial exchange through the client core: what the observer is told and in what order, how
// the exchange ends, and the gate that keeps the reader from calling the observer once closing
// has begun.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <thread>

#include "client/core/dial_reader.h"
#include "client/core/pipe_client.h"
#include "client/core/win32_error_text.h"
#include "common/codepage.h"
#include "common/deadline.h"
#include "common/error_text.h"
#include "common/protocol_texts.h"
#include "tests/client_core/fake_pipe_server.h"
#include "tests/support/service_process.h"

namespace quenlow::client {

// GoogleTest finds this function by argument-dependent lookup when an EXPECT_EQ on messages fails,
// so it stays outside the unnamed namespace below, where that lookup would miss it.
void PrintTo(const DialMessage& message, std::ostream* out) {
  if (!message.outcome) {
    *out << "progress";
  } else {
    *out << (message.connected() ? "connected" : "failed");
  }
  *out << " '" << message.text_cp932 << "'";
  // Printed only when an error is present, so a dial the server answered with a failure and an
  // exchange that broke off read differently in a failed comparison, even if their texts are
  // equal.
  if (message.broken_off.code != ErrorCode::kNone) {
    *out << " broken off (code " << static_cast<int>(message.broken_off.code) << ", errno "
         << message.broken_off.system_error << ", '" << message.broken_off.subject << "')";
  }
}

namespace {

using std::chrono_literals::operator""s;
using testing::FakeExchange;
using testing::FakePipeServer;
using testing::WireMessage;

// Expected values are built in the same form as the recorder builds its own, with `broken_off`
// left at its default, so whole lists of messages can be compared directly.
DialMessage Progress(std::string text) {
  return {.outcome = std::nullopt, .text_cp932 = std::move(text)};
}
DialMessage Connected(std::string text) {
  return {.outcome = DialOutcome::kConnected, .text_cp932 = std::move(text)};
}
DialMessage Failed(std::string text) {
  return {.outcome = DialOutcome::kFailed, .text_cp932 = std::move(text)};
}
// The exchange broken off by a failed read: the errno's text, and the fact.
DialMessage ConnectionLost(int error) {
  return {.outcome = DialOutcome::kFailed,
          .text_cp932 = FormatWin32Error(error),
          .broken_off = Error(ErrorCode::kDialConnectionLost).WithErrno(error)};
}

// Stands in for the main window: keeps every message it is told, in order, from whichever thread
// tells it.
class RecordingDialObserver final : public DialObserver {
 public:
  // The three callbacks turn their arguments into one DialMessage each and leave the locking to
  // Record. The text is copied into a string because a string_view does not own its bytes and the
  // record outlives the call.
  void OnDialProgress(std::string_view text_cp932) override {
    Record(Progress(std::string(text_cp932)));
  }
  void OnDialFinished(DialOutcome outcome, std::string_view text_cp932) override {
    Record({.outcome = outcome, .text_cp932 = std::string(text_cp932)});
  }
  // Keeps the error beside the text. An observer without this override gets the same event through
  // OnDialFinished and loses the error, as the TextsOnly test further down shows.
  void OnDialBrokenOff(const Error& why, std::string_view text_cp932) override {
    Record({.outcome = DialOutcome::kFailed,
            .text_cp932 = std::string(text_cp932),
            .broken_off = why});
  }

  // Waits until the final message has come or `limit` has passed; true when it came.
  bool WaitForFinal(std::chrono::milliseconds limit) {
    // The end of the wait is fixed once, before the lock is taken, so wake-ups for progress
    // messages do not stretch the limit.
    const Deadline deadline = Deadline::After(limit);
    std::unique_lock lock(mutex_);
    // The predicate is checked before the first sleep, so a final message that came earlier ends
    // the wait at once. It looks at the last message alone, which relies on nothing being recorded
    // after a final one.
    return changed_.wait_until(lock, deadline.moment(),
                               [this] { return !messages_.empty() && messages_.back().final(); });
  }
  std::vector<DialMessage> messages() const {
    const std::lock_guard lock(mutex_);
    return messages_;
  }
  // Needed between cases that share this observer: a final message left from the last case would
  // satisfy WaitForFinal before the new exchange had told anything.
  void Clear() {
    const std::lock_guard lock(mutex_);
    messages_.clear();
  }

 private:
  // Runs on the thread that makes the call, usually the client's reader, while the test thread
  // waits or copies the list; the mutex covers both sides.
  void Record(DialMessage message) {
    const std::lock_guard lock(mutex_);
    messages_.push_back(std::move(message));
    changed_.notify_all();
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<DialMessage> messages_;
};

class DialExchangeTest : public ::testing::Test {
 protected:
  // Loopback is where FakePipeServer is reached. The port is not set here: the server publishes it
  // in QUENLOW_PORT after this client has been constructed, so each test creates its server before
  // calling StartDial.
  DialExchangeTest() {
    ConnectionSettings& settings = client_.connection_settings();
    settings.set_server_name("127.0.0.1");
    settings.set_entry_name("Office ISP");
    settings.set_user_name("taro");
    settings.set_password("secret");
  }

  // Declared before the client because members are destroyed in reverse order. The client's
  // destructor joins its reader, so the observer is still alive for a call made until then, even
  // when a failed assertion leaves a test early.
  RecordingDialObserver observer_;
  PipeClient client_;
};

// Gives the text for a dial state by searching the shared table from the front; a state with no
// row gets the unknown-state text, so the function has a result for every number.
std::string StateText(std::uint32_t state) {
  for (const auto& row : protocol::kDialStateTexts) {
    if (row.state == state) return std::string(row.text.cp932);
  }
  return std::string(protocol::kUnknownDialState.cp932);
}

TEST_F(DialExchangeTest, EveryMessageReachesTheObserverUntilTheFinalOne) {
  const std::string connected(protocol::kReplyConnected.cp932);
  const std::string failed(protocol::kReplyFailed.cp932);
  // 255 characters and the terminating NUL that WireMessage adds make 256 bytes on the wire. With
  // the extra "x" in a later case the message is 257 bytes, one more than the reader accepts.
  const std::string long_text(255, 'n');
  struct Case {
    const char* name;
    std::vector<std::string> messages;
    std::vector<DialMessage> expected;
  };
  const Case cases[] = {
      {.name = "connected",
       .messages = {WireMessage(StateText(0)), WireMessage(StateText(1)),
                    WireMessage(StateText(0x2000)), WireMessage(connected)},
       .expected = {Progress(StateText(0)), Progress(StateText(1)), Progress(StateText(0x2000)),
                    Connected(connected)}},
      {.name = "failed after an error text",
       .messages = {WireMessage(StateText(5)), WireMessage("error 691"), WireMessage(failed)},
       .expected = {Progress(StateText(5)), Progress("error 691"), Failed(failed)}},
      {.name = "final reply alone",
       .messages = {WireMessage(failed)},
       .expected = {Failed(failed)}},
      {.name = "only exact final texts end the stream",
       .messages = {WireMessage(connected + " "), WireMessage(failed + connected),
                    WireMessage(connected)},
       .expected = {Progress(connected + " "), Progress(failed + connected), Connected(connected)}},
      {.name = "256 bytes fit the reader's buffer",
       .messages = {WireMessage(long_text), WireMessage(connected)},
       .expected = {Progress(long_text), Connected(connected)}},
      {.name = "257 bytes fail the read",
       .messages = {WireMessage(StateText(0)), WireMessage(long_text + "x"),
                    WireMessage(connected)},
       .expected = {Progress(StateText(0)), ConnectionLost(EMSGSIZE)}},
      {.name = "server ends the stream without a final reply",
       .messages = {WireMessage(StateText(0))},
       .expected = {Progress(StateText(0)), ConnectionLost(ECONNRESET)}},
  };
  // One client serves all the cases in turn, so each round must close its exchange before the next
  // StartDial, which would otherwise be refused as busy. The server belongs to a single round.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakePipeServer server([&](const std::string&) { return FakeExchange{.messages = c.messages}; });
    observer_.Clear();
    ASSERT_TRUE(client_.StartDial(observer_)) << client_.LastErrorText();
    // Holds even if the final reply has already been read by now: the final message does not close
    // the exchange, the call to CloseDialExchange below does.
    EXPECT_TRUE(client_.DialExchangeOpen());
    ASSERT_TRUE(observer_.WaitForFinal(10s));
    // Closed as the main window does on the final message: nothing may follow it.
    client_.CloseDialExchange();
    // Compared after the close, when the reader can no longer add a message, so a surplus call
    // made before it would show up here as well.
    EXPECT_EQ(observer_.messages(), c.expected);
    EXPECT_FALSE(client_.DialExchangeOpen());
    // Safe to check without waiting: the fake server records a request before it sends any reply,
    // and a final message has been seen by this point.
    ASSERT_EQ(server.received().size(), 1u);
    // The request is the command and the three settings from the fixture, separated by tabs and
    // closed by one NUL, all in a single message.
    EXPECT_EQ(server.received()[0].bytes, WireMessage("DialEntry\tOffice ISP\ttaro\tsecret"));
  }
}

// A server that streams without end is given up after the most progress messages a dial sends;
// one that sends exactly that many, then its reply, is a dial like any other.
TEST_F(DialExchangeTest, MoreProgressMessagesThanAnyDialSendsBreakTheExchangeOff) {
  // Taken from the default limits rather than written as a number, so the test follows a change of
  // the default; StartDial below is called without limits and uses the same ones.
  const std::size_t most = DialLimits().max_progress_messages;
  const std::string connected(protocol::kReplyConnected.cp932);
  const Error too_many = Error(ErrorCode::kDialTooManyMessages).About(std::to_string(most));
  struct Case {
    const char* name;
    std::size_t progress;
    DialMessage last;
  };
  const Case cases[] = {
      {"as many as a dial may send", most, Connected(connected)},
      {"one more",
       most + 1,
       {.outcome = DialOutcome::kFailed,
        .text_cp932 = codepage::Utf8ToCp932(DescribeError(too_many)),
        .broken_off = too_many}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The final reply follows the progress messages in both cases. In the second one it is sent
    // behind message most + 1, where the reader has already given up, so it must not be told.
    std::vector<std::string> stream(c.progress, WireMessage(StateText(1)));
    stream.push_back(WireMessage(connected));
    FakePipeServer server([&](const std::string&) { return FakeExchange{.messages = stream}; });
    observer_.Clear();
    ASSERT_TRUE(client_.StartDial(observer_)) << client_.LastErrorText();
    ASSERT_TRUE(observer_.WaitForFinal(60s));
    client_.CloseDialExchange();
    const std::vector<DialMessage> told = observer_.messages();
    // Both cases tell the same number of messages. With exactly `most` progress messages the reply
    // is the extra one; with most + 1 the surplus message is not shown and the break takes its
    // place.
    ASSERT_EQ(told.size(), most + 1);
    EXPECT_EQ(told[most - 1], Progress(StateText(1)));
    EXPECT_EQ(told.back(), c.last);
  }
}

// A server that says nothing for the silence limit is given up; one that is slow but never that
// slow is not: the limit starts again with every message.
TEST_F(DialExchangeTest, AServerSilentForTheLimitIsGivenUp) {
  // The silence limit is cut to one second to keep the test short. The "1" in the expected error
  // below is that limit as text, so the two have to be changed together.
  DialLimits limits;
  limits.silence = 1s;
  const std::string connected(protocol::kReplyConnected.cp932);
  const Error silent = Error(ErrorCode::kDialServerSilent).About("1");
  {
    // The server holds before it writes anything and nobody releases it during the exchange, so
    // the client sees an open connection without data. The server's destructor releases the hold
    // at the end of this block.
    FakePipeServer server([&](const std::string&) {
      return FakeExchange{.messages = {WireMessage(connected)}, .hold = true};
    });
    observer_.Clear();
    ASSERT_TRUE(client_.StartDial(observer_, limits)) << client_.LastErrorText();
    ASSERT_TRUE(observer_.WaitForFinal(30s));
    client_.CloseDialExchange();
    EXPECT_EQ(observer_.messages(),
              std::vector<DialMessage>({{.outcome = DialOutcome::kFailed,
                                         .text_cp932 = codepage::Utf8ToCp932(DescribeError(silent)),
                                         .broken_off = silent}}));
  }
  {
    // 15 messages 100 ms apart: longer than the limit in all, never silent for it.
    std::vector<std::string> stream(15, WireMessage(StateText(1)));
    stream.push_back(WireMessage(connected));
    // The pause comes before each message, the final reply included: 16 pauses of 100 ms make at
    // least 1.6 s against a limit of 1 s. A limit counted from the start of the exchange would
    // break this one off.
    FakePipeServer server([&](const std::string&) {
      return FakeExchange{.messages = stream, .pause = std::chrono::milliseconds(100)};
    });
    observer_.Clear();
    ASSERT_TRUE(client_.StartDial(observer_, limits)) << client_.LastErrorText();
    ASSERT_TRUE(observer_.WaitForFinal(30s));
    client_.CloseDialExchange();
    EXPECT_EQ(observer_.messages().back(), Connected(connected));
    EXPECT_EQ(observer_.messages().size(), 16u);
  }
}

// An observer that only shows texts (QuenlowC's log) is told of a broken-off exchange as of a
// failed dial, with the text that says why.
TEST_F(DialExchangeTest, AnObserverThatOnlyShowsTextsSeesABreakAsAFailedDial) {
  // Leaves OnDialBrokenOff to the base class, which is the path under test: the break has to
  // arrive in OnDialFinished as a failure. The mutex is there because the reader writes
  // `final_message` while the test polls it.
  class TextsOnly final : public DialObserver {
   public:
    void OnDialProgress(std::string_view) override {}
    void OnDialFinished(DialOutcome outcome, std::string_view text_cp932) override {
      const std::lock_guard lock(mutex);
      final_message = {.outcome = outcome, .text_cp932 = std::string(text_cp932)};
    }
    std::mutex mutex;
    std::optional<DialMessage> final_message;
  } texts_only;
  FakePipeServer server(
      [](const std::string&) { return FakeExchange{.messages = {WireMessage(StateText(0))}}; });
  ASSERT_TRUE(client_.StartDial(texts_only)) << client_.LastErrorText();
  ASSERT_TRUE(quenlow::testing::WaitUntil(
      [&] {
        const std::lock_guard lock(texts_only.mutex);
        return texts_only.final_message.has_value();
      },
      10s));
  client_.CloseDialExchange();
  // Read without the mutex because no call can be running once CloseDialExchange has returned. The
  // expected value carries no error, since OnDialFinished passes only the outcome and the text.
  EXPECT_EQ(texts_only.final_message, Failed(FormatWin32Error(ECONNRESET)));
}

TEST_F(DialExchangeTest, RequestOverTheServiceLimitEndsAsFailedAtTheFirstRead) {
  FakePipeServer server([](const std::string&) {
    return FakeExchange{.messages = {WireMessage(protocol::kReplyConnected.cp932)}};
  });
  ConnectionSettings& settings = client_.connection_settings();
  // The three fields alone are 300 bytes; with "DialEntry", three tabs and the NUL the request is
  // 313, over the 256 the fake server reads. The server then drops the connection without running
  // its script, so the connected reply is never sent.
  settings.set_entry_name(std::string(100, 'e'));
  settings.set_user_name(std::string(100, 'u'));
  settings.set_password(std::string(100, 'p'));
  // Starting succeeds all the same: the client does not check the length itself, and the refusal
  // shows only when its reader finds the connection gone.
  ASSERT_TRUE(client_.StartDial(observer_)) << client_.LastErrorText();
  ASSERT_TRUE(observer_.WaitForFinal(10s));
  client_.CloseDialExchange();
  EXPECT_EQ(observer_.messages(), std::vector{ConnectionLost(ECONNRESET)});
  ASSERT_EQ(server.received().size(), 1u);
  EXPECT_EQ(server.received()[0].read_error, EMSGSIZE);
}

TEST_F(DialExchangeTest, BusyInstanceFailsAtOnce) {
  FakePipeServer server([](const std::string&) {
    return FakeExchange{.messages = {WireMessage(protocol::kReplyFailed.cp932)}, .hold = true};
  });
  ASSERT_TRUE(client_.StartDial(observer_)) << client_.LastErrorText();
  // Without this wait the second client could arrive before the server had taken the first one,
  // and the refusal would depend on timing.
  ASSERT_TRUE(server.WaitUntilHolding(10s));

  PipeClient other;
  other.connection_settings().set_server_name("127.0.0.1");
  RecordingDialObserver other_observer;
  EXPECT_FALSE(other.StartDial(other_observer));
  EXPECT_EQ(other.LastErrorText(), FormatWin32Error(EBUSY));
  EXPECT_FALSE(other.DialExchangeOpen());

  // A second exchange on the same client is refused the same way while the first is open.
  EXPECT_FALSE(client_.StartDial(observer_));
  EXPECT_EQ(client_.LastErrorText(), FormatWin32Error(EBUSY));

  // The held exchange now gets its reply. That it ends with exactly one message shows that neither
  // refused start disturbed it or told its observer anything.
  server.Release();
  ASSERT_TRUE(observer_.WaitForFinal(10s));
  client_.CloseDialExchange();
  EXPECT_EQ(observer_.messages(), std::vector{Failed(std::string(protocol::kReplyFailed.cp932))});
  EXPECT_TRUE(other_observer.messages().empty());
}

TEST_F(DialExchangeTest, ClosingMidExchangeUnblocksTheReaderAndTellsNothing) {
  FakePipeServer server([](const std::string&) {
    return FakeExchange{.messages = {WireMessage(protocol::kReplyConnected.cp932)}, .hold = true};
  });
  ASSERT_TRUE(client_.StartDial(observer_)) << client_.LastErrorText();
  // The hold comes before the first write, so the reader has had nothing to deliver when the close
  // begins, and an empty record afterwards is the only right result.
  ASSERT_TRUE(server.WaitUntilHolding(10s));
  client_.CloseDialExchange();  // returns although the reader was blocked in its read
  EXPECT_FALSE(client_.DialExchangeOpen());
  // The read the close broke off is not reported as a failed dial.
  EXPECT_TRUE(observer_.messages().empty());
  client_.CloseDialExchange();  // nothing open: harmless
}

TEST_F(DialExchangeTest, DestroyingTheClientEndsAnOpenExchange) {
  FakePipeServer server([](const std::string&) {
    return FakeExchange{.messages = {WireMessage(protocol::kReplyConnected.cp932)}, .hold = true};
  });
  // Held by a pointer so that the test chooses when the destructor runs: while the server still
  // holds and the observer can still be asked what it was told.
  auto leaving = std::make_unique<PipeClient>();
  leaving->connection_settings().set_server_name("127.0.0.1");
  ASSERT_TRUE(leaving->StartDial(observer_)) << leaving->LastErrorText();
  ASSERT_TRUE(server.WaitUntilHolding(10s));
  leaving.reset();  // closes the pipe and joins the blocked reader
  EXPECT_TRUE(observer_.messages().empty());
}

TEST_F(DialExchangeTest, UnreachableServerFailsTheStart) {
  struct Case {
    const char* name;
    std::string server_name;
    std::string text_start;  // CP932
  };
  std::uint16_t closed_port = 0;
  {
    // A server is started and destroyed only to learn a port number that was free a moment ago, so
    // that connecting to it is refused.
    const FakePipeServer server([](const std::string&) { return FakeExchange{}; });
    closed_port = server.port();
  }
  ::quenlow::testing::ScopedEnvironment environment;
  environment.Set("QUENLOW_PORT", std::to_string(closed_port));
  const Case cases[] = {
      {.name = "nothing listens",
       .server_name = "127.0.0.1",
       .text_start = FormatWin32Error(ECONNREFUSED)},
      // The resolver's reason that follows depends on the machine's name service.
      {.name = "unknown host",
       .server_name = "quenlow-nowhere.invalid",
       .text_start = FormatHostNotFoundError("quenlow-nowhere.invalid", 0)},
  };
  for (const auto& c : cases) {
    client_.connection_settings().set_server_name(c.server_name);
    EXPECT_FALSE(client_.StartDial(observer_)) << c.name;
    // Only the beginning is compared, because the text for an unknown host goes on with a reason
    // that differs between machines.
    EXPECT_TRUE(client_.LastErrorText().starts_with(c.text_start))
        << c.name << ": " << client_.LastErrorText();
    EXPECT_FALSE(client_.DialExchangeOpen()) << c.name;
  }
}

// An observer whose first call waits until the test lets it return, so that the reader can be
// caught inside a call.
class HeldDialObserver final : public DialObserver {
 public:
  // The call is recorded before it waits, so WaitUntilCalled can notice it. Waiting gives up the
  // mutex, which lets Release and calls() in; once released, later calls return without a pause.
  void OnDialProgress(std::string_view text_cp932) override {
    std::unique_lock lock(mutex_);
    calls_.push_back(Progress(std::string(text_cp932)));
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
  }
  void OnDialFinished(DialOutcome outcome, std::string_view text_cp932) override {
    const std::lock_guard lock(mutex_);
    calls_.push_back({.outcome = outcome, .text_cp932 = std::string(text_cp932)});
  }

  bool WaitUntilCalled(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_until(lock, Deadline::After(limit).moment(),
                               [this] { return !calls_.empty(); });
  }
  void Release() {
    const std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  std::vector<DialMessage> calls() const {
    const std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<DialMessage> calls_;
  bool released_ = false;
};

// Polls `condition` until it holds or `limit` passes.
template <typename Condition>
bool PollUntil(Condition condition, std::chrono::milliseconds limit) {
  const Deadline deadline = Deadline::After(limit);
  // The condition is tested before the deadline, so one that already holds succeeds even with a
  // limit of zero.
  while (!condition()) {
    if (deadline.Expired()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Drives the gate directly with two threads in place of the client: one delivers as the reader
// would, the other closes while the first delivery is still inside the observer.
TEST(DialDeliveryTest, CloseWaitsForTheCallInProgressAndNoCallBeginsAfterIt) {
  HeldDialObserver observer;
  DialDelivery delivery(observer);
  // Both start as true, so the false expected at the end can only have come from the refused
  // deliveries.
  std::atomic<bool> later_progress_delivered{true};
  std::atomic<bool> final_delivered{true};
  std::thread reader([&] {
    delivery.Progress("first");
    later_progress_delivered = delivery.Progress("second");
    final_delivered = delivery.Finished(DialOutcome::kConnected, "done");
  });
  ASSERT_TRUE(observer.WaitUntilCalled(10s));

  std::atomic<bool> close_returned{false};
  std::thread closer([&] {
    delivery.Close();
    close_returned = true;
  });
  // The observer must not be released before the gate is marked; otherwise the reader could
  // deliver "second" ahead of the close and the test would fail by chance.
  ASSERT_TRUE(PollUntil([&] { return delivery.closing(); }, 10s));
  // The first call is still running: Close has marked the gate and waits for it.
  EXPECT_FALSE(close_returned);
  observer.Release();
  closer.join();
  reader.join();

  EXPECT_TRUE(close_returned);
  EXPECT_FALSE(later_progress_delivered);
  EXPECT_FALSE(final_delivered);
  EXPECT_EQ(observer.calls(), std::vector{Progress("first")});
}

}  // namespace
}  // namespace quenlow::client
