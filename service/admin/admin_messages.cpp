/*
 * Builds the texts quenlow-admin prints, largely in Japanese, and returns each one to the caller;
 * nothing here writes to a stream or keeps state between calls. The usage is laid out from the
 * caller's subcommand table, while the failure texts join a fixed sentence, the description of the
 * error and advice picked from the kind of error. Some functions pass their arguments through
 * ShownName and others insert them as given, so a caller has to know which it is using. The texts
 * also differ in whether they end with a newline: those for a silent service, an unusable backend
 * and unreadable event records do not.
 */
#include "service/admin/admin_messages.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <vector>

#include "common/error_text.h"
#include "common/text.h"
#include "platform/ras/ras_api.h"

#ifndef QUENLOW_VERSION
#error "QUENLOW_VERSION must give the program's version"
#endif

namespace quenlow::admin {
namespace {

// Some sentences below spell the program's name out instead of using this constant
// (UnknownEventText, ClientNotApprovedText), so a change here has to be repeated there.
constexpr std::string_view kProgram = "quenlow-admin";

// Columns a terminal gives `text`: one for ASCII, two for anything else (the Japanese the
// usage holds), so that the summaries line up.
std::size_t DisplayWidth(std::string_view text) {
  // Counts columns, not bytes: "<指紋>" has two ASCII brackets and two wide characters, so it gives
  // 1 + 2 + 2 + 1 = 6, where size() would give 8.
  std::size_t width = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t code = 0;
    // Decoding moves `pos` forward itself; after a failure the step of one byte keeps the loop
    // from standing still on malformed text.
    if (!text::DecodeUtf8(text, pos, code)) ++pos;
    width += code < 0x80 ? 1 : 2;
  }
  return width;
}

// Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about " " + a temporary string.
std::string Synopsis(const Subcommand& subcommand) {
  std::string synopsis(kProgram);
  synopsis += ' ';
  synopsis += subcommand.words;
  // The space goes in together with the operands, so a subcommand without operands or options
  // leaves no double or trailing space that would count towards the column width.
  if (!subcommand.operand_names.empty()) {
    synopsis += ' ';
    synopsis += subcommand.operand_names;
  }
  if (!subcommand.options.empty()) {
    synopsis += ' ';
    synopsis += subcommand.options;
  }
  return synopsis;
}

}  // namespace

std::string UsageText(std::span<const Subcommand> subcommands) {
  // The synopsis is built here and owned; the summary is a view into the caller's table or a
  // literal, both of which outlive this local list.
  struct Line {
    std::string synopsis;
    std::string_view summary;
  };
  std::vector<Line> lines;
  for (const Subcommand& subcommand : subcommands) {
    lines.push_back({Synopsis(subcommand), subcommand.summary});
  }
  // These two are options of the program itself, not entries of the table, and go in before the
  // widths are measured so that they line up with the rest.
  lines.push_back({std::string(kProgram) + " --help", "この説明を表示します"});
  lines.push_back({std::string(kProgram) + " --version", "バージョンを表示します"});
  std::size_t column = 0;
  for (const Line& line : lines) column = std::max(column, DisplayWidth(line.synopsis));
  std::string usage = "使い方:\n";
  for (const Line& line : lines) {
    usage += "  " + line.synopsis;
    // Pads to the widest synopsis plus three spaces. With a widest of 23 columns ("quenlow-admin
    // --version"), "quenlow-admin --help" at 20 gets 23 - 20 + 3 = 6 spaces. The unsigned
    // subtraction cannot wrap, because `column` is the maximum over these same lines.
    usage.append(column - DisplayWidth(line.synopsis) + 3, ' ');
    usage += std::string(line.summary) + "\n";
  }
  usage += "終了ステータス: 0 成功、1 操作の失敗（理由は標準エラーに表示します）、2 使い方の誤り\n";
  return usage;
}

// The literals are joined at compile time, so QUENLOW_VERSION has to be defined as a quoted
// string, not as bare digits.
std::string VersionText() { return std::string(kProgram) + " " QUENLOW_VERSION "\n"; }

std::string SharedConnectionSetText(std::string_view entry_name_utf8) {
  return "共有する接続を「" + std::string(entry_name_utf8) + "」に設定しました。\n";
}

std::string SharedConnectionClearedText() { return "共有する接続の設定を削除しました。\n"; }

std::string NothingSharedText() { return "共有する接続は設定されていません。\n"; }

std::string EntryNameNotUtf8Text() {
  return "エントリー名が UTF-8 として正しくありません。端末の文字コードを UTF-8 にして指定し直して"
         "ください。\n";
}

std::string EntryNameNotAllowedText() {
  // The limit is read from the RAS constant, so the sentence follows when that constant changes.
  return "エントリー名は 1 文字以上 " + std::to_string(ras::kMaxEntryNameChars) +
         " 文字以内で、制御文字を含まない名前にしてください。\n";
}

std::string SharedValueWrongTypeText() {
  return "SharedConnection の値の型がバイナリではないため、サービスは共有する接続を空として"
         "扱います。" +
         std::string(kProgram) + " share set で設定し直してください。\n";
}

// Joins two independent choices: `step` gives what failed, and the error in `status` gives the
// cause and the advice. `status` must hold an error, since error() is read without a check.
std::string RegistryStepFailedText(RegistryStep step, const Status& status) {
  std::string_view failed;
  // There is no default, so a compiler that checks enum switches can point out a new step without
  // a sentence; at run time `failed` would stay empty and the text would begin with "。".
  switch (step) {
    case RegistryStep::kOpenKey:
      failed = "レジストリ キーを開けませんでした";
      break;
    case RegistryStep::kRead:
      failed = "共有する接続を読み取れませんでした";
      break;
    case RegistryStep::kWrite:
      failed = "共有する接続を書き込めませんでした";
      break;
    case RegistryStep::kDelete:
      failed = "共有する接続の設定を削除できませんでした";
      break;
  }
  std::string text = std::string(failed) + "。" + RegistryFailureText(status) + "\n";
  switch (AdviceFor(status.error())) {
    case ErrorAdvice::kFixOrMoveFile:
      text +=
          "このファイルは書き換えていません。ファイルを直すか別の名前に移してから、もう一度"
          "実行してください。\n";
      break;
    case ErrorAdvice::kWaitAndRetry:
      text += "しばらく待ってから、もう一度実行してください。\n";
      break;
    // Any other kind of error gets the advice on root and access rights, so a new ErrorAdvice
    // value lands here until it has a case of its own.
    default:
      text += "管理者 (root) として実行しているか、ファイルのアクセス権を確認してください。\n";
      break;
  }
  return text;
}

std::string UnknownOptionText(std::string_view option) {
  return "オプション「" + ShownName(option) + "」は使えません。" + std::string(kProgram) +
         " --help で使い方を確認してください。\n";
}

std::string LinesNotANumberText(std::string_view value, std::size_t most) {
  return "--lines には 1 から " + std::to_string(most) + " までの件数を指定してください（「" +
         ShownName(value) + "」は使えません）。\n";
}

std::string PortNotANumberText() {
  return "環境変数 QUENLOW_PORT がポート番号（1～65535）ではありません。正しい番号にするか、"
         "設定を外してから、もう一度実行してください。\n";
}

std::string ServiceAnsweringText(std::uint16_t port) {
  return "サービスは応答しています（ポート " + std::to_string(port) + "）。\n";
}

// `error` is an errno value, worded by SystemErrorText. The text does not end its line, unlike
// ServiceAnsweringText.
std::string ServiceNotAnsweringText(std::uint16_t port, int error) {
  return "サービスがポート " + std::to_string(port) + " で応答しません（" + SystemErrorText(error) +
         "）。サービスが動いているか確認してください（systemctl status quenlow）。";
}

// Returns a fragment with neither full stop nor newline, because ConfiguredBackendLineText sets it
// in brackets after the backend's name. A new reason has to read well in that position.
std::string ConfiguredBackendReasonText(const service::RasBackendChoice& choice) {
  const std::string phonebook = ShownName(choice.phonebook.string());
  switch (choice.reason) {
    case service::RasBackendChoice::Reason::kPhonebookNamed:
      // The part about precedence appears when `overridden` holds the backend setting that the
      // environment variable displaces; without it the fragment ends after the phonebook.
      return "QUENLOW_PHONEBOOK が指す電話帳 " + phonebook +
             (choice.overridden ? "。quenlow.conf の backend = " + std::string(*choice.overridden) +
                                      " より優先されます"
                                : std::string());
    case service::RasBackendChoice::Reason::kConfigured:
      return "quenlow.conf の backend = " + std::string(choice.name) +
             (choice.uses_phonebook ? "、電話帳 " + phonebook : std::string());
    case service::RasBackendChoice::Reason::kPhonebookFound:
      return "電話帳 " + phonebook + " があるため自動で選択";
    // Leaves the switch for the return below, which also gives the function a result for a value
    // outside the enumerators.
    case service::RasBackendChoice::Reason::kPhonebookMissing:
      break;
  }
  return "電話帳 " + phonebook + " がないため自動で選択";
}

std::string ConfiguredBackendLineText(const service::RasBackendChoice& choice) {
  return "バックエンド（設定）: " + std::string(choice.name) + "（" +
         ConfiguredBackendReasonText(choice) + "）\n";
}

// Gives precise advice when a file could not be opened or is not a regular file and the error's
// subject tells which setting led to it. Any other combination, such as the same codes with
// another subject, falls through to the general advice to run the configuration check. The newline
// is left to the caller, as ConfiguredBackendUnusableLineText shows.
std::string BackendUnusableText(const Error& error) {
  if (error.code == ErrorCode::kFileOpen || error.code == ErrorCode::kFileNotRegular) {
    if (error.subject == service::kBackendSetting || error.subject == service::kPhonebookVariable) {
      return "この設定ではサービスは開始しません。" + DescribeError(error) +
             (error.subject == service::kBackendSetting
                  ? "quenlow.conf の backend = simulated が使う電話帳を置くか、backend を変えて"
                    "ください。"
                  : "QUENLOW_PHONEBOOK の指すファイルを確認してください。");
    }
  }
  return "この設定ではサービスは開始しません。" + DescribeError(error) +
         "QuenlowS --check-config で確かめてから直してください。";
}

std::string ConfiguredBackendUnusableLineText(const Error& error) {
  return "バックエンド（設定）: " + BackendUnusableText(error) + "\n";
}

std::string RunningBackendLineText(std::string_view name) {
  return "バックエンド（動作中）: " + std::string(name) + "\n";
}

// A null `unreadable` is a valid argument: it means that no record was found, as opposed to a
// record that could not be read, and selects the second sentence.
std::string RunningBackendUnknownText(const Error* unreadable) {
  if (unreadable != nullptr) {
    return "バックエンド（動作中）: 分かりません。" + DescribeError(*unreadable) +
           "状態フォルダーを読める権限（root かグループ quenlow）で実行してください。\n";
  }
  return "バックエンド（動作中）: 分かりません。応答しているサービスが記録を残していません"
         "（別の QUENLOW_ROOT で動いているか、この版より古いサービスです）。\n";
}

// Any type other than "error" and "warning" is shown as information, an unfamiliar word included.
// The views refer to literals, so they stay valid after the call.
std::string_view EventTypeName(std::string_view type) {
  if (type == "error") return "エラー";
  if (type == "warning") return "警告";
  return "情報";
}

std::string UnknownEventText(std::uint32_t id) {
  // "0x", eight hex digits and the terminator take 11 of the 16 bytes; id 42 becomes "0x0000002a",
  // the form RecordJson also gives.
  char number[16];
  std::snprintf(number, sizeof number, "0x%08x", static_cast<unsigned>(id));
  return std::string("（このバージョンの quenlow-admin が知らない記録 ") + number + "）";
}

std::string NoEventsText() { return "イベントの記録はまだありません。\n"; }

// ReadFileRecords does not call this for a file that does not exist, which it treats as an empty
// log. ShowRecentEvents uses this text and the two journal ones both as a JSON member and on
// standard error, adding the newline itself only for the latter.
std::string EventFileUnreadableText(std::string_view file, int error) {
  return "イベント ログのファイル " + ShownName(file) + " を読めませんでした（" +
         SystemErrorText(error) + "）。管理者 (root) として実行しているか確認してください。";
}

std::string JournalNotRunningText() {
  return "ジャーナル (systemd-journald) が動いていないため、イベントの記録を読めません。サービスが "
         "QUENLOW_EVENT_LOG のファイルに記録しているときは、同じ値を設定して実行してください。";
}

std::string JournalUnreadableText() {
  return "journalctl でイベントの記録を読めませんでした。journalctl があるか、管理者 (root) "
         "として実行しているか確認してください。";
}

// Worded for both reading and writing, since the client commands use it for failed loads and
// failed saves alike.
std::string ClientListFailedText(const Error& error) {
  return "クライアントの一覧を読み書きできません。" + DescribeError(error) +
         "管理者 (root) として実行しているか、ファイルのアクセス権を確認してください。\n";
}

// Inserts `typed` as it stands; CheckFingerprint has already passed it through ShownName.
std::string NotAFingerprintText(std::string_view typed) {
  return "「" + std::string(typed) +
         "」は指紋ではありません。クライアントで quenlowctl fingerprint を実行して表示"
         "される SHA256: で始まる指紋を、そのまま指定してください。\n";
}

std::string ClientsConfigUnusableLine(const Error& config_error) {
  return "quenlow.conf: " + DescribeError(config_error) + "直すまでサービスは起動しません。\n";
}

std::string ClientsModeLine(bool open) {
  return open ? "quenlow.conf: clients = open（承認していないクライアントも受け付けます）\n"
              : "quenlow.conf: clients = approved（承認したクライアントだけを受け付けます）\n";
}

std::string ApprovedClientsHeading() { return "承認したクライアント:\n"; }

std::string UnapprovedAttemptsHeading() { return "承認していないクライアントからの最近の接続:\n"; }

std::string NoneLine() { return "  （なし）\n"; }

std::string ApprovedClientLine(std::string_view fingerprint, std::string_view approved_at) {
  return "  " + std::string(fingerprint) + "  承認 " + std::string(approved_at) + "\n";
}

// Inserts all four values unchanged; ListClients applies ShownName to the address beforehand.
std::string AttemptLine(std::string_view fingerprint, std::string_view address,
                        std::string_view first, std::string_view last) {
  return "  " + std::string(fingerprint) + "  " + std::string(address) + "  最初 " +
         std::string(first) + "  最後 " + std::string(last) + "\n";
}

std::string ClientApprovedText(std::string_view fingerprint, bool already) {
  return "クライアント " + std::string(fingerprint) +
         (already ? " はすでに承認されています。\n" : " を承認しました。\n");
}

std::string ClientNotApprovedText(std::string_view fingerprint) {
  return "クライアント " + std::string(fingerprint) +
         " は承認されていません。quenlow-admin clients で一覧を確かめてください。\n";
}

std::string ClientRevokedText(std::string_view fingerprint) {
  return "クライアント " + std::string(fingerprint) +
         " の承認を取り消しました。次の接続から受け付けません。\n";
}

std::string NoServiceCertificateText(std::string_view path) {
  return "サービスの証明書 " + std::string(path) +
         " がまだありません。サービス（QuenlowS）は最初の起動で鍵と証明書を作ります。"
         "一度起動してから、もう一度実行してください。\n";
}

std::string ServiceFingerprintFailedText(const Error& error) {
  return "サービスの指紋を表示できません。" + DescribeError(error) +
         "管理者 (root) として実行しているか、ファイルのアクセス権を確認してください。\n";
}

// Needs a failed `status`, as RegistryStepFailedText does.
std::string RegistryFailureText(const Status& status) { return DescribeError(status.error()); }

}  // namespace quenlow::admin
