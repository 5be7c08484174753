#include "service/host/service_messages.h"

#include <cerrno>
#include <system_error>

#include "common/error_text.h"
#include "platform/pipe/message_pipe.h"
#include "platform/ras/phonebook.h"
#include "platform/ras/ras_api.h"

namespace quenlow::service {
namespace {

std::string Prefixed(std::string_view text) {
  std::string line(kProgramPrefix);
  line += text;
  return line;
}

std::string ServiceName(std::string_view display_name) {
  return "サービス「" + std::string(display_name) + "」";
}

// "電話帳 FILE の N 行目", where a phonebook problem was found.
std::string PhonebookLine(const Error& error) {
  return "電話帳 " + error.file + " の " + std::to_string(error.line) + " 行目";
}

}  // namespace

std::string UsageText() {
  return "使い方: QuenlowS [/INSTALL | /UNINSTALL]\n"
         "  スイッチなし   サービスとして前面で実行します (SIGTERM か SIGINT で停止)\n"
         "  /INSTALL       systemd にサービスを登録します\n"
         "  /UNINSTALL     サービスの登録を削除します\n"
         "スイッチは / か - で始め、大文字小文字を区別しません。\n";
}

std::string InstalledText(std::string_view display_name, const std::filesystem::path& unit) {
  return ServiceName(display_name) + "を登録しました（" + unit.string() + "）。";
}

std::string InstallFailedText(std::string_view display_name, const Error& error) {
  const std::string failed = ServiceName(display_name) + "を登録できませんでした。";
  constexpr std::string_view kRetry = "権限とディスクの空きを確認して、もう一度実行してください。";
  switch (error.code) {
    case ErrorCode::kServiceAlreadyInstalled:
      return ServiceName(display_name) + "は既に登録されています（" + error.file +
             "）。登録し直すときは、先に QuenlowS /UNINSTALL で登録を削除してください。";
    case ErrorCode::kFolderCreate:
      return failed + "フォルダー " + error.file + " を作成できません（" +
             SystemErrorText(error.system_error) + "）。" + std::string(kRetry);
    case ErrorCode::kFileReplace:
      return failed + "ユニット ファイル " + error.file + " を置けません（" +
             SystemErrorText(error.system_error) + "）。" + std::string(kRetry);
    default:
      return failed + "ユニット ファイル " + error.file + " を書き込めません（" +
             SystemErrorText(error.system_error) + "）。" + std::string(kRetry);
  }
}

std::string EventSourceFailedText(std::string_view display_name, const Status& status) {
  return ServiceName(display_name) +
         "を登録できませんでした。イベント ソースをレジストリに記録できません。" +
         RegistryFailureText(status) + "権限とディスクの空きを確認して、もう一度実行してください。";
}

std::string UninstalledText(std::string_view display_name) {
  return ServiceName(display_name) + "の登録を削除しました。";
}

std::string UninstallFailedText(std::string_view display_name, const Error& error) {
  if (error.code == ErrorCode::kServiceNotInstalled) {
    return ServiceName(display_name) + "は登録されていません（" + error.file + "）。";
  }
  return ServiceName(display_name) + "の登録を削除できませんでした。ユニット ファイル " +
         error.file + " を削除できません（" + SystemErrorText(error.system_error) +
         "）。権限を確認して、もう一度実行してください。";
}

std::string StartRefusedText(std::string_view display_name) {
  return ServiceName(display_name) + "は開始しませんでした。";
}

std::string UnexpectedErrorText(std::string_view what) {
  return Prefixed("予期しないエラーが発生したため終了します: " + std::string(what));
}

std::string InvalidPortText(const Error& error) {
  return Prefixed(DescribeError(error) +
                  "1～65535 の数にするか（0 なら空いているポートを使います）、設定を外してから"
                  "起動し直してください。");
}

std::string BackendText(const RasBackendChoice& choice, std::uint16_t port) {
  const std::string on_port = "（ポート " + std::to_string(port) + "）。";
  switch (choice.kind) {
    case RasBackendChoice::Kind::kSimulated:
      return Prefixed("電話帳 " + choice.phonebook.string() + " の模擬モデムで動作します" +
                      on_port);
    case RasBackendChoice::Kind::kNetworkManager:
      break;
  }
  return Prefixed("電話帳 " + choice.phonebook.string() +
                  " がないため、NetworkManager（システム バス）の接続を操作します" + on_port);
}

std::string PhonebookRefusedText(const Error& error) {
  if (error.code == ErrorCode::kFileNotRegular) {
    return Prefixed("QUENLOW_PHONEBOOK が指す " + error.file +
                    " は通常のファイルではないため、開始しませんでした。電話帳ファイルのパスを"
                    "指定してください。");
  }
  const std::string named = "QUENLOW_PHONEBOOK が指す電話帳 " + error.file;
  if (error.system_error == ENOENT) {
    return Prefixed(named +
                    " が見つからないため、開始しませんでした。電話帳ファイルの場所を確認するか、"
                    "NetworkManager の接続を操作するときは QUENLOW_PHONEBOOK を設定せずに起動して"
                    "ください。");
  }
  return Prefixed(named + " を読めないため、開始しませんでした（" +
                  SystemErrorText(error.system_error) +
                  "）。ファイルのアクセス権を確認してください。");
}

std::string PhonebookProblemText(const Error& error) {
  const std::string where = PhonebookLine(error);
  const std::string key = error.subject;
  switch (error.code) {
    case ErrorCode::kPhonebookNotUtf8:
      return Prefixed(where + "が UTF-8 ではありません。ファイルを UTF-8 で保存し直してください。");
    case ErrorCode::kPhonebookLineNotUnderstood:
      return Prefixed(where +
                      "を読み取れません。[エントリー名]、キー=値、; で始まるコメント、空行の"
                      "いずれかにしてください。");
    case ErrorCode::kPhonebookKeyBeforeEntry:
      return Prefixed(
          where + "のキー " + key +
          " が最初の [エントリー名] より前にあります。キーは、それを設定するエントリーの "
          "[エントリー名] の行より後に書いてください。");
    case ErrorCode::kPhonebookSectionNotClosed:
      return Prefixed(where +
                      "は [ で始まっていますが、] で終わっていません。[エントリー名] の"
                      "形にしてください。");
    case ErrorCode::kPhonebookEntryNameEmpty:
      return Prefixed(where + "のエントリー名が空です。名前を書いてください。");
    case ErrorCode::kPhonebookEntryNameTooLong:
      return Prefixed(where + "のエントリー名が " + std::to_string(ras::kMaxEntryNameChars) +
                      " 文字より長いため使えません。" + std::to_string(ras::kMaxEntryNameChars) +
                      " 文字以内にしてください。");
    case ErrorCode::kPhonebookEntryNameRepeated:
      return Prefixed(where + "のエントリー名「" + error.subject +
                      "」は、前のエントリーで既に使われています。別の名前にしてください。");
    case ErrorCode::kPhonebookNotANumber:
      return Prefixed(
          where + "の " + key +
          " の値が数値ではありません。10 進数か、0x で始まる 16 進数で書いてください。");
    case ErrorCode::kPhonebookNumberTooLarge:
      return Prefixed(where + "の " + key + " の値が大きすぎます。4294967295 以下にしてください。");
    case ErrorCode::kPhonebookNumberZero:
      return Prefixed(where + "の " + key + " に 0 は使えません。1 以上にしてください。");
    case ErrorCode::kPhonebookNotZeroOrOne:
      return Prefixed(where + "の " + key + " の値は 0 か 1 にしてください。");
    case ErrorCode::kPhonebookValueAboveLimit: {
      const std::optional<std::uint32_t> limit = ras::PhonebookValueLimit(key);
      return Prefixed(where + "の " + key + " の値が大きすぎます。" +
                      (limit ? std::to_string(*limit) + " 以下にしてください。"
                             : std::string("小さくしてください。")));
    }
    case ErrorCode::kPhonebookTooManyStates:
      return Prefixed(where + "の " + key + " に並べた状態が多すぎます。" +
                      std::to_string(ras::kMaxDialStates) + " 個以下にしてください。");
    case ErrorCode::kFileNotRegular:
      return Prefixed("電話帳 " + error.file +
                      " は通常のファイルではないため、読みませんでした。そのパスに電話帳ファイルを"
                      "置いてください。");
    case ErrorCode::kFileTooLarge:
      return Prefixed("電話帳 " + error.file + " は " +
                      std::to_string(ras::kMaxPhonebookBytes / (std::size_t{1024} * 1024)) +
                      " MiB を超えていて電話帳としては大きすぎるため、読みませんでした。正しい"
                      "電話帳ファイルか確かめてください。");
    default:
      // The file is there but could not be read (kFileOpen, kFileRead).
      if (error.system_error == EMFILE || error.system_error == ENFILE) {
        return Prefixed("電話帳 " + error.file + " を開けません（" +
                        SystemErrorText(error.system_error) +
                        "）。続くときは、サービスのファイル記述子の上限（LimitNOFILE）を上げて"
                        "ください。");
      }
      return Prefixed("電話帳 " + error.file + " を読めません（" +
                      SystemErrorText(error.system_error) +
                      "）。ファイルのアクセス権を確認してください。");
  }
}

std::string EventLogProblemText(const Error& error) {
  const std::string named = "QUENLOW_EVENT_LOG が指すイベント ログ " + error.file;
  switch (error.code) {
    case ErrorCode::kFileNotRegular:
      return Prefixed(named +
                      " は通常のファイルではないため、イベントを記録できません。通常のファイルの"
                      "パスを指定してください。");
    case ErrorCode::kFileWrite:
      return Prefixed(named + " に書き込めないため、イベントを記録できません（" +
                      SystemErrorText(error.system_error) +
                      "）。ディスクの空きとアクセス権を確認してください。");
    default:
      return Prefixed(named + " を開けないため、イベントを記録できません（" +
                      SystemErrorText(error.system_error) +
                      "）。ファイルとフォルダーのアクセス権を確認してください。");
  }
}

std::string ShortQueueText(const DescriptorBudget& descriptors) {
  return Prefixed("開けるファイル記述子の上限が " + std::to_string(descriptors.limit) +
                  " と少ないため、順番待ちのクライアントを " +
                  std::to_string(descriptors.waiting_clients) + " 人までにします（通常は " +
                  std::to_string(pipe::kMaxWaitingClients) +
                  " 人）。増やすには、サービスの上限（systemd の LimitNOFILE、ulimit -n）を上げて"
                  "ください。");
}

std::string RegistryFailureText(const Status& status) { return DescribeError(status.error()); }

}  // namespace quenlow::service
