/*
 * Answers the style hint for the password mask character itself and passes every other hint on to
 * QProxyStyle.
 */
#include "client/gui/star_password_style.h"

namespace quenlow::gui {

int StarPasswordStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                                 QStyleHintReturn* return_data) const {
  if (hint == QStyle::SH_LineEdit_PasswordCharacter) return '*';
  return QProxyStyle::styleHint(hint, option, widget, return_data);
}

}  // namespace quenlow::gui
