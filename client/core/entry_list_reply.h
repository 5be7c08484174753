// Reading the reply to "QueryEntry": the shared entry's name, the count line, then one line per
// phonebook entry (or the two lines of the enumeration error format).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quenlow::client {

// Splits `text` into lines: CR, LF or CR LF ends a line; a final line break adds no empty line.
std::vector<std::string> SplitReplyLines(std::string_view text);

struct EntryListReply {
  std::string shared_name;           // line 0
  std::vector<std::string> entries;  // the lines after the count line, in the service's order
};

// Line 0 is the shared name, line 1 the count (not checked against the list: the service may
// have cut the list at its 1024-byte limit); a reply with fewer lines gives what it has.
EntryListReply ParseEntryListReply(std::string_view text);

}  // namespace quenlow::client
