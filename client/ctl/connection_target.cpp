/*
 * Settles the server, entry, user name and password of one run, as CP932 text. A typed value goes
 * through ProtocolField or PasswordField, which share CheckField; a stored one is used as
 * StoredSettings gives it, without those field checks. ResolveConnectionTarget keeps a fixed
 * order, server, entry, user name, password, because stored credentials are looked up by the entry
 * and each subcommand returns after the last part it needs. Whether the parts fit in one request
 * is tested on the converted bytes.
 */
#include "client/ctl/connection_target.h"

#include <algorithm>
#include <optional>

#include "client/core/request_shape.h"
#include "client/core/secret_text.h"
#include "client/ctl/ctl_messages.h"
#include "client/ctl/exit_status.h"
#include "client/ctl/locale_upper_case.h"
#include "client/ctl/password_input.h"
#include "common/codepage.h"

namespace quenlow::ctl {
namespace {

[[noreturn]] void ThrowUsage(const std::string& message) {
  throw CtlFailure(ExitStatus::kUsageError, message);
}

// The checks of a field, on the text as it would be sent; a character CP932 cannot hold is
// found by comparing it with the text as typed.
void CheckField(std::string_view utf8, std::string_view cp932, std::string_view what, bool secret) {
  // Without a value here FieldProblemText leaves out the quotation, which keeps the password out
  // of the message.
  const std::optional<std::string_view> shown =
      secret ? std::nullopt : std::optional<std::string_view>(utf8);
  const client::FieldFault fault = client::CheckRequestField(cp932);
  if (fault == client::FieldFault::kHoldsTab) {
    ThrowUsage(FieldProblemText(FieldProblem::kTab, what, shown));
  }
  if (fault == client::FieldFault::kHoldsNul) {
    ThrowUsage(FieldProblemText(FieldProblem::kNul, what, shown));
  }
  // Characters CP932 cannot hold (and bytes that are not UTF-8) come out as '?'; a '?' the text
  // did not have shows one. 0x3F is never the second byte of a double-byte character.
  if (std::count(cp932.begin(), cp932.end(), '?') != std::count(utf8.begin(), utf8.end(), '?')) {
    // A typed "a?" has one '?' on each side and passes; with an emoji added, the converted text
    // holds more of them than the typed one and is refused.
    ThrowUsage(FieldProblemText(FieldProblem::kNotCp932, what, shown));
  }
  // Tested last, so a text that is too long and also holds a character CP932 lacks is reported for
  // the character; shortening alone might not make it sendable.
  if (fault == client::FieldFault::kTooLong) {
    ThrowUsage(FieldProblemText(FieldProblem::kTooLong, what, shown));
  }
}

void CheckEntryFits(std::string_view entry_cp932) {
  const client::RequestRoom room = client::StatusRequestRoom(entry_cp932);
  if (!room.fits()) {
    ThrowUsage(EntryNameTooLongForRequestText(codepage::Cp932ToUtf8(entry_cp932), room.names_bytes,
                                              room.names_room));
  }
}

}  // namespace

std::string ProtocolField(std::string_view utf8, std::string_view what) {
  std::string cp932 = codepage::Utf8ToCp932(utf8);
  CheckField(utf8, cp932, what, /*secret=*/false);
  return cp932;
}

SecretString PasswordField(std::string_view utf8) {
  SecretString cp932 = client::SecretUtf8ToCp932(utf8);
  CheckField(utf8, cp932.view(), kPasswordWord, /*secret=*/true);
  return cp932;
}

std::string UpperCaseServerName(std::string_view utf8) { return UpperCaseUtf8(utf8); }

std::string ResolveEntry(const CommandLine& command, StoredSettings& stored) {
  if (command.entry) return ProtocolField(*command.entry, kEntryNameWord);
  std::string entry = stored.DefaultEntry();
  if (entry.empty()) ThrowUsage(MissingEntryText(SubcommandName(command.subcommand)));
  return entry;
}

ConnectionTarget ResolveConnectionTarget(const CommandLine& command, StoredSettings& stored,
                                         int password_fd) {
  ConnectionTarget target;
  if (command.server) {
    // Capitals come first, so the checks and the name quoted in an error concern the text that
    // would be sent.
    target.server = ProtocolField(UpperCaseServerName(*command.server), kServerNameWord);
  } else {
    target.server = stored.ServerName();
    if (target.server.empty()) ThrowUsage(MissingServerText());
  }

  const bool needs_entry =
      command.subcommand == Subcommand::kStatus || command.subcommand == Subcommand::kDial;
  if (!needs_entry) return target;
  target.entry = ResolveEntry(command, stored);
  // Tested before the credentials, so an entry name too long on its own is refused without reading
  // standard input.
  CheckEntryFits(target.entry);

  if (command.subcommand != Subcommand::kDial) return target;
  target.user_name = command.user ? ProtocolField(*command.user, kUserNameWord)
                                  : stored.EntryUserName(target.entry);
  // The object ReadPasswordLine returns lives until the end of this statement, so the view into it
  // stays valid during the conversion.
  target.password = command.password_stdin ? PasswordField(ReadPasswordLine(password_fd).view())
                                           : stored.EntryPassword(target.entry);
  const client::RequestRoom room =
      client::DialRequestRoom(target.entry, target.user_name, target.password.view());
  if (!room.fits()) ThrowUsage(DialRequestTooLongText(room.names_bytes, room.names_room));
  return target;
}

}  // namespace quenlow::ctl
