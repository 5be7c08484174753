/*
 * Converts between CP932 bytes and QString by way of UTF-8, passing explicit sizes both ways, so a
 * zero byte does not end the text early.
 */
#include "client/gui/cp932_text.h"

#include <QByteArray>

#include "common/codepage.h"

namespace quenlow::gui {

QString FromCp932(std::string_view cp932) {
  const std::string utf8 = codepage::Cp932ToUtf8(cp932);
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string ToCp932(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  return codepage::Utf8ToCp932(
      std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

}  // namespace quenlow::gui
