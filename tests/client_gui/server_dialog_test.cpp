// The server dialog: the name is taken in upper case, and only once an entry of that server has
// been confirmed.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "common/codepage.h"
#include "tests/client_gui/client_harness.h"
#include "tests/client_gui/dialog_scripts.h"
#include "tests/client_gui/fake_service.h"
#include "tests/client_gui/gui_test_environment.h"
#include "tests/support/table_rows.h"

namespace quenlow::gui::testing {
namespace {

using ::quenlow::testing::PrintTo;
using ::quenlow::testing::RowName;

// Checks the upper-casing of server names directly, then drives the server dialog against a fake
// service. The dialog tests queue a script for each form by its name before they open anything, so
// the steps are waiting when a dialog appears. Confirming a name leads on to the entry dialog, and
// the outcome there decides whether the new name reaches the stored settings and the pipe's
// connection settings. The fixture starts the pipe at OLDSERVER, so a restored name can be told
// from an empty one.
const std::string kOffice = "Office ISP";

struct UpperCaseCase {
  const char* name;
  const char* typed;     // UTF-8
  const char* expected;  // UTF-8 of the CP932 name stored
};

class UpperCaseTest : public ::testing::TestWithParam<UpperCaseCase> {};

TEST_P(UpperCaseTest, LettersAreUpperCasedAndDoubleByteCharactersKept) {
  EXPECT_EQ(UpperCaseServerName(QString::fromUtf8(GetParam().typed)),
            codepage::Utf8ToCp932(GetParam().expected));
}

// Double-byte letters do change when they have a capital: "ｇ" is 0x82 0x87 in CP932 and must
// become "Ｇ", 0x82 0x66. Skipping double-byte characters altogether would pass the second row but
// fail the third.
INSTANTIATE_TEST_SUITE_P(
    Names, UpperCaseTest,
    ::testing::Values(
        UpperCaseCase{.name = "Ascii", .typed = "gateway-01", .expected = "GATEWAY-01"},
        // "ヂ" is 0x83 0x61 in CP932: its trail byte must not become 'A'.
        UpperCaseCase{.name = "TrailByteLikeALetter", .typed = "srvヂ", .expected = "SRVヂ"},
        UpperCaseCase{.name = "FullWidthLetters", .typed = "ｇｗ", .expected = "ＧＷ"}),
    RowName<UpperCaseCase>);

class ServerDialogTest : public ::testing::Test {
 protected:
  ServerDialogTest() {
    service_.SetEntryListReply(EntryListReply(kOffice, {kOffice}));
    harness_.pipe.connection_settings().set_server_name("OLDSERVER");
  }
  TSelServerForm& dialog() { return *harness_.server_form; }

  // Members are built in this order and destroyed in reverse. port_ reads service_.port(), so
  // service_ must stand before it, and harness_ comes last so that the client is gone before the
  // service and home it uses.
  TemporaryHome home_;
  FakeService service_;
  ServerPort port_{service_.port()};
  ClientHarness harness_;
};

TEST_F(ServerDialogTest, ANameTypedInLowerCaseIsStoredAndUsedInUpperCase) {
  harness_.dialogs.Then("SelServerForm", NameServer(QStringLiteral("localhost")));
  harness_.dialogs.Then("SelEntryForm", ConfirmEntry({}, QStringLiteral("bob"), {}));

  EXPECT_EQ(harness_.dialogs.Run(dialog()), QDialog::Accepted);
  EXPECT_EQ(StoredString("ServerName"), "LOCALHOST");
  EXPECT_EQ(harness_.pipe.connection_settings().server_name(), "LOCALHOST");
  // The entry dialog listed the entries of the new server.
  EXPECT_EQ(service_.CountRequests("QueryEntry"), 1);
}

TEST_F(ServerDialogTest, ACancelledEntryDialogRestoresTheNameAndKeepsTheDialogOpen) {
  bool still_open = false;
  harness_.dialogs.Then("SelServerForm", [&](QDialog& shown) {
    // The call returns after the entry dialog it led to has run its own script and closed, so the
    // next two checks see the state that the cancel left behind.
    NameServer(QStringLiteral("localhost"))(shown);
    still_open = shown.isVisible();
    EXPECT_EQ(harness_.pipe.connection_settings().server_name(), "OLDSERVER");
  });
  harness_.dialogs.Then("SelEntryForm", Cancel());

  EXPECT_EQ(harness_.dialogs.Run(dialog()), QDialog::Rejected);
  EXPECT_TRUE(still_open);
  EXPECT_EQ(StoredString("ServerName"), "");
}

TEST_F(ServerDialogTest, AnUnreachableServerIsReportedByTheEntryDialogWhichClosesAtOnce) {
  service_.Stop();
  bool entry_script_ran = false;
  bool still_open = false;
  harness_.dialogs.Then("SelServerForm", [&](QDialog& shown) {
    NameServer(QStringLiteral("localhost"))(shown);
    still_open = shown.isVisible();
  });
  // Queued to prove a negative: the entry dialog closes before its script gets a turn, so the flag
  // stays false and the message box is the sole sign of the failure.
  harness_.dialogs.Then("SelEntryForm", [&](QDialog&) { entry_script_ran = true; });

  harness_.dialogs.Run(dialog());

  EXPECT_FALSE(entry_script_ran);
  EXPECT_TRUE(still_open);
  ASSERT_EQ(harness_.boxes.shown().size(), 1U);
  EXPECT_TRUE(harness_.boxes.shown()[0].request.text.startsWith(QStringLiteral(
      "サーバーサービスが起動しているかサーバー名を確認してください\n\nWin32 Error (")));
  EXPECT_EQ(harness_.boxes.shown()[0].request.icon, MessageIcon::kWarning);
  EXPECT_TRUE(harness_.boxes.shown()[0].request.caption.isEmpty());
  EXPECT_EQ(harness_.pipe.connection_settings().server_name(), "OLDSERVER");
}

TEST_F(ServerDialogTest, TheSettingButtonFollowsTheEdit) {
  harness_.dialogs.Then("SelServerForm", [](QDialog& shown) {
    auto& form = dynamic_cast<TSelServerForm&>(shown);
    EXPECT_EQ(form.edtServer->text(), QStringLiteral("OLDSERVER"));
    EXPECT_TRUE(form.btnOK->isEnabled());
    form.edtServer->clear();
    EXPECT_FALSE(form.btnOK->isEnabled());
    // Takes the default away from the setting button first; otherwise the isDefault check below
    // could pass without the edit having done anything.
    form.btnCancel->setDefault(true);
    form.edtServer->setText(QStringLiteral("x"));
    EXPECT_TRUE(form.btnOK->isEnabled());
    EXPECT_TRUE(form.btnOK->isDefault());
  });
  harness_.dialogs.Run(dialog());
  EXPECT_EQ(dialog().edtServer->toolTip(),
            QStringLiteral(
                "Quenlowサービスが起動しているサーバーを入力します\n先頭の\\\\は必要ありません"));
}

TEST_F(ServerDialogTest, ConfirmingFromTheMenuRunsTheStartUpSequenceAgain) {
  StoreSettings({.server_name = "OLDSERVER"});
  harness_.dialogs.Then("SelServerForm", NameServer(QStringLiteral("localhost")));
  harness_.dialogs.Then("SelEntryForm", ConfirmEntry({}, QStringLiteral("bob"), {}));

  harness_.client_form->mnuServer->trigger();
  ASSERT_TRUE(harness_.Settle());

  // The fixture never starts the client itself, so this one probe can come only from the sequence
  // that the menu set off.
  EXPECT_EQ(service_.CountRequests("Quenlow"), 1);
  EXPECT_EQ(harness_.client_form->stxServer->text(), QStringLiteral("LOCALHOST"));
  EXPECT_EQ(harness_.client_form->stxEntry->text(), QStringLiteral("Office ISP"));
}

}  // namespace
}  // namespace quenlow::gui::testing
