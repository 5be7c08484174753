/*
 * Writes messages on standard error, prefixed for the journal or plain. The stream check runs on
 * the first message, and its answer picks the format for the rest of the process.
 */
#include "platform/service_framework/standard_error.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace quenlow::servicefw {

bool StandardErrorIsJournal() {
  const char* stream = std::getenv("JOURNAL_STREAM");
  if (stream == nullptr) return false;
  char* end = nullptr;
  const unsigned long long device = std::strtoull(stream, &end, 10);
  // "8:1234" gives device 8 and inode 1234; a missing number, another separator or trailing text
  // counts as no journal.
  if (end == stream || *end != ':') return false;
  const char* inode_text = end + 1;
  const unsigned long long inode = std::strtoull(inode_text, &end, 10);
  if (end == inode_text || *end != '\0') return false;
  struct stat status {};
  if (::fstat(STDERR_FILENO, &status) != 0) return false;
  // Both must match, since an inode number is unique only within its device.
  return static_cast<unsigned long long>(status.st_dev) == device &&
         static_cast<unsigned long long>(status.st_ino) == inode;
}

std::string JournalLines(LinePriority priority, std::string_view text) {
  // Priorities are single digits (0 to 7).
  const char prefix[] = {'<', static_cast<char>('0' + static_cast<int>(priority)), '>', '\0'};
  std::string lines;
  std::size_t start = 0;
  // "a\n\nb" gives three prefixed lines, the middle one empty; a final line break adds no extra
  // line.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines += prefix;
    lines += text.substr(start, end - start);
    lines += '\n';
    start = end + 1;
  }
  // Reached with no lines only for empty text, which still yields one prefixed line.
  if (lines.empty()) lines.append(prefix).append("\n");
  return lines;
}

void SayOnStandardError(LinePriority priority, std::string_view text) {
  // Asked once: the stream does not change while the program runs.
  static const bool journal = StandardErrorIsJournal();
  std::string lines;
  if (journal) {
    lines = JournalLines(priority, text);
  } else {
    lines.assign(text);
    lines += '\n';
  }
  std::fwrite(lines.data(), 1, lines.size(), stderr);
}

}  // namespace quenlow::servicefw
