// The status log: it follows new lines while it is at its end, keeps the user's place once they
// scrolled back, and keeps a bounded number of lines with a marker for those dropped.
#include "client/gui/status_log.h"

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QWidget>

#include "client/gui/gui_fonts.h"
#include "tests/client_gui/gui_test_environment.h"
#include "tests/support/table_rows.h"

namespace quenlow::gui::testing {
namespace {

using ::quenlow::testing::PrintTo;
using ::quenlow::testing::RowName;

// A log shaped like the main window's, shown.
class StatusLogTest : public ::testing::Test {
 protected:
  StatusLogTest() {
    window_.resize(352, 308);
    log_.setGeometry(16, 120, 321, 169);
    log_.setFont(FormFont());
    log_.setReadOnly(true);
    log_.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    log_.setLineWrapMode(QPlainTextEdit::WidgetWidth);
    window_.show();
  }
  void Append(int count, const QString& stem = QStringLiteral("状態")) {
    for (int i = 0; i < count; ++i) {
      AppendLogText(log_, stem + QStringLiteral(" %1").arg(next_++));
    }
  }
  QScrollBar& bar() { return *log_.verticalScrollBar(); }
  // The text of the line at the top of the view.
  QString TopLine() { return log_.cursorForPosition(QPoint(4, 4)).block().text(); }

  QWidget window_;
  QPlainTextEdit log_{&window_};
  int next_ = 0;
};

struct FollowCase {
  const char* name;
  bool hidden;      // lines arrive while the window is hidden (on another desktop, say)
  bool wide_lines;  // each line wraps to several
};

class FollowTest : public StatusLogTest, public ::testing::WithParamInterface<FollowCase> {
 protected:
  QString Stem() const {
    return GetParam().wide_lines
               ? QStringLiteral(
                     "通信ポートがオープンされようとしています、そして次の状態を待って"
                     "います")
               : QStringLiteral("状態");
  }
};

TEST_P(FollowTest, AtTheEndTheLogFollowsScrolledBackItStaysThereAndFollowsAgainAtTheEnd) {
  Append(40, Stem());
  ASSERT_GT(bar().maximum(), 0);
  if (GetParam().hidden) window_.hide();
  Append(5, Stem());
  EXPECT_EQ(bar().value(), bar().maximum());

  bar().setValue(3);
  const QString reading = TopLine();
  Append(5, Stem());
  EXPECT_EQ(bar().value(), 3);
  EXPECT_EQ(TopLine(), reading);

  bar().setValue(bar().maximum());
  Append(5, Stem());
  EXPECT_EQ(bar().value(), bar().maximum());
  EXPECT_TRUE(log_.document()->lastBlock().text().endsWith(QString::number(next_ - 1)));
}

INSTANTIATE_TEST_SUITE_P(
    Logs, FollowTest,
    ::testing::Values(FollowCase{.name = "Shown", .hidden = false, .wide_lines = false},
                      FollowCase{.name = "Hidden", .hidden = true, .wide_lines = false},
                      FollowCase{.name = "WrappedLines", .hidden = false, .wide_lines = true}),
    RowName<FollowCase>);

TEST_F(StatusLogTest, TheOldestLinesGoBeyondTheBoundAndAMarkerCountsThem) {
  Append(kMaxLogLines);
  EXPECT_EQ(log_.document()->blockCount(), kMaxLogLines);
  EXPECT_EQ(log_.document()->firstBlock().text(), QStringLiteral("状態 0"));

  Append(1);
  EXPECT_EQ(log_.document()->blockCount(), kMaxLogLines + 1);
  EXPECT_EQ(log_.document()->firstBlock().text(), DroppedLinesMarker(1));
  EXPECT_EQ(log_.document()->findBlockByNumber(1).text(), QStringLiteral("状態 1"));

  Append(250);
  EXPECT_EQ(log_.document()->blockCount(), kMaxLogLines + 1);
  EXPECT_EQ(log_.document()->firstBlock().text(), DroppedLinesMarker(251));
  EXPECT_EQ(log_.document()->findBlockByNumber(1).text(), QStringLiteral("状態 251"));
  EXPECT_EQ(log_.document()->lastBlock().text(), QStringLiteral("状態 2250"));
  EXPECT_EQ(bar().value(), bar().maximum());
  // A log keeps no history of its edits.
  EXPECT_FALSE(log_.document()->isUndoAvailable());
}

TEST_F(StatusLogTest, DroppingLinesKeepsTheLinesAUserIsReading) {
  Append(kMaxLogLines);
  bar().setValue(bar().maximum() - 300);
  const QString reading = TopLine();

  Append(100);
  EXPECT_EQ(TopLine(), reading);
  EXPECT_LT(bar().value(), bar().maximum());
}

TEST_F(StatusLogTest, AMultiLineTextCountsEachOfItsLines) {
  Append(kMaxLogLines - 1);
  AppendLogText(log_, QStringLiteral("Win32 Error (5) : denied\r\nsecond\rthird"));
  EXPECT_EQ(log_.document()->blockCount(), kMaxLogLines + 1);
  EXPECT_EQ(log_.document()->firstBlock().text(), DroppedLinesMarker(2));
  EXPECT_EQ(log_.document()->lastBlock().text(), QStringLiteral("third"));
}

}  // namespace
}  // namespace quenlow::gui::testing
