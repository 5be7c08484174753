// The status pane: its stored state, the window heights, and the keys that toggle it.
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QScreen>
#include <QTest>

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

// One row of the stored-state test: the setting found at start, whether the pane must then be
// open, and the value the settings must hold once the window is gone.
struct PaneCase {
  const char* name;
  // nullopt passes no status_detail at all, which is different from storing 0, although both must
  // start closed.
  std::optional<std::int32_t> stored;
  bool open;
  // Not always the number that was read: 5 opens the pane but comes back as -1, so exit writes the
  // pane's state and not the original value.
  std::int32_t stored_at_exit;
};

class StatusPaneTest : public ::testing::Test {
 protected:
  // Stores the settings before the harness is built, so the window finds them when it starts.
  // form() and LogVisible() dereference harness_, which is null until this has run.
  void Start(std::optional<std::int32_t> status_detail = std::nullopt) {
    StoreSettings(
        {.server_name = kTestServerName, .default_entry = kOffice, .status_detail = status_detail});
    harness_ = std::make_unique<ClientHarness>();
    harness_->Start();
  }
  TClientForm& form() { return *harness_->client_form; }
  // Whether the log lies inside the window's area below the menu bar.
  bool LogVisible() { return form().ClientArea->rect().contains(form().memStatus->geometry()); }

  // The order matters: port_ takes its number from service_, so it must come after it. Destruction
  // runs backwards, so the harness goes first, while the service and the temporary home still
  // exist.
  TemporaryHome home_;
  FakeService service_;
  ServerPort port_{service_.port()};
  std::unique_ptr<ClientHarness> harness_;
};

class StoredPaneTest : public StatusPaneTest, public ::testing::WithParamInterface<PaneCase> {};

TEST_P(StoredPaneTest, TheStoredStateOpensThePaneAndItsStateIsStoredAtExit) {
  Start(GetParam().stored);
  EXPECT_EQ(LogVisible(), GetParam().open);
  EXPECT_EQ(form().OuterHeight(), GetParam().open ? 352 : 140);
  EXPECT_EQ(form().btnDetail->Tag(), GetParam().open ? -1 : 0);
  EXPECT_EQ(form().btnDetail->text(),
            GetParam().open ? QStringLiteral("状態<<(&D)") : QStringLiteral("状態>>(&D)"));

  // The setting is read back only after the window has been destroyed, because the test is about
  // the value left at exit.
  harness_->DestroyMainWindow();
  EXPECT_EQ(StoredStatusDetail(), GetParam().stored_at_exit);
}

INSTANTIATE_TEST_SUITE_P(
    States, StoredPaneTest,
    ::testing::Values(
        PaneCase{.name = "Absent", .stored = std::nullopt, .open = false, .stored_at_exit = 0},
        PaneCase{.name = "Closed", .stored = 0, .open = false, .stored_at_exit = 0},
        PaneCase{.name = "Five", .stored = 5, .open = true, .stored_at_exit = -1},
        PaneCase{.name = "MinusOne", .stored = -1, .open = true, .stored_at_exit = -1}),
    RowName<PaneCase>);

TEST_F(StatusPaneTest, TheDetailButtonTogglesTheHeightKeepingTheTopEdge) {
  Start();
  // Where the opened pane fits on any screen.
  form().move(form().screen()->availableGeometry().topLeft());
  const int top = form().y();
  form().btnDetail->click();
  EXPECT_EQ(form().OuterHeight(), 352);
  EXPECT_TRUE(LogVisible());
  EXPECT_EQ(form().y(), top);
  form().btnDetail->click();
  EXPECT_EQ(form().OuterHeight(), 140);
  EXPECT_FALSE(LogVisible());
  EXPECT_EQ(form().y(), top);
}

// The pane adds 352 - 140 = 212 pixels, more than the gap left below the window, so opening it has
// to shift the top edge.
TEST_F(StatusPaneTest, OpeningThePaneNearTheScreensBottomMovesTheWindowUpJustEnough) {
  Start();
  const QRect area = form().screen()->availableGeometry();
  // QRect::bottom() is the last row inside the rectangle, so this leaves 6 free rows, not 5. With
  // area.bottom() 767 and a frame 140 high, y is 622 and the frame's last row is 761.
  form().move(area.left() + 10, area.bottom() - form().frameGeometry().height() - 5);
  ASSERT_TRUE(OnScreen(form()));

  form().btnDetail->click();
  EXPECT_EQ(form().OuterHeight(), 352);
  EXPECT_TRUE(OnScreen(form()));
  // Equality shows that the move was no larger than needed; being on screen alone would also
  // accept a window moved to the top.
  EXPECT_EQ(form().frameGeometry().bottom(), area.bottom());
  EXPECT_EQ(form().x(), area.left() + 10);
}

TEST_F(StatusPaneTest, EscTogglesThePaneExceptInTheLog) {
  Start();
  form().btnConect->setFocus();
  QTest::keyClick(form().btnConect, Qt::Key_Escape);
  EXPECT_EQ(form().btnDetail->Tag(), -1);

  // The pane is open here, so an Esc that still toggled from the log would turn the tag back to 0.
  form().memStatus->setFocus();
  QTest::keyClick(form().memStatus, Qt::Key_Escape);
  EXPECT_EQ(form().btnDetail->Tag(), -1);

  form().btnDetail->setFocus();
  QTest::keyClick(form().btnDetail, Qt::Key_Escape);
  EXPECT_EQ(form().btnDetail->Tag(), 0);
}

TEST_F(StatusPaneTest, EnterPressesTheFocusedButtonButNothingInTheLog) {
  // The stream's only item is the failure reply, so the dial ends by itself and the tag can return
  // to 0.
  service_.SetDialStream({{.text_cp932 = std::string(protocol::kReplyFailed.cp932)}});
  Start();
  form().memStatus->setFocus();
  QTest::keyClick(form().memStatus, Qt::Key_Return);
  EXPECT_EQ(form().btnConect->Tag(), 0);
  EXPECT_FALSE(harness_->pipe.DialExchangeOpen());

  form().btnConect->setFocus();
  ASSERT_TRUE(service_.WaitUntilIdle());
  QTest::keyClick(form().btnConect, Qt::Key_Return);
  // The streamed message is evaluated only when the assertion fails, that is when a box exists, so
  // indexing element 0 is valid there.
  ASSERT_TRUE(harness_->boxes.shown().empty())
      << harness_->boxes.shown()[0].request.text.toStdString();
  EXPECT_EQ(form().btnConect->Tag(), 1);
  ASSERT_TRUE(WaitFor([&] { return form().btnConect->Tag() == 0; }));
  // Counted after the dial has ended, so a second dial caused by the same key press up to then
  // would show.
  EXPECT_EQ(service_.CountRequests("DialEntry"), 1);
}

}  // namespace
}  // namespace quenlow::gui::testing
