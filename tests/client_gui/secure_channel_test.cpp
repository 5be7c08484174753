// QuenlowC and the secure channel, against the real QuenlowS on loopback with the server
// dialog's TLS setting stored: the confirmation box at first contact (No abandons, Yes pins and
// connects), the box of a changed identity, and the dialog's "forget" button.
#include "client/core/secure_channel.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <string>

#include "client/core/client_settings.h"
#include "client/core/settings_store.h"
#include "platform/tls/identity.h"
#include "tests/client_gui/client_harness.h"
#include "tests/client_gui/gui_test_environment.h"
#include "tests/support/service_process.h"
#include "tests/support/text_file.h"

namespace quenlow::gui::testing {
namespace {

using quenlow::testing::ServiceProcess;

// Starts a real service and stores the client's settings before a test builds its ClientHarness.
// The home is declared first, so it is in place before the service is started and the settings are
// written, and it outlives the rest.
class SecureChannelGuiTest : public ::testing::Test {
 protected:
  SecureChannelGuiTest() {
    service_.Start();
    // The port is asked for after Start. The optional lets it be set here and replaced when a test
    // restarts the service.
    port_.emplace(service_.port());
    StoreSettings({.server_name = kTestServerName, .default_entry = "Office"});
    client::SettingsStore store;
    EXPECT_TRUE(store.OpenSettingsKey());
    // Turns encryption on for a server on this machine; the identity boxes in these tests depend
    // on it.
    EXPECT_TRUE(client::WriteUseTlsOnLoopback(store, true).ok());
  }

  // Reads the certificate at each call, so after a restart with a new key it gives the new
  // identity. An unreadable file yields a text that no real fingerprint equals.
  std::string ServerFingerprint() const {
    const Result<std::string> fingerprint = tls::CertificateFileFingerprint(
        service_.root() / "var" / "lib" / "quenlow" / "server-cert.pem");
    return fingerprint.ok() ? *fingerprint : std::string("(none)");
  }

  TemporaryHome home_;
  ServiceProcess service_{"[Office]\nStepMs=0\n"};
  std::optional<ServerPort> port_;
};

TEST_F(SecureChannelGuiTest, FirstContactAsksNoAbandonsAndYesPinsAndConnects) {
  const std::string fingerprint = ServerFingerprint();
  {
    ClientHarness harness;
    // Queued before Start, because the box opens and is answered while Start runs. Each harness is
    // a new client over the same home, so what one stores is what the next one finds.
    harness.boxes.AnswerNext(MessageAnswer::kCancel);  // No
    harness.Start();
    ASSERT_EQ(harness.boxes.shown().size(), 1u);
    const QString text = harness.boxes.texts().front();
    EXPECT_TRUE(text.contains(QString::fromStdString(fingerprint))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("LOCALHOST"))) << text.toStdString();
    EXPECT_EQ(*client::ReadPinnedIdentity(kTestServerName), "");
    EXPECT_FALSE(harness.client_form->btnConect->isEnabled());
  }
  {
    ClientHarness harness;
    harness.boxes.AnswerNext(MessageAnswer::kOk);  // Yes
    harness.Start();
    EXPECT_EQ(harness.boxes.shown().size(), 1u);
    EXPECT_EQ(*client::ReadPinnedIdentity(kTestServerName), fingerprint);
    EXPECT_EQ(LogLines(*harness.client_form), QStringList{QStringLiteral("切断しています")});
    EXPECT_TRUE(harness.client_form->btnConect->isEnabled());
  }
  {
    // Pinned: no box at all.
    ClientHarness harness;
    // No answer is queued, but a box would simply be answered with OK, so the empty list is what
    // proves that nothing was asked.
    harness.Start();
    EXPECT_TRUE(harness.boxes.shown().empty());
    EXPECT_TRUE(harness.client_form->btnConect->isEnabled());
  }
}

// The recording boxes answer OK when nothing is queued. That the old pin is still stored at the
// end therefore shows that OK does not accept the new identity.
TEST_F(SecureChannelGuiTest, AChangedIdentityIsAnErrorBoxThatNothingGetsPast) {
  ASSERT_TRUE(
      client::PinIdentity(kTestServerName, "SHA256:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA")
          .ok());
  ClientHarness harness;
  harness.Start();
  ASSERT_EQ(harness.boxes.shown().size(), 1u);
  const QString text = harness.boxes.texts().front();
  EXPECT_TRUE(text.contains(QStringLiteral("身元が変わりました"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QString::fromStdString(ServerFingerprint())));
  EXPECT_TRUE(LogLines(*harness.client_form).isEmpty());
  EXPECT_FALSE(harness.client_form->btnConect->isEnabled());
  EXPECT_EQ(*client::ReadPinnedIdentity(kTestServerName),
            "SHA256:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
}

// The server's key replaced while the window polls: said once in the changed-identity box (not
// the generic poll-failure box at every tick), and nothing more is asked of that server.
TEST_F(SecureChannelGuiTest, AnIdentityThatChangesWhileTheWindowPollsIsSaidOnceAndThePollsStop) {
  // Pinning the real identity lets the client start without a box and begin polling, so the later
  // box can only come from the restart.
  ASSERT_TRUE(client::PinIdentity(kTestServerName, ServerFingerprint()).ok());
  ClientHarness harness;
  harness.Start();
  ASSERT_TRUE(harness.boxes.shown().empty());
  ASSERT_TRUE(harness.client_form->tmrStatus->isActive());

  service_.Stop();
  // With its key gone the service comes back under a new identity. It must be stopped first, and
  // the log emptied before Start, or the old run's entries could pass for the new start.
  std::filesystem::remove(service_.root() / "var" / "lib" / "quenlow" / "server-key.pem");
  quenlow::testing::WriteTextFile(service_.event_log_path(), "");  // to wait for the new start
  service_.Start();
  // emplace destroys the old ServerPort, which puts the variable back, before the new one sets it.
  port_.emplace(service_.port());
  harness.Poll();

  ASSERT_EQ(harness.boxes.shown().size(), 1u);
  const QString text = harness.boxes.texts().front();
  EXPECT_TRUE(text.contains(QStringLiteral("身元が変わりました"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QString::fromStdString(ServerFingerprint())));
  // Both timers must be off: either one left running would contact the server again and could
  // repeat the box.
  EXPECT_FALSE(harness.client_form->tmrStatus->isActive());
  EXPECT_FALSE(harness.client_form->tmrRetry->isActive());
  EXPECT_FALSE(harness.client_form->btnConect->isEnabled());
}

TEST_F(SecureChannelGuiTest, TheServerDialogShowsTheTlsSettingAndForgetsAPin) {
  ASSERT_TRUE(client::PinIdentity(kTestServerName, ServerFingerprint()).ok());
  ClientHarness harness;
  harness.Start();
  TSelServerForm& dialog = *harness.server_form;
  // Shown without a modal loop, so the test itself can go on and press the buttons. click() runs
  // the handler before it returns, and the pin can be read right after.
  dialog.show();
  EXPECT_TRUE(dialog.chkTls->isChecked());
  dialog.btnForget->click();
  EXPECT_EQ(*client::ReadPinnedIdentity(kTestServerName), "");
  ASSERT_FALSE(harness.boxes.shown().empty());
  EXPECT_TRUE(harness.boxes.texts().back().contains(QStringLiteral("身元を消しました")));
  dialog.reject();
}

}  // namespace
}  // namespace quenlow::gui::testing
