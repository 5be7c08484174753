/*
 * Checks how the reply to a list request becomes a shared name and entry names. A table of replies
 * goes through ParseEntryListReply, which takes the first line as the shared name, drops the
 * second and keeps the rest as entries. The line-break rules beneath it are checked on
 * SplitReplyLines alone.
 */
#include "client/core/entry_list_reply.h"

#include <gtest/gtest.h>

namespace quenlow::client {
namespace {

struct ReplyCase {
  const char* name;
  std::string_view reply;
  std::string shared;
  std::vector<std::string> entries;
};

TEST(EntryListReply, SplitsLinesAndDropsTheHeader) {
  // The dropped second line is not held against the entries: "603" in the error case stands with
  // no entries at all. In "A\n\rB" the LF ends A and the CR ends an empty line, which stays in the
  // list as an entry.
  const ReplyCase cases[] = {
      {.name = "CRLF",
       .reply = "Shared\r\n2\r\nA\r\nB\r\n",
       .shared = "Shared",
       .entries = {"A", "B"}},
      {.name = "LF", .reply = "Shared\n2\nA\nB\n", .shared = "Shared", .entries = {"A", "B"}},
      {.name = "CR", .reply = "Shared\r2\rA\rB\r", .shared = "Shared", .entries = {"A", "B"}},
      {.name = "mixed breaks",
       .reply = "S\r\n3\nA\rB\r\nC",
       .shared = "S",
       .entries = {"A", "B", "C"}},
      {.name = "no final break", .reply = "S\r\n2\r\nA\r\nB", .shared = "S", .entries = {"A", "B"}},
      {.name = "LF CR is two breaks",
       .reply = "S\r\n2\r\nA\n\rB\r\n",
       .shared = "S",
       .entries = {"A", "", "B"}},
      {.name = "empty shared name",
       .reply = "\r\n1\r\nOffice ISP\r\n",
       .shared = "",
       .entries = {"Office ISP"}},
      {.name = "no entries", .reply = "S\r\n0\r\n", .shared = "S", .entries = {}},
      {.name = "enumeration error",
       .reply = "Error:RasEnumEntry\r\n603\r\n",
       .shared = "Error:RasEnumEntry",
       .entries = {}},
      {.name = "list cut by the service",
       .reply = "S\r\n3\r\nA\r\nB\r\nCu",
       .shared = "S",
       .entries = {"A", "B", "Cu"}},
      {.name = "Japanese names keep their bytes",
       .reply = "\x90\xda\x91\xb1\r\n1\r\n\x90\xda\x91\xb1\r\n",
       .shared = "\x90\xda\x91\xb1",
       .entries = {"\x90\xda\x91\xb1"}},
      {.name = "only the shared line", .reply = "S\r\n", .shared = "S", .entries = {}},
      {.name = "empty reply", .reply = "", .shared = "", .entries = {}},
  };
  for (const auto& c : cases) {
    const EntryListReply parsed = ParseEntryListReply(c.reply);
    EXPECT_EQ(parsed.shared_name, c.shared) << c.name;
    EXPECT_EQ(parsed.entries, c.entries) << c.name;
  }
}

// A break ends a line rather than starting one: "a\r\n" is one line, while the second break in
// "a\r\n\r\n" ends an empty one.
TEST(EntryListReply, AFinalBreakAddsNoEmptyLineButABlankLineCounts) {
  EXPECT_EQ(SplitReplyLines("a\r\n"), (std::vector<std::string>{"a"}));
  EXPECT_EQ(SplitReplyLines("a\r\n\r\n"), (std::vector<std::string>{"a", ""}));
  EXPECT_EQ(SplitReplyLines("\n"), (std::vector<std::string>{""}));
}

}  // namespace
}  // namespace quenlow::client
