// Connect with live progress from the dial exchange, and Disconnect with the hourglass.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPushButton>
#include <QTimer>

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
const QString kCheckServer =
    QStringLiteral("サーバーサービスが起動しているかサーバー名を確認してください\n\n");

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
  ConnectTest() {
    StoreSettings({.server_name = kTestServerName, .default_entry = kOffice});
    StoreCredentials(kOffice, "alice", "secret");
    harness_.Start();
  }

  TClientForm& form() { return *harness_.client_form; }
  // Presses Connect once the service has let go of the start-up poll's exchange.
  void Connect() {
    ASSERT_TRUE(service_.WaitUntilIdle());
    form().btnConect->click();
  }
  bool LogEndsWith(const QString& text) {
    const QStringList lines = LogLines(form());
    return !lines.isEmpty() && lines.back() == text;
  }

  TemporaryHome home_;
  FakeService service_;
  ServerPort port_{service_.port()};
  ClientHarness harness_{std::chrono::milliseconds(5000)};
};

TEST_F(ConnectTest, ProgressIsLoggedWhileDialingAndTheFinalTextConnects) {
  const std::string opening = StateText(0);
  const std::string connected_state = StateText(protocol::kStateConnected);
  service_.SetDialStream({{.text_cp932 = opening},
                          {.text_cp932 = connected_state, .wait_for_release = true},
                          {.text_cp932 = std::string(protocol::kReplyConnected.cp932)}});

  Connect();
  EXPECT_EQ(form().btnConect->Tag(), 1);
  EXPECT_FALSE(form().tmrStatus->isActive());

  // The first state arrives while the service still holds the rest back.
  ASSERT_TRUE(WaitFor([&] { return LogEndsWith(Shown(opening)); }));
  EXPECT_EQ(form().btnConect->Tag(), 1);
  EXPECT_FALSE(form().tmrStatus->isActive());
  EXPECT_FALSE(form().btnDiscon->isEnabled());

  service_.Release();
  ASSERT_TRUE(WaitFor([&] { return form().btnConect->Tag() == 0; }));
  EXPECT_EQ(LogLines(form()), (QStringList{QStringLiteral("切断しています"), Shown(opening),
                                           Shown(connected_state), QStringLiteral("接続完了")}));
  EXPECT_FALSE(form().btnConect->isEnabled());
  EXPECT_TRUE(form().btnDiscon->isEnabled());
  EXPECT_EQ(form().btnConect->text(), QStringLiteral("接続(&C)"));
  EXPECT_TRUE(form().tmrStatus->isActive());
  EXPECT_FALSE(harness_.pipe.DialExchangeOpen());
  EXPECT_EQ(service_.Requests().back(), "DialEntry\tOffice ISP\talice\tsecret");
  EXPECT_TRUE(harness_.boxes.shown().empty());
}

struct DialEndCase {
  const char* name;
  std::vector<DialMessage> stream;
  bool ends_with_system_error;  // the last log line is the reader's "Win32 Error" text
};

class DialEndTest : public ConnectTest, public ::testing::WithParamInterface<DialEndCase> {};

TEST_P(DialEndTest, AFailedExchangeLeavesTheNotConnectedState) {
  service_.SetDialStream(GetParam().stream);
  Connect();
  ASSERT_TRUE(WaitFor([&] { return form().btnConect->Tag() == 0; }));

  // A dial that could not start would also end here, with a box and nothing logged.
  ASSERT_TRUE(harness_.boxes.shown().empty())
      << harness_.boxes.shown()[0].request.text.toStdString();
  const QStringList lines = LogLines(form());
  ASSERT_GE(lines.size(), 2) << lines.join(u'|').toStdString();
  if (GetParam().ends_with_system_error) {
    EXPECT_TRUE(lines.back().startsWith(QStringLiteral("Win32 Error (")))
        << lines.back().toStdString();
  } else {
    EXPECT_EQ(lines.back(), QStringLiteral("接続失敗"));
  }
  EXPECT_EQ(lines[1], Shown(GetParam().stream.front().text_cp932));
  EXPECT_TRUE(form().btnConect->isEnabled());
  EXPECT_FALSE(form().btnDiscon->isEnabled());
  EXPECT_TRUE(form().tmrStatus->isActive());
  EXPECT_FALSE(harness_.pipe.DialExchangeOpen());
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
  service_.Stop();
  form().btnConect->click();

  ASSERT_EQ(harness_.boxes.shown().size(), 1U);
  const MessageBoxRequest& box = harness_.boxes.shown()[0].request;
  EXPECT_EQ(box.text, kCheckServer + Shown(harness_.pipe.LastErrorText()));
  EXPECT_TRUE(box.text.contains(QStringLiteral("Win32 Error (")));
  EXPECT_TRUE(box.caption.isEmpty());
  EXPECT_EQ(box.icon, MessageIcon::kWarning);
  EXPECT_EQ(form().btnConect->Tag(), 0);
  EXPECT_FALSE(form().tmrStatus->isActive());
}

TEST_F(ConnectTest, ConnectWhileDialingStartsNoSecondExchange) {
  service_.SetDialStream({{.text_cp932 = StateText(0), .wait_for_release = true},
                          {.text_cp932 = std::string(protocol::kReplyConnected.cp932)}});
  Connect();
  ASSERT_EQ(form().btnConect->Tag(), 1);

  form().btnConectClick();
  EXPECT_TRUE(harness_.boxes.shown().empty());
  EXPECT_FALSE(form().tmrStatus->isActive());

  service_.Release();
  ASSERT_TRUE(WaitFor([&] { return form().btnConect->Tag() == 0; }));
  EXPECT_EQ(service_.CountRequests("DialEntry"), 1);
}

TEST_F(ConnectTest, DisconnectLogsTheReplyAndRestoresTheCursor) {
  service_.SetStatusReply(std::string(protocol::kStatusConnected.cp932));
  harness_.Poll();
  ASSERT_TRUE(form().btnDiscon->isEnabled());

  form().btnDiscon->click();
  ASSERT_TRUE(harness_.Settle());

  EXPECT_EQ(LogLines(form()).back(), QStringLiteral("切断しました"));
  EXPECT_TRUE(form().btnConect->isEnabled());
  EXPECT_FALSE(form().btnDiscon->isEnabled());
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(service_.Requests().back(), "HungupEntry");
}

TEST_F(ConnectTest, AFailedDisconnectRestoresTheCursorBeforeItsBox) {
  service_.SetStatusReply(std::string(protocol::kStatusConnected.cp932));
  harness_.Poll();
  service_.Stop();

  form().btnDiscon->click();
  ASSERT_TRUE(harness_.Settle());

  ASSERT_EQ(harness_.boxes.shown().size(), 1U);
  EXPECT_FALSE(harness_.boxes.shown()[0].hourglass_shown);
  EXPECT_TRUE(harness_.boxes.shown()[0].request.text.startsWith(kCheckServer));
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  // The buttons stay as they were.
  EXPECT_TRUE(form().btnDiscon->isEnabled());
}

}  // namespace
}  // namespace quenlow::gui::testing
