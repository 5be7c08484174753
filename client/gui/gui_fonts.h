// The fonts the windows are designed with, and their mapping to the IPA fonts installed here.
//
// fontconfig does not alias the Windows font names to the metric-compatible IPA fonts, so the
// client registers Qt font substitutions itself before any window is created.
#pragma once

#include <QFont>
#include <QString>

namespace quenlow::gui {

inline const QString kFormFontFamily = QStringLiteral("ＭＳ Ｐゴシック");
inline const QString kControlFontFamily = QStringLiteral("MS UI Gothic");
inline constexpr int kFormFontPixels = 12;
inline constexpr int kControlFontPixels = 13;

// Maps the Windows Japanese UI fonts to IPAPGothic (proportional), then IPAGothic.
void InstallFontSubstitutions();

// "ＭＳ Ｐゴシック" at 12 pixels: the font of every window and of the status log.
QFont FormFont();
// "MS UI Gothic" at 13 pixels: the main window's labels, buttons and name fields.
QFont ControlFont();

}  // namespace quenlow::gui
