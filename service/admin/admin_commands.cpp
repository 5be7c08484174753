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

constexpr std::array kSubcommands = {
    Subcommand{.words = "share show",
               .operand_count = 0,
               .operand_names = "",
               .summary = "共有する接続のエントリー名を表示します",
               .run = ShowSharedConnection},
    Subcommand{.words = "share set",
               .operand_count = 1,
               .operand_names = "<エントリー名>",
               .summary = "共有する接続のエントリー名を設定します",
               .run = SetSharedConnection},
    Subcommand{.words = "share clear",
               .operand_count = 0,
               .operand_names = "",
               .summary = "共有する接続の設定を削除します",
               .run = ClearSharedConnection},
    Subcommand{.words = "fingerprint",
               .operand_count = 0,
               .operand_names = "",
               .summary = "サービスの身元の指紋（SHA256:...）を表示します",
               .run = ShowServiceFingerprint},
    Subcommand{
        .words = "clients",
        .operand_count = 0,
        .operand_names = "",
        .summary = "承認したクライアントと、承認していないクライアントからの最近の接続を表示します",
        .run = ListClients,
        .options = "[--json]"},
    Subcommand{.words = "clients approve",
               .operand_count = 1,
               .operand_names = "<指紋>",
               .summary = "クライアントを承認します（clients = approved のとき受け付けます）",
               .run = ApproveClient},
    Subcommand{.words = "clients revoke",
               .operand_count = 1,
               .operand_names = "<指紋>",
               .summary = "クライアントの承認を取り消します",
               .run = RevokeClient},
    Subcommand{.words = "status",
               .operand_count = 0,
               .operand_names = "",
               .summary = "サービスが応答しているか、使うバックエンドとポートを表示します",
               .run = ShowServiceStatus,
               .options = "[--json]"},
    Subcommand{.words = "events",
               .operand_count = 0,
               .operand_names = "",
               .summary = "最近のイベント記録（ダイヤルと切断の記録を含みます）を表示します",
               .run = ShowRecentEvents,
               .options = "[--json] [--lines 件数]"},
};

// The operands when `arguments` select `subcommand`: its words, then exactly its operands.
bool Selects(const Subcommand& subcommand, std::span<const std::string_view> arguments,
             std::span<const std::string_view>& operands) {
  std::string_view words = subcommand.words;
  std::size_t used = 0;
  while (!words.empty()) {
    const std::size_t space = words.find(' ');
    const std::string_view word = words.substr(0, space);
    if (used == arguments.size() || arguments[used] != word) return false;
    ++used;
    words.remove_prefix(space == std::string_view::npos ? words.size() : space + 1);
  }
  // "--" before the operands ends the options, as everywhere: the operand after it is taken as
  // it is, so that an entry name starting with "-" is never read as an option.
  if (subcommand.operand_count > 0 && used < arguments.size() && arguments[used] == "--") ++used;
  if (subcommand.options.empty() && arguments.size() - used != subcommand.operand_count) {
    return false;
  }
  // A row with options takes what follows its words only when that starts with an option, so
  // that "clients" never swallows "clients approve X".
  if (!subcommand.options.empty() && used < arguments.size() &&
      !arguments[used].starts_with("--")) {
    return false;
  }
  operands = arguments.subspan(used);
  return true;
}

}  // namespace

std::span<const Subcommand> Subcommands() { return kSubcommands; }

int RunAdmin(const std::vector<std::string_view>& arguments, Output& output) {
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
  output.err << UsageText(Subcommands());
  return kExitUsage;
}

}  // namespace quenlow::admin
