// The dialogs belong to the main window, and a box a poll raises while a dialog is open belongs
// to that dialog: the window manager then keeps the box above the dialog, and the dialog above
// the main window.
#include <gtest/gtest.h>

#include <QWindow>

#include "common/protocol_texts.h"
#include "tests/client_gui/client_harness.h"
#include "tests/client_gui/dialog_scripts.h"
#include "tests/client_gui/fake_service.h"
#include "tests/client_gui/gui_test_environment.h"

namespace quenlow::gui::testing {
namespace {

const std::string kOffice = "Office ISP";

class WindowOwnershipTest : public ::testing::Test {
 protected:
  WindowOwnershipTest() {
    StoreSettings({.server_name = kTestServerName, .default_entry = kOffice});
    service_.SetEntryListReply(EntryListReply(kOffice, {kOffice}));
    harness_.Start();
  }
  TClientForm& form() { return *harness_.client_form; }

  TemporaryHome home_;
  FakeService service_;
  ServerPort port_{service_.port()};
  ClientHarness harness_{std::chrono::milliseconds(5000)};
};

TEST_F(WindowOwnershipTest, EveryDialogIsAWindowOfItsOwnOwnedByTheMainWindow) {
  for (QDialog* dialog : std::initializer_list<QDialog*>{
           harness_.server_form.get(), harness_.entry_form.get(), harness_.about_box.get()}) {
    SCOPED_TRACE(dialog->objectName().toStdString());
    EXPECT_EQ(dialog->parentWidget(), &form());
    EXPECT_TRUE(dialog->isWindow());
    dialog->show();
    ASSERT_NE(dialog->windowHandle(), nullptr);
    EXPECT_EQ(dialog->windowHandle()->transientParent(), form().windowHandle());
    dialog->hide();
    ASSERT_TRUE(harness_.Settle());
  }
}

TEST_F(WindowOwnershipTest, APollFailureBoxBelongsToTheOpenDialogOrElseTheMainWindow) {
  harness_.dialogs.Then("SelEntryForm", [&](QDialog& dialog) {
    service_.Stop();
    form().tmrStatusTimer();
    ASSERT_TRUE(WaitFor([&] { return !harness_.boxes.shown().empty(); }));
    EXPECT_EQ(harness_.boxes.shown()[0].parent, &dialog);
  });
  harness_.dialogs.Run(*harness_.entry_form);

  harness_.Poll();
  ASSERT_EQ(harness_.boxes.shown().size(), 2U);
  EXPECT_EQ(harness_.boxes.shown()[1].parent, &form());
}

}  // namespace
}  // namespace quenlow::gui::testing
