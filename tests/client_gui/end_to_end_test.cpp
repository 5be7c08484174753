// The client's windows against the real QuenlowS with a simulated phonebook: first start,
// connect with the states streaming in, status polling and disconnect.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <optional>

#include "client/gui/owner_draw_combo_box.h"
#include "common/codepage.h"
#include "tests/client_gui/client_harness.h"
#include "tests/client_gui/dialog_scripts.h"
#include "tests/client_gui/gui_test_environment.h"
#include "tests/support/service_process.h"

namespace quenlow::gui::testing {
namespace {

constexpr char kPhonebook[] =
    "[本社 ISP]\nUser=yamada\nPassword=himitsu\nStepMs=10\n"
    "[Office]\nStepMs=10\n";

class EndToEndTest : public ::testing::Test {
 protected:
  EndToEndTest() {
    service_.SetMachineHive(quenlow::testing::MachineHiveSharing(u"本社 ISP"));
    service_.Start();
    port_.emplace(service_.port());
  }
  TClientForm& form() { return *harness_->client_form; }
  // Starts the client for the first time, naming this machine and confirming `password`.
  void FirstStart(const QString& password) {
    harness_ = std::make_unique<ClientHarness>();
    harness_->dialogs.Then("SelServerForm", NameServer(QStringLiteral("localhost")));
    harness_->dialogs.Then("SelEntryForm", [password](QDialog& dialog) {
      auto& entry = dynamic_cast<TSelEntryForm&>(dialog);
      EXPECT_EQ(entry.cbxEntry->count(), 2);
      EXPECT_EQ(entry.cbxEntry->currentText(), QStringLiteral("本社 ISP"));
      ConfirmEntry({}, QStringLiteral("yamada"), password)(dialog);
    });
    harness_->Start();
  }
  // Presses Connect and waits for the exchange's end. The service may still be letting go of
  // the previous exchange, and a dial does not wait for the instance: until it is free, Connect
  // reports the busy error, so the press is repeated until the dial starts.
  QStringList DialAndWait() {
    const qsizetype before = LogLines(form()).size();
    const std::size_t boxes_before = harness_->boxes.shown().size();
    EXPECT_TRUE(WaitFor([&] {
      form().btnConect->click();
      return form().btnConect->Tag() == 1;
    }));
    busy_refusals_ = harness_->boxes.shown().size() - boxes_before;
    EXPECT_TRUE(WaitFor([&] { return form().btnConect->Tag() == 0; }));
    return LogLines(form()).mid(before);
  }
  // Boxes other than the busy refusals of DialAndWait.
  std::size_t OtherBoxes() const { return harness_->boxes.shown().size() - busy_refusals_; }

  TemporaryHome home_;
  quenlow::testing::ServiceProcess service_{kPhonebook};
  std::optional<ServerPort> port_;  // once the service has said which port it took
  std::unique_ptr<ClientHarness> harness_;
  std::size_t busy_refusals_ = 0;
};

TEST_F(EndToEndTest, FirstStartConnectPollAndDisconnect) {
  FirstStart(QStringLiteral("himitsu"));
  ASSERT_TRUE(harness_->boxes.shown().empty());
  EXPECT_EQ(form().stxServer->text(), QStringLiteral("LOCALHOST"));
  EXPECT_EQ(form().stxEntry->text(), QStringLiteral("本社 ISP"));
  EXPECT_EQ(LogLines(form()), QStringList{QStringLiteral("切断しています")});

  const QStringList dial = DialAndWait();
  ASSERT_GE(dial.size(), 3);
  EXPECT_EQ(dial.front(), QStringLiteral("通信ポートがオープンされようとしています"));
  EXPECT_EQ(dial[dial.size() - 2], QStringLiteral("正常に接続しました"));
  EXPECT_EQ(dial.back(), QStringLiteral("接続完了"));
  EXPECT_TRUE(form().btnDiscon->isEnabled());
  EXPECT_TRUE(form().tmrStatus->isActive());

  harness_->Poll();
  EXPECT_EQ(LogLines(form()).back(), QStringLiteral("接続しています"));
  harness_->Poll();
  EXPECT_EQ(LogLines(form()).count(QStringLiteral("接続しています")), 1);

  form().btnDiscon->click();
  ASSERT_TRUE(harness_->Settle());
  EXPECT_EQ(LogLines(form()).back(), QStringLiteral("切断しました"));
  EXPECT_TRUE(form().btnConect->isEnabled());
  harness_->Poll();
  EXPECT_EQ(LogLines(form()).back(), QStringLiteral("切断しています"));
  EXPECT_EQ(OtherBoxes(), 0U);
}

TEST_F(EndToEndTest, AWrongPasswordEndsTheDialAsFailed) {
  FirstStart(QStringLiteral("wrong"));
  const QStringList dial = DialAndWait();
  ASSERT_GE(dial.size(), 2);
  EXPECT_EQ(dial.back(), QStringLiteral("接続失敗"));
  EXPECT_TRUE(form().btnConect->isEnabled());
  EXPECT_FALSE(form().btnDiscon->isEnabled());
  EXPECT_EQ(OtherBoxes(), 0U);
}

}  // namespace
}  // namespace quenlow::gui::testing
