// The windows' transactions off the GUI thread: the window keeps serving its event loop while one
// waits behind another client's dial, they run one at a time in the order asked, a handler's
// controls wait for its reply, a poll that finds one outstanding is skipped, and the queue's end
// never waits for ever.
#include <gtest/gtest.h>

#include <QAction>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <optional>

#include "client/gui/owner_draw_combo_box.h"
#include "common/protocol_texts.h"
#include "tests/client_gui/another_client.h"
#include "tests/client_gui/client_harness.h"
#include "tests/client_gui/fake_service.h"
#include "tests/client_gui/gui_test_environment.h"
#include "tests/support/service_process.h"

namespace quenlow::gui::testing {
namespace {

using Clock = std::chrono::steady_clock;

const std::string kOffice = "Office ISP";
const std::string kSlow = "Slow ISP";

// Counts the ticks of a short timer on the GUI thread and the longest time between two.
class Heartbeat {
 public:
  Heartbeat() {
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const qint64 now = clock_.elapsed();
      longest_gap_ms_ = std::max(longest_gap_ms_, now - last_ms_);
      last_ms_ = now;
      ++ticks_;
    });
    clock_.start();
    timer_.start();
  }
  int ticks() const { return ticks_; }
  qint64 longest_gap_ms() const { return longest_gap_ms_; }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ms_ = 0;
  qint64 longest_gap_ms_ = 0;
  int ticks_ = 0;
};

// Against the real QuenlowS: "Slow ISP" dials for about three seconds.
class ResponsivenessTest : public ::testing::Test {
 protected:
  ResponsivenessTest() {
    service_.SetMachineHive(quenlow::testing::MachineHiveSharing(u"Office ISP"));
    service_.Start();
    port_.emplace(service_.port());
    StoreSettings({.server_name = kTestServerName, .default_entry = kOffice});
  }

  TemporaryHome home_;
  quenlow::testing::ServiceProcess service_{
      "[Office ISP]\nStepMs=10\n[Slow ISP]\nStepMs=300\nStates=0,1,2,3,4,5,6,7,8\n"};
  std::optional<ServerPort> port_;
};

TEST_F(ResponsivenessTest, TheEventLoopKeepsServingWhileAPollWaitsBehindAnotherClientsDial) {
  ClientHarness harness;
  harness.Start();
  TClientForm& form = *harness.client_form;
  ASSERT_EQ(LogLines(form), QStringList{QStringLiteral("切断しています")});

  AnotherClient other(kSlow);
  Heartbeat heartbeat;
  const Clock::time_point asked = Clock::now();
  form.tmrStatusTimer();
  ASSERT_TRUE(harness.transactions.Busy());
  ASSERT_TRUE(WaitFor([&] { return !harness.transactions.Busy(); }, std::chrono::seconds(30)));
  const Clock::time_point answered = Clock::now();

  // The poll really waited for the other dial's end ...
  const std::optional<Clock::time_point> other_ended = other.WaitForEnd(std::chrono::seconds(1));
  ASSERT_TRUE(other_ended.has_value());
  EXPECT_LE(*other_ended, answered);
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(answered - asked);
  EXPECT_GE(waited.count(), 1000);
  // ... while the timer kept being served. The bound is generous: the figure is bench/'s.
  EXPECT_GE(heartbeat.ticks(), waited.count() / 20 / 4);
  EXPECT_LT(heartbeat.longest_gap_ms(), 1000);
  // The reply of the other client's connection, taken once it was there.
  EXPECT_EQ(LogLines(form).back(), QStringLiteral("接続しています"));
  EXPECT_TRUE(harness.boxes.shown().empty());
}

// Against the scripted service, whose dial stream stops at a gate until the test releases it:
// another client's dial holds the single instance as long as the test likes.
class TransactionOrderTest : public ::testing::Test {
 protected:
  TransactionOrderTest() {
    StoreSettings({.server_name = kTestServerName, .default_entry = kOffice});
    service_.SetEntryListReply(EntryListReply(kOffice, {kOffice}));
    service_.SetDialStream(
        {{.text_cp932 = "opening"},
         {.text_cp932 = std::string(protocol::kReplyConnected.cp932), .wait_for_release = true}});
    harness_.Start();
  }
  TClientForm& form() { return *harness_.client_form; }
  std::vector<std::string> RequestsAfter(std::size_t count) {
    const std::vector<std::string> all = service_.Requests();
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(count, all.size())), all.end()};
  }

  TemporaryHome home_;
  FakeService service_;
  ServerPort port_{service_.port()};
  ClientHarness harness_;
};

TEST_F(TransactionOrderTest, TheQueueRunsOneAtATimeInTheOrderAskedAndStepsFollowTheirReplies) {
  std::vector<std::string> steps;
  QObject context;
  const std::string server = kTestServerName;
  const std::size_t before = service_.Requests().size();
  {
    AnotherClient other(kOffice);
    for (const TransactionKind kind : {TransactionKind::kStatus, TransactionKind::kEntries,
                                       TransactionKind::kNone, TransactionKind::kHangup}) {
      harness_.transactions.Ask(TransactionRequest::Of(kind, server, kOffice), context,
                                [&steps, kind](const TransactionReply& reply) {
                                  EXPECT_TRUE(reply.ok);
                                  switch (kind) {
                                    case TransactionKind::kStatus:
                                      steps.push_back("status:" + reply.text_cp932);
                                      break;
                                    case TransactionKind::kEntries:
                                      steps.push_back("entries:" + reply.shared_name_cp932);
                                      break;
                                    case TransactionKind::kNone:
                                      steps.push_back("none");
                                      break;
                                    default:
                                      steps.push_back("hangup:" + reply.text_cp932);
                                      break;
                                  }
                                });
    }
    // Everything waits behind the other client's dial.
    QTest::qWait(200);
    EXPECT_TRUE(steps.empty());
    EXPECT_TRUE(harness_.transactions.Busy());
    service_.Release();
    ASSERT_TRUE(harness_.Settle());
  }
  EXPECT_EQ(steps,
            (std::vector<std::string>{"status:" + std::string(protocol::kStatusDisconnected.cp932),
                                      "entries:" + kOffice, "none",
                                      "hangup:" + std::string(protocol::kReplyHungUp.cp932)}));
  EXPECT_EQ(RequestsAfter(before),
            (std::vector<std::string>{"DialEntry\tOffice ISP\tother\tother-pw",
                                      "StatusEntry\tOffice ISP", "QueryEntry", "HungupEntry"}));
}

TEST_F(TransactionOrderTest, AHandlersControlsWaitForItsReplyAndAPollMeanwhileIsSkipped) {
  service_.SetStatusReply(std::string(protocol::kStatusConnected.cp932));
  harness_.Poll();
  ASSERT_TRUE(form().btnDiscon->isEnabled());
  const std::size_t before = service_.Requests().size();
  AnotherClient other(kOffice);

  form().btnDiscon->click();
  // The window answers at once; the hang-up waits behind the other dial.
  EXPECT_FALSE(form().btnDiscon->isEnabled());
  EXPECT_FALSE(form().btnConect->isEnabled());
  EXPECT_FALSE(form().mnuServer->isEnabled());
  EXPECT_FALSE(form().mnuEntry->isEnabled());
  EXPECT_TRUE(form().btnDetail->isEnabled());
  EXPECT_NE(QGuiApplication::overrideCursor(), nullptr);
  form().tmrStatusTimer();
  QTest::qWait(100);

  service_.Release();
  ASSERT_TRUE(harness_.Settle());
  EXPECT_EQ(RequestsAfter(before),
            (std::vector<std::string>{"DialEntry\tOffice ISP\tother\tother-pw", "HungupEntry"}));
  EXPECT_EQ(LogLines(form()).back(), QStringLiteral("切断しました"));
  EXPECT_TRUE(form().btnConect->isEnabled());
  EXPECT_FALSE(form().btnDiscon->isEnabled());
  EXPECT_TRUE(form().mnuServer->isEnabled());
  EXPECT_TRUE(form().mnuEntry->isEnabled());
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(harness_.boxes.shown().empty());
}

TEST_F(TransactionOrderTest, ConnectDuringAnOutstandingPollDialsOnceThePollIsAnswered) {
  const std::size_t before = service_.Requests().size();
  std::optional<AnotherClient> other(std::in_place, kOffice);
  form().tmrStatusTimer();
  ASSERT_TRUE(harness_.transactions.Busy());

  form().btnConect->click();
  // Not refused as busy: the dial waits for the poll asked before it.
  EXPECT_TRUE(harness_.boxes.shown().empty());
  EXPECT_EQ(form().btnConect->Tag(), 0);
  EXPECT_FALSE(form().tmrStatus->isActive());

  service_.Release();  // the other dial ends, the poll is answered, our dial starts
  ASSERT_TRUE(WaitFor([&] { return form().btnConect->Tag() == 1; }));
  other.reset();
  service_.Release();  // our dial's gate
  ASSERT_TRUE(WaitFor([&] { return form().btnConect->Tag() == 0; }));
  EXPECT_TRUE(harness_.boxes.shown().empty());
  EXPECT_EQ(RequestsAfter(before),
            (std::vector<std::string>{"DialEntry\tOffice ISP\tother\tother-pw",
                                      "StatusEntry\tOffice ISP", "DialEntry\tOffice ISP\t\t"}));
  EXPECT_EQ(LogLines(form()).back(), QStringLiteral("接続完了"));
}

TEST_F(TransactionOrderTest, AnEntryDialogClosedWhileItsListIsOnTheWayTakesNoReply) {
  TSelEntryForm& dialog = *harness_.entry_form;
  harness_.pipe.connection_settings().set_server_name(kTestServerName);
  {
    AnotherClient other(kOffice);
    dialog.show();
    EXPECT_TRUE(harness_.transactions.Busy());
    EXPECT_FALSE(dialog.cbxEntry->isEnabled());
    EXPECT_FALSE(dialog.edtUserName->isEnabled());
    EXPECT_FALSE(dialog.btnOk->isEnabled());
    EXPECT_TRUE(dialog.btnCancel->isEnabled());
    EXPECT_NE(QGuiApplication::overrideCursor(), nullptr);

    dialog.btnCancel->click();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    service_.Release();
    ASSERT_TRUE(harness_.Settle());
  }
  EXPECT_EQ(service_.CountRequests("QueryEntry"), 1);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.cbxEntry->count(), 0);
  EXPECT_TRUE(harness_.boxes.shown().empty());
}

TEST_F(TransactionOrderTest, TheQueuesEndDoesNotWaitForATransactionHeldBehindAnotherDial) {
  AnotherClient other(kOffice);
  auto queue = std::make_unique<TransactionQueue>();
  QObject context;
  bool step_ran = false;
  queue->Ask(TransactionRequest::Of(TransactionKind::kStatus, kTestServerName, kOffice), context,
             [&](const TransactionReply&) { step_ran = true; });
  QTest::qWait(100);

  QElapsedTimer ending;
  ending.start();
  queue.reset();
  // About kEndWait; far less than the dial, which the test holds for as long as it likes.
  EXPECT_LT(ending.elapsed(), 5000);
  service_.Release();
  QTest::qWait(100);
  EXPECT_FALSE(step_ran);
}

}  // namespace
}  // namespace quenlow::gui::testing
