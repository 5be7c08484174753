// The status log of the main window: appending texts and reading its last line as displayed.
#pragma once

#include <QString>

class QPlainTextEdit;

namespace quenlow::gui {

// Appends `text` as a new line. CR LF and lone CR become line breaks, so a text that ends with a
// line break leaves an empty last line, as it does on the design platform.
void AppendLogText(QPlainTextEdit& log, QString text);

// The last line as the log shows it, after wrapping at the log's width: for a text wider than
// the log only its last piece. An empty log, or one whose last text ended with a line break,
// gives an empty string.
QString LastDisplayedLine(const QPlainTextEdit& log);

}  // namespace quenlow::gui
