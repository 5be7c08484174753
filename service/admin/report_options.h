// The options of the reporting subcommands (status, events): --json, and --lines N for events.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace quenlow::admin {

struct ReportOptions {
  bool json = false;
  std::size_t lines = 50;  // events: how many of the latest records
};

inline constexpr std::size_t kMaxEventLines = 1000;

// Reads `arguments`; false with `problem` (a sentence for standard error) for an option the
// subcommand does not take, --lines without a number from 1 to kMaxEventLines, or an option
// given twice.
bool ParseReportOptions(std::span<const std::string_view> arguments, bool takes_lines,
                        ReportOptions& options, std::string& problem);

}  // namespace quenlow::admin
