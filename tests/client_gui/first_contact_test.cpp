// A gateway on the LAN met for the first time, or again after its pin was forgotten: QuenlowC
// asks whether to trust it wherever a step meets its unknown identity (the server dialog's entry
// list, the entry dialog, Connect, Disconnect), and after a Yes the step it interrupted goes on.
// The real QuenlowS serves on 10.213.0.1, an address of a veth pair in a network namespace of
// the test's own, so every exchange goes inside TLS as it does with a gateway elsewhere.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "client/core/secure_channel.h"
#include "platform/tls/identity.h"
#include "tests/client_gui/client_harness.h"
#include "tests/client_gui/dialog_scripts.h"
#include "tests/client_gui/gui_test_environment.h"
#include "tests/support/network_namespace.h"
#include "tests/support/raw_client.h"
#include "tests/support/service_process.h"

namespace quenlow::gui::testing {
namespace {

using quenlow::testing::ServiceProcess;
using quenlow::testing::ThreadNetworkNamespace;

constexpr char kGateway[] = "10.213.0.1";
constexpr char kPhonebook[] = "[Office]\nUser=yamada\nPassword=himitsu\nStepMs=0\n";

class FirstContactTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!network_.reason().empty()) {
      if (std::getenv("CI") != nullptr) FAIL() << network_.reason();
      GTEST_SKIP() << network_.reason();
    }
    service_.emplace(kPhonebook);
    service_->SetMachineHive(quenlow::testing::MachineHiveSharing(u"Office"));
    service_->Start();
    port_.emplace(service_->port());
  }

  std::string ServerFingerprint() const {
    const Result<std::string> fingerprint = tls::CertificateFileFingerprint(
        service_->root() / "var" / "lib" / "quenlow" / "server-cert.pem");
    return fingerprint.ok() ? *fingerprint : std::string("(none)");
  }
  static std::string Pinned() {
    const Result<std::string> pinned = client::ReadPinnedIdentity(kGateway);
    return pinned.ok() ? *pinned : std::string("(unreadable)");
  }
  // The window started on the gateway with its identity pinned, then the pin forgotten as the
  // server dialog's button does.
  void StartPinnedThenForget(ClientHarness& harness) {
    StoreSettings({.server_name = kGateway, .default_entry = "Office"});
    StoreCredentials("Office", "yamada", "himitsu");
    ASSERT_TRUE(client::PinIdentity(kGateway, ServerFingerprint()).ok());
    harness.Start();
    ASSERT_TRUE(harness.boxes.shown().empty());
    ASSERT_TRUE(harness.client_form->btnConect->isEnabled());
    harness.server_form->show();
    harness.server_form->btnForget->click();
    harness.server_form->reject();
    ASSERT_EQ(Pinned(), "");
  }
  // The one box shown since `from` asked about the gateway's identity, with its fingerprint.
  void ExpectOnlyTheQuestion(const ClientHarness& harness, std::size_t from = 0) {
    ASSERT_EQ(harness.boxes.shown().size(), from + 1) << harness.boxes.texts().back().toStdString();
    const ShownBox& box = harness.boxes.shown()[from];
    EXPECT_EQ(box.request.buttons, MessageButtons::kYesNo);
    EXPECT_TRUE(box.request.text.contains(QString::fromStdString(ServerFingerprint())))
        << box.request.text.toStdString();
    EXPECT_TRUE(box.request.text.contains(QLatin1String(kGateway)));
  }

  // Made first: the service and the windows' threads are started inside it.
  ThreadNetworkNamespace network_{
      {"ip link add qg0 type veth peer name qg1", "ip addr add 10.213.0.1/24 dev qg0",
       "ip addr add 10.213.0.2/24 dev qg1", "ip link set qg0 up", "ip link set qg1 up"}};
  TemporaryHome home_;
  std::optional<ServiceProcess> service_;
  std::optional<ServerPort> port_;
};

TEST_F(FirstContactTest, AFirstStartNamesTheGatewayAndTrustsItFromTheServerDialog) {
  ClientHarness harness;
  harness.boxes.AnswerNext(MessageAnswer::kOk);  // Yes
  // Were the server dialog cancelled, the box that follows would end the program.
  harness.boxes.AnswerNext(MessageAnswer::kCancel);
  harness.dialogs.Then("SelServerForm", NameServer(QLatin1String(kGateway)));
  harness.dialogs.Then("SelEntryForm", [](QDialog& dialog) {
    auto& entry = dynamic_cast<TSelEntryForm&>(dialog);
    EXPECT_EQ(entry.cbxEntry->currentText(), QStringLiteral("Office"));
    ConfirmEntry({}, QStringLiteral("yamada"), QStringLiteral("himitsu"))(dialog);
  });
  harness.Start();

  ExpectOnlyTheQuestion(harness);
  EXPECT_EQ(Pinned(), ServerFingerprint());
  EXPECT_EQ(StoredString("ServerName"), kGateway);
  EXPECT_EQ(harness.dialogs.runs(), (std::vector<QString>{QStringLiteral("SelServerForm"),
                                                          QStringLiteral("SelEntryForm")}));
  EXPECT_TRUE(harness.client_form->btnConect->isEnabled());
  EXPECT_EQ(LogLines(*harness.client_form), QStringList{QStringLiteral("切断しています")});
}

// No leaves the entry dialog without the generic failure box and pins nothing; the next showing
// asks again, and Yes fills the list.
TEST_F(FirstContactTest, TheEntryDialogAsksAgainAfterThePinWasForgotten) {
  ClientHarness harness;
  StartPinnedThenForget(harness);
  const std::size_t before = harness.boxes.shown().size();  // the forget button's own box

  harness.boxes.AnswerNext(MessageAnswer::kCancel);  // No
  harness.client_form->btnEntryClick();
  ExpectOnlyTheQuestion(harness, before);
  EXPECT_EQ(Pinned(), "");
  EXPECT_FALSE(harness.entry_form->isVisible());

  harness.boxes.AnswerNext(MessageAnswer::kOk);  // Yes
  harness.dialogs.Then("SelEntryForm", [](QDialog& dialog) {
    auto& entry = dynamic_cast<TSelEntryForm&>(dialog);
    EXPECT_EQ(entry.cbxEntry->count(), 1);
    EXPECT_EQ(entry.edtUserName->text(), QStringLiteral("yamada"));
    entry.btnOk->click();
  });
  harness.client_form->btnEntryClick();
  ASSERT_TRUE(harness.Settle());
  ExpectOnlyTheQuestion(harness, before + 1);
  EXPECT_EQ(Pinned(), ServerFingerprint());
  EXPECT_TRUE(harness.client_form->btnConect->isEnabled());
}

TEST_F(FirstContactTest, ConnectAsksAndAfterYesTheDialGoesOn) {
  ClientHarness harness;
  StartPinnedThenForget(harness);
  const std::size_t before = harness.boxes.shown().size();
  TClientForm& form = *harness.client_form;

  harness.boxes.AnswerNext(MessageAnswer::kOk);  // Yes
  form.btnConect->click();
  ExpectOnlyTheQuestion(harness, before);
  ASSERT_TRUE(WaitFor([&] { return LogLines(form).contains(QStringLiteral("接続完了")); }));
  EXPECT_EQ(Pinned(), ServerFingerprint());
  EXPECT_TRUE(WaitFor([&] { return form.btnDiscon->isEnabled(); }));
}

// The dial resumed after a Yes may find the server's single instance still held, by the
// connection this client itself refused a moment ago or, as here, by another local client: it
// waits a few seconds for it instead of saying that the server is busy.
TEST_F(FirstContactTest, TheResumedDialWaitsForTheInstanceInsteadOfSayingBusy) {
  ClientHarness harness;
  StartPinnedThenForget(harness);
  const std::size_t before = harness.boxes.shown().size();
  TClientForm& form = *harness.client_form;

  // While the question is open another client takes the instance, and sends its request only a
  // moment after the Yes.
  std::unique_ptr<quenlow::testing::RawClient> other;
  harness.boxes.WhileOpen([&] {
    if (other != nullptr) return;
    other = std::make_unique<quenlow::testing::RawClient>(service_->port());
    ASSERT_TRUE(other->AwaitInstance());
  });
  harness.boxes.AnswerNext(MessageAnswer::kOk);  // Yes
  QTimer::singleShot(700, [&] {
    if (other == nullptr) return;
    other->SendFrame(std::string("StatusEntry\tOffice") + '\0');
    other->ReadFrame();
  });
  form.btnConect->click();
  ExpectOnlyTheQuestion(harness, before);
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(WaitFor([&] { return LogLines(form).contains(QStringLiteral("接続完了")); }))
      << LogLines(form).join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(harness.boxes.shown().size(), before + 1) << "no busy box";
}

TEST_F(FirstContactTest, DisconnectAsksAndAfterYesHangsUp) {
  ClientHarness harness;
  StartPinnedThenForget(harness);
  const std::size_t before = harness.boxes.shown().size();
  TClientForm& form = *harness.client_form;

  harness.boxes.AnswerNext(MessageAnswer::kOk);  // Yes
  form.btnDisconClick();
  ASSERT_TRUE(harness.Settle());
  ExpectOnlyTheQuestion(harness, before);
  EXPECT_EQ(LogLines(form).back(), QStringLiteral("切断しました"));
}

}  // namespace
}  // namespace quenlow::gui::testing
