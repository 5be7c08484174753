#include "client/ctl/connection_target.h"

#include <algorithm>

#include "client/core/pipe_client.h"
#include "client/core/secret_text.h"
#include "client/ctl/ctl_messages.h"
#include "client/ctl/exit_status.h"
#include "client/ctl/locale_upper_case.h"
#include "client/ctl/password_input.h"
#include "common/bounded_format.h"
#include "common/codepage.h"
#include "common/protocol_texts.h"

namespace quenlow::ctl {
namespace {

constexpr std::string_view kPasswordWhat = "パスワード";

[[noreturn]] void ThrowUsage(const std::string& message) {
  throw CtlFailure(ExitStatus::kUsageError, message);
}

std::string Quoted(std::string_view what, std::string_view utf8, bool secret) {
  return secret ? std::string(what) : std::string(what) + "「" + std::string(utf8) + "」";
}

// The checks of a field, on the text as typed and as it would be sent.
void CheckField(std::string_view utf8, std::string_view cp932, std::string_view what, bool secret) {
  if (utf8.find('\t') != std::string_view::npos) {
    ThrowUsage(Quoted(what, utf8, secret) + "にはタブ文字を使えません。");
  }
  if (utf8.find('\0') != std::string_view::npos) {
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
  if (cp932.size() > client::ConnectionSettings::kMaxFieldBytes) {
    ThrowUsage(std::string(what) + "が長すぎます（シフト JIS で 255 バイトまでです）。");
  }
}

// The bytes a request takes with its NUL, built as the pipe client builds it. The password's
// bytes are counted, never copied.
std::size_t StatusRequestBytes(std::string_view entry) {
  return Format(protocol::kStatusEntryRequestFormat, {entry}).size() + 1;
}
std::size_t DialRequestBytes(std::string_view entry, std::string_view user,
                             std::size_t password_bytes) {
  return Format(protocol::kDialEntryRequestFormat, {entry, user, std::string_view()}).size() +
         password_bytes + 1;
}

// How many bytes a request leaves for the names it carries.
std::size_t NameRoom() { return protocol::kMaxRequestBytes - StatusRequestBytes({}); }

void CheckEntryFits(std::string_view entry_cp932) {
  if (!EntryFitsRequests(entry_cp932)) {
    ThrowUsage(EntryNameTooLongForRequestText(codepage::Cp932ToUtf8(entry_cp932),
                                              entry_cp932.size(), NameRoom()));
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

bool EntryFitsRequests(std::string_view entry_cp932) {
  return StatusRequestBytes(entry_cp932) <= protocol::kMaxRequestBytes;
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
  const std::size_t request_bytes =
      DialRequestBytes(target.entry, target.user_name, target.password.view().size());
  if (request_bytes > protocol::kMaxRequestBytes) {
    ThrowUsage(DialRequestTooLongText(request_bytes - DialRequestBytes({}, {}, 0), NameRoom()));
  }
  return target;
}

}  // namespace quenlow::ctl
