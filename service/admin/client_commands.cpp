/*
 * Lists, approves and revokes client fingerprints. Listing loads the approved clients, the recent
 * attempts and the server configuration before it prints anything; a failure of either list ends
 * the command, while an unusable configuration is reported as part of the listing. Approving and
 * revoking check the fingerprint first, then edit the list inside a callback handed to
 * ChangeApprovedClients, which learns through `changed` whether there is anything new to keep.
 * Results go to `output.out` and complaints to `output.err`, with separate exit codes for a wrong
 * argument and a failed operation.
 */
#include "service/admin/client_commands.h"

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/error_text.h"
#include "service/admin/admin_messages.h"
#include "service/admin/report_options.h"
#include "service/core/approved_clients.h"
#include "service/core/server_config.h"

namespace quenlow::admin {
namespace {

// Returns the exit code so that a caller can report and leave in one statement. It serves load and
// save errors; wrong arguments end with kExitUsage instead.
int Failed(Output& output, const Error& error) {
  output.err << ClientListFailedText(error);
  return kExitFailed;
}

// Tests the text as typed but shows it through ShownName. The complaint is written here, so a
// caller has only to return kExitUsage.
bool CheckFingerprint(std::string_view fingerprint, Output& output) {
  if (service::IsFingerprint(fingerprint)) return true;
  output.err << NotAFingerprintText(ShownName(fingerprint));
  return false;
}

// --json: {"command":"clients","ok":true,"mode":"open"|"approved"|null,"config_error":T,
// "approved":[{"fingerprint","approved_at"}],"attempts":[{"fingerprint","address","first",
// "last"}]}; "config_error" only when quenlow.conf cannot be used (then "mode" is null).
int ListClientsAsJson(const std::vector<service::ApprovedClient>& approved,
                      const std::vector<service::ClientAttempt>& attempts,
                      const Result<service::ServerConfig>& config, Output& output) {
  using Json = nlohmann::ordered_json;
  // ordered_json keeps members in the order they are added, so the assignments below fix the order
  // in the output.
  Json json = Json::object();
  json["command"] = "clients";
  // Stays true when the configuration is unusable, because both lists were loaded by then; a
  // reader has to look at "config_error" for that case.
  json["ok"] = true;
  if (!config) {
    json["mode"] = nullptr;
    json["config_error"] = "quenlow.conf: " + DescribeError(config.error());
  } else {
    json["mode"] = config->clients == service::ClientsMode::kOpen ? "open" : "approved";
  }
  // Starts as an array because a default Json is null: an empty list has to come out as [].
  Json approved_list = Json::array();
  for (const service::ApprovedClient& client : approved) {
    approved_list.push_back(
        {{"fingerprint", client.fingerprint}, {"approved_at", client.approved_at}});
  }
  json["approved"] = std::move(approved_list);
  Json attempt_list = Json::array();
  for (const service::ClientAttempt& attempt : attempts) {
    attempt_list.push_back({{"fingerprint", attempt.fingerprint},
                            {"address", ShownName(attempt.address)},
                            {"first", attempt.first},
                            {"last", attempt.last}});
  }
  json["attempts"] = std::move(attempt_list);
  // Indent -1 puts everything on one line, `false` leaves Japanese text unescaped, and `replace`
  // substitutes invalid UTF-8 where the default handler would throw.
  output.out << json.dump(-1, ' ', false, Json::error_handler_t::replace) << "\n";
  return kExitOk;
}

}  // namespace

int ListClients(std::span<const std::string_view> arguments, Output& output) {
  ReportOptions options;
  std::string problem;
  if (!ParseReportOptions(arguments, /*takes_lines=*/false, options, problem)) {
    output.err << problem;
    return kExitUsage;
  }
  const auto approved = service::LoadApprovedClients(service::ApprovedClientsPath());
  // Nothing has been printed yet, so a failure here or at the attempts leaves no partial listing
  // on standard output.
  if (!approved) return Failed(output, approved.error());
  const auto attempts = service::LoadClientAttempts(service::ClientAttemptsPath());
  if (!attempts) return Failed(output, attempts.error());
  // The result is kept whole, error included, since both forms of the listing can report it and
  // still show the clients.
  const Result<service::ServerConfig> config =
      service::LoadServerConfig(service::ServerConfigPath());
  if (options.json) return ListClientsAsJson(*approved, *attempts, config, output);
  if (!config) {
    output.out << ClientsConfigUnusableLine(config.error());
  } else {
    output.out << ClientsModeLine(config->clients == service::ClientsMode::kOpen);
  }
  output.out << ApprovedClientsHeading();
  if (approved->empty()) output.out << NoneLine();
  for (const service::ApprovedClient& client : *approved) {
    output.out << ApprovedClientLine(client.fingerprint, client.approved_at);
  }
  output.out << UnapprovedAttemptsHeading();
  if (attempts->empty()) output.out << NoneLine();
  for (const service::ClientAttempt& attempt : *attempts) {
    output.out << AttemptLine(attempt.fingerprint, ShownName(attempt.address), attempt.first,
                              attempt.last);
  }
  return kExitOk;
}

int ApproveClient(std::span<const std::string_view> operands, Output& output) {
  // The caller must have made sure that there is an operand. The copy is what goes into the list.
  const std::string fingerprint(operands[0]);
  if (!CheckFingerprint(fingerprint, output)) return kExitUsage;
  bool known = false;
  const Status saved = service::ChangeApprovedClients(
      service::ApprovedClientsPath(),
      [&](std::vector<service::ApprovedClient>& approved, bool& changed) {
        known = std::any_of(approved.begin(), approved.end(),
                            [&](const auto& client) { return client.fingerprint == fingerprint; });
        // Leaves the list and `changed` alone, so approving the same fingerprint twice keeps the
        // first entry and its time; the second call reports it as already approved and still
        // returns kExitOk.
        if (known) return;
        approved.push_back({.fingerprint = fingerprint,
                            .approved_at = service::UtcTimeText(std::chrono::system_clock::now())});
        changed = true;
      });
  // Checked before the success text, so that an approval that was not saved is not announced.
  if (!saved) return Failed(output, saved.error());
  output.out << ClientApprovedText(fingerprint, known);
  return kExitOk;
}

int RevokeClient(std::span<const std::string_view> operands, Output& output) {
  const std::string fingerprint(operands[0]);
  if (!CheckFingerprint(fingerprint, output)) return kExitUsage;
  bool found = false;
  const Status saved = service::ChangeApprovedClients(
      service::ApprovedClientsPath(),
      [&](std::vector<service::ApprovedClient>& approved, bool& changed) {
        // erase_if removes every matching entry and returns how many: with two matches among three
        // entries it returns 2, one entry stays and `found` becomes true.
        found = std::erase_if(approved, [&](const auto& client) {
                  return client.fingerprint == fingerprint;
                }) > 0;
        changed = found;
      });
  if (!saved) return Failed(output, saved.error());
  // A fingerprint that was not in the list counts as a failure, unlike a repeated approval, so a
  // mistyped but well-formed one does not pass for a revocation.
  if (!found) {
    output.err << ClientNotApprovedText(fingerprint);
    return kExitFailed;
  }
  output.out << ClientRevokedText(fingerprint);
  return kExitOk;
}

}  // namespace quenlow::admin
