// The window tests run inside one QApplication, on the offscreen platform unless
// QT_QPA_PLATFORM names another (to watch them on a display).
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "client/core/settings_store.h"
#include "client/gui/gui_fonts.h"
#include "client/gui/qt_japanese_texts.h"

int main(int argc, char* argv[]) {
  ::testing::InitGoogleTest(&argc, argv);
  setenv("QT_QPA_PLATFORM", "offscreen", /*overwrite=*/0);
  QApplication application(argc, argv);
  QApplication::setApplicationName(
      QString::fromLatin1(quenlow::client::kApplicationTitle.data(),
                          static_cast<qsizetype>(quenlow::client::kApplicationTitle.size())));
  quenlow::gui::InstallQtJapaneseTexts(application);
  quenlow::gui::InstallFontSubstitutions();
  QApplication::setFont(quenlow::gui::FormFont());
  return RUN_ALL_TESTS();
}
