/*
 * Cuts a reply into lines and sorts them into the shared name and the entries, skipping the count
 * line. An empty reply gives empty fields.
 */
#include "client/core/entry_list_reply.h"

#include <algorithm>
#include <iterator>

namespace quenlow::client {

std::vector<std::string> SplitReplyLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c != '\r' && c != '\n') {
      ++i;
      continue;
    }
    lines.emplace_back(text.substr(start, i - start));
    ++i;
    // The LF of a CR LF pair is skipped here, so "a\r\nb" gives two lines, while "a\n\nb" keeps
    // its empty middle line.
    if (c == '\r' && i < text.size() && text[i] == '\n') ++i;
    start = i;
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

EntryListReply ParseEntryListReply(std::string_view text) {
  std::vector<std::string> lines = SplitReplyLines(text);
  EntryListReply reply;
  if (lines.empty()) return reply;
  reply.shared_name = std::move(lines.front());
  // A reply of one line gives 1, which keeps the start of the range within the vector.
  const std::size_t header_lines = std::min<std::size_t>(2, lines.size());
  reply.entries.assign(std::make_move_iterator(lines.begin() + static_cast<long>(header_lines)),
                       std::make_move_iterator(lines.end()));
  return reply;
}

}  // namespace quenlow::client
