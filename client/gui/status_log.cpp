#include "client/gui/status_log.h"

#include <QAbstractTextDocumentLayout>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QVariant>
#include <algorithm>

namespace quenlow::gui {
namespace {

// How many lines went so far; set on the log once the first went (the marker line is there).
constexpr char kDroppedProperty[] = "quenlowDroppedLines";

// Drops the oldest lines beyond kMaxLogLines and puts the marker first. Returns by how many
// scroll steps (display lines) the text below moved up.
int DropOldestLines(QPlainTextEdit& log) {
  QTextDocument& document = *log.document();
  const QVariant dropped_before = log.property(kDroppedProperty);
  const int first_text_block = dropped_before.isValid() ? 1 : 0;
  const int excess = document.blockCount() - first_text_block - kMaxLogLines;
  if (excess <= 0) return 0;

  const QTextBlock first = document.findBlockByNumber(first_text_block);
  const QTextBlock kept = document.findBlockByNumber(first_text_block + excess);
  int moved_up = 0;
  for (QTextBlock block = first; block != kept; block = block.next()) {
    moved_up += std::max(1, block.lineCount());
  }
  QTextCursor cursor(first);
  cursor.setPosition(kept.position(), QTextCursor::KeepAnchor);
  cursor.removeSelectedText();

  const long long dropped = dropped_before.toLongLong() + excess;
  log.setProperty(kDroppedProperty, dropped);
  QTextCursor marker(document.firstBlock());
  if (first_text_block == 0) {
    marker.insertText(DroppedLinesMarker(dropped));
    marker.insertBlock();
    moved_up -= 1;
  } else {
    marker.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    marker.insertText(DroppedLinesMarker(dropped));
  }
  return moved_up;
}

}  // namespace

QString DroppedLinesMarker(long long dropped) {
  return QStringLiteral("（ここより前の %1 行は削除しました）").arg(dropped);
}

void AppendLogText(QPlainTextEdit& log, QString text) {
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  // A log keeps no undo history: every line would be kept twice, and dropped lines still once.
  if (log.isUndoRedoEnabled()) log.setUndoRedoEnabled(false);

  QScrollBar& bar = *log.verticalScrollBar();
  // At its end (or with nothing to scroll) the log follows; the user's place is kept otherwise.
  // The widget's own rule looks at whether the last line is in view, which a hidden or
  // covered log, or a last line cut at the bottom, does not meet.
  const bool following = bar.value() >= bar.maximum();
  const int place = bar.value();
  log.appendPlainText(text);
  const int moved_up = DropOldestLines(log);
  if (following) {
    bar.setValue(bar.maximum());
  } else {
    bar.setValue(std::max(0, place - moved_up));
  }
}

QString LastDisplayedLine(const QPlainTextEdit& log) {
  QTextDocument* document = log.document();
  if (document->isEmpty()) return {};
  const QTextBlock block = document->lastBlock();
  QString text = block.text();
  if (text.isEmpty()) return {};
  // Asking for the block's rectangle makes the plain-text layout wrap it at the current width
  // when it has not been laid out yet.
  document->documentLayout()->blockBoundingRect(block);
  const QTextLayout* layout = block.layout();
  if (layout == nullptr || layout->lineCount() == 0) return text;
  const QTextLine last = layout->lineAt(layout->lineCount() - 1);
  return text.mid(last.textStart(), last.textLength());
}

}  // namespace quenlow::gui
