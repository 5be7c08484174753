// The client's reading of an entry-list reply, on arbitrary reply bytes taken the way the client
// takes them (the text up to the NUL). Splitting keeps every byte that is not a line break, in
// order, and never puts a break inside a line; the entries are the lines after the two header
// lines.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/core/entry_list_reply.h"
#include "common/request.h"
#include "fuzz/fuzz_check.h"

namespace {

bool IsBreak(char c) { return c == '\r' || c == '\n'; }

// Line breaks in `text`, a CR LF pair counting once.
std::size_t CountBreaks(std::string_view text) {
  std::size_t breaks = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!IsBreak(text[i])) continue;
    ++breaks;
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  return breaks;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text =
      quenlow::MessageText(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::vector<std::string> lines = quenlow::client::SplitReplyLines(text);

  std::string kept;
  for (const std::string& line : lines) {
    FUZZ_CHECK(line.find_first_of("\r\n") == std::string::npos, "no break inside a line");
    kept += line;
  }
  std::string expected_kept;
  for (const char c : text) {
    if (!IsBreak(c)) expected_kept.push_back(c);
  }
  FUZZ_CHECK(kept == expected_kept, "every other byte is kept, in order");
  const bool open_last_line = !text.empty() && !IsBreak(text.back());
  FUZZ_CHECK(lines.size() == CountBreaks(text) + (open_last_line ? 1 : 0),
             "one line per break, and one for text after the last");

  const quenlow::client::EntryListReply reply = quenlow::client::ParseEntryListReply(text);
  FUZZ_CHECK(reply.shared_name == (lines.empty() ? std::string() : lines[0]),
             "the shared name is the first line");
  const std::size_t header_lines = lines.size() < 2 ? lines.size() : 2;
  FUZZ_CHECK(reply.entries == std::vector<std::string>(lines.begin() + header_lines, lines.end()),
             "the entries are the lines after the header");
  return 0;
}
