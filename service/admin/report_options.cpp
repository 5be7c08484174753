/*
 * Reads the options of a reporting subcommand in one pass from left to right and stops at the
 * first argument it cannot accept, leaving a sentence in `problem`.
 */
#include "service/admin/report_options.h"

#include <charconv>

#include "service/admin/admin_messages.h"

namespace quenlow::admin {

// On false, `options` may already hold values from earlier arguments, so use it only after true.
bool ParseReportOptions(std::span<const std::string_view> arguments, bool takes_lines,
                        ReportOptions& options, std::string& problem) {
  bool json_seen = false;
  bool lines_seen = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    // A second --json fails this test and ends at the unknown-option text below.
    if (argument == "--json" && !json_seen) {
      options.json = json_seen = true;
      continue;
    }
    if (argument == "--lines" && takes_lines && !lines_seen) {
      lines_seen = true;
      std::size_t count = 0;
      const std::string_view value = i + 1 < arguments.size() ? arguments[i + 1] : "";
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), count);
      // from_chars stops at the first character that is no digit, so the `end` test refuses "20x";
      // "0" and "1001" parse but are out of range. A --lines that comes last has an empty value
      // and is refused too.
      if (value.empty() || error != std::errc() || end != value.data() + value.size() ||
          count == 0 || count > kMaxEventLines) {
        problem = LinesNotANumberText(value, kMaxEventLines);
        return false;
      }
      options.lines = count;
      // Steps over the number, which would otherwise be read as an option.
      ++i;
      continue;
    }
    problem = UnknownOptionText(argument);
    return false;
  }
  return true;
}

}  // namespace quenlow::admin
