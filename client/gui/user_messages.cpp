/*
 * Turns error facts, names and byte counts into finished box requests and notification texts;
 * nothing here shows a box or keeps state, so acting on the answer is up to the caller. Names and
 * system error texts arrive as CP932 and go through FromCp932, while fingerprints, the settings
 * path and DescribeError texts are read as UTF-8, and a mixed-up conversion would garble the
 * Japanese. General failures are worded as DescribeError's description followed by AdviceText's
 * advice, and SettingsFailureText words a few codes itself. ExceptionBox leads caught exceptions
 * into the same wording.
 */
#include "client/gui/user_messages.h"

#include "client/core/pipe_client.h"
#include "client/core/secure_channel.h"
#include "client/core/settings_store.h"
#include "client/gui/cp932_text.h"
#include "client/gui/settings_access.h"
#include "common/error_text.h"
#include "platform/registry/registry.h"

namespace quenlow::gui {
namespace {

// Ends in a blank line because both users, ServerUnreachableBox and CommErrorBox, append the
// system's error text directly behind it.
const QString kCheckServerText =
    QStringLiteral("サーバーサービスが起動しているかサーバー名を確認してください\n\n");

// An entry name as a box quotes it: a name of up to 243 characters without a space would make
// the box wider than the screen, so a long one is shortened.
QString QuotedEntryName(const std::string& entry_cp932) {
  // Counted in UTF-16 units after decoding, not in CP932 bytes: 40 full-width characters (80
  // bytes) are still shown whole, while 41 give the first 40 and an ellipsis.
  constexpr qsizetype kShownCharacters = 40;
  const QString name = FromCp932(entry_cp932);
  if (name.size() <= kShownCharacters) return QStringLiteral("「") + name + QStringLiteral("」");
  return QStringLiteral("「") + name.left(kShownCharacters) + QStringLiteral("…」");
}

// When the user can act on the advice: at once (the program goes on), or at the next start (the
// program ends after the box).
enum class AdviceMoment { kNow, kAtNextStart };

// `moment` only picks the verb in `again`, operate again or start again. kSetHome and
// kEnterPasswordAgain ignore it, since their remedy is the same at either moment. The switch has
// no default label, so a compiler that checks enum switches can report a new advice that has no
// wording here.
QString AdviceText(ErrorAdvice advice, AdviceMoment moment) {
  const bool now = moment == AdviceMoment::kNow;
  const QString again =
      now ? QStringLiteral("もう一度操作してください") : QStringLiteral("もう一度起動してください");
  switch (advice) {
    case ErrorAdvice::kFixOrMoveFile:
      // The text states that the file was not changed, so an error may lead to this advice only
      // when nothing was written to the file.
      return QStringLiteral(
                 "このファイルは変更していません。ファイルを直すか別の名前に変えてから、") +
             again + QStringLiteral("（別の名前に変えると設定は最初からになります）。");
    case ErrorAdvice::kCheckPermissionsAndSpace:
      return QStringLiteral("ファイルとフォルダーの権限や空き容量を確かめてから、") + again +
             QStringLiteral("。");
    case ErrorAdvice::kWaitAndRetry:
      return QStringLiteral("しばらく待ってから、") + again + QStringLiteral("。");
    case ErrorAdvice::kSetHome:
      return QStringLiteral(
          "環境変数 HOME か XDG_CONFIG_HOME を設定してから、もう一度起動してください。");
    case ErrorAdvice::kUseAnotherName:
      return QStringLiteral("別の名前にしてから、") + again + QStringLiteral("。");
    case ErrorAdvice::kEnterPasswordAgain:
      return QStringLiteral("「エントリーの設定」でパスワードを入力し直して保存してください。");
    case ErrorAdvice::kNone:
      // Leaves the switch for the return below it, which gives the bare request to try or start
      // again.
      break;
  }
  return again + QStringLiteral("。");
}

}  // namespace

// Only the error's text comes in, not its code, so the pins' failure is recognised by formatting
// its code and comparing the bytes. A caller that trims or extends the text loses the match, and
// the user is sent to check a server that has no fault.
MessageBoxRequest ServerUnreachableBox(const std::string& last_error_cp932) {
  // The pins' own failure is no trouble with the server: said as the settings file's.
  if (last_error_cp932 == client::FormatWin32Error(client::kErrorPinnedIdentities)) {
    // Delegates so that this failure reads the same whether it arrives as a text or as a code.
    return CommErrorBox(client::kErrorPinnedIdentities);
  }
  return {.text = kCheckServerText + FromCp932(last_error_cp932),
          .caption = {},
          .icon = MessageIcon::kWarning,
          .buttons = MessageButtons::kOk};
}

// Chooses between two explanations by the code: the pins' failure names the settings file by its
// full path and never mentions checking the server, and other codes get the advice about the
// server. ServerUnreachableBox relies on the first branch.
MessageBoxRequest CommErrorBox(int error_code) {
  if (error_code == client::kErrorPinnedIdentities) {
    // The server was never asked: the fault is this computer's settings file.
    return {
        .text = QStringLiteral("サーバーの身元を記録と比べられないため、接続しませんでした。"
                               "\n\nサーバーではなく、このコンピューターの設定ファイル（") +
                QString::fromStdString(registry::HivePath(registry::Root::kCurrentUser).string()) +
                QStringLiteral("）を読み書きできません。ファイルの権限や空き容量を確かめ、"
                               "壊れているときは直すか別の名前に変えてから（別の名前に変える"
                               "と設定は最初からになります）、もう一度起動してください。\n\n") +
                FromCp932(client::FormatWin32Error(error_code)),
        .caption = {},
        .icon = MessageIcon::kWarning,
        .buttons = MessageButtons::kOk};
  }
  // Heading, shared advice and system text, in that order. FormatWin32Error returns CP932, hence
  // the conversion before joining.
  return {.text = QStringLiteral("サーバーと通信ができません\n\n") + kCheckServerText +
                  FromCp932(client::FormatWin32Error(error_code)),
          .caption = {},
          .icon = MessageIcon::kWarning,
          .buttons = MessageButtons::kOk};
}

// The text tells the user that Yes records this fingerprint and connects, and that No does not
// connect. The caller has to do exactly that with the answer, and must record the same fingerprint
// it passed in here.
MessageBoxRequest ConfirmServerIdentityBox(const std::string& server_cp932,
                                           const std::string& fingerprint) {
  // The fingerprint stands on a line of its own, so that it can be compared with what the
  // administrator's command prints.
  return {.text = QStringLiteral("サーバー「") + FromCp932(server_cp932) +
                  QStringLiteral("」に初めて接続します。\n\nサーバーの指紋:\n") +
                  QString::fromStdString(fingerprint) +
                  QStringLiteral("\n\nサーバーの管理者が quenlow-admin fingerprint で表示する"
                                 "指紋と同じか確かめてください。同じときだけ［はい］を押すと、"
                                 "この指紋を記録して接続します。［いいえ］を押すと接続しません。"),
          .caption = {},
          .icon = MessageIcon::kWarning,
          .buttons = MessageButtons::kYesNo};
}

// Offers OK only, so a changed identity cannot be accepted from the box: the user has to remove
// the recorded one in the server settings first. The text also says that no request was sent, so
// show it only where the connection was refused before one went out.
MessageBoxRequest ServerIdentityChangedBox(const std::string& server_cp932,
                                           const std::string& fingerprint) {
  return {
      .text = QStringLiteral("サーバー「") + FromCp932(server_cp932) +
              QStringLiteral("」の身元が変わりました。要求は送っていません。\n\nいまの指紋:\n") +
              QString::fromStdString(fingerprint) +
              QStringLiteral("\n\nサーバーの鍵が作り直されたのでなければ、別のコンピューター"
                             "がサーバーになりすましている恐れがあります。管理者に quenlow-admin "
                             "fingerprint で指紋を確かめてもらい、同じときは「サーバーの設定」"
                             "の［記録した身元を消す］を押してから接続し直してください。"),
      .caption = {},
      .icon = MessageIcon::kError,
      .buttons = MessageButtons::kOk};
}

// Takes the client's own fingerprint, unlike the two boxes above, which take the server's. Both
// are plain strings, so the compiler does not notice a mix-up, and the administrator would be
// given the wrong one to approve.
MessageBoxRequest ClientNotApprovedBox(const std::string& server_cp932,
                                       const std::string& own_fingerprint) {
  return {.text = QStringLiteral("サーバー「") + FromCp932(server_cp932) +
                  QStringLiteral("」は管理者が承認したクライアントだけを受け付けています。\n\n"
                                 "このクライアントの指紋:\n") +
                  QString::fromStdString(own_fingerprint) +
                  QStringLiteral("\n\nこの指紋を管理者に伝え、quenlow-admin clients approve で"
                                 "承認してもらってから接続し直してください。"),
          .caption = {},
          .icon = MessageIcon::kWarning,
          .buttons = MessageButtons::kOk};
}

// Speaks of the removal as done, so it belongs after the record has been removed successfully;
// hence also the information icon.
MessageBoxRequest IdentityForgottenBox(const std::string& server_cp932) {
  return {.text = QStringLiteral("サーバー「") + FromCp932(server_cp932) +
                  QStringLiteral("」について記録した身元を消しました。次に接続するときに、"
                                 "指紋をもう一度確かめます。"),
          .caption = {},
          .icon = MessageIcon::kInformation,
          .buttons = MessageButtons::kOk};
}

// With null the box holds the fixed sentence alone. Otherwise a blank line, the description and
// the advice follow, the last two joined without a separator. `facts` is read only during the
// call.
MessageBoxRequest RegistryFailureBox(const Error* facts) {
  QString text = QStringLiteral("レジストリが操作できません");
  if (facts != nullptr) {
    text += QStringLiteral("\n\n") + QString::fromStdString(DescribeError(*facts)) +
            AdviceText(AdviceFor(*facts), AdviceMoment::kAtNextStart);
  }
  return {.text = text, .caption = {}, .icon = MessageIcon::kError, .buttons = MessageButtons::kOk};
}

// Words its own advice instead of using AdviceText, because the remedy is an environment variable.
// The usual port is written out in the text and does not follow a change made elsewhere.
MessageBoxRequest InvalidPortBox(const Error& facts) {
  return {.text = QString::fromStdString(DescribeError(facts)) +
                  QStringLiteral("QUENLOW_PORT をサーバーのポート番号（ふつうは 4932）にするか、"
                                 "設定を外してから、もう一度起動してください。"),
          .caption = {},
          .icon = MessageIcon::kError,
          .buttons = MessageButtons::kOk};
}

// Both sizes are CP932 bytes, as the text explains to the user: ten full-width characters count as
// 20.
MessageBoxRequest EntryNameTooLongBox(const QString& dialog_caption, std::size_t bytes,
                                      std::size_t budget) {
  // Each arg() fills the lowest-numbered marker left, so `bytes` must come before `budget`: with
  // 260 and 250 the text says 260 present and 250 allowed.
  return {.text = QStringLiteral("このエントリー名は長すぎるため、サーバーに送れません（%1 バイト"
                                 "あり、送れるのは %2 バイトまでです。全角文字は 2 バイトと数え"
                                 "ます）。\nサーバー側でエントリー名を短くするか、別のエントリー"
                                 "を選んでください。")
                      .arg(bytes)
                      .arg(budget),
          .caption = dialog_caption,
          .icon = MessageIcon::kWarning,
          .buttons = MessageButtons::kOk};
}

// `bytes` is the sum of entry name, user ID and password, but the advice names only the last two,
// which the user can shorten in the dialog.
MessageBoxRequest CredentialsTooLongBox(const QString& dialog_caption, std::size_t bytes,
                                        std::size_t budget) {
  return {.text = QStringLiteral("エントリー名、ユーザーID、パスワードが合わせて長すぎるため、"
                                 "サーバーに送れません（合わせて %1 バイトあり、送れるのは %2 "
                                 "バイトまでです。全角文字は 2 バイトと数えます）。\nユーザーID"
                                 "かパスワードを短くしてください。")
                      .arg(bytes)
                      .arg(budget),
          .caption = dialog_caption,
          .icon = MessageIcon::kWarning,
          .buttons = MessageButtons::kOk};
}

// Names the field but does not show its content, which keeps a password off the screen.
MessageBoxRequest UnsendableCharacterBox(const QString& dialog_caption, bool password) {
  const QString field = password ? QStringLiteral("パスワード") : QStringLiteral("ユーザーID");
  return {.text = field +
                  QStringLiteral("にタブ文字か NUL 文字が含まれているため、サーバーに"
                                 "送れません。\n") +
                  field + QStringLiteral("を入力し直してください。"),
          .caption = dialog_caption,
          .icon = MessageIcon::kWarning,
          .buttons = MessageButtons::kOk};
}

// The name is too long by definition here, so it goes through QuotedEntryName, which cuts it to 40
// characters.
MessageBoxRequest StoredEntryTooLongBox(const std::string& entry_cp932) {
  return {.text = QStringLiteral("保存されているエントリー") + QuotedEntryName(entry_cp932) +
                  QStringLiteral("は名前が長すぎるため、サーバーに状態を問い合わせることも接続"
                                 "することもできません。\n「エントリーの設定」で別のエントリーを"
                                 "選んでください。"),
          .caption = {},
          .icon = MessageIcon::kWarning,
          .buttons = MessageButtons::kOk};
}

// The counterpart of CredentialsTooLongBox for values already stored: no dialog is open, so the
// text sends the user to the entry settings and the caption stays empty.
MessageBoxRequest DialRequestTooLongBox(std::size_t bytes, std::size_t budget) {
  return {.text = QStringLiteral("保存されているエントリー名、ユーザーID、パスワードが合わせて長す"
                                 "ぎるため、接続できません（合わせて %1 バイトあり、送れるのは %2 "
                                 "バイトまでです）。\n「エントリーの設定」でユーザーIDかパスワード"
                                 "を短くして保存し直してください。")
                      .arg(bytes)
                      .arg(budget),
          .caption = {},
          .icon = MessageIcon::kWarning,
          .buttons = MessageButtons::kOk};
}

MessageBoxRequest PasswordUnreadableBox(const std::string& entry_cp932, const Error& facts) {
  // For these two codes a new password is not enough; the key file has to be deleted before one
  // can be stored.
  const bool key_file_unusable =
      facts.code == ErrorCode::kKeyFileNotOwn || facts.code == ErrorCode::kKeyFileDamaged;
  // "This file" in the deletion advice refers back to the description before it, so
  // DescribeError's text must stay directly in front.
  return {.text = QStringLiteral("エントリー") + QuotedEntryName(entry_cp932) +
                  QStringLiteral("の保存されているパスワードを読めません。") +
                  QString::fromStdString(DescribeError(facts)) +
                  (key_file_unusable ? QStringLiteral("\nこのファイルを削除してから、")
                                     : QStringLiteral("\n")) +
                  QStringLiteral("「エントリーの設定」でパスワードを入力し直して保存してください。"
                                 "それまでは、このエントリーには接続しません。"),
          .caption = {},
          .icon = MessageIcon::kWarning,
          .buttons = MessageButtons::kOk};
}

// Needs no Error: it repeats only the remedy, not the cause that PasswordUnreadableBox explains.
MessageBoxRequest DialWithoutPasswordBox(const std::string& entry_cp932) {
  return {.text = QStringLiteral("エントリー") + QuotedEntryName(entry_cp932) +
                  QStringLiteral("の保存されているパスワードを読めないため、接続しません。\n"
                                 "「エントリーの設定」でパスワードを入力し直して保存してから、"
                                 "もう一度接続してください。"),
          .caption = {},
          .icon = MessageIcon::kWarning,
          .buttons = MessageButtons::kOk};
}

// The text ties Cancel to ending the program, so the caller must tell the two buttons apart.
MessageBoxRequest ServerNameRequiredBox(const QString& main_window_caption) {
  return {.text = QStringLiteral(
              "サーバー名を入力しないと使用できません\n\n終了する時はキャンセルを押してください"),
          .caption = main_window_caption,
          .icon = MessageIcon::kWarning,
          .buttons = MessageButtons::kOkCancel};
}

MessageBoxRequest CurrentEntryNotSharedBox(const QString& dialog_caption) {
  return {.text = QStringLiteral("現在のエントリーは共有設定されていません"),
          .caption = dialog_caption,
          .icon = MessageIcon::kWarning,
          .buttons = MessageButtons::kOk};
}

// Unlike the box above, this one adds what to do, because the user has just made a choice that can
// be changed.
MessageBoxRequest ChosenEntryNotSharedBox(const QString& dialog_caption) {
  return {.text = QStringLiteral("そのエントリーは共有設定されていません\n"
                                 "共有設定されているエントリーを選ぶか、サーバー側で共有設定して"
                                 "ください"),
          .caption = dialog_caption,
          .icon = MessageIcon::kWarning,
          .buttons = MessageButtons::kOk};
}

NotificationText LinkUpNotification(const std::string& entry_cp932) {
  return {.summary = QStringLiteral("接続しました"),
          .body = QStringLiteral("エントリー") + QuotedEntryName(entry_cp932) +
                  QStringLiteral("の回線がつながりました。")};
}

// Points to the tray menu and the window for reconnecting, as a NotificationText carries only
// texts and no action.
NotificationText LinkDroppedNotification(const std::string& entry_cp932) {
  return {.summary = QStringLiteral("接続が切れました"),
          .body = QStringLiteral("エントリー") + QuotedEntryName(entry_cp932) +
                  QStringLiteral("の回線が切れました。つなぎ直すときは、通知領域のアイコンの"
                                 "メニューかウィンドウで［接続］を選んでください。")};
}

NotificationText DialFailedNotification(const std::string& entry_cp932, const QString& reason) {
  QString body = QStringLiteral("エントリー") + QuotedEntryName(entry_cp932) +
                 QStringLiteral("に接続できませんでした。");
  // Without this check an empty reason would leave a blank line in the body. With a reason the
  // body has at least three lines, without one two.
  if (!reason.isEmpty()) body += QStringLiteral("\n") + reason;
  body += QStringLiteral("\n経過はウィンドウの「状態」に表示しています。");
  return {.summary = QStringLiteral("接続できませんでした"), .body = body};
}

// The codes worded here collect UTF-8 in `text`, converted once at the end, so the plain literals
// must be compiled as UTF-8. Names from the error pass through ShownName before they are quoted.
QString SettingsFailureText(const Error& error) {
  const std::string name = ShownName(error.subject);
  const std::string file = ShownName(error.file);
  std::string text;
  switch (error.code) {
    case ErrorCode::kValueNotString:
    case ErrorCode::kValueNotInteger:
      text = "設定の値「" + name + "」の種類が正しくないため読めません（" +
             (error.code == ErrorCode::kValueNotInteger ? "32 ビット整数 (dword)" : "文字列") +
             "であるはずです）。設定ファイル「" + file + "」の「" + name +
             "」の行を直すか削除してから、もう一度操作してください。";
      break;
    case ErrorCode::kValueNotFound:
      // Asks for a restart instead of an edit: there is no line in the file that the user could
      // correct.
      text = "設定の値「" + name + "」が設定ファイル「" + file +
             "」にありません。プログラムを終了して、もう一度起動してください。";
      break;
    case ErrorCode::kKeyFileNotOwn:
    case ErrorCode::kKeyFileDamaged:
      // As in PasswordUnreadableBox, "this file" refers to the description just before it. The
      // text also warns that deleting the file costs the passwords already saved.
      text = "パスワードを保存できません。" + DescribeError(error) +
             "このファイルを削除してから、もう一度保存してください（保存済みのパスワードは入力し"
             "直しになります）。";
      break;
    default:
      // Returns directly because AdviceText already gives a QString. The moment is kNow, so the
      // user is told to repeat the operation while the program goes on.
      return QString::fromStdString(DescribeError(error)) +
             AdviceText(AdviceFor(error), AdviceMoment::kNow);
  }
  return QString::fromStdString(text);
}

// Take the exception by reference up to here: a copy made as std::exception would lose the
// SettingsFailure part, and with it the facts.
MessageBoxRequest ExceptionBox(const std::exception& error) {
  // Settings failures arrive as facts and are worded here; other exception texts are UTF-8.
  const auto* settings = dynamic_cast<const SettingsFailure*>(&error);
  // The pointer cast gives null for other exception types instead of throwing, and those fall back
  // to what().
  return {.text = settings != nullptr ? SettingsFailureText(settings->error())
                                      : QString::fromUtf8(error.what()),
          .caption = {},
          .icon = MessageIcon::kError,
          .buttons = MessageButtons::kOk};
}

}  // namespace quenlow::gui
