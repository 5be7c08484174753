/*
 * Loads Qt's Japanese texts from the translations folder of the Qt in use and installs them; if
 * that fails, the program goes on after a hint on standard error.
 */
#include "client/gui/qt_japanese_texts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <cstdio>

namespace quenlow::gui {

bool InstallQtJapaneseTexts(QCoreApplication& application) {
  // Owned by the application, which uses it until its end.
  auto* translator = new QTranslator(&application);
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (!translator->load(QStringLiteral("qtbase_ja"), folder)) {
    // Deleting the translator also removes it from the application's children, so it is not
    // deleted twice.
    delete translator;
    std::fprintf(stderr,
                 "QuenlowC: Qt の日本語訳 (%s/qtbase_ja.qm) がないため、ボタンやメニューの一部が"
                 "英語で表示されます。パッケージ qt6-translations-l10n を入れてください。\n",
                 folder.toLocal8Bit().constData());
    return false;
  }
  QCoreApplication::installTranslator(translator);
  return true;
}

}  // namespace quenlow::gui
