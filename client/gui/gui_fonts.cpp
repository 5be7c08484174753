/*
 * Makes the two design fonts under their Windows family names and registers the IPA families Qt
 * falls back to when those names are not installed. The substitutions are global to the program.
 */
#include "client/gui/gui_fonts.h"

#include <QStringList>

namespace quenlow::gui {
namespace {

QFont PixelFont(const QString& family, int pixels) {
  QFont font(family);
  // A size in pixels, unlike one in points, does not change with the screen's DPI.
  font.setPixelSize(pixels);
  return font;
}

}  // namespace

void InstallFontSubstitutions() {
  const QStringList proportional = {QStringLiteral("IPAPGothic"), QStringLiteral("IPAGothic")};
  const QStringList fixed_pitch = {QStringLiteral("IPAGothic"), QStringLiteral("IPAPGothic")};
  const auto substitute = [](const QString& windows_name, const QStringList& ipa_fonts) {
    // insertSubstitutions appends to an existing list, so clearing it first keeps the order given
    // here, also on a second call.
    QFont::removeSubstitutions(windows_name);
    QFont::insertSubstitutions(windows_name, ipa_fonts);
  };
  substitute(kFormFontFamily, proportional);
  substitute(QStringLiteral("MS PGothic"), proportional);
  substitute(kControlFontFamily, proportional);
  substitute(QStringLiteral("ＭＳ ゴシック"), fixed_pitch);
  substitute(QStringLiteral("MS Gothic"), fixed_pitch);
}

QFont FormFont() { return PixelFont(kFormFontFamily, kFormFontPixels); }

QFont ControlFont() { return PixelFont(kControlFontFamily, kControlFontPixels); }

}  // namespace quenlow::gui
