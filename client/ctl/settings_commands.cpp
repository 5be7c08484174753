/*
 * Runs the two subcommands that work on the stored settings alone. Each settles the entry from the
 * command line and the settings, does its work through StoredSettings, and reports either as one
 * JSON object or as plain lines. Entry and user names are CP932 inside and are converted to UTF-8
 * only for output. Nothing is caught here: a CtlFailure from a helper passes to the caller before
 * any result is printed.
 */
#include "client/ctl/settings_commands.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "client/ctl/connection_target.h"
#include "client/ctl/ctl_messages.h"
#include "client/ctl/password_input.h"
#include "common/codepage.h"

namespace quenlow::ctl {

using codepage::Cp932ToUtf8;

ExitStatus RunStored(const CommandLine& command, StoredSettings& stored, CommandOutput& output) {
  const std::string entry = ResolveEntry(command, stored);
  const std::string user = Cp932ToUtf8(stored.EntryUserName(entry));
  const StoredSettings::PasswordState password = stored.EntryPasswordState(entry);
  std::optional<std::string> password_problem;
  if (password.unreadable) password_problem = StoredPasswordUnreadableNote(*password.unreadable);

  if (output.json()) {
    JsonObject result = ResultObject(Subcommand::kStored);
    result["entry"] = Cp932ToUtf8(entry);
    result["ok"] = true;
    result["user"] = user;
    result["password_stored"] = password.stored;
    if (password_problem) result["password_error"] = *password_problem;
    output.Json(result);
  } else {
    output.Line(StoredUserNameLine(user));
    output.Line(StoredPasswordLine(password.stored, password_problem.has_value()));
  }
  // Goes out beside the result in both modes, so the reason is also seen without --json, where the
  // password line only says that there is a problem.
  if (password_problem) output.Error(*password_problem);
  return ExitStatus::kSuccess;
}

ExitStatus RunStore(const CommandLine& command, StoredSettings& stored, int password_fd,
                    CommandOutput& output) {
  const std::string entry = ResolveEntry(command, stored);
  // The user name is settled before the password is read, and both before the write, so a refused
  // value leaves the settings as they were. An optional left unset means "keep what is stored".
  std::optional<std::string> user;
  if (command.user) user = ProtocolField(*command.user, kUserNameWord);
  std::optional<SecretString> password;
  if (command.password_stdin) password = PasswordField(ReadPasswordLine(password_fd).view());
  stored.StoreEntryCredentials(entry, user, password);

  if (output.json()) {
    JsonObject result = ResultObject(Subcommand::kStore);
    result["entry"] = Cp932ToUtf8(entry);
    result["ok"] = true;
    output.Json(result);
  } else {
    output.Line(CredentialsStoredText(Cp932ToUtf8(entry), user.has_value(), password.has_value()));
  }
  return ExitStatus::kSuccess;
}

}  // namespace quenlow::ctl
