// Upper-casing typed text (UTF-8) by the user's locale, without Qt.
#pragma once

#include <string>
#include <string_view>

namespace quenlow::ctl {

// `utf8` with every letter in capitals: ASCII letters by the ASCII rule, in every locale (so a
// Turkish locale cannot turn a host name's "i" into a dotted capital CP932 cannot hold); other
// letters (full-width Latin, Greek, Cyrillic...) by the case table of the user's locale
// (LC_ALL, LC_CTYPE, LANG), or of C.UTF-8 when that locale is not a UTF-8 one, since the text
// is UTF-8 whatever the terminal uses. One character maps to one character. Characters without
// a capital (Japanese) and bytes that are not UTF-8 stay as they are.
std::string UpperCaseUtf8(std::string_view utf8);

}  // namespace quenlow::ctl
