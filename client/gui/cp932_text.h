// The one place where protocol and settings texts (CP932 bytes) meet Qt strings.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace quenlow::gui {

// CP932 bytes as shown on screen. Bytes that do not decode show as U+FFFD.
QString FromCp932(std::string_view cp932);
// What the user typed, as CP932 bytes; characters CP932 cannot hold become '?'.
std::string ToCp932(const QString& text);

}  // namespace quenlow::gui
