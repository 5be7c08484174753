// Qt's own texts in Japanese: the buttons of message boxes (はい, いいえ, OK, キャンセル), the
// edit menus of text fields (元に戻す, コピー, 貼り付け …) and the like come from Qt's Japanese
// translation (Debian's qt6-translations-l10n), loaded whatever the user's locale, since every
// other text of the client is Japanese.
#pragma once

class QCoreApplication;

namespace quenlow::gui {

// Loads Qt's Japanese translation into `application`. False, with a line on standard error, when
// it is not installed: Qt's texts then stay in English.
bool InstallQtJapaneseTexts(QCoreApplication& application);

}  // namespace quenlow::gui
