#include "client/gui/user_messages.h"

#include "client/core/pipe_client.h"
#include "client/core/settings_store.h"
#include "client/gui/cp932_text.h"
#include "common/error_text.h"

namespace quenlow::gui {
namespace {

const QString kCheckServerText =
    QStringLiteral("サーバーサービスが起動しているかサーバー名を確認してください\n\n");

}  // namespace

MessageBoxRequest ServerUnreachableBox(const std::string& last_error_cp932) {
  return {.text = kCheckServerText + FromCp932(last_error_cp932),
          .caption = {},
          .icon = MessageIcon::kWarning,
          .buttons = MessageButtons::kOk};
}

MessageBoxRequest CommErrorBox(int error_code) {
  return {.text = QStringLiteral("サーバーと通信ができません\n\n") + kCheckServerText +
                  FromCp932(client::FormatWin32Error(error_code)),
          .caption = {},
          .icon = MessageIcon::kWarning,
          .buttons = MessageButtons::kOk};
}

MessageBoxRequest RegistryFailureBox() {
  return {.text = QStringLiteral("レジストリが操作できません"),
          .caption = {},
          .icon = MessageIcon::kError,
          .buttons = MessageButtons::kOk};
}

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

MessageBoxRequest ChosenEntryNotSharedBox(const QString& dialog_caption) {
  return {.text = QStringLiteral("そのエントリーは共有設定されていません\n"
                                 "共有設定されているエントリーを選ぶか、サーバー側で共有設定して"
                                 "ください"),
          .caption = dialog_caption,
          .icon = MessageIcon::kWarning,
          .buttons = MessageButtons::kOk};
}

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
      text = "設定の値「" + name + "」が設定ファイル「" + file +
             "」にありません。プログラムを終了して、もう一度起動してください。";
      break;
    case ErrorCode::kKeyFileNotOwn:
    case ErrorCode::kKeyFileDamaged:
      text = "パスワードを保存できません。" + DescribeError(error) +
             "このファイルを削除してから、もう一度保存してください（保存済みのパスワードは入力し"
             "直しになります）。";
      break;
    default:
      text = DescribeError(error);
      switch (AdviceFor(error)) {
        case ErrorAdvice::kFixOrMoveFile:
          text +=
              "このファイルは変更していません。ファイルを直すか別の名前に変えてから、もう一度"
              "操作してください（別の名前に変えると設定は最初からになります）。";
          break;
        case ErrorAdvice::kCheckPermissionsAndSpace:
          text += "ファイルとフォルダーの権限や空き容量を確かめてから、もう一度操作してください。";
          break;
        case ErrorAdvice::kWaitAndRetry:
          text += "しばらく待ってから、もう一度操作してください。";
          break;
        case ErrorAdvice::kSetHome:
          text += "環境変数 HOME か XDG_CONFIG_HOME を設定してから、もう一度起動してください。";
          break;
        case ErrorAdvice::kUseAnotherName:
          text += "別の名前にしてから、もう一度操作してください。";
          break;
        case ErrorAdvice::kEnterPasswordAgain:
          text += "「エントリーの設定」でパスワードを入力し直して保存してください。";
          break;
        case ErrorAdvice::kNone:
          text += "もう一度操作してください。";
          break;
      }
  }
  return QString::fromStdString(text);
}

MessageBoxRequest ExceptionBox(const std::exception& error) {
  // Settings failures arrive as facts and are worded here; other exception texts are UTF-8.
  const auto* settings = dynamic_cast<const client::SettingsError*>(&error);
  return {.text = settings != nullptr ? SettingsFailureText(settings->error())
                                      : QString::fromUtf8(error.what()),
          .caption = {},
          .icon = MessageIcon::kError,
          .buttons = MessageButtons::kOk};
}

}  // namespace quenlow::gui
