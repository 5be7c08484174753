/*
 * Turns facts gathered elsewhere (an Error, a Status, a RasBackendChoice, a port) into finished
 * Japanese text and returns it as a string; writing it out is left to the caller. Small helpers
 * supply the shared pieces: Prefixed puts the program's name in front, ServiceName quotes the
 * display name, and BackendReasonText and ListedText give fragments that larger sentences embed.
 * The longer functions first pick a wording by error code, then join fragments whose Japanese
 * grammar has to fit at each seam. Only the usage and version texts end in a line break, so other
 * texts need one from whoever prints them.
 */
#include "service/host/service_messages.h"

#include <cerrno>
#include <system_error>
#include <vector>

#include "common/error_text.h"
#include "platform/pipe/message_pipe.h"
#include "platform/ras/phonebook.h"
#include "platform/ras/ras_api.h"
#include "service/core/server_config.h"

#ifndef QUENLOW_VERSION
#error "QUENLOW_VERSION must give the program's version"
#endif

namespace quenlow::service {
namespace {

// Apply this once, to the whole finished text: a fragment that is already prefixed would repeat
// the program's name in mid-sentence. No line break is added.
std::string Prefixed(std::string_view text) {
  std::string line(kProgramPrefix);
  line += text;
  return line;
}

// Ends at the closing bracket with no particle, so each caller goes straight on with は, を or の.
std::string ServiceName(std::string_view display_name) {
  return "サービス「" + std::string(display_name) + "」";
}

// "電話帳 FILE の N 行目", where a phonebook problem was found.
std::string PhonebookLine(const Error& error) {
  return "電話帳 " + error.file + " の " + std::to_string(error.line) + " 行目";
}

}  // namespace

// The second column is aligned by display width, where a Japanese character takes two cells:
// スイッチなし is 12 cells plus 5 spaces, /INSTALL is 8 plus 9, both 17. Counting characters instead
// would break the alignment.
std::string UsageText() {
  return "使い方: QuenlowS [/INSTALL | /UNINSTALL | --check-config | --help | --version]\n"
         "  スイッチなし     サービスとして前面で実行します (SIGTERM か SIGINT で停止、SIGHUP で\n"
         "                   設定ファイルを読み直し)\n"
         "  /INSTALL         systemd にサービスを登録します\n"
         "  /UNINSTALL       サービスの登録を削除します\n"
         "  --check-config   起動時に読む設定（quenlow.conf、電話帳の指定、ポート）を確かめます\n"
         "  --help           この使い方を表示します\n"
         "  --version        バージョンを表示します\n"
         "/INSTALL と /UNINSTALL は / か - で始め、大文字小文字を区別しません。\n";
}

// The three pieces are joined as adjacent string literals, so QUENLOW_VERSION has to be defined as
// a quoted string. The #error above catches only a macro that is not defined.
std::string VersionText() { return "QuenlowS " QUENLOW_VERSION "\n"; }

// The last sentence announces that the usage comes next, so UsageText has to be printed directly
// after this one. The argument is arbitrary input and goes through ShownName before it is quoted.
std::string UnknownArgumentText(std::string_view argument) {
  return Prefixed("引数「" + ShownName(argument) +
                  "」は使えないため、何もせずに終了します。使い方は次のとおりです。");
}

// string() gives the bare path; streaming a path or formatting it as quoted would add quotation
// marks inside the brackets.
std::string InstalledText(std::string_view display_name, const std::filesystem::path& unit) {
  return ServiceName(display_name) + "を登録しました（" + unit.string() + "）。";
}

namespace {

// The service came with a package: its units are the package manager's and systemctl's to change.
std::string ManagedByPackageText(std::string_view display_name, std::string_view packaged_unit,
                                 std::string_view refused) {
  // `refused` has to be one or more complete sentences ending in 。, because the advice on
  // systemctl and apt follows it with no separator. `packaged_unit` goes in the brackets as the
  // evidence that a package owns the service.
  return ServiceName(display_name) + "はパッケージで導入されているため（" +
         std::string(packaged_unit) + "）、" + std::string(refused) +
         "有効にするときは systemctl enable --now quenlow.socket、止めるときは "
         "systemctl disable --now quenlow.socket、削除するときは apt remove quenlow-server を"
         "使ってください。";
}

}  // namespace

// What error.file names depends on the code: the package's unit, the unit already registered, the
// folder that could not be created, or the unit file being written.
std::string InstallFailedText(std::string_view display_name, const Error& error) {
  // Shared opening of the cases where a system call failed. The two cases about an existing
  // registration do not use it, because they explain a refusal and retrying would not help.
  const std::string failed = ServiceName(display_name) + "を登録できませんでした。";
  constexpr std::string_view kRetry = "権限とディスクの空きを確認して、もう一度実行してください。";
  switch (error.code) {
    case ErrorCode::kServiceManagedByPackage:
      return ManagedByPackageText(display_name, error.file,
                                  "/INSTALL では登録しません（パッケージのユニットが隠れます）。");
    case ErrorCode::kServiceAlreadyInstalled:
      return ServiceName(display_name) + "は既に登録されています（" + error.file +
             "）。登録し直すときは、先に QuenlowS /UNINSTALL で登録を削除してください。";
    case ErrorCode::kFolderCreate:
      return failed + "フォルダー " + error.file + " を作成できません（" +
             SystemErrorText(error.system_error) + "）。" + std::string(kRetry);
    case ErrorCode::kFileReplace:
      return failed + "ユニット ファイル " + error.file + " を置けません（" +
             SystemErrorText(error.system_error) + "）。" + std::string(kRetry);
    // Any other code is worded as a failed write with its system error. A new code with a
    // different cause needs its own case, or the user is told to check permissions and disk space
    // for nothing.
    default:
      return failed + "ユニット ファイル " + error.file + " を書き込めません（" +
             SystemErrorText(error.system_error) + "）。" + std::string(kRetry);
  }
}

// Pass a failed status: RegistryFailureText reads its error without checking first. That
// description stands between two full sentences, so it has to be a full sentence itself.
std::string EventSourceFailedText(std::string_view display_name, const Status& status) {
  return ServiceName(display_name) +
         "を登録できませんでした。イベント ソースをレジストリに記録できません。" +
         RegistryFailureText(status) + "権限とディスクの空きを確認して、もう一度実行してください。";
}

std::string UninstalledText(std::string_view display_name) {
  return ServiceName(display_name) + "の登録を削除しました。";
}

// The package and not-installed codes are handled first because nothing was attempted that could
// fail; they carry no system error worth showing. Whatever remains is reported as a failed removal
// of the unit file.
std::string UninstallFailedText(std::string_view display_name, const Error& error) {
  if (error.code == ErrorCode::kServiceManagedByPackage) {
    return ManagedByPackageText(
        display_name, error.file,
        "/UNINSTALL はパッケージのユニットにも、/INSTALL が書いたのではないユニット（systemctl "
        "edit --full で作ったものなど）にも手を付けません。");
  }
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

// `what` comes last, after a colon and with no closing 。, because it is free text from elsewhere,
// possibly in another language, that could not be fitted into a Japanese sentence.
std::string UnexpectedErrorText(std::string_view what) {
  return Prefixed("予期しないエラーが発生したため終了します: " + std::string(what));
}

// An encrypted key gets its own advice because fixing ownership or permissions would not make it
// readable. The openssl command writes to problem.file, the path the service reads, while its
// input is left as the words 元の鍵 for the user to fill in.
std::string IdentityUnavailableText(const Error& problem) {
  if (problem.code == ErrorCode::kIdentityEncrypted) {
    return Prefixed("制御チャネルを守る鍵を読めないため、終了します。" + DescribeError(problem) +
                    "パスフレーズを外した鍵（openssl pkey -in 元の鍵 -out " +
                    ShownName(problem.file) +
                    " で書き出したもの、所有者はサービスのユーザー、モード 0600）に置き換えてから"
                    "起動し直してください。");
  }
  // Covers the remaining causes, where the state folder is the first thing to check. DescribeError
  // supplies the specific reason in the middle, so both branches rely on it ending as a sentence.
  return Prefixed("制御チャネルを守る鍵と証明書を用意できないため、終了します。" +
                  DescribeError(problem) +
                  "状態フォルダー（/var/lib/quenlow）の所有者と権限を確かめてから起動し直して"
                  "ください。");
}

// The text promises an unchanged fingerprint for certificates this version made. A change to how
// certificates are built from the key has to keep that true or change the wording, since users
// compare fingerprints on the strength of it.
std::string CertificateRemadeText(const std::filesystem::path& certificate,
                                  std::string_view fingerprint) {
  return Prefixed("証明書 " + ShownName(certificate.string()) +
                  " がなかったため、鍵から作り直しました（指紋 " + std::string(fingerprint) +
                  "）。この版が作った証明書なら指紋は元のままです。クライアントが身元の変更を"
                  "報告するときは、この指紋と比べてから記録した身元を消してもらってください。");
}

// problem.line holds a file descriptor number here, not a line of text, and problem.subject holds
// the value of LISTEN_FDS. Zero can mark an unusable value because systemd passes descriptors from
// 3 upwards.
std::string PassedSocketsWrongText(const Error& problem) {
  std::string text = "環境変数 LISTEN_FDS（値「" + ShownName(problem.subject) + "」）";
  if (problem.line == 0) {
    text += "が systemd から渡されたソケットの数として使えないため、終了します。";
  } else {
    text += "が数えるファイル記述子のうち " + std::to_string(problem.line) +
            " 番が、渡されたソケットではないため（" +
            (problem.system_error != 0 ? SystemErrorText(problem.system_error)
                                       : std::string("ソケットではありません")) +
            "）、どれも使わずに終了します。";
  }
  return Prefixed(text +
                  "QuenlowS を起動したもの（quenlow.socket、または LISTEN_FDS と LISTEN_PID を"
                  "設定したプログラム）が、渡したソケットの数を正しく設定しているか確かめてくだ"
                  "さい。");
}

// With passed sockets the address was chosen by the socket unit, so the advice points at
// ListenStream= and neither `port` nor QUENLOW_PORT is mentioned: changing them would not move the
// socket.
std::string ListenFailedText(std::uint16_t port, int system_error, bool passed_sockets) {
  if (passed_sockets) {
    return Prefixed("systemd から渡されたソケットで制御チャネルを開けないため、終了します（" +
                    SystemErrorText(system_error) +
                    "）。quenlow.socket の ListenStream= が TCP のアドレスとポートを指している"
                    "か確認してください。");
  }
  std::string text = "ポート " + std::to_string(port) +
                     " で制御チャネルを開けないため、終了します（" + SystemErrorText(system_error) +
                     "）。";
  // The opening with the port and the system's own error text is the same for every cause; only
  // the advice appended here differs. Each branch adds one or more full sentences, and the prefix
  // is put on after the switch.
  switch (system_error) {
    case EADDRINUSE:
      text +=
          "ポートを使っているほかのプログラム（先に起動した QuenlowS や quenlow.socket）を"
          "止めるか、QUENLOW_PORT で別のポートを指定してから起動し直してください。";
      break;
    case EADDRNOTAVAIL:
      text +=
          "quenlow.conf の listen に、このマシンにあるアドレスを書いてから起動し直して"
          "ください。";
      break;
    // Ports below 1024 are privileged on Linux: binding port 80 as an ordinary user gives EACCES,
    // while 8080 needs no extra right.
    case EACCES:
      text +=
          "1024 より小さいポートには権限が要ります。QUENLOW_PORT で 1024 以上のポートを"
          "指定してください。";
      break;
    default:
      text += "原因を取り除いてから起動し直してください。";
      break;
  }
  return Prefixed(text);
}

namespace {

// Why the backend was chosen, for the start line, the status and --check-config.
std::string BackendReasonText(const RasBackendChoice& choice) {
  // Returns a fragment without a closing 。, because every caller sets it inside brackets. The path
  // is fetched up front, though a configured backend that uses no phonebook leaves it out.
  const std::string phonebook = choice.phonebook.string();
  // There is no default, so a compiler can warn when a new Reason is not handled.
  // kPhonebookMissing breaks out to the return after the switch, which also gives the function a
  // return on every path.
  switch (choice.reason) {
    case RasBackendChoice::Reason::kPhonebookNamed:
      // `overridden` is set when quenlow.conf named a backend that the environment variable beat.
      // Saying so explains why an edit of the file seems to have no effect; with nothing
      // overridden the addition is an empty string.
      return "QUENLOW_PHONEBOOK が指す電話帳 " + phonebook +
             (choice.overridden
                  ? "、quenlow.conf の backend = " + std::string(*choice.overridden) + " より優先"
                  : std::string());
    // With the name simulated and a phonebook at /x this gives "quenlow.conf の backend =
    // simulated、電話帳 /x"; a backend without a phonebook stops after its name.
    case RasBackendChoice::Reason::kConfigured:
      return "quenlow.conf の backend = " + std::string(choice.name) +
             (choice.uses_phonebook ? "、電話帳 " + phonebook : std::string());
    case RasBackendChoice::Reason::kPhonebookFound:
      return "電話帳 " + phonebook + " があるため自動で選択";
    case RasBackendChoice::Reason::kPhonebookMissing:
      break;
  }
  return "電話帳 " + phonebook + " がないため自動で選択";
}

}  // namespace

std::string ConfigurationFineText(const std::filesystem::path& config_path,
                                  const RasBackendChoice& choice) {
  // Passing an error_code selects the overload of exists that reports trouble through it instead
  // of throwing. The value itself is not looked at.
  std::error_code error;
  std::string text =
      std::filesystem::exists(config_path, error)
          ? "設定ファイル " + config_path.string() + " に問題はありません。"
          : "設定ファイル " + config_path.string() + " はないため、既定の設定で動作します。";
  return text + "バックエンド " + std::string(choice.name) + " を使います（" +
         BackendReasonText(choice) + "）。";
}

std::string BackendNeedsRestartText(std::string_view running, std::string_view chosen) {
  return "動作中のサービスはバックエンド " + std::string(running) +
         " のままです。読み直しではバックエンドは切り替わらないため、" + std::string(chosen) +
         " にするにはサービスを起動し直してください（systemctl restart quenlow）。";
}

std::string RunningBackendUnrecordedText(const Error& error) {
  return Prefixed("動作中のバックエンドを " + error.file + " に記録できません（" +
                  SystemErrorText(error.system_error) +
                  "）。quenlow-admin status は動作中のバックエンドを示せません。状態フォルダーの"
                  "所有者とディスクの空きを確認してください。");
}

std::string MachineHiveProblemText(const Error& error) { return DescribeError(error); }

// Keep this to a single line: systemd's notification protocol separates its fields by line breaks,
// so one inside the text would cut the status short.
std::string ReadyStatusText(const RasBackendChoice& choice, std::uint16_t port,
                            bool passed_sockets) {
  std::string text = passed_sockets ? "systemd から渡されたソケット（ポート " +
                                          std::to_string(port) + "）で待ち受けています"
                                    : "ポート " + std::to_string(port) + " で待ち受けています";
  return text + "（バックエンド " + std::string(choice.name) + ": " + BackendReasonText(choice) +
         "）";
}

namespace {

// "open、approved": names listed the Japanese way.
std::string ListedText(const std::vector<std::string_view>& names) {
  // The separator goes in only once something has been written, so an empty list gives an empty
  // string and one name stands alone.
  std::string text;
  for (const std::string_view name : names) {
    if (!text.empty()) text += "、";
    text += name;
  }
  return text;
}

}  // namespace

// Most sentences are built as place, problem, `what_happens`, the expected form, then `fix`. The
// caller's situation decides the consequence and the remedy, and the error code decides the rest,
// so the two switches stay independent.
std::string ConfigProblemText(const Error& error, ConfigUse use) {
  std::string what_happens;
  std::string fix;
  // Each ConfigUse has to set both strings. A new value without a case would leave them empty, and
  // the sentences below would lose their consequence and their ending.
  switch (use) {
    case ConfigUse::kStart:
      what_happens = "サービスを開始しませんでした。";
      // Starts with the verb 直して, so the text before it has to end in a phrase that leads into it,
      // such as どれかに or 値を. "1 行だけに" plus this reads "1 行だけに直してから起動し直してください。". The other two
      // remedies begin the same way.
      fix = "直してから起動し直してください。";
      break;
    case ConfigUse::kReload:
      what_happens = "前の設定のまま動作を続けます。";
      fix = "直してから、もう一度読み直させてください（systemctl reload quenlow）。";
      break;
    case ConfigUse::kCheck:
      what_happens = "この設定ではサービスは起動せず、動作中のサービスも読み直しません。";
      fix = "直してから、もう一度確かめてください（QuenlowS --check-config）。";
      break;
  }
  // Built before the code is known. Problems with the file as a whole, such as its type or size,
  // do not belong to a line and leave this out.
  const std::string where =
      "設定ファイル " + error.file + " の " + std::to_string(error.line) + " 行目";
  const std::string subject = ShownName(error.subject);
  switch (error.code) {
    case ErrorCode::kConfigLineNotUnderstood:
      return Prefixed(where + "を読み取れないため、" + what_happens +
                      "「名前 = 値」、# で始まるコメント、空行のいずれかに" + fix);
    case ErrorCode::kConfigUnknownName:
      return Prefixed(where + "の設定名「" + subject + "」は知らない名前のため、" + what_happens +
                      ListedText(ServerConfigSettingNames()) + " のどれかに" + fix);
    case ErrorCode::kConfigBadAddress:
      return Prefixed(where + "の「" + subject + "」はアドレスとして読めないため、" + what_happens +
                      "listen には 192.168.1.1 や fd00::1 のようなアドレスを、allow にはそれに"
                      "加えて 192.168.0.0/16 のような範囲か lan か any を書くように" +
                      fix);
    // The limit comes from the pipe's own constant, so the range shown follows when the constant
    // changes.
    case ErrorCode::kConfigBadNumber:
      return Prefixed(where + "の " + subject + " の値が 1～" +
                      std::to_string(pipe::kMaxWaitingClients) + " の数ではないため、" +
                      what_happens + "値を" + fix);
    // The choices are looked up with the raw error.subject, because that is the setting's name as
    // a key. `subject` has been through ShownName and is for display only.
    case ErrorCode::kConfigBadChoice:
      return Prefixed(where + "の " + subject + " の値が " +
                      ListedText(ServerConfigChoices(error.subject)) + " のどれでもないため、" +
                      what_happens + "どれかに" + fix);
    case ErrorCode::kConfigNameRepeated:
      return Prefixed(where + "の " + subject + " は前の行で既に設定されているため、" +
                      what_happens + "1 行だけに" + fix);
    // From here on the advice is about the file and not about a line in it, so `fix` is replaced
    // by a sentence of its own.
    case ErrorCode::kFileNotRegular:
      return Prefixed("設定ファイル " + error.file + " は通常のファイルではないため、" +
                      what_happens + "そのパスに設定ファイルを置くか、取り除いてください。");
    // Whole-number division: a limit of 65536 bytes would be shown as 64 KiB, and one that is not
    // a multiple of 1024 would be rounded down.
    case ErrorCode::kFileTooLarge:
      return Prefixed("設定ファイル " + error.file + " は " +
                      std::to_string(kMaxServerConfigBytes / 1024) +
                      " KiB を超えていて大きすぎるため、" + what_happens +
                      "正しい設定ファイルか確かめてください。");
    default:
      return Prefixed("設定ファイル " + error.file + " を読めないため（" +
                      SystemErrorText(error.system_error) + "）、" + what_happens +
                      "ファイルのアクセス権を確認してください。");
  }
}

// The range given is 1 to 65535, with 0 explained apart: it is accepted but asks for a free port
// instead of naming one.
std::string InvalidPortText(const Error& error) {
  return Prefixed(DescribeError(error) +
                  "1～65535 の数にするか（0 なら空いているポートを使います）、設定を外してから"
                  "起動し直してください。");
}

// BackendReasonText fills an earlier pair of the same full-width brackets, so a script looking for
// the port has to match the last pair, for example "（ポート 5000）。".
std::string BackendText(const RasBackendChoice& choice, std::uint16_t port) {
  // "（ポート N）" ends the line: scripts and tests take the port from it.
  return Prefixed("バックエンド " + std::string(choice.name) + "（" + BackendReasonText(choice) +
                  "）で動作します（ポート " + std::to_string(port) + "）。");
}

std::string PhonebookRefusedText(const Error& error) {
  // error.subject tells who asked for the phonebook: the backend setting's name means
  // quenlow.conf, and anything else is taken as QUENLOW_PHONEBOOK. The same flag picks the advice
  // below, so the user is sent to the place where the path was really given.
  const bool configured = error.subject == kBackendSetting;
  const std::string named = configured
                                ? "quenlow.conf の backend = simulated が使う電話帳 " + error.file
                                : "QUENLOW_PHONEBOOK が指す電話帳 " + error.file;
  if (error.code == ErrorCode::kFileNotRegular) {
    return Prefixed(named +
                    " は通常のファイルではないため、開始しませんでした。そこに電話帳ファイルを"
                    "置くか、" +
                    (configured ? std::string("backend を別のバックエンドにしてください。")
                                : std::string("電話帳ファイルのパスを指定してください。")));
  }
  // Tested by system error and not by code, since a missing file calls for another path or
  // backend, while the last return advises checking access rights.
  if (error.system_error == ENOENT) {
    return Prefixed(named + " が見つからないため、開始しませんでした。" +
                    (configured ? std::string("電話帳を置くか、quenlow.conf の backend を auto か"
                                              "別のバックエンドにしてください。")
                                : std::string("電話帳ファイルの場所を確認するか、電話帳を使わない"
                                              "ときは QUENLOW_PHONEBOOK を設定せずに起動して"
                                              "ください。")));
  }
  return Prefixed(named + " を読めないため、開始しませんでした（" +
                  SystemErrorText(error.system_error) +
                  "）。ファイルのアクセス権を確認してください。");
}

// Messages may name the file, the line, a key or a repeated entry name, but not a value. Keep it
// so when adding a case, because a value can be a password.
std::string PhonebookProblemText(const Error& error) {
  const std::string where = PhonebookLine(error);
  // For most codes the subject is a key. For a repeated entry name it is that name, which is why
  // that case reads error.subject directly.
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
    // 4294967295 is 2^32 - 1, the largest value a 32-bit unsigned number holds, which is also the
    // type PhonebookValueLimit returns.
    case ErrorCode::kPhonebookNumberTooLarge:
      return Prefixed(where + "の " + key + " の値が大きすぎます。4294967295 以下にしてください。");
    case ErrorCode::kPhonebookNumberZero:
      return Prefixed(where + "の " + key + " に 0 は使えません。1 以上にしてください。");
    case ErrorCode::kPhonebookNotZeroOrOne:
      return Prefixed(where + "の " + key + " の値は 0 か 1 にしてください。");
    case ErrorCode::kPhonebookValueAboveLimit: {
      // The limit depends on the key and may be absent. The message then only asks for a smaller
      // value instead of dereferencing an empty optional.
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
    // Whole-number division again, this time to MiB: a limit that is not a whole number of MiB
    // would be shown rounded down.
    case ErrorCode::kFileTooLarge:
      return Prefixed("電話帳 " + error.file + " は " +
                      std::to_string(ras::kMaxPhonebookBytes / (std::size_t{1024} * 1024)) +
                      " MiB を超えていて電話帳としては大きすぎるため、読みませんでした。正しい"
                      "電話帳ファイルか確かめてください。");
    default:
      // The file is there but could not be read (kFileOpen, kFileRead).
      if (error.system_error == EMFILE || error.system_error == ENFILE) {
        // Running out of descriptors says nothing about the phonebook or its access rights, and it
        // can pass once others are closed. The advice therefore starts with "if it continues" and
        // names the limit.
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
  // Each case includes this sentence, so the reader learns that events are not lost but go to
  // syslog while the file cannot be used.
  constexpr std::string_view kInstead =
      "記録は代わりに syslog（systemd の下ではジャーナル）に書きます。";
  switch (error.code) {
    case ErrorCode::kFileNotRegular:
      return Prefixed(named + " は通常のファイルではないため、イベントを記録できません。" +
                      std::string(kInstead) + "通常のファイルのパスを指定してください。");
    case ErrorCode::kFileWrite:
      return Prefixed(named + " に書き込めないため、イベントを記録できません（" +
                      SystemErrorText(error.system_error) + "）。" + std::string(kInstead) +
                      "ディスクの空きとアクセス権を確認してください。");
    // Any other code is worded as a failure to open the file. The hint at /var/log/quenlow is for
    // running under systemd, where the place of the file matters as well as its access rights.
    default:
      return Prefixed(named + " を開けないため、イベントを記録できません（" +
                      SystemErrorText(error.system_error) + "）。" + std::string(kInstead) +
                      "ファイルとフォルダーのアクセス権を確かめ、systemd の下では "
                      "/var/log/quenlow の下のファイルを指定してください。");
  }
}

// Does not check that the queue was really shortened: call it only when waiting_clients is below
// pipe::kMaxWaitingClients, or the two numbers in the sentence contradict it.
std::string ShortQueueText(const DescriptorBudget& descriptors) {
  return Prefixed("開けるファイル記述子の上限が " + std::to_string(descriptors.limit) +
                  " と少ないため、順番待ちのクライアントを " +
                  std::to_string(descriptors.waiting_clients) + " 人までにします（通常は " +
                  std::to_string(pipe::kMaxWaitingClients) +
                  " 人）。増やすには、サービスの上限（systemd の LimitNOFILE、ulimit -n）を上げて"
                  "ください。");
}

// The status must be a failed one, since its error is read without asking ok() first.
std::string RegistryFailureText(const Status& status) { return DescribeError(status.error()); }

}  // namespace quenlow::service
