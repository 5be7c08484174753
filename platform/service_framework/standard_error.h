// Lines a service writes on standard error. Under systemd that stream is the journal's, which
// reads a leading "<N>" as the line's priority (sd-daemon(3)): without it every line would be
// stored as information, and `journalctl -p warning` would hide why the service stopped.
#pragma once

#include <string>
#include <string_view>

namespace quenlow::servicefw {

// The syslog priorities the lines use.
enum class LinePriority { kError = 3, kWarning = 4, kNotice = 5, kInfo = 6 };

// Writes `text` and a line break on standard error, each of its lines with the priority prefix
// when standard error is the journal's stream (JOURNAL_STREAM names its device and inode), and
// as plain text otherwise. One write per call, so lines from several threads never interleave.
void SayOnStandardError(LinePriority priority, std::string_view text);

// Whether standard error is the journal's stream: JOURNAL_STREAM "DEVICE:INODE" is the
// descriptor's own (a program started from the service, with the variable but another stderr,
// must not add prefixes a terminal would show).
bool StandardErrorIsJournal();

// `text` with "<N>" before each of its lines; the form the journal reads.
std::string JournalLines(LinePriority priority, std::string_view text);

}  // namespace quenlow::servicefw
