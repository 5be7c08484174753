/*
 * Dispatches the quenlow-admin command line through a constant table. The entry point answers a
 * lone help or version flag itself, then tries the rows in turn; the first one whose words and
 * operand rules fit gets the remaining arguments, and its handler's return value becomes the exit
 * status. Matching has no side effects, so a command line that fits no row runs no handler and
 * ends with the usage on standard error.
 */
#include "service/admin/admin_commands.h"

#include <array>

#include "service/admin/admin_messages.h"
#include "service/admin/client_commands.h"
#include "service/admin/event_commands.h"
#include "service/admin/identity_commands.h"
#include "service/admin/share_commands.h"
#include "service/admin/status_commands.h"

namespace quenlow::admin {
namespace {

// The array's size is deduced, so a new row needs no count changed. No two rows accept the same
// command line, so the order here shapes only the usage listing.
constexpr std::array kSubcommands = {
    Subcommand{.words = "share show",
               .operand_count = 0,
               .operand_names = "",
               .summary = usage::kShareShowSummary,
               .run = ShowSharedConnection},
    Subcommand{.words = "share set",
               .operand_count = 1,
               .operand_names = usage::kEntryNameOperand,
               .summary = usage::kShareSetSummary,
               .run = SetSharedConnection},
    Subcommand{.words = "share clear",
               .operand_count = 0,
               .operand_names = "",
               .summary = usage::kShareClearSummary,
               .run = ClearSharedConnection},
    Subcommand{.words = "fingerprint",
               .operand_count = 0,
               .operand_names = "",
               .summary = usage::kFingerprintSummary,
               .run = ShowServiceFingerprint},
    Subcommand{.words = "clients",
               .operand_count = 0,
               .operand_names = "",
               .summary = usage::kClientsSummary,
               .run = ListClients,
               .options = "[--json]"},
    Subcommand{.words = "clients approve",
               .operand_count = 1,
               .operand_names = usage::kFingerprintOperand,
               .summary = usage::kClientsApproveSummary,
               .run = ApproveClient},
    Subcommand{.words = "clients revoke",
               .operand_count = 1,
               .operand_names = usage::kFingerprintOperand,
               .summary = usage::kClientsRevokeSummary,
               .run = RevokeClient},
    Subcommand{.words = "status",
               .operand_count = 0,
               .operand_names = "",
               .summary = usage::kStatusSummary,
               .run = ShowServiceStatus,
               .options = "[--json]"},
    Subcommand{.words = "events",
               .operand_count = 0,
               .operand_names = "",
               .summary = usage::kEventsSummary,
               .run = ShowRecentEvents,
               .options = usage::kLinesOption},
};

// The operands when `arguments` select `subcommand`: its words, then exactly its operands.
bool Selects(const Subcommand& subcommand, std::span<const std::string_view> arguments,
             std::span<const std::string_view>& operands) {
  std::string_view words = subcommand.words;
  std::size_t used = 0;
  while (!words.empty()) {
    const std::size_t space = words.find(' ');
    const std::string_view word = words.substr(0, space);
    // The length test must come first: for "share" alone, the second word finds used == 1 == size
    // and stops before reading past the end.
    if (used == arguments.size() || arguments[used] != word) return false;
    ++used;
    // On the last word find gives npos, and npos + 1 would wrap to 0 and leave the word in place,
    // hence the separate case.
    words.remove_prefix(space == std::string_view::npos ? words.size() : space + 1);
  }
  // "--" before the operands ends the options, as everywhere: the operand after it is taken as
  // it is, so that an entry name starting with "-" is never read as an option.
  if (subcommand.operand_count > 0 && used < arguments.size() && arguments[used] == "--") ++used;
  // used never exceeds the argument count, so the subtraction cannot wrap. "clients approve X"
  // gives 3 - 2 = 1 and fits; without X it gives 0 and the row is passed over.
  if (subcommand.options.empty() && arguments.size() - used != subcommand.operand_count) {
    return false;
  }
  // A row with options takes what follows its words only when that starts with an option, so
  // that "clients" never swallows "clients approve X".
  if (!subcommand.options.empty() && used < arguments.size() &&
      !arguments[used].starts_with("--")) {
    return false;
  }
  // Set only on a match, and possibly empty. The span points into the caller's arguments, which
  // must outlive its use.
  operands = arguments.subspan(used);
  return true;
}

}  // namespace

std::span<const Subcommand> Subcommands() { return kSubcommands; }

int RunAdmin(const std::vector<std::string_view>& arguments, Output& output) {
  // Only a lone flag counts here; "status --help" goes on to the table and reaches the status
  // handler.
  if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
    output.out << UsageText(Subcommands());
    return kExitOk;
  }
  if (arguments.size() == 1 && arguments[0] == "--version") {
    output.out << VersionText();
    return kExitOk;
  }
  for (const Subcommand& subcommand : Subcommands()) {
    std::span<const std::string_view> operands;
    if (Selects(subcommand, arguments, operands)) return subcommand.run(operands, output);
  }
  // An empty command line ends here too, since every row needs at least one word.
  output.err << UsageText(Subcommands());
  return kExitUsage;
}

}  // namespace quenlow::admin
