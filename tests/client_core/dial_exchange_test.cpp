#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <cerrno>

#include "client/core/pipe_client.h"
#include "common/protocol_texts.h"
#include "tests/client_core/fake_pipe_server.h"

namespace quenlow::client {
namespace {

using std::chrono_literals::operator""s;
using testing::FakeExchange;
using testing::FakePipeServer;
using testing::WireMessage;

struct RecordedEvent {
  quint32 word_param;
  std::string text;
  friend bool operator==(const RecordedEvent&, const RecordedEvent&) = default;
  friend std::ostream& operator<<(std::ostream& out, const RecordedEvent& e) {
    return out << std::hex << e.word_param << std::dec << " '" << e.text << "'";
  }
};

// Stands in for the main window: keeps every dial event it is sent, in order.
class DialEventRecorder : public QObject {
 public:
  std::vector<RecordedEvent> events;

  // Runs the event loop until the last event is a final one or the time is up.
  bool WaitForFinalEvent(std::chrono::milliseconds limit) {
    const QDeadlineTimer deadline(limit.count());
    QTimer wake;  // makes the blocking wait return now and then to look at the deadline
    wake.start(20);
    while (!HasFinalEvent() && !deadline.hasExpired()) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return HasFinalEvent();
  }

  bool event(QEvent* e) override {
    const auto* dial_event = DialEvent::From(e);
    if (dial_event == nullptr) return QObject::event(e);
    events.push_back({dial_event->word_param(), dial_event->text()});
    return true;
  }

 private:
  bool HasFinalEvent() const {
    return !events.empty() && (events.back().word_param & 0xFFFFu) == 0;
  }
};

class DialExchangeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "client_core_tests";
    static char* argv[] = {name, nullptr};
    application_ = new QCoreApplication(argc, argv);
  }
  static void TearDownTestSuite() {
    delete application_;
    application_ = nullptr;
  }

  DialExchangeTest() {
    ConnectionSettings& settings = client_.connection_settings();
    settings.set_server_name("127.0.0.1");
    settings.set_entry_name("Office ISP");
    settings.set_user_name("taro");
    settings.set_password("secret");
  }

  // Ends the exchange as the main window does on the final event, then delivers whatever the
  // reader might still have posted: nothing may follow a final event.
  void CloseAndDrain() {
    client_.CloseDialExchange();
    QCoreApplication::processEvents();
  }

  static QCoreApplication* application_;
  DialEventRecorder recorder_;
  PipeClient client_;
};

QCoreApplication* DialExchangeTest::application_ = nullptr;

std::string StateText(std::uint32_t state) {
  for (const auto& row : protocol::kDialStateTexts) {
    if (row.state == state) return std::string(row.text.cp932);
  }
  return std::string(protocol::kUnknownDialState.cp932);
}

TEST_F(DialExchangeTest, EveryMessageBecomesAnEventUntilTheFinalOne) {
  const std::string connected(protocol::kReplyConnected.cp932);
  const std::string failed(protocol::kReplyFailed.cp932);
  const std::string long_text(255, 'n');
  struct Case {
    const char* name;
    std::vector<std::string> messages;
    std::vector<RecordedEvent> expected;
  };
  const Case cases[] = {
      {.name = "connected",
       .messages = {WireMessage(StateText(0)), WireMessage(StateText(1)),
                    WireMessage(StateText(0x2000)), WireMessage(connected)},
       .expected = {{kDialEventNotification, StateText(0)},
                    {kDialEventNotification, StateText(1)},
                    {kDialEventNotification, StateText(0x2000)},
                    {kDialEventConnected, connected}}},
      {.name = "failed after an error text",
       .messages = {WireMessage(StateText(5)), WireMessage("error 691"), WireMessage(failed)},
       .expected = {{kDialEventNotification, StateText(5)},
                    {kDialEventNotification, "error 691"},
                    {kDialEventFailed, failed}}},
      {.name = "final reply alone",
       .messages = {WireMessage(failed)},
       .expected = {{kDialEventFailed, failed}}},
      {.name = "only exact final texts end the stream",
       .messages = {WireMessage(connected + " "), WireMessage(failed + connected),
                    WireMessage(connected)},
       .expected = {{kDialEventNotification, connected + " "},
                    {kDialEventNotification, failed + connected},
                    {kDialEventConnected, connected}}},
      {.name = "256 bytes fit the reader's buffer",
       .messages = {WireMessage(long_text), WireMessage(connected)},
       .expected = {{kDialEventNotification, long_text}, {kDialEventConnected, connected}}},
      {.name = "257 bytes fail the read",
       .messages = {WireMessage(StateText(0)), WireMessage(long_text + "x"),
                    WireMessage(connected)},
       .expected = {{kDialEventNotification, StateText(0)},
                    {kDialEventFailed, FormatWin32Error(EMSGSIZE)}}},
      {.name = "server ends the stream without a final reply",
       .messages = {WireMessage(StateText(0))},
       .expected = {{kDialEventNotification, StateText(0)},
                    {kDialEventFailed, FormatWin32Error(ECONNRESET)}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakePipeServer server([&](const std::string&) { return FakeExchange{.messages = c.messages}; });
    recorder_.events.clear();
    ASSERT_TRUE(client_.StartDial(&recorder_)) << client_.LastErrorText();
    EXPECT_TRUE(client_.DialExchangeOpen());
    ASSERT_TRUE(recorder_.WaitForFinalEvent(10s));
    CloseAndDrain();
    EXPECT_EQ(recorder_.events, c.expected);
    EXPECT_FALSE(client_.DialExchangeOpen());
    ASSERT_EQ(server.received().size(), 1u);
    EXPECT_EQ(server.received()[0].bytes, WireMessage("DialEntry\tOffice ISP\ttaro\tsecret"));
  }
}

TEST_F(DialExchangeTest, RequestOverTheServiceLimitEndsAsFailedAtTheFirstRead) {
  FakePipeServer server([](const std::string&) {
    return FakeExchange{.messages = {WireMessage(protocol::kReplyConnected.cp932)}};
  });
  ConnectionSettings& settings = client_.connection_settings();
  settings.set_entry_name(std::string(100, 'e'));
  settings.set_user_name(std::string(100, 'u'));
  settings.set_password(std::string(100, 'p'));
  ASSERT_TRUE(client_.StartDial(&recorder_)) << client_.LastErrorText();
  ASSERT_TRUE(recorder_.WaitForFinalEvent(10s));
  CloseAndDrain();
  EXPECT_EQ(recorder_.events,
            (std::vector<RecordedEvent>{{kDialEventFailed, FormatWin32Error(ECONNRESET)}}));
  ASSERT_EQ(server.received().size(), 1u);
  EXPECT_EQ(server.received()[0].read_error, EMSGSIZE);
}

TEST_F(DialExchangeTest, BusyInstanceFailsAtOnce) {
  FakePipeServer server([](const std::string&) {
    return FakeExchange{.messages = {WireMessage(protocol::kReplyFailed.cp932)}, .hold = true};
  });
  ASSERT_TRUE(client_.StartDial(&recorder_)) << client_.LastErrorText();
  ASSERT_TRUE(server.WaitUntilHolding(10s));

  PipeClient other;
  other.connection_settings().set_server_name("127.0.0.1");
  DialEventRecorder other_recorder;
  EXPECT_FALSE(other.StartDial(&other_recorder));
  EXPECT_EQ(other.LastErrorText(), FormatWin32Error(EBUSY));
  EXPECT_FALSE(other.DialExchangeOpen());

  // A second exchange on the same client is refused the same way while the first is open.
  EXPECT_FALSE(client_.StartDial(&recorder_));
  EXPECT_EQ(client_.LastErrorText(), FormatWin32Error(EBUSY));

  server.Release();
  ASSERT_TRUE(recorder_.WaitForFinalEvent(10s));
  CloseAndDrain();
  EXPECT_EQ(
      recorder_.events,
      (std::vector<RecordedEvent>{{kDialEventFailed, std::string(protocol::kReplyFailed.cp932)}}));
  QCoreApplication::processEvents();
  EXPECT_TRUE(other_recorder.events.empty());
}

TEST_F(DialExchangeTest, ClosingMidExchangeUnblocksTheReaderAndPostsNothing) {
  FakePipeServer server([](const std::string&) {
    return FakeExchange{.messages = {WireMessage(protocol::kReplyConnected.cp932)}, .hold = true};
  });
  ASSERT_TRUE(client_.StartDial(&recorder_)) << client_.LastErrorText();
  ASSERT_TRUE(server.WaitUntilHolding(10s));
  CloseAndDrain();  // returns although the reader was blocked in its read
  EXPECT_FALSE(client_.DialExchangeOpen());
  EXPECT_TRUE(recorder_.events.empty());
  client_.CloseDialExchange();  // nothing open: harmless
}

TEST_F(DialExchangeTest, DestroyingTheClientEndsAnOpenExchange) {
  FakePipeServer server([](const std::string&) {
    return FakeExchange{.messages = {WireMessage(protocol::kReplyConnected.cp932)}, .hold = true};
  });
  auto leaving = std::make_unique<PipeClient>();
  leaving->connection_settings().set_server_name("127.0.0.1");
  ASSERT_TRUE(leaving->StartDial(&recorder_)) << leaving->LastErrorText();
  ASSERT_TRUE(server.WaitUntilHolding(10s));
  leaving.reset();  // closes the pipe and joins the blocked reader
  QCoreApplication::processEvents();
  EXPECT_TRUE(recorder_.events.empty());
}

TEST_F(DialExchangeTest, UnreachableServerFailsTheStart) {
  struct Case {
    const char* name;
    std::string server_name;
    int expected_error;
  };
  std::uint16_t closed_port = 0;
  {
    const FakePipeServer server([](const std::string&) { return FakeExchange{}; });
    closed_port = server.port();
  }
  testing::ScopedEnvironment environment;
  environment.Set("QUENLOW_PORT", std::to_string(closed_port));
  const Case cases[] = {
      {.name = "nothing listens", .server_name = "127.0.0.1", .expected_error = ECONNREFUSED},
      {.name = "unknown host",
       .server_name = "quenlow-nowhere.invalid",
       .expected_error = EHOSTUNREACH},
  };
  for (const auto& c : cases) {
    client_.connection_settings().set_server_name(c.server_name);
    EXPECT_FALSE(client_.StartDial(&recorder_)) << c.name;
    EXPECT_EQ(client_.LastErrorText(), FormatWin32Error(c.expected_error)) << c.name;
    EXPECT_FALSE(client_.DialExchangeOpen()) << c.name;
  }
}

}  // namespace
}  // namespace quenlow::client
