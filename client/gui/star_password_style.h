// Shows every character of a password edit as '*', as the design platform's edits do, instead of
// the style's bullet.
#pragma once

#include <QProxyStyle>

namespace quenlow::gui {

class StarPasswordStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* return_data) const override;
};

}  // namespace quenlow::gui
