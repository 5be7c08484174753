/*
 * Builds the Japanese UTF-8 texts quenlowctl shows: help, version, prompt, results and failures.
 * The functions keep no state and print nothing; the caller writes the returned string. Many
 * failure texts join what went wrong, from DescribeError, with a next step chosen by AdviceFor, so
 * the same Error can lead to different advice when settings are read, a password is used or
 * something is stored. Names are quoted as passed in, control characters included; CommandOutput's
 * Line and Error replace those. Text held in CP932, such as a ConnectionTarget's, has to be
 * converted before it is passed here.
 */
#include "client/ctl/ctl_messages.h"

#include "common/error_text.h"

#ifndef QUENLOW_VERSION
#error "QUENLOW_VERSION must give the program's version"
#endif

namespace quenlow::ctl {

// The switch lists the enumerators and has no default, so a compiler that warns about unhandled
// ones points here when ErrorAdvice grows. The two functions below are built the same way.
std::string SettingsFailureText(const Error& error) {
  std::string text = "保存されている設定を使えません。" + DescribeError(error);
  switch (AdviceFor(error)) {
    case ErrorAdvice::kFixOrMoveFile:
      // This promises that the file was left unchanged, so code reporting such an error must not
      // have written to it.
      text +=
          "このファイルは変更していません。ファイルを直すか別の名前に変えてから、もう一度"
          "実行してください（別の名前に変えると設定は最初からになります）。";
      break;
    case ErrorAdvice::kCheckPermissionsAndSpace:
      text += "ファイルとフォルダーの権限を確かめてから、もう一度実行してください。";
      break;
    case ErrorAdvice::kWaitAndRetry:
      text += "しばらく待ってから、もう一度実行してください。";
      break;
    case ErrorAdvice::kSetHome:
      text += "環境変数 HOME か XDG_CONFIG_HOME を設定してから、もう一度実行してください。";
      break;
    case ErrorAdvice::kEnterPasswordAgain:
      text +=
          "パスワードを --password-stdin で渡すか、QuenlowC の「エントリーの設定」でパスワードを"
          "保存し直してください。";
      break;
    case ErrorAdvice::kUseAnotherName:
    case ErrorAdvice::kNone:
      // With --server and an entry operand, ResolveConnectionTarget reads neither the stored
      // server name nor the default entry, so this way out does not depend on those two settings.
      text += "--server とエントリー名を指定して実行することもできます。";
      break;
  }
  return text;
}

// For a dial stopped by the stored password. Each branch offers --password-stdin, because
// ResolveConnectionTarget then takes the password from standard input and does not open the stored
// one; the advice only decides which repair is named beside it.
std::string StoredPasswordFailureText(const Error& error) {
  std::string text = "エントリーに保存されているパスワードを使えないため、ダイヤルしていません。" +
                     DescribeError(error);
  switch (AdviceFor(error)) {
    case ErrorAdvice::kEnterPasswordAgain:
      text +=
          "パスワードを --password-stdin で渡すか、QuenlowC の「エントリーの設定」でパスワードを"
          "保存し直してください。";
      break;
    case ErrorAdvice::kFixOrMoveFile:
      text +=
          "このファイルは変更していません。パスワードを --password-stdin で渡すか、ファイルを"
          "直すか別の名前に変えてから QuenlowC でパスワードを保存し直してください。";
      break;
    case ErrorAdvice::kCheckPermissionsAndSpace:
      text +=
          "ファイルとフォルダーの権限を確かめるか、パスワードを --password-stdin で渡して"
          "ください。";
      break;
    // These have no repair of their own in this text, so passing the password is the whole advice.
    case ErrorAdvice::kWaitAndRetry:
    case ErrorAdvice::kSetHome:
    case ErrorAdvice::kUseAnotherName:
    case ErrorAdvice::kNone:
      text += "パスワードを --password-stdin で渡してください。";
      break;
  }
  return text;
}

// Follows a failed write, so unlike SettingsFailureText the permissions advice also mentions free
// space, and kUseAnotherName points at the entry name that could not be stored.
std::string StoreFailureText(const Error& error) {
  std::string text = "設定を保存できませんでした。" + DescribeError(error);
  switch (AdviceFor(error)) {
    case ErrorAdvice::kFixOrMoveFile:
      text +=
          "このファイルは変更していません。ファイルを直すか別の名前に変えてから、もう一度"
          "実行してください（別の名前に変えると、保存してある設定は最初からになります）。";
      break;
    case ErrorAdvice::kCheckPermissionsAndSpace:
      text += "ファイルとフォルダーの権限や空き容量を確かめてから、もう一度実行してください。";
      break;
    case ErrorAdvice::kWaitAndRetry:
      text += "しばらく待ってから、もう一度実行してください。";
      break;
    case ErrorAdvice::kSetHome:
      text += "環境変数 HOME か XDG_CONFIG_HOME を設定してから、もう一度実行してください。";
      break;
    case ErrorAdvice::kUseAnotherName:
      text += "このエントリー名では保存できません。エントリー名を確かめてください。";
      break;
    case ErrorAdvice::kEnterPasswordAgain:
    case ErrorAdvice::kNone:
      text += "もう一度実行してください。";
      break;
  }
  return text;
}

// For a store given a user name alone: the password already stored would have to be kept, and it
// cannot be read. Giving a new password as well removes that need.
std::string KeptPasswordUnreadableText(const Error& error) {
  return "保存されているパスワードを読めないため、ユーザー名だけを保存することはできません。" +
         DescribeError(error) + "パスワードも --password-stdin で渡して保存し直してください。";
}

// Describes a password that exists but cannot be read; StoredPasswordLine has the short form for
// the same state.
std::string StoredPasswordUnreadableNote(const Error& error) {
  return "パスワードは保存されていますが、読み取れません。" + DescribeError(error) +
         "ダイヤルするにはパスワードを入力するか、保存し直してください。";
}

// The raw string holds its own line breaks, the last one included, so it has to be written as it
// stands: CommandOutput::Line would replace each break with U+FFFD. Several figures are copies
// that must change together with the code: 86400 is kMaxTimeout, the 15, 600 and 60 seconds
// describe DefaultTimeout, and 4932 appears again in PortFailureText. The commands listed have to
// match Subcommand and kSubcommandChoice.
std::string HelpText() {
  return R"(使い方: quenlowctl [オプション] コマンド [エントリー名]

Quenlow サーバー (QuenlowS) のダイヤルアップ接続をコマンドラインから操作します。

コマンド:
  probe                サーバーサービスが応答するか確かめます
  entries              サーバーの電話帳エントリーを 1 行に 1 つ表示します
                       （共有設定されているエントリーの行頭に「* 」、ほかは「  」）
  status [エントリー名]  エントリーの接続状態を表示します
  dial [エントリー名]    エントリーにダイヤルし、経過を届くたびに 1 行ずつ表示します
  hangup               接続を切断します
  fingerprint          このクライアントの指紋（管理者が承認に使います）を表示します
  forget-server        記録したサーバーの身元（指紋）を消します（-s で指定したサーバー、
                       省略時は保存したサーバー名）
  stored [エントリー名]  エントリーに保存されたユーザー名と、パスワードが保存されているか
                       どうかを表示します（パスワードそのものは表示しません）
  store [エントリー名]   エントリーのユーザー名とパスワードを保存します（QuenlowC と同じ
                       設定に保存します。--user と --password-stdin の一方または両方）

オプション:
  -s, --server 名前     サーバーのホスト名か IP アドレス（大文字にして使います）
                       省略時は QuenlowC で保存したサーバー名
  -u, --user 名前       ダイヤルに使う、または保存するユーザー名（dial と store）
                       dial での省略時はエントリーに保存されたユーザー名
      --password-stdin  パスワードを標準入力の 1 行目（1024 バイトまで）から読みます
                       （dial と store）。標準入力が端末なら、表示せずに入力を受け付けます
                       dial での省略時はエントリーに保存されたパスワード
      --timeout 秒数    サーバーとのやり取り全体の制限時間（1～86400）
                       省略時は probe 15 秒、dial 600 秒、ほかは 60 秒
      --tls            このコンピューター上のサーバーとも TLS で通信します
                       （ほかのコンピューターのサーバーとは常に TLS です）
      --accept-new     初めて接続するサーバーの指紋を確認済みとして記録します
                       （記録と違う指紋のサーバーには、付けても接続しません）
      --json           結果を JSON で 1 行に 1 オブジェクト出力します
  -h, --help           この説明を表示して終了します
      --version        バージョンを表示して終了します

エントリー名の省略時は QuenlowC で選んだ既定のエントリーを使います。
パスワードはコマンドラインでは受け付けません（-p, --password は使い方の誤りになります）。

終了ステータス:
  0  成功（status と dial では、接続していること）
     stored は、設定を読めれば保存の有無にかかわらず 0
  1  操作の失敗、制限時間切れ、または接続していない（失敗の場合は標準エラーに理由を表示
     します）
  2  使い方の誤り（QUENLOW_PORT がポート番号でない場合を含みます）

環境変数:
  QUENLOW_PORT         サーバーの TCP ポート（1～65535、既定 4932）
)";
}

// QUENLOW_VERSION has to be a string literal, since the compiler joins it to its neighbours; the
// #error above only tests that it is defined. Like the help, this text brings its own line break.
std::string VersionText() { return "quenlowctl (Quenlow) " QUENLOW_VERSION "\n"; }

std::string UsageHintText() { return "「quenlowctl --help」で使い方を表示します。"; }

// For a server with no recorded fingerprint. The text states that no request was sent, so the
// identity has to be checked before the first request goes out.
std::string ServerIdentityUnknownText(std::string_view server_utf8, std::string_view fingerprint) {
  return "サーバー「" + std::string(server_utf8) +
         "」の身元はまだ確認されていません。サーバー"
         "の指紋は " +
         std::string(fingerprint) +
         " です。要求は何も送っていません。管理者がサーバーで quenlow-admin fingerprint を実行"
         "して表示する指紋と同じか確かめ、同じときは --accept-new を付けてもう一度実行して"
         "ください（指紋が記録され、次からは確認されます）。";
}

// Adding --accept-new is not enough here: as the help says, a server whose fingerprint differs
// from the record is refused even with it. Hence the order of the advice: confirm the fingerprint,
// run forget-server, then connect with --accept-new.
std::string ServerIdentityChangedText(std::string_view server_utf8, std::string_view fingerprint) {
  return "サーバー「" + std::string(server_utf8) +
         "」の身元が、記録してある指紋と違います（いま"
         "の指紋 " +
         std::string(fingerprint) +
         "）。要求は何も送っていません。サーバーの鍵が作り直されたのでなければ、別のコンピュー"
         "ターがサーバーになりすましている恐れがあります。管理者に quenlow-admin fingerprint で"
         "指紋を確かめてもらい、正しいときは quenlowctl forget-server で記録した身元を消してから"
         "--accept-new を付けて接続し直してください。";
}

// With the record gone the server counts as unknown again, so the next connection needs
// --accept-new and the same comparison of fingerprints as the first.
std::string ServerIdentityForgottenText(std::string_view server_utf8) {
  return "サーバー「" + std::string(server_utf8) +
         "」の記録した身元を消しました。次に接続するときは、管理者が quenlow-admin fingerprint "
         "で表示する指紋と同じか確かめてから --accept-new を付けてください。";
}

std::string PinnedIdentitiesFailureText(const Error& error) {
  return "記録したサーバーの身元を消せませんでした。" + DescribeError(error) +
         "設定ファイル（~/.config/quenlow/user.reg）の権限を確かめてから、もう一度実行して"
         "ください。";
}

// The fault lies in this computer's settings, not in the server, and the text says so to keep it
// apart from ServerIdentityChangedText. The common part is built once and each branch returns it
// with its own ending.
std::string PinnedIdentitiesUnusableText(std::string_view server_utf8, const Error& error) {
  std::string text = "サーバー「" + std::string(server_utf8) +
                     "」の身元を記録と比べられないため、要求は何も送っていません（サーバーでは"
                     "なく、このコンピューターの設定ファイルの問題です）。" +
                     DescribeError(error);
  switch (AdviceFor(error)) {
    case ErrorAdvice::kFixOrMoveFile:
      return text +
             "このファイルは変更していません。ファイルを直すか別の名前に変えてから（別の名前に"
             "変えると記録した身元と設定は最初からになります）、もう一度実行してください。";
    case ErrorAdvice::kWaitAndRetry:
      return text + "しばらく待ってから、もう一度実行してください。";
    case ErrorAdvice::kSetHome:
      return text + "環境変数 HOME か XDG_CONFIG_HOME を設定してから、もう一度実行してください。";
    // Also takes kEnterPasswordAgain, kUseAnotherName and kNone; an advice added later gets the
    // permissions text too unless it has a case of its own.
    default:
      return text +
             "ファイルとフォルダーの権限や空き容量を確かめてから、もう一度実行してください。";
  }
}

// The fingerprint is the client's own, the one the fingerprint command prints, because the
// administrator needs it to approve this client.
std::string ClientNotApprovedText(std::string_view server_utf8, std::string_view own_fingerprint) {
  return "サーバー「" + std::string(server_utf8) +
         "」は管理者が承認したクライアントだけを受け付けていて、このクライアントはまだ承認され"
         "ていません。このクライアントの指紋 " +
         std::string(own_fingerprint) +
         " を管理者に伝え、quenlow-admin clients approve で承認してもらってください。";
}

std::string ClientIdentityFailureText(const Error& error) {
  std::string text = "このクライアントの鍵を用意できませんでした。" + DescribeError(error);
  // The key is kept in the data folder, so this names XDG_DATA_HOME where the settings texts name
  // XDG_CONFIG_HOME.
  if (AdviceFor(error) == ErrorAdvice::kSetHome) {
    return text + "環境変数 HOME か XDG_DATA_HOME を設定してから、もう一度実行してください。";
  }
  // The two ways out differ in effect: taking off the passphrase keeps the same key, while moving
  // the key and certificate files aside leads to a new key, which the administrator has to approve
  // again.
  if (error.code == ErrorCode::kIdentityEncrypted) {
    return text +
           "パスフレーズを外した鍵（openssl pkey で書き出したもの、モード 0600）に置き換え"
           "るか、鍵ファイルと証明書ファイル（client-cert.pem）を別の名前に変えて新しい鍵を"
           "作らせてから、もう一度実行してください（新しい鍵は管理者が承認し直します）。";
  }
  return text +
         "鍵のフォルダー（~/.local/share/quenlow）の権限を確かめてから、もう一度実行して"
         "ください。";
}

std::string CommunicationFailureText(std::string_view server_utf8, std::string_view error_utf8) {
  return "サーバー「" + std::string(server_utf8) + "」と通信できません（" +
         std::string(error_utf8) +
         "）。サーバーサービスが起動しているかサーバー名を確認してください。";
}

// The limit covers the whole exchange, so the text gives the seconds allowed for the command: a
// limit of 60 prints as 60.
std::string TimeoutText(std::string_view server_utf8, std::chrono::seconds seconds,
                        std::string_view error_utf8) {
  return "サーバー「" + std::string(server_utf8) + "」とのやり取りが制限時間の " +
         std::to_string(seconds.count()) + " 秒以内に終わりませんでした（" +
         std::string(error_utf8) +
         "）。サーバーの状態を確かめるか、--timeout で制限時間を長くして、もう一度実行して"
         "ください。";
}

// Unlike TimeoutText this does not suggest simply running the command again: the dial may still be
// going on at the server, so the status has to be looked at first.
std::string DialTimeoutText(std::string_view server_utf8, std::chrono::seconds seconds,
                            std::string_view error_utf8) {
  return "サーバー「" + std::string(server_utf8) + "」からダイヤルの結果が制限時間の " +
         std::to_string(seconds.count()) + " 秒以内に届きませんでした（" + std::string(error_utf8) +
         "）。ダイヤルはサーバーで続いているかもしれません。「quenlowctl status」で状態を"
         "確かめてください（--timeout で制限時間を長くできます）。";
}

// A lost connection is told with error_utf8; for any other error the description of `why` is used
// and error_utf8 is left out. In both cases the outcome of the dial is unknown, so both texts end
// by sending the reader to status.
std::string DialBrokenOffText(std::string_view server_utf8, const Error& why,
                              std::string_view error_utf8) {
  const std::string check_status = "接続できたかどうかは「quenlowctl status」で確かめてください。";
  if (why.code == ErrorCode::kDialConnectionLost) {
    return "ダイヤルの途中でサーバー「" + std::string(server_utf8) + "」との通信が切れました（" +
           std::string(error_utf8) + "）。" + check_status;
  }
  return DescribeError(why) + "サーバー「" + std::string(server_utf8) +
         "」で QuenlowS が正しく動いているか確かめてください。" + check_status;
}

// CheckEntryFits passes RequestRoom's names_bytes and names_room. The sizes are in CP932, not in
// the UTF-8 shown: ten common kanji take 20 bytes there and 30 in UTF-8.
std::string EntryNameTooLongForRequestText(std::string_view entry_utf8, std::size_t entry_bytes,
                                           std::size_t room) {
  return "エントリー名「" + std::string(entry_utf8) + "」はシフト JIS で " +
         std::to_string(entry_bytes) + " バイトあり、サーバーへの要求に入る " +
         std::to_string(room) +
         " バイトを超えるため、このエントリーの状態を問い合わせることもダイヤルすることもできま"
         "せん。サーバーの電話帳（NetworkManager では接続プロファイル）で名前を短くしてもらって"
         "ください。";
}

// The room is shared by the three fields, so it can run out although each is within its own 255
// bytes. The text gives sizes only and quotes none of them, as one is the password.
std::string DialRequestTooLongText(std::size_t names_bytes, std::size_t room) {
  return "エントリー名、ユーザー名、パスワードを合わせるとシフト JIS で " +
         std::to_string(names_bytes) + " バイトになり、ダイヤルの要求に入る " +
         std::to_string(room) +
         " バイトを超えるため、ダイヤルしませんでした。ユーザー名かパスワードを短くするか、"
         "エントリー名の短いエントリーを使ってください。";
}

// `typed_utf8` is absent for a secret, and `named` is then the field's word alone. For the word
// ユーザー名 and the typed text abc it is ユーザー名「abc」.
std::string FieldProblemText(FieldProblem problem, std::string_view what,
                             std::optional<std::string_view> typed_utf8) {
  const std::string named =
      typed_utf8 ? std::string(what) + "「" + std::string(*typed_utf8) + "」" : std::string(what);
  switch (problem) {
    case FieldProblem::kTab:
      return named + "にはタブ文字を使えません。";
    case FieldProblem::kNul:
      return named + "には NUL 文字を使えません。";
    case FieldProblem::kNotCp932:
      // The second sentence uses the bare word, because it asks for a correct value and not for
      // the one just quoted.
      return named +
             "にはサーバーに送れない文字（シフト JIS で表せない文字）が含まれています。"
             "正しい" +
             std::string(what) + "を UTF-8 で指定してください。";
    // Leaves the switch for the return below, which uses `what` and not `named`, so an overlong
    // text is not repeated in the message.
    case FieldProblem::kTooLong:
      break;
  }
  return std::string(what) + "が長すぎます（シフト JIS で 255 バイトまでです）。";
}

std::string MissingServerText() {
  return "サーバー名が決まっていません。--server (-s) でサーバーのホスト名か IP アドレスを指定"
         "してください（QuenlowC でサーバーを設定してあれば、その名前を使います）。";
}

// The subcommand goes into a sample command, so after a dial without an entry the reader sees
// "quenlowctl dial" followed by the place for the name.
std::string MissingEntryText(std::string_view subcommand_name) {
  return "エントリー名が決まっていません。「quenlowctl " + std::string(subcommand_name) +
         " エントリー名」のように指定してください（QuenlowC で既定のエントリーを選んであれば、"
         "それを使います）。エントリーの一覧は「quenlowctl entries」で表示できます。";
}

namespace {
// Cut so that it fits both users: NoSubcommandText puts it in brackets, and UnknownSubcommandText
// continues the sentence after it. A new Subcommand has to be added here by hand.
constexpr std::string_view kSubcommandChoice =
    "probe, entries, status, dial, hangup, fingerprint, forget-server, stored, store のどれか";
}  // namespace

// Takes no argument, so the message cannot repeat the password that was typed.
std::string PasswordOnCommandLineText() {
  return "パスワードはコマンドラインでは受け付けません（他のユーザーがプロセス一覧で読めるため"
         "です）。--password-stdin を付けて標準入力の 1 行目で渡すか、QuenlowC で保存したパスワード"
         "を使ってください。";
}

std::string UnknownOptionText(std::string_view option) {
  return "不明なオプション「" + std::string(option) + "」です。";
}

// Adds the dashes itself, so `long_name` comes bare, as in "json". OptionNeedsValueText and
// CredentialsOptionMisplacedText print the option as passed, so there the dashes belong to the
// argument.
std::string OptionTakesNoValueText(std::string_view long_name) {
  return "オプション --" + std::string(long_name) + " は値を取りません。";
}

std::string OptionNeedsValueText(std::string_view option) {
  return "オプション " + std::string(option) + " には値が必要です。";
}

// With kMaxTimeout as the limit the range reads 1 to 86400. The value is quoted as typed, since it
// need not be a number at all.
std::string TimeoutOutOfRangeText(long long max_seconds, std::string_view typed) {
  return "--timeout には 1 から " + std::to_string(max_seconds) +
         " までの秒数（整数）を指定してください（「" + std::string(typed) + "」）。";
}

std::string NoSubcommandText() {
  return "コマンドを指定してください（" + std::string(kSubcommandChoice) + "）。";
}

std::string UnknownSubcommandText(std::string_view typed) {
  return "不明なコマンド「" + std::string(typed) + "」です。" + std::string(kSubcommandChoice) +
         "を指定してください。";
}

// An entry name with a space, left unquoted, reaches the program as two operands, hence the hint
// about quotes.
std::string OneEntryNameOnlyText(std::string_view subcommand_name) {
  return std::string(subcommand_name) +
         " に指定できるエントリー名は 1 つです（空白を含む名前は引用符で囲んでください）。";
}

std::string NoOperandTakenText(std::string_view subcommand_name, std::string_view extra) {
  return std::string(subcommand_name) + " は引数を取りません（余分な引数「" + std::string(extra) +
         "」）。";
}

std::string EmptyEntryNameText() { return "エントリー名が空です。"; }

std::string EmptyServerNameText() {
  return "サーバー名が空です。--server にはサーバーのホスト名か IP アドレスを指定してください。";
}

std::string FingerprintTakesNoServerText() {
  return "fingerprint はこのクライアント自身の指紋を表示するだけで、サーバーには接続しません"
         "（--server, --tls, --accept-new は使えません）。";
}

std::string ForgetServerTakesNoTlsText() {
  return "forget-server は記録したサーバーの身元を消すだけで、サーバーには接続しません"
         "（--tls, --accept-new は使えません）。";
}

std::string CredentialsOptionMisplacedText(std::string_view option) {
  return std::string(option) + " は dial と store でだけ使えます。";
}

// Worded for commands that work only on this user's settings, which the header says of stored and
// store; fingerprint and forget-server have texts of their own above.
std::string LocalCommandTakesNoServerText(std::string_view subcommand_name) {
  return std::string(subcommand_name) +
         " はこのユーザーの設定だけを扱うため、--server は使えません。";
}

std::string LocalCommandTakesNoTimeoutText(std::string_view subcommand_name) {
  return std::string(subcommand_name) + " はサーバーと通信しないため、--timeout は使えません。";
}

std::string LocalCommandTakesNoTlsText(std::string_view subcommand_name) {
  return std::string(subcommand_name) +
         " はサーバーと通信しないため、--tls と --accept-new は使えません。";
}

std::string StoreNeedsSomethingText() {
  return "store には保存するものを指定してください（--user ユーザー名、--password-stdin、"
         "または両方）。";
}

// The doubled backslash comes out as one, so the reader sees printf '%s\n' and can use the example
// in a shell.
std::string PasswordInputEmptyText() {
  return "--password-stdin を指定しましたが、標準入力が空です。パスワードを 1 行で標準"
         "入力に渡してください（例: printf '%s\\n' \"$PASSWORD\" | quenlowctl dial "
         "--password-stdin）。";
}

std::string PasswordInputUnreadableText(std::string_view error_text) {
  return "標準入力からパスワードを読めません（" + std::string(error_text) +
         "）。パスワードを 1 行で標準入力に渡してください。";
}

std::string ServiceAnsweredText(std::string_view server_utf8) {
  return "サーバー「" + std::string(server_utf8) + "」のサービスが応答しました。";
}

std::string EntryListFailedText(std::string_view server_utf8) {
  return "サーバー「" + std::string(server_utf8) +
         "」で電話帳のエントリーを一覧にできませんでした。サーバーの電話帳（エントリーは 20 個"
         "まで）を確かめてください。";
}

// Names no single cause but points back to the progress lines, which have been shown by then.
std::string DialNotConnectedText(std::string_view entry_utf8) {
  return "エントリー「" + std::string(entry_utf8) +
         "」に接続できませんでした。表示した経過を確かめてください（ユーザー名とパスワード、"
         "回線の状態など）。";
}

std::string StoredUserNameLine(std::string_view user_utf8) {
  return "ユーザー名: " + std::string(user_utf8);
}

// `unreadable` matters only when a password is stored. The password itself is not passed in, so
// the line cannot reveal it.
std::string StoredPasswordLine(bool stored, bool unreadable) {
  if (!stored) return "パスワード: 保存されていません";
  return unreadable ? "パスワード: 保存されていますが、読み取れません"
                    : "パスワード: 保存されています";
}

// At least one flag has to be true: with both false the last branch would still say that a
// password was stored. StoreNeedsSomethingText is the refusal for a store given neither.
std::string CredentialsStoredText(std::string_view entry_utf8, bool user, bool password) {
  const std::string what = user && password ? "ユーザー名とパスワード"
                           : user           ? "ユーザー名"
                                            : "パスワード";
  return "エントリー「" + std::string(entry_utf8) + "」の" + what + "を保存しました。";
}

std::string UnexpectedErrorText(std::string_view what) {
  return "予期しないエラーで終了します: " + std::string(what);
}

// Only the text for a failure after the run adds the hint to look at the pipe or the disk space.
std::string StandardOutputFailedText(bool after_run) {
  if (!after_run) return "標準出力に書き込めませんでした。";
  return "標準出力に書き込めませんでした。出力先（パイプやディスクの空き）を確かめて"
         "ください。";
}

// The default port is spelled out here and in HelpText, so both have to change with it.
std::string PortFailureText(const Error& error) {
  return DescribeError(error) +
         "環境変数 QUENLOW_PORT にサーバーのポート番号を設定するか、外して既定の 4932 を"
         "使ってください。";
}

// Ends with a space and no line break, so that typing continues on the same line;
// CommandOutput::Line would add a break.
std::string PasswordPromptText() { return "パスワード: "; }

// The size is counted up to the line break; the help gives the limit as 1024 bytes. The line is
// not quoted, since it holds the password.
std::string PasswordLineTooLongText(std::size_t max_bytes) {
  return "--password-stdin で読んだ行が長すぎます（改行までが " + std::to_string(max_bytes) +
         " バイトを超えています）。パスワードを 1 行で標準入力に渡してください。";
}

// The server is at work for another client, so the advice is to wait, where
// CommunicationFailureText asks whether the service is running.
std::string ServiceBusyText(std::string_view server_utf8, std::string_view error_utf8) {
  return "サーバー「" + std::string(server_utf8) +
         "」は他のクライアントとのやり取り（ダイヤル）の最中です（" + std::string(error_utf8) +
         "）。しばらく待ってから、もう一度実行してください。";
}

}  // namespace quenlow::ctl
