// The keyboard as a person uses it, on a display with a window manager: keys go through the X
// server to whichever window the window manager has focused. Enter dials from the start, Esc
// toggles the status pane after a dialog, and keys typed while the entry dialog waits for its
// list stay in that dialog, where they cannot cancel it or land in the server dialog's field.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "client/gui/message_box_service.h"
#include "client/gui/owner_draw_combo_box.h"
#include "client/gui/user_messages.h"
#include "common/protocol_texts.h"
#include "tests/client_gui/client_harness.h"
#include "tests/client_gui/fake_service.h"
#include "tests/client_gui/gui_test_environment.h"
#include "tests/client_gui/x_input.h"

namespace quenlow::gui::testing {
namespace {
const std::string kOffice = "Office";

class WindowManagerKeyboardTest : public ::testing::Test {
 protected:
  WindowManagerKeyboardTest() {
    service_.SetEntryListReply(EntryListReply(kOffice, {kOffice}));
    service_.SetStatusReply(std::string(protocol::kStatusDisconnected.cp932));
    service_.SetDialStream({{.text_cp932 = std::string(protocol::kDialStateTexts[0].text.cp932)},
                            {.text_cp932 = std::string(protocol::kReplyConnected.cp932)}});
    StoreSettings({.server_name = kTestServerName, .default_entry = kOffice});
    StoreCredentials(kOffice, "yamada", "himitsu");
  }
  // Shows the main window and waits until it has settled and the window manager focused it.
  void Start() {
    harness_.Start();
    ASSERT_TRUE(
        WaitFor([&] { return QApplication::activeWindow() == harness_.client_form.get(); }));
  }
  static bool Active(const QWidget* window) { return QApplication::activeWindow() == window; }

  TemporaryHome home_;
  FakeService service_;
  ServerPort port_{service_.port()};
  ClientHarness harness_;
};

TEST_F(WindowManagerKeyboardTest, EnterAtStartDials) {
  Start();
  ASSERT_TRUE(PressKeys({"Return"}));
  EXPECT_TRUE(WaitFor([&] { return service_.CountRequests("DialEntry") == 1; }));
  EXPECT_EQ(harness_.client_form->OuterHeight(), TClientForm::kClosedOuterHeight);
}

// The pane opened and the log clicked into (to copy a line, say), then the entry dialog
// confirmed: the start-up that follows closes the pane as stored (nothing stored yet), and the
// caption, the focus and Esc follow it.
TEST_F(WindowManagerKeyboardTest, EscAfterTheEntryDialogTogglesThePane) {
  Start();
  TClientForm& form = *harness_.client_form;
  ASSERT_TRUE(PressKeys({"Escape"}));
  ASSERT_TRUE(WaitFor([&] { return form.OuterHeight() == TClientForm::kOpenOuterHeight; }));
  const QPoint log = form.memStatus->mapToGlobal(form.memStatus->rect().center());
  ASSERT_TRUE(ClickAt(log.x(), log.y()));
  ASSERT_TRUE(WaitFor([&] { return form.memStatus->hasFocus(); }));

  bool confirmed = false;
  harness_.dialogs.Then("SelEntryForm", [&](QDialog& dialog) {
    ASSERT_TRUE(WaitFor([&] { return Active(&dialog); }));
    // The stored user name enables 設定, the default button.
    ASSERT_TRUE(PressKeys({"Return"}));
    confirmed =
        WaitFor([&] { return !dialog.isVisible(); }) && dialog.result() == QDialog::Accepted;
  });
  ASSERT_TRUE(PressKeys({"alt+s", "e"}));
  ASSERT_TRUE(WaitFor([&] { return confirmed; }));
  ASSERT_TRUE(harness_.Settle());
  ASSERT_TRUE(WaitFor([&] { return Active(&form); }));
  EXPECT_EQ(form.OuterHeight(), TClientForm::kClosedOuterHeight);
  EXPECT_EQ(form.btnDetail->text(), QStringLiteral("状態>>(&D)"));

  ASSERT_TRUE(PressKeys({"Escape"}));
  EXPECT_TRUE(WaitFor([&] { return form.OuterHeight() == TClientForm::kOpenOuterHeight; }));
  EXPECT_EQ(form.btnDetail->text(), QStringLiteral("状態<<(&D)"));
  // And Enter still dials.
  ASSERT_TRUE(PressKeys({"Return"}));
  EXPECT_TRUE(WaitFor([&] { return service_.CountRequests("DialEntry") == 1; }));
}

// A fast typist fills in the entry dialog before its list has come: Tab and Enter must neither
// cancel the dialog nor let the rest, the password included, reach the server dialog below.
TEST_F(WindowManagerKeyboardTest, KeysTypedWhileTheEntryListLoadsStayInTheEntryDialog) {
  Start();
  TSelEntryForm& entry = *harness_.entry_form;
  service_.HoldEntryLists(true);
  RunOnceWhen([&] { return Active(&entry); },
              [&] {
                TypeText("yamada\tsecret\n");
                // The keys reach the dialog before the list does.
                QTest::qWait(150);
                service_.HoldEntryLists(false);
              });
  bool entry_checked = false;
  harness_.dialogs.Then("SelEntryForm", [&](QDialog&) {
    EXPECT_EQ(entry.cbxEntry->count(), 1);
    EXPECT_EQ(entry.focusWidget(), entry.cbxEntry);
    EXPECT_FALSE(entry.edtPassword->text().contains(QStringLiteral("secret")));
    entry_checked = true;
  });
  QString server_field;
  harness_.dialogs.Then("SelServerForm", [&](QDialog& dialog) {
    auto& server = dynamic_cast<TSelServerForm&>(dialog);
    ASSERT_TRUE(WaitFor([&] { return Active(&server); }));
    ASSERT_TRUE(PressKeys({"Return"}));  // 設定, which opens the entry dialog
    ASSERT_TRUE(WaitFor([&] {
      return !harness_.dialogs.runs().empty() && harness_.dialogs.runs().back() == "SelEntryForm" &&
             !entry.isVisible();
    }));
    QTest::qWait(150);  // anything still typed would reach the server dialog now
    server_field = server.edtServer->text();
  });
  harness_.client_form->btnServerClick();

  EXPECT_TRUE(entry_checked) << "the entry dialog closed before its list came";
  EXPECT_EQ(server_field, QLatin1String(kTestServerName));
}

// Typing ahead into the question at first contact: the letters of はい(Y) must not trust the
// server; Enter answers いいえ, the default.
TEST(WindowManagerQuestionTest, TypedLettersDoNotAnswerTheFirstContactQuestion) {
  bool still_open_after_typing = false;
  RunOnceWhen(
      [] {
        return QApplication::activeModalWidget() != nullptr &&
               QApplication::activeWindow() == QApplication::activeModalWidget();
      },
      [&] {
        TypeText("yamada");
        QTest::qWait(150);
        still_open_after_typing = QApplication::activeModalWidget() != nullptr;
        PressKeys({"Return"});
      });
  QtMessageBoxService boxes;
  const MessageAnswer answer =
      boxes.Show(nullptr, ConfirmServerIdentityBox("GATEWAY", "SHA256:AAAA"));
  EXPECT_TRUE(still_open_after_typing);
  EXPECT_EQ(answer, MessageAnswer::kCancel);
}

}  // namespace
}  // namespace quenlow::gui::testing
