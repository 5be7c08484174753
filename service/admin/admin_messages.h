// Every sentence quenlow-admin says to a person. The layers below report facts or status codes;
// the words are chosen here and nowhere else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/error.h"
#include "platform/registry/registry.h"
#include "service/admin/admin_commands.h"
#include "service/core/ras_backend_choice.h"

namespace quenlow::admin {

// The usage, built from the subcommand table; standard output for --help, standard error after
// a command line that was not understood.
std::string UsageText(std::span<const Subcommand> subcommands);
std::string VersionText();

std::string SharedConnectionSetText(std::string_view entry_name_utf8);
std::string SharedConnectionClearedText();
std::string NothingSharedText();
std::string EntryNameNotUtf8Text();
std::string EntryNameNotAllowedText();
std::string SharedValueWrongTypeText();

// The registry step that failed, for RegistryStepFailedText.
enum class RegistryStep { kOpenKey, kRead, kWrite, kDelete };
std::string RegistryStepFailedText(RegistryStep step, const Status& status);

// The reporting subcommands' options: an option the subcommand does not take, and --lines
// without a number from 1 to `most`.
std::string UnknownOptionText(std::string_view option);
std::string LinesNotANumberText(std::string_view value, std::size_t most);
std::string PortNotANumberText();

// status: the service on this machine answered the probe, or not (the errno `error`); the
// backend the configuration chooses (and why), or why the service would not start with it; the
// backend the running service says it chose, or that it said nothing.
std::string ServiceAnsweringText(std::uint16_t port);
std::string ServiceNotAnsweringText(std::uint16_t port, int error);
std::string ConfiguredBackendReasonText(const service::RasBackendChoice& choice);
std::string ConfiguredBackendLineText(const service::RasBackendChoice& choice);
std::string BackendUnusableText(const Error& error);
std::string ConfiguredBackendUnusableLineText(const Error& error);
std::string RunningBackendLineText(std::string_view name);
std::string RunningBackendUnknownText(const Error* unreadable);

// events: the words for a record's type, no records yet, and why the records cannot be read.
std::string_view EventTypeName(std::string_view type);
// In place of the meaning of a record whose id the service's record table does not hold.
std::string UnknownEventText(std::uint32_t id);
std::string NoEventsText();
std::string EventFileUnreadableText(std::string_view file, int error);
std::string JournalNotRunningText();
std::string JournalUnreadableText();

// The usage's words for each subcommand: its operands and its one-line summary.
namespace usage {
inline constexpr std::string_view kEntryNameOperand = "<エントリー名>";
inline constexpr std::string_view kFingerprintOperand = "<指紋>";
inline constexpr std::string_view kLinesOption = "[--json] [--lines 件数]";
inline constexpr std::string_view kShareShowSummary = "共有する接続のエントリー名を表示します";
inline constexpr std::string_view kShareSetSummary = "共有する接続のエントリー名を設定します";
inline constexpr std::string_view kShareClearSummary = "共有する接続の設定を削除します";
inline constexpr std::string_view kFingerprintSummary =
    "サービスの身元の指紋（SHA256:...）を表示します";
inline constexpr std::string_view kClientsSummary =
    "承認したクライアントと、承認していないクライアントからの最近の接続を表示します";
inline constexpr std::string_view kClientsApproveSummary =
    "クライアントを承認します（clients = approved のとき受け付けます）";
inline constexpr std::string_view kClientsRevokeSummary = "クライアントの承認を取り消します";
inline constexpr std::string_view kStatusSummary =
    "サービスが応答しているか、使うバックエンドとポートを表示します";
inline constexpr std::string_view kEventsSummary =
    "最近のイベント記録（ダイヤルと切断の記録を含みます）を表示します";
}  // namespace usage

// clients: the approved clients and the files cannot be read or written (`error`); a typed
// fingerprint that is none.
std::string ClientListFailedText(const Error& error);
std::string NotAFingerprintText(std::string_view typed);
// clients: the listing's lines. `config_error` when quenlow.conf cannot be used; otherwise
// whether clients that are not approved are served (clients = open).
std::string ClientsConfigUnusableLine(const Error& config_error);
std::string ClientsModeLine(bool open);
std::string ApprovedClientsHeading();
std::string UnapprovedAttemptsHeading();
std::string NoneLine();
std::string ApprovedClientLine(std::string_view fingerprint, std::string_view approved_at);
std::string AttemptLine(std::string_view fingerprint, std::string_view address,
                        std::string_view first, std::string_view last);
// clients approve / revoke: done (or already so), or the fingerprint was not approved.
std::string ClientApprovedText(std::string_view fingerprint, bool already);
std::string ClientNotApprovedText(std::string_view fingerprint);
std::string ClientRevokedText(std::string_view fingerprint);

// fingerprint: the service has made no certificate yet (`path`), or it cannot be read.
std::string NoServiceCertificateText(std::string_view path);
std::string ServiceFingerprintFailedText(const Error& error);

// What went wrong in the registry, for every sentence that reports a registry failure.
std::string RegistryFailureText(const Status& status);

}  // namespace quenlow::admin
