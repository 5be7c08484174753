// Pictures of the windows in their main states, written to <build>/screenshots for people to
// review; each step also checks what the picture is meant to show.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <memory>

#include "client/gui/message_box_service.h"
#include "client/gui/owner_draw_combo_box.h"
#include "client/gui/user_messages.h"
#include "common/codepage.h"
#include "common/protocol_texts.h"
#include "tests/client_gui/client_harness.h"
#include "tests/client_gui/dialog_scripts.h"
#include "tests/client_gui/fake_service.h"
#include "tests/client_gui/gui_test_environment.h"

namespace quenlow::gui::testing {
namespace {

// Entry names are handled as CP932 bytes, so the UTF-8 literal is converted first; kHome is plain
// ASCII and has the same bytes in both encodings.
const std::string kOffice = codepage::Utf8ToCp932("本社 ISP");
const std::string kHome = "Home ISP";

// Each test stores the settings it needs, if any, before it calls Start() on a harness of its own.
// The harness is a local of the test body, so it is gone before the fixture's service and home are
// destroyed.
class WindowScreenshotTest : public ::testing::Test {
 protected:
  WindowScreenshotTest() { service_.SetEntryListReply(EntryListReply(kOffice, {kOffice, kHome})); }

  TemporaryHome home_;
  FakeService service_;
  // The initialiser reads service_.port(), so this member has to stay declared after service_.
  ServerPort port_{service_.port()};
};

// No settings are stored here, so the start has to ask for the server and then for the entry. Both
// scripts are registered before Start(), because the dialogs open during that call.
TEST_F(WindowScreenshotTest, FirstStartDialogs) {
  ClientHarness harness;
  harness.dialogs.Then("SelServerForm", [](QDialog& dialog) {
    // A cast to a reference throws std::bad_cast when another kind of dialog arrives, so a wrong
    // form cannot be used by mistake.
    auto& form = dynamic_cast<TSelServerForm&>(dialog);
    SaveScreenshot(form, QStringLiteral("server_dialog_empty"));
    form.edtServer->setText(QStringLiteral("localhost"));
    SaveScreenshot(form, QStringLiteral("server_dialog_named"));
    form.btnOK->click();
  });
  harness.dialogs.Then("SelEntryForm", [](QDialog& dialog) {
    auto& form = dynamic_cast<TSelEntryForm&>(dialog);
    form.edtUserName->setText(QStringLiteral("山田"));
    form.edtPassword->setText(QStringLiteral("secret"));
    SaveScreenshot(form, QStringLiteral("entry_dialog"));
    form.cbxEntry->showPopup();
    // A failed ASSERT leaves just this lambda, not the test, and the click on btnOk below is then
    // skipped.
    ASSERT_TRUE(WaitFor([&] { return form.cbxEntry->view()->isVisible(); }));
    // The drop-down list is a top-level window of its own, so a picture of the form would not
    // contain it; view()->window() reaches it.
    SaveScreenshot(*form.cbxEntry->view()->window(), QStringLiteral("entry_dialog_list"));
    form.cbxEntry->hidePopup();
    form.btnOk->click();
  });
  harness.Start();
  EXPECT_TRUE(harness.client_form->btnConect->isEnabled());
  SaveScreenshot(*harness.client_form, QStringLiteral("main_ready"));
}

TEST_F(WindowScreenshotTest, MainWindowStates) {
  // With status_detail at -1 the window starts with its status pane open; the click on btnDetail
  // at the end closes it.
  StoreSettings({.server_name = kTestServerName, .default_entry = kOffice, .status_detail = -1});
  // The second text carries wait_for_release, which holds the stream there until Release(). The
  // dialing picture is therefore taken of a log that stands still.
  service_.SetDialStream({{.text_cp932 = std::string(protocol::kDialStateTexts[0].text.cp932)},
                          {.text_cp932 = std::string(protocol::kDialStateTexts[7].text.cp932),
                           .wait_for_release = true},
                          {.text_cp932 = std::string(protocol::kDialStateTexts[23].text.cp932)},
                          {.text_cp932 = std::string(protocol::kReplyConnected.cp932)}});
  ClientHarness harness;
  harness.Start();
  TClientForm& form = *harness.client_form;
  SaveScreenshot(form, QStringLiteral("main_pane_open"));

  // Lets the service finish what the start set off before the dial adds its own request.
  ASSERT_TRUE(service_.WaitUntilIdle());
  form.btnConect->click();
  // Waits for exactly two lines, the texts 0 and 7. The held stream keeps the count from running
  // past 2 between two checks.
  ASSERT_TRUE(WaitFor([&] { return LogLines(form).size() == 2; }));
  SaveScreenshot(form, QStringLiteral("main_dialing"));
  service_.Release();
  // Tag() back at 0 is the sign that the dial has ended; the rest of the stream can arrive only
  // after Release().
  ASSERT_TRUE(WaitFor([&] { return form.btnConect->Tag() == 0; }));
  // The new reply must be in place before Poll(), since it is the poll that brings the connected
  // state to the buttons.
  service_.SetStatusReply(std::string(protocol::kStatusConnected.cp932));
  harness.Poll();
  EXPECT_TRUE(form.btnDiscon->isEnabled());
  SaveScreenshot(form, QStringLiteral("main_connected"));

  form.btnDetail->click();
  SaveScreenshot(form, QStringLiteral("main_connected_pane_closed"));
}

TEST_F(WindowScreenshotTest, UnreachableServer) {
  StoreSettings({.server_name = kTestServerName, .default_entry = kOffice});
  // The service stops before the client starts, so the very first contact fails. The stored
  // settings already name a server and an entry.
  service_.Stop();
  ClientHarness harness;
  harness.Start();
  EXPECT_FALSE(harness.client_form->btnConect->isEnabled());
  SaveScreenshot(*harness.client_form, QStringLiteral("main_unreachable"));
}

// The whole screen as the user sees it: on a display with a window manager the frames are drawn
// and the stacking is the window manager's. Run it there by hand (docs/platform.md) at scale 1
// and 2; offscreen it still checks that every window stays on the screen.
TEST_F(WindowScreenshotTest, TheScreenWithEveryWindowAndABoxOverAnOpenDialog) {
  StoreSettings({.server_name = kTestServerName, .default_entry = kOffice, .status_detail = -1});
  // No text waits for a release here, so the dial runs to its end without help from the test.
  service_.SetDialStream({{.text_cp932 = std::string(protocol::kDialStateTexts[0].text.cp932)},
                          {.text_cp932 = std::string(protocol::kDialStateTexts[7].text.cp932)},
                          {.text_cp932 = std::string(protocol::kDialStateTexts[23].text.cp932)},
                          {.text_cp932 = std::string(protocol::kReplyConnected.cp932)}});
  ClientHarness harness(std::chrono::milliseconds(5000));
  harness.Start();
  TClientForm& form = *harness.client_form;
  ASSERT_TRUE(service_.WaitUntilIdle());
  form.btnConect->click();
  ASSERT_TRUE(WaitFor([&] { return form.btnConect->Tag() == 0; }));
  SaveScreenCapture(QStringLiteral("screen_main"));
  EXPECT_TRUE(OnScreen(form));

  // createStandardContextMenu() hands the menu to the caller, hence the unique_ptr. popup()
  // returns at once, where exec() would block until the menu closed and leave no moment for the
  // capture.
  std::unique_ptr<QMenu> log_menu(form.memStatus->createStandardContextMenu());
  log_menu->popup(form.memStatus->mapToGlobal(QPoint(40, 40)));
  SaveScreenCapture(QStringLiteral("screen_log_menu"));
  log_menu->close();

  harness.dialogs.Then("SelServerForm", [&](QDialog& dialog) {
    SaveScreenCapture(QStringLiteral("screen_server_dialog"));
    EXPECT_TRUE(OnScreen(dialog));
  });
  // Runs the dialog with the script registered just above, which may capture locals by reference
  // because it is used within this call.
  harness.dialogs.Run(*harness.server_form);

  harness.dialogs.Then("SelEntryForm", [&](QDialog& dialog) {
    auto& entry = dynamic_cast<TSelEntryForm&>(dialog);
    entry.edtUserName->setText(QStringLiteral("山田"));
    SaveScreenCapture(QStringLiteral("screen_entry_dialog"));
    EXPECT_TRUE(OnScreen(dialog));
    // The server goes away while the dialog is open: the next poll's box comes over it.
    service_.Stop();
    // Calls the timer's handler directly instead of waiting for the next tick.
    form.tmrStatusTimer();
    ASSERT_TRUE(WaitFor([&] { return !harness.boxes.shown().empty(); }));
    const ShownBox& shown = harness.boxes.shown().back();
    // The box must belong to the open dialog rather than to the main window, or it could end up
    // beneath the dialog.
    ASSERT_EQ(shown.parent, &dialog);
    // The harness records the request, and the real box is built from it here. The unique_ptr
    // destroys the box while its parent dialog still exists, which also takes it off the parent's
    // list of children, so it is not deleted twice.
    const std::unique_ptr<QMessageBox> box = BuildMessageBox(shown.parent, shown.request);
    box->show();
    SaveScreenCapture(QStringLiteral("screen_poll_box_over_entry_dialog"));
    EXPECT_TRUE(OnScreen(*box));
    box->close();
  });
  harness.dialogs.Run(*harness.entry_form);

  // Built directly from its request and opened with show(), which does not block, so that the
  // capture can follow.
  const std::unique_ptr<QMessageBox> first_start =
      BuildMessageBox(&form, ServerNameRequiredBox(form.windowTitle()));
  first_start->show();
  SaveScreenCapture(QStringLiteral("screen_server_name_required"));
  EXPECT_TRUE(OnScreen(*first_start));
  first_start->close();

  harness.dialogs.Then("AboutBox", [&](QDialog& dialog) {
    SaveScreenCapture(QStringLiteral("screen_about_box"));
    EXPECT_TRUE(OnScreen(dialog));
  });
  // Set before Run(), because the capture is taken while the box is open.
  harness.about_box->SetProgramFile(QUENLOWC_PATH);
  harness.dialogs.Run(*harness.about_box);
}

}  // namespace
}  // namespace quenlow::gui::testing
