#include "client/ctl/connection_target.h"

#include <algorithm>

#include "client/core/request_shape.h"
#include "client/core/secret_text.h"
#include "client/ctl/ctl_messages.h"
#include "client/ctl/exit_status.h"
#include "client/ctl/locale_upper_case.h"
#include "client/ctl/password_input.h"
#include "common/codepage.h"

namespace quenlow::ctl {
namespace {

constexpr std::string_view kPasswordWhat = "パスワード";

[[noreturn]] void ThrowUsage(const std::string& message) {
  throw CtlFailure(ExitStatus::kUsageError, message);
}

std::string Quoted(std::string_view what, std::string_view utf8, bool secret) {
  return secret ? std::string(what) : std::string(what) + "「" + std::string(utf8) + "」";
}

// The checks of a field, on the text as it would be sent; a character CP932 cannot hold is
// found by comparing it with the text as typed.
void CheckField(std::string_view utf8, std::string_view cp932, std::string_view what, bool secret) {
  const client::FieldFault fault = client::CheckRequestField(cp932);
  if (fault == client::FieldFault::kHoldsTab) {
    ThrowUsage(Quoted(what, utf8, secret) + "にはタブ文字を使えません。");
  }
  if (fault == client::FieldFault::kHoldsNul) {
    ThrowUsage(Quoted(what, utf8, secret) + "には NUL 文字を使えません。");
  }
  // Characters CP932 cannot hold (and bytes that are not UTF-8) come out as '?'; a '?' the text
  // did not have shows one. 0x3F is never the second byte of a double-byte character.
  if (std::count(cp932.begin(), cp932.end(), '?') != std::count(utf8.begin(), utf8.end(), '?')) {
    ThrowUsage(Quoted(what, utf8, secret) +
               "にはサーバーに送れない文字（シフト JIS で表せない文字）が含まれています。"
               "正しい" +
               std::string(what) + "を UTF-8 で指定してください。");
  }
  if (fault == client::FieldFault::kTooLong) {
    ThrowUsage(std::string(what) + "が長すぎます（シフト JIS で 255 バイトまでです）。");
  }
}

void CheckEntryFits(std::string_view entry_cp932) {
  const client::RequestRoom room = client::StatusRequestRoom(entry_cp932);
  if (!room.fits()) {
    ThrowUsage(EntryNameTooLongForRequestText(codepage::Cp932ToUtf8(entry_cp932), room.names_bytes,
                                              room.names_room));
  }
}

std::string MissingServerText() {
  return "サーバー名が決まっていません。--server (-s) でサーバーのホスト名か IP アドレスを指定"
         "してください（QuenlowC でサーバーを設定してあれば、その名前を使います）。";
}

std::string MissingEntryText(Subcommand subcommand) {
  const std::string name(SubcommandName(subcommand));
  return "エントリー名が決まっていません。「quenlowctl " + name +
         " エントリー名」のように指定してください（QuenlowC で既定のエントリーを選んであれば、"
         "それを使います）。エントリーの一覧は「quenlowctl entries」で表示できます。";
}

}  // namespace

std::string ProtocolField(std::string_view utf8, std::string_view what) {
  std::string cp932 = codepage::Utf8ToCp932(utf8);
  CheckField(utf8, cp932, what, /*secret=*/false);
  return cp932;
}

SecretString PasswordField(std::string_view utf8) {
  SecretString cp932 = client::SecretUtf8ToCp932(utf8);
  CheckField(utf8, cp932.view(), kPasswordWhat, /*secret=*/true);
  return cp932;
}

std::string UpperCaseServerName(std::string_view utf8) { return UpperCaseUtf8(utf8); }

std::string ResolveEntry(const CommandLine& command, StoredSettings& stored) {
  if (command.entry) return ProtocolField(*command.entry, "エントリー名");
  std::string entry = stored.DefaultEntry();
  if (entry.empty()) ThrowUsage(MissingEntryText(command.subcommand));
  return entry;
}

ConnectionTarget ResolveConnectionTarget(const CommandLine& command, StoredSettings& stored,
                                         int password_fd) {
  ConnectionTarget target;
  if (command.server) {
    target.server = ProtocolField(UpperCaseServerName(*command.server), "サーバー名");
  } else {
    target.server = stored.ServerName();
    if (target.server.empty()) ThrowUsage(MissingServerText());
  }

  const bool needs_entry =
      command.subcommand == Subcommand::kStatus || command.subcommand == Subcommand::kDial;
  if (!needs_entry) return target;
  target.entry = ResolveEntry(command, stored);
  CheckEntryFits(target.entry);

  if (command.subcommand != Subcommand::kDial) return target;
  target.user_name = command.user ? ProtocolField(*command.user, "ユーザー名")
                                  : stored.EntryUserName(target.entry);
  target.password = command.password_stdin ? PasswordField(ReadPasswordLine(password_fd).view())
                                           : stored.EntryPassword(target.entry);
  const client::RequestRoom room =
      client::DialRequestRoom(target.entry, target.user_name, target.password.view());
  if (!room.fits()) ThrowUsage(DialRequestTooLongText(room.names_bytes, room.names_room));
  return target;
}

}  // namespace quenlow::ctl
