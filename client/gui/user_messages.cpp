#include "client/gui/user_messages.h"

#include "client/core/pipe_client.h"
#include "client/gui/cp932_text.h"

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

MessageBoxRequest ExceptionBox(const std::exception& error) {
  // Exception texts of this program are UTF-8 (the settings store words them in Japanese).
  return {.text = QString::fromUtf8(error.what()),
          .caption = {},
          .icon = MessageIcon::kError,
          .buttons = MessageButtons::kOk};
}

}  // namespace quenlow::gui
