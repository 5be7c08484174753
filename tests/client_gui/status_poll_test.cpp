// Status polling: what is logged, the button states it sets, the last-displayed-line rule with
// wrapping, and the failure box that never piles up.
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include "client/core/pipe_client.h"
#include "client/gui/status_log.h"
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

class StatusPollTest : public ::testing::Test {
 protected:
  // The members are built before this body runs, so the temporary home exists when the settings
  // are stored. The first reply is set here, before Start() builds the window, because the window
  // already asks for the status while starting.
  explicit StatusPollTest(
      std::string first_status = std::string(protocol::kStatusDisconnected.cp932)) {
    StoreSettings({.server_name = kTestServerName, .default_entry = kOffice});
    service_.SetStatusReply(std::move(first_status));
  }

  // With the default interval the tests decide when a poll happens, through Poll(). A test about
  // the timer passes its own interval.
  void Start(std::chrono::milliseconds interval = kNoTimedPolls) {
    harness_ = std::make_unique<ClientHarness>(interval);
    harness_->Start();
  }
  TClientForm& form() { return *harness_->client_form; }
  // Sets the reply before asking, so this poll already gets it. The reply stays in place for later
  // polls until it is replaced.
  void Poll(const std::string& reply_cp932) {
    service_.SetStatusReply(reply_cp932);
    harness_->Poll();
  }
  // Appends `text` to the log as a dial notification does.
  void LogNotification(const std::string& text_cp932) {
    form().DialEventHandler(std::nullopt, text_cp932);
  }

  TemporaryHome home_;
  FakeService service_;
  ServerPort port_{service_.port()};
  std::unique_ptr<ClientHarness> harness_;
};

struct StatusCase {
  const char* name;
  protocol::ProtocolText status;
  // Decides both buttons, which are always opposite here: true means connect is disabled and
  // disconnect enabled.
  bool connected;
};

class StatusStateTest : public StatusPollTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusStateTest, ANewStatusIsLoggedAndSetsTheButtons) {
  Start();
  Poll(std::string(GetParam().status.cp932));
  // The service sends CP932 bytes, while the log must show the same text decoded, so the expected
  // line comes from the readable UTF-8 form.
  EXPECT_EQ(LogLines(form()).back(),
            QString::fromUtf8(GetParam().status.readable.data(),
                              static_cast<qsizetype>(GetParam().status.readable.size())));
  EXPECT_EQ(form().btnConect->isEnabled(), !GetParam().connected);
  EXPECT_EQ(form().btnDiscon->isEnabled(), GetParam().connected);
}

// Failing and dialing count as connected, so the user can still hang up. Another entry's
// connection does not, and neither does an error text that is none of the protocol's status
// constants: it is logged as it is and leaves connect enabled.
INSTANTIATE_TEST_SUITE_P(
    Texts, StatusStateTest,
    ::testing::Values(
        StatusCase{.name = "Connected", .status = protocol::kStatusConnected, .connected = true},
        StatusCase{.name = "Failing", .status = protocol::kStatusFailing, .connected = true},
        StatusCase{.name = "Dialing", .status = protocol::kStatusDialing, .connected = true},
        StatusCase{
            .name = "NotShared", .status = protocol::kStatusConnectedNotShared, .connected = true},
        StatusCase{.name = "OtherEntry",
                   .status = protocol::kStatusOtherEntryConnected,
                   .connected = false},
        StatusCase{
            .name = "RasErrorText",
            .status = {"ポートが開けません",
                       "\x83\x7c\x81\x5b\x83\x67\x82\xaa\x8a\x4a\x82\xaf\x82\xdc\x82\xb9\x82\xf1"},
            .connected = false}),
    RowName<StatusCase>);

TEST_F(StatusPollTest, AStatusEqualToTheLastLineAddsNothingAndLeavesTheButtons) {
  Start();
  Poll(std::string(protocol::kStatusConnected.cp932));
  // Confirms that the first poll disabled the button; otherwise enabling it by hand below would
  // prove nothing.
  ASSERT_FALSE(form().btnConect->isEnabled());
  // Something else changed the buttons since; an unchanged status must not set them again.
  form().btnConect->setEnabled(true);
  const QStringList before = LogLines(form());

  Poll(std::string(protocol::kStatusConnected.cp932));

  EXPECT_EQ(LogLines(form()), before);
  EXPECT_TRUE(form().btnConect->isEnabled());
}

TEST_F(StatusPollTest, OnlyTheLastPieceOfAWrappedLineCounts) {
  Start();
  // Wider than the pane: shown on several lines, so the whole text never equals the last line.
  const std::string wide = codepage::Utf8ToCp932(
      "この状態は､ RASPHONE.EXEがサポートするRetry Authentication状態に対応します"
      "この状態は､ RASPHONE.EXEがサポートするRetry Authentication状態に対応します");
  Poll(wide);
  Poll(wide);
  EXPECT_EQ(LogLines(form()).size(), 3);

  const QString last_piece = LastDisplayedLine(*form().memStatus);
  const QString whole = QString::fromStdString(codepage::Cp932ToUtf8(wide));
  // These checks guard the test's own setup. endsWith() is true for an empty string, so emptiness
  // is ruled out first, and a piece as long as the whole text would mean that the line never
  // wrapped.
  ASSERT_FALSE(last_piece.isEmpty());
  ASSERT_LT(last_piece.size(), whole.size());
  ASSERT_TRUE(whole.endsWith(last_piece));
  // The piece on the last displayed line is what a reply is compared with.
  Poll(codepage::Utf8ToCp932(last_piece.toStdString()));
  // The reply equals no complete line of the log, only the last displayed piece, yet it is taken
  // as unchanged and the count stays at 3.
  EXPECT_EQ(LogLines(form()).size(), 3);
}

struct EmptyLastLineCase {
  const char* name;
  std::optional<std::string> logged_before;  // CP932, appended as a dial notification
};

// Starts with an empty status, so that the poll made while starting leaves the log empty and the
// row alone decides what the log holds.
class EmptyLastLineTest : public StatusPollTest,
                          public ::testing::WithParamInterface<EmptyLastLineCase> {
 protected:
  EmptyLastLineTest() : StatusPollTest(std::string()) {}
};

TEST_P(EmptyLastLineTest, AnEmptyReplyMatchesAnEmptyLastLine) {
  Start();
  if (GetParam().logged_before) LogNotification(*GetParam().logged_before);
  // The raw text is compared instead of the lines, so that even an added line break would be
  // noticed.
  const QString log = form().memStatus->toPlainText();

  Poll(std::string());
  EXPECT_EQ(form().memStatus->toPlainText(), log);

  // A reply with text must still be logged after the empty one, which shows that the empty reply
  // was matched and polling was not simply stuck.
  Poll(std::string(protocol::kStatusDisconnected.cp932));
  EXPECT_EQ(LogLines(form()).back(), QStringLiteral("切断しています"));
}

// A log without text and a log whose text ends in a line break both have an empty last line. CR LF
// and a lone LF must give the same result.
INSTANTIATE_TEST_SUITE_P(
    Logs, EmptyLastLineTest,
    ::testing::Values(EmptyLastLineCase{.name = "EmptyLog", .logged_before = std::nullopt},
                      EmptyLastLineCase{.name = "TextEndingInCrLf",
                                        .logged_before = "Win32 Error (5) : denied\r\n"},
                      EmptyLastLineCase{.name = "TextEndingInLf",
                                        .logged_before = "Win32 Error (5) : denied\n"}),
    RowName<EmptyLastLineCase>);

// The service is stopped only after Start(), so the poll made while starting still succeeds and
// the first box belongs to the poll below. The tick during the box is called by hand, so the test
// need not wait out the 5000 ms interval.
TEST_F(StatusPollTest, AFailedPollShowsOneBoxAtATimeAndPollingGoesOn) {
  Start(std::chrono::milliseconds(5000));
  service_.Stop();
  int polls_while_open = 0;
  harness_->boxes.WhileOpen([&] {
    // The timer fires again while the box waits for the user.
    form().tmrStatusTimer();
    ++polls_while_open;
  });

  harness_->Poll();

  // The callback polls again from inside the box. A second box opened by that poll would run the
  // callback once more and raise this count to 2.
  EXPECT_EQ(polls_while_open, 1);
  ASSERT_EQ(harness_->boxes.shown().size(), 1U);
  const MessageBoxRequest& box = harness_->boxes.shown()[0].request;
  // Only the beginning is compared, because the error number and its text follow the opening
  // parenthesis.
  EXPECT_TRUE(box.text.startsWith(QStringLiteral(
      "サーバーサービスが起動しているかサーバー名を確認してください\n\nWin32 Error (")))
      << box.text.toStdString();
  EXPECT_TRUE(box.caption.isEmpty());
  EXPECT_EQ(box.icon, MessageIcon::kWarning);
  EXPECT_TRUE(form().tmrStatus->isActive());

  // Once dismissed, the next poll may report again.
  harness_->boxes.WhileOpen({});
  harness_->Poll();
  // shown() keeps earlier boxes, so 2 means the dismissed one and exactly one new one.
  EXPECT_EQ(harness_->boxes.shown().size(), 2U);
}

// At least three requests reach the service, but the reply stays the same, so the log keeps the
// single line from the start.
TEST_F(StatusPollTest, TheTimerPollsRepeatedly) {
  Start(std::chrono::milliseconds(20));
  EXPECT_TRUE(WaitFor([&] { return service_.CountRequests("StatusEntry") >= 3; }));
  EXPECT_EQ(LogLines(form()).size(), 1);
}

}  // namespace
}  // namespace quenlow::gui::testing
