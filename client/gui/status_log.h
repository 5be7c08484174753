// The status log of the main window: appending texts, keeping it bounded, and reading its last
// line as displayed.
#pragma once

#include <QString>

class QPlainTextEdit;

namespace quenlow::gui {

// How many lines of text the log keeps. Beyond that the oldest go, and a first line says how many
// went, so that a server that streams without end cannot fill the memory.
inline constexpr int kMaxLogLines = 2000;

// Appends `text` as a new line. CR LF and lone CR become line breaks, so a text that ends with a
// line break leaves an empty last line, as it does on the design platform. A log scrolled to its
// end follows the new text; one the user scrolled back in stays on the lines shown, also when the
// oldest lines are dropped.
void AppendLogText(QPlainTextEdit& log, QString text);

// The text of the first line once lines have been dropped.
QString DroppedLinesMarker(long long dropped);

// The last line as the log shows it, after wrapping at the log's width: for a text wider than
// the log only its last piece. An empty log, or one whose last text ended with a line break,
// gives an empty string.
QString LastDisplayedLine(const QPlainTextEdit& log);

}  // namespace quenlow::gui
