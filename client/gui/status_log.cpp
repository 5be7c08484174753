#include "client/gui/status_log.h"

#include <QAbstractTextDocumentLayout>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

namespace quenlow::gui {

void AppendLogText(QPlainTextEdit& log, QString text) {
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  log.appendPlainText(text);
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
