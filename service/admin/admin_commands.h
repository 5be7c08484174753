// quenlow-admin: the administrator's tool for what the service reads from this machine. Each
// subcommand is one row of a table; adding one is a row and its handler.
#pragma once

#include <cstddef>
#include <ostream>
#include <span>
#include <string_view>
#include <vector>

namespace quenlow::admin {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // the operation failed; the reason is on standard error
inline constexpr int kExitUsage = 2;   // the command line was not understood

// Where a subcommand reports: results to `out`, failures to `err`.
struct Output {
  std::ostream& out;
  std::ostream& err;
};

struct Subcommand {
  std::string_view words;          // what selects it, e.g. "share set"
  std::size_t operand_count;       // exactly this many arguments follow the words
  std::string_view operand_names;  // for the usage, e.g. "<エントリー名>"
  std::string_view summary;        // one line for the usage
  int (*run)(std::span<const std::string_view> operands, Output& output);
  // Options the handler reads itself, e.g. "[--json] [--lines N]": any arguments after the words
  // then reach it (operand_count is not checked) and it refuses what it does not know.
  std::string_view options = {};
};

// Every subcommand, in the order the usage lists them.
std::span<const Subcommand> Subcommands();

// Runs the command line (without the program name); returns the exit status.
int RunAdmin(const std::vector<std::string_view>& arguments, Output& output);

}  // namespace quenlow::admin
