// Connect with live progress from the dial exchange, and Disconnect with the hourglass.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <thread>

#include "common/codepage.h"
#include "common/protocol_texts.h"
#include "tests/client_gui/client_harness.h"
#include "tests/client_gui/fake_service.h"
#include "tests/client_gui/gui_test_environment.h"
#include "tests/support/table_rows.h"

namespace quenlow::gui::testing {
namespace {

using ::quenlow::testing::PrintTo;
using ::quenlow::testing::RowName;

const std::string kOffice = "Office ISP";
// The fixed start of the box shown when the service cannot be reached; the error's own text
// follows the blank line.
const QString kCheckServer =
    QStringLiteral("サーバーサービスが起動しているかサーバー名を確認してください\n\n");

// Finds the text the protocol's table gives for a dial state, in CP932 as the service sends it. A
// state not in the table gives an empty string.
std::string StateText(std::uint32_t state) {
  for (const protocol::DialStateRow& row : protocol::kDialStateTexts) {
    if (row.state == state) return std::string(row.text.cp932);
  }
  return {};
}

QString Shown(const std::string& cp932) {
  return QString::fromStdString(codepage::Cp932ToUtf8(cp932));
}

// A started client, idle and not connected, with a long timer interval so that only the test
// polls.
class ConnectTest : public ::testing::Test {
 protected:
  // Everything is stored before Start, so the client finds a server, a default entry and
  // credentials as an earlier run would have left them.
  ConnectTest() {
    StoreSettings({.server_name = kTestServerName, .default_entry = kOffice});
    StoreCredentials(kOffice, "alice", "secret");
    harness_.Start();
  }

  TClientForm& form() { return *harness_.client_form; }
  // Presses Connect once the service has let go of the start-up poll's exchange.
  void Connect() {
    // If the service stays busy, this leaves only the helper: the button is not pressed, and the
    // test goes on to its own checks.
    ASSERT_TRUE(service_.WaitUntilIdle());
    form().btnConect->click();
  }
  bool LogEndsWith(const QString& text) {
    const QStringList lines = LogLines(form());
    return !lines.isEmpty() && lines.back() == text;
  }

  // The order of these members matters. The home and the service's port must be in place before
  // the harness builds its client, and destruction in reverse order takes the client away while
  // both still hold.
  TemporaryHome home_;
  FakeService service_;
  ServerPort port_{service_.port()};
  ClientHarness harness_{std::chrono::milliseconds(5000)};
};

TEST_F(ConnectTest, ProgressIsLoggedWhileDialingAndTheFinalTextConnects) {
  // The second message is held back until Release, which lets the test look at the window in the
  // middle of a dial.
  const std::string opening = StateText(0);
  const std::string connected_state = StateText(protocol::kStateConnected);
  service_.SetDialStream({{.text_cp932 = opening},
                          {.text_cp932 = connected_state, .wait_for_release = true},
                          {.text_cp932 = std::string(protocol::kReplyConnected.cp932)}});

  Connect();
  // Tag is 1 from the click until the window has handled the dial's end, and the status timer is
  // stopped meanwhile. Waiting for Tag to return to 0 is how these tests wait for the end.
  EXPECT_EQ(form().btnConect->Tag(), 1);
  EXPECT_FALSE(form().tmrStatus->isActive());

  // The first state arrives while the service still holds the rest back.
  ASSERT_TRUE(WaitFor([&] { return LogEndsWith(Shown(opening)); }));
  // The same checks again after a first message: progress alone must not bring back the timer or
  // enable Disconnect.
  EXPECT_EQ(form().btnConect->Tag(), 1);
  EXPECT_FALSE(form().tmrStatus->isActive());
  EXPECT_FALSE(form().btnDiscon->isEnabled());

  service_.Release();
  ASSERT_TRUE(WaitFor([&] { return form().btnConect->Tag() == 0; }));
  // The first line was there before the dial, which is why other tests look for the dial's own
  // messages from index 1 on.
  EXPECT_EQ(LogLines(form()), (QStringList{QStringLiteral("切断しています"), Shown(opening),
                                           Shown(connected_state), QStringLiteral("接続完了")}));
  EXPECT_FALSE(form().btnConect->isEnabled());
  EXPECT_TRUE(form().btnDiscon->isEnabled());
  EXPECT_EQ(form().btnConect->text(), QStringLiteral("接続(&C)"));
  EXPECT_TRUE(form().tmrStatus->isActive());
  EXPECT_FALSE(harness_.pipe.DialExchangeOpen());
  EXPECT_EQ(service_.Requests().back(), "DialEntry\tOffice ISP\talice\tsecret");
  EXPECT_TRUE(harness_.boxes.shown().empty());
  // The pane stays closed after a successful dial; DialEndTest checks that a failed one opens it.
  EXPECT_EQ(form().OuterHeight(), TClientForm::kClosedOuterHeight);
}

struct DialEndCase {
  const char* name;
  std::vector<DialMessage> stream;
  bool ends_with_system_error;  // the last log line is the reader's "Win32 Error" text
};

// ConnectTest already derives from Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class DialEndTest : public ConnectTest, public ::testing::WithParamInterface<DialEndCase> {};

TEST_P(DialEndTest, AFailedExchangeLeavesTheNotConnectedState) {
  service_.SetDialStream(GetParam().stream);
  Connect();
  ASSERT_TRUE(WaitFor([&] { return form().btnConect->Tag() == 0; }));

  // A dial that could not start would also end here, with a box and nothing logged.
  ASSERT_TRUE(harness_.boxes.shown().empty())
      << harness_.boxes.shown()[0].request.text.toStdString();
  const QStringList lines = LogLines(form());
  // An ASSERT, because lines[1] is read below: one line from before the dial and at least one from
  // the dial itself must exist.
  ASSERT_GE(lines.size(), 2) << lines.join(u'|').toStdString();
  if (GetParam().ends_with_system_error) {
    EXPECT_TRUE(lines.back().startsWith(QStringLiteral("Win32 Error (")))
        << lines.back().toStdString();
  } else {
    EXPECT_EQ(lines.back(), QStringLiteral("接続失敗"));
  }
  // The first progress message must still be in the log next to the final line, not replaced by
  // it.
  EXPECT_EQ(lines[1], Shown(GetParam().stream.front().text_cp932));
  EXPECT_TRUE(form().btnConect->isEnabled());
  EXPECT_FALSE(form().btnDiscon->isEnabled());
  EXPECT_TRUE(form().tmrStatus->isActive());
  EXPECT_FALSE(harness_.pipe.DialExchangeOpen());

  // The pane was closed: it opens on the log that says why, and the stored state stays closed.
  EXPECT_EQ(form().OuterHeight(), TClientForm::kOpenOuterHeight);
  EXPECT_EQ(form().btnDetail->text(), QStringLiteral("状態<<(&D)"));
  // The pane's state is stored while the main window is destroyed. A stored 0 shows that a pane
  // opened by a failure is not remembered as the user's choice.
  harness_.DestroyMainWindow();
  EXPECT_EQ(StoredStatusDetail(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, DialEndTest,
    ::testing::Values(
        DialEndCase{.name = "FailedDial",
                    .stream = {{.text_cp932 = codepage::Utf8ToCp932(
                                    "ユーザー名またはパスワードが正しくありません")},
                               {.text_cp932 = std::string(protocol::kReplyFailed.cp932)}},
                    .ends_with_system_error = false},
        DialEndCase{.name = "ReadFailureMidStream",
                    .stream = {{.text_cp932 = StateText(0)}, {.break_off = true}},
                    .ends_with_system_error = true}),
    RowName<DialEndCase>);

TEST_F(ConnectTest, ADialThatCannotStartShowsTheBoxAndLeavesTheTimerOff) {
  // The button is clicked directly and not through Connect(), which would first wait for a service
  // that has been stopped.
  service_.Stop();
  form().btnConect->click();

  ASSERT_EQ(harness_.boxes.shown().size(), 1U);
  const MessageBoxRequest& box = harness_.boxes.shown()[0].request;
  EXPECT_EQ(box.text, kCheckServer + Shown(harness_.pipe.LastErrorText()));
  EXPECT_TRUE(box.text.contains(QStringLiteral("Win32 Error (")));
  EXPECT_TRUE(box.caption.isEmpty());
  EXPECT_EQ(box.icon, MessageIcon::kWarning);
  // No dial is under way, so Tag is 0, yet the timer stays off. That differs from a dial that
  // started and then failed, after which DialEndTest finds the timer running.
  EXPECT_EQ(form().btnConect->Tag(), 0);
  EXPECT_FALSE(form().tmrStatus->isActive());
}

TEST_F(ConnectTest, ConnectWhileDialingStartsNoSecondExchange) {
  service_.SetDialStream({{.text_cp932 = StateText(0), .wait_for_release = true},
                          {.text_cp932 = std::string(protocol::kReplyConnected.cp932)}});
  Connect();
  ASSERT_EQ(form().btnConect->Tag(), 1);

  // click() does nothing on a disabled button, so the handler is called directly to make sure that
  // its own check is reached.
  form().btnConectClick();
  EXPECT_TRUE(harness_.boxes.shown().empty());
  EXPECT_FALSE(form().tmrStatus->isActive());

  service_.Release();
  ASSERT_TRUE(WaitFor([&] { return form().btnConect->Tag() == 0; }));
  // Counted after the dial has ended, so that a second request sent at any point during it is
  // included.
  EXPECT_EQ(service_.CountRequests("DialEntry"), 1);
}

TEST_F(ConnectTest, DisconnectLogsTheReplyAndRestoresTheCursor) {
  // The service reports a connection and the poll carries that to the window. Disconnect has to be
  // enabled this way first, as click() on a disabled button would do nothing.
  service_.SetStatusReply(std::string(protocol::kStatusConnected.cp932));
  harness_.Poll();
  ASSERT_TRUE(form().btnDiscon->isEnabled());

  form().btnDiscon->click();
  ASSERT_TRUE(harness_.Settle());

  EXPECT_EQ(LogLines(form()).back(), QStringLiteral("切断しました"));
  EXPECT_TRUE(form().btnConect->isEnabled());
  EXPECT_FALSE(form().btnDiscon->isEnabled());
  // Qt keeps override cursors on a stack; null means that each one set has been restored, so a
  // second hourglass left behind would show up here too.
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(service_.Requests().back(), "HungupEntry");
}

TEST_F(ConnectTest, AFailedDisconnectRestoresTheCursorBeforeItsBox) {
  service_.SetStatusReply(std::string(protocol::kStatusConnected.cp932));
  harness_.Poll();
  // Stopped only after the poll, so the window still takes itself for connected and Disconnect is
  // enabled while its request must fail.
  service_.Stop();

  form().btnDiscon->click();
  ASSERT_TRUE(harness_.Settle());

  ASSERT_EQ(harness_.boxes.shown().size(), 1U);
  // This tells what the user saw while the box was up. The cursor check below sees only the final
  // state and would also pass if the hourglass went after the box.
  EXPECT_FALSE(harness_.boxes.shown()[0].hourglass_shown);
  EXPECT_TRUE(harness_.boxes.shown()[0].request.text.startsWith(kCheckServer));
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  // The buttons stay as they were.
  EXPECT_TRUE(form().btnDiscon->isEnabled());
}

TEST_F(ConnectTest, AStreamFasterThanTheWindowWaitsForRoomAndLosesNothing) {
  std::vector<DialMessage> stream;
  QStringList expected;
  // There must be more messages than DialHandOff::kCapacity, or the reader would never have to
  // wait for room.
  for (int i = 0; i < 400; ++i) {
    stream.push_back({.text_cp932 = "state " + std::to_string(i)});
    expected.push_back(QStringLiteral("state %1").arg(i));
  }
  stream.push_back({.text_cp932 = std::string(protocol::kReplyConnected.cp932)});
  expected.push_back(QStringLiteral("接続完了"));
  service_.SetDialStream(stream);
  Connect();

  // The window takes no events meanwhile: the reader fills the room and waits there.
  const PostingDialHandOff& hand_off = form().dial_hand_off();
  // WaitUntil is used here and not WaitFor, which runs Qt's events and would let the window empty
  // the room.
  ASSERT_TRUE(quenlow::testing::WaitUntil(
      [&] { return hand_off.messages_waiting() == client::DialHandOff::kCapacity; },
      std::chrono::seconds(10)));
  // Gives a reader that ignored the limit time to run past it; the count must still be exactly the
  // capacity.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(hand_off.messages_waiting(), client::DialHandOff::kCapacity);

  ASSERT_TRUE(WaitFor([&] { return form().btnConect->Tag() == 0; }));
  // mid(1) leaves out the line from before the dial. Comparing whole lists checks order and
  // completeness at once: 400 states and the final text, 401 lines.
  EXPECT_EQ(LogLines(form()).mid(1), expected);
  EXPECT_EQ(hand_off.messages_waiting(), 0U);
}

TEST_F(ConnectTest, TheWindowCanGoWhileTheReaderWaitsForRoom) {
  // None of the 5000 messages is a final one, and there are far more than the room takes, so the
  // reader still has messages to hand over when the window goes.
  std::vector<DialMessage> stream(5000, DialMessage{.text_cp932 = "state"});
  service_.SetDialStream(stream);
  Connect();
  ASSERT_TRUE(quenlow::testing::WaitUntil(
      [&] { return form().dial_hand_off().messages_waiting() == client::DialHandOff::kCapacity; },
      std::chrono::seconds(10)));

  // Would wait for ever if the close waited for a reader that waits for the window.
  harness_.DestroyMainWindow();
  // The pipe belongs to the harness and not to the window, so it can still be asked after the
  // window is gone.
  EXPECT_FALSE(harness_.pipe.DialExchangeOpen());
}

// Connect refuses what it must not send: nothing goes out, and the status timer keeps running.
struct RefusedDialCase {
  const char* name;
  bool forget_key;       // the stored password cannot be read
  std::size_t password;  // the stored password's length
  const char* box_says;
};

// Unlike ConnectTest, this fixture holds no harness: what is stored differs from row to row and
// has to be in place before the client is built.
class RefusedDialTest : public ::testing::TestWithParam<RefusedDialCase> {
 protected:
  TemporaryHome home_;
  FakeService service_;
  ServerPort port_{service_.port()};
};

TEST_P(RefusedDialTest, NothingIsSentAndTheBoxSaysWhy) {
  StoreSettings({.server_name = kTestServerName, .default_entry = kOffice});
  StoreCredentials(kOffice, "alice", std::string(GetParam().password, 'p'));
  if (GetParam().forget_key) {
    // Removed after the password was stored with it, so the protected value is still in the hive
    // but can no longer be opened.
    std::filesystem::remove(home_.path() / "data" / "quenlow" / "user.key");
  }
  ClientHarness harness(std::chrono::milliseconds(5000));
  harness.Start();
  // Boxes from the start-up are counted apart, so that the click itself has to add exactly one.
  const std::size_t boxes_at_start = harness.boxes.shown().size();
  ASSERT_TRUE(service_.WaitUntilIdle());

  harness.client_form->btnConect->click();
  ASSERT_EQ(harness.boxes.shown().size(), boxes_at_start + 1);
  const QString text = harness.boxes.shown().back().request.text;
  EXPECT_TRUE(text.contains(QString::fromUtf8(GetParam().box_says))) << text.toStdString();
  EXPECT_EQ(harness.client_form->btnConect->Tag(), 0);
  // A refusal leaves the timer running, while a dial that was tried and could not start leaves it
  // off.
  EXPECT_TRUE(harness.client_form->tmrStatus->isActive());
  // A request sent in spite of the box would need a moment to arrive; counting at once could miss
  // it.
  QTest::qWait(100);
  EXPECT_EQ(service_.CountRequests("DialEntry"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, RefusedDialTest,
    ::testing::Values(RefusedDialCase{.name = "PasswordUnreadable",
                                      .forget_key = true,
                                      .password = 6,
                                      .box_says = "パスワードを読めないため、接続しません"},
                      // Stored by hand or before names were measured: 10 + 5 + 229 bytes.
                      RefusedDialCase{.name = "RequestTooLong",
                                      .forget_key = false,
                                      .password = 229,
                                      .box_says = "合わせて 244 バイト"}),
    RowName<RefusedDialCase>);

}  // namespace
}  // namespace quenlow::gui::testing
